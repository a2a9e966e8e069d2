#include "audio/AudioFrameSink.h"

#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/audio/AudioConverter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace lumaret {

AudioFrameSink::AudioFrameSink(AudioChannel channel, QString stallDetail, QString waitingDetail, double firstAudioGrace)
    : channel(channel)
    , firstAudioGrace_(firstAudioGrace)
    , stallDetail_(std::move(stallDetail))
    , waitingDetail_(std::move(waitingDetail))
    , startedAt_(msecs(Clock::shared().uptime()))
{
    pending_.reserve(3840);
    converted_.reserve(3840);
}

AudioFrameSink::~AudioFrameSink() = default;

qint64 AudioFrameSink::msecs(double uptime)
{
    return qint64(std::llround(uptime * 1000.0));
}

void AudioFrameSink::append(const AudioBuffer& buffer)
{
    if (buffer.frameLength == 0)
        return;
    std::vector<Frame> frames;
    {
        std::lock_guard guard(lock_);
        appendLocked(buffer, frames);
    }
    deliver(frames);
}

void AudioFrameSink::append(const AudioBuffer& buffer, quint64 generation)
{
    if (buffer.frameLength == 0)
        return;
    std::vector<Frame> frames;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_)
            return;
        appendLocked(buffer, frames);
    }
    deliver(frames);
}

void AudioFrameSink::appendLocked(const AudioBuffer& buffer, std::vector<Frame>& frames)
{
    const double now = Clock::shared().uptime();
    lastInputAt_ = msecs(now);
    const double duration = buffer.format.sampleRate > 0 ? double(buffer.frameLength) / buffer.format.sampleRate : 0;
    double endAt = buffer.recordedAt > 0 ? buffer.recordedAt + duration : now;
    if (convertLocked(buffer)) {
        // Audio without a record time follows what went before, however fast it comes: stamped
        // back from the moment it came, a second buffer of the same moment would cover the span of
        // the first. Only after a gap longer than the sink waits before padding is it recent audio
        // after silence.
        if (buffer.recordedAt <= 0 && coveredUntil_) {
            const double follows = *coveredUntil_ + double(pending_.size() + converted_.size()) / 24000.0;
            if (now - follows <= padAfter_)
                endAt = follows;
        }
        // Timed audio after a gap that silence will stand for: an unfinished frame's samples end
        // their own frame, silence after them, where they were recorded; joined to this audio they
        // would go on as part of it, however old.
        std::vector<Frame> audio;
        if (buffer.recordedAt > 0 && pendingEndAt_ && !pending_.empty() && buffer.recordedAt - *pendingEndAt_ > countedOnSlack) {
            // Older than a live call takes, they go as the capture drops such audio.
            const size_t samples = pending_.size();
            pending_.resize(size_t(samplesPerFrame), 0);
            if (now - (*pendingEndAt_ - double(samples) / 24000.0) <= lateAudioLimit)
                drainFramesLocked(*pendingEndAt_ + double(size_t(samplesPerFrame) - samples) / 24000.0, audio);
            pending_.clear();
        }
        pendingEndAt_ = buffer.recordedAt > 0 ? std::optional<double>(endAt) : std::nullopt;
        pending_.insert(pending_.end(), converted_.begin(), converted_.end());
        drainFramesLocked(endAt, audio);
        for (Frame& frame : audio)
            placeAudioLocked(std::move(frame), buffer.recordedAt > 0, now, frames);
    }
}

void AudioFrameSink::placeAudioLocked(Frame frame, bool timed, double now, std::vector<Frame>& frames)
{
    constexpr double seconds = frameMs / 1000.0;
    // A frame already stood in for this span (the audio waited in the sound server or the
    // program while the sink or the capture padded): sent once, so the coach's count stays on
    // time. The frame that meets the end of what was sent goes on after it: a source that resumes
    // as a tick pads is not late. Timed audio right after audio, stamped back by no more than a
    // late read's lag, repeats no span: a stream whose first read came late stood for later than
    // it was, and the reads after it are stamped back to when they can have been recorded.
    const bool afterAudio = timed && audioUntil_ && coveredUntil_ && *audioUntil_ >= *coveredUntil_ - 1e-6;
    if (coveredUntil_ && frame.recordedAt + seconds < *coveredUntil_ - 1e-6
        && !(afterAudio && *coveredUntil_ - frame.recordedAt <= seconds + countedOnSlack))
        return;
    // Nothing stood in for the time since what went before: silence first, as padding would have.
    // For timed audio any gap longer than a late read's (the source never delivered that span, or
    // its stamps jumped back to live timing after a stall), as a gap it skipped would leave the
    // side behind; for audio without a record time, longer than the sink waits before it pads.
    if (coveredUntil_ && frame.recordedAt - *coveredUntil_ > (timed ? countedOnSlack : padAfter_))
        padLocked(*coveredUntil_, frame.recordedAt, now, std::numeric_limits<qint64>::max(), frames);
    // Timed audio that came faster than it can have been recorded counts on from what went
    // before, so a burst of it cannot all pass as the frame that meets the end; so does timed
    // audio of a read that came a little late and was stamped as late, whose lead would otherwise
    // drop a frame of the reads after it. Audio without a record time was stamped on from what
    // went before already.
    // The frame stands for the span it is counted on to, and says so: a capture whose stream
    // was placed a little late at first (its first reads came late) and then by a prompter read
    // stamps the audio after it a little earlier, which follows on all the same.
    if (timed && coveredUntil_ && frame.recordedAt - *coveredUntil_ <= countedOnSlack)
        frame.recordedAt = *coveredUntil_;
    coveredUntil_ = std::max(coveredUntil_.value_or(frame.recordedAt), frame.recordedAt + seconds);
    audioUntil_ = coveredUntil_;
    frames.push_back(std::move(frame));
}

bool AudioFrameSink::padLocked(double from, double to, double now, qint64 most, std::vector<Frame>& frames)
{
    constexpr double seconds = frameMs / 1000.0;
    // Silence older than a live call takes is skipped, as the capture drops such audio.
    const double oldest = std::max(from, now - lateAudioLimit);
    const qint64 padded = std::min(qint64(std::floor((to - oldest) / seconds + 1e-6)), most);
    if (padded < 1)
        return false;
    QByteArray silence(bytesPerFrame, '\0');
    silence[0] = char(quint8(channel));
    for (qint64 i = 0; i < padded; ++i)
        frames.push_back({silence, oldest + double(i) * seconds});
    coveredUntil_ = oldest + double(padded) * seconds;
    return true;
}

bool AudioFrameSink::convertLocked(const AudioBuffer& buffer)
{
    converted_.clear();
    if (!converter_ || !converterInputFormat_ || !(*converterInputFormat_ == buffer.format)) {
        converterInputFormat_ = buffer.format;
        converter_ = AudioConverter::make(buffer.format, AudioFormat::frameFormat());
    }
    if (!converter_)
        return false;
    const double rate = buffer.format.sampleRate;
    const size_t capacity = size_t(std::floor(24000.0 / rate * double(buffer.frameLength))) + 64;
    try {
        converted_.resize(capacity);
    } catch (const std::bad_alloc&) {
        converted_.clear();
        return false;
    }
    size_t produced = 0;
    const bool ok = converter_->convert(buffer, converted_.data(), capacity, produced);
    converted_.resize(ok ? produced : 0);
    return ok && produced > 0;
}

void AudioFrameSink::drainFramesLocked(double endAt, std::vector<Frame>& frames)
{
    const size_t total = pending_.size();
    size_t offset = 0;
    while (pending_.size() - offset >= size_t(samplesPerFrame)) {
        QByteArray frame(bytesPerFrame, Qt::Uninitialized);
        char* bytes = frame.data();
        bytes[0] = char(quint8(channel));
        for (int i = 0; i < samplesPerFrame; ++i) {
            const quint16 v = quint16(pending_[offset + size_t(i)]);
            bytes[1 + 2 * i] = char(v & 0xFF);
            bytes[2 + 2 * i] = char(v >> 8);
        }
        frames.push_back({std::move(frame), endAt - double(total - offset) / 24000.0});
        offset += samplesPerFrame;
    }
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(offset));
}

void AudioFrameSink::tick(double uptime)
{
    const qint64 now = msecs(uptime);
    std::vector<Frame> frames;
    std::optional<std::pair<bool, QString>> report;
    {
        std::lock_guard guard(lock_);
        // A tick long after the one before: the program stood still, its captures too, while the
        // sound server kept recording. What it kept comes as the captures read on, maybe just
        // after this tick; the time since the wake counts as if audio had come then.
        if (lastTickAt_ && double(now - *lastTickAt_) > stoodStillAfter * 1000.0)
            wokeAt_ = now;
        lastTickAt_ = now;
        const qint64 reference = lastInputAt_.value_or(startedAt_);
        const qint64 silence = now - reference;
        if (double(now - std::max(reference, wokeAt_.value_or(reference))) > padAfter_ * 1000.0) {
            // Silence stands for the time since the last frame, oldest first, at most a tick's
            // worth at once: after a stall the rest follows on the next ticks, unless audio for
            // it comes first.
            const double from = coveredUntil_.value_or(double(reference) / 1000.0);
            if (padLocked(from, uptime, uptime, maxPadFramesPerTick, frames))
                pending_.clear(); // an unfinished frame's samples go with the silence after them
        }
        std::optional<QString> problem;
        if (forcedProblem_)
            problem = forcedProblem_;
        else if (!lastInputAt_ && double(silence) > firstAudioGrace_ * 1000.0)
            problem = waitingDetail_;
        else if (lastInputAt_ && double(silence) > stallThreshold_ * 1000.0)
            problem = stallDetail_;
        const bool ok = !problem;
        if (ok != healthy_) {
            healthy_ = ok;
            report.emplace(ok, ok ? QString() : *problem);
        }
    }
    deliver(frames);
    if (report && onHealthChange)
        onHealthChange(report->first, report->second);
}

void AudioFrameSink::deliver(const std::vector<Frame>& frames)
{
    if (!onFrame)
        return;
    for (const Frame& frame : frames) {
        // The program may stand still while it hands a read's frames on: what grew older
        // meanwhile than a live call takes goes no further, as a capture drops such audio.
        if (Clock::shared().uptime() - frame.recordedAt > kKeptAudioSeconds)
            continue;
        onFrame(frame.bytes, frame.recordedAt);
    }
}

void AudioFrameSink::setForcedProblem(std::optional<QString> problem)
{
    std::lock_guard guard(lock_);
    forcedProblem_ = std::move(problem);
}

void AudioFrameSink::setForcedProblem(std::optional<QString> problem, quint64 generation)
{
    std::lock_guard guard(lock_);
    if (generation == generation_)
        forcedProblem_ = std::move(problem);
}

std::optional<QString> AudioFrameSink::forcedProblem() const
{
    std::lock_guard guard(lock_);
    return forcedProblem_;
}

void AudioFrameSink::reset(QString stallDetail, QString waitingDetail)
{
    std::lock_guard guard(lock_);
    stallDetail_ = std::move(stallDetail);
    waitingDetail_ = std::move(waitingDetail);
    resetLocked();
}

void AudioFrameSink::resetLocked()
{
    converter_.reset();
    converterInputFormat_.reset();
    pending_.clear();
    startedAt_ = msecs(Clock::shared().uptime());
    lastInputAt_.reset();
    coveredUntil_.reset();
    audioUntil_.reset();
    healthy_ = true;
    forcedProblem_.reset();
    // Whatever capture fed the sink before the reset no longer does.
    ++generation_;
}

void AudioFrameSink::droppedStale(const AudioDropped& dropped) const
{
    const QString side = channel == AudioChannel::you ? QStringLiteral("your") : QStringLiteral("the customer's");
    QStringList parts;
    if (dropped.tooOld > 0)
        parts << (dropped.programStalled ? QStringLiteral("dropped %1 s recorded while the program stalled, older than the %2 s a live call takes")
                                         : QStringLiteral("dropped %1 s that the sound server handed over late (it stood still), older than the %2 s a live call takes"))
                     .arg(dropped.tooOld, 0, 'f', 1)
                     .arg(kKeptAudioSeconds, 0, 'f', 0);
    if (dropped.missing > 0)
        parts << (dropped.programStalled ? QStringLiteral("%1 s recorded while the program stalled never reached it: the sound server keeps no more")
                                         : QStringLiteral("%1 s never came from the sound server: it recorded nothing meanwhile"))
                     .arg(dropped.missing, 0, 'f', 1);
    if (!parts.isEmpty())
        Log::write(side + QStringLiteral(" audio: ") + parts.join(QStringLiteral("; ")));
}

quint64 AudioFrameSink::generation() const
{
    std::lock_guard guard(lock_);
    return generation_;
}

bool AudioFrameSink::healthy() const
{
    std::lock_guard guard(lock_);
    return healthy_;
}

QString AudioFrameSink::stallDetail() const
{
    std::lock_guard guard(lock_);
    return stallDetail_;
}

QString AudioFrameSink::waitingDetail() const
{
    std::lock_guard guard(lock_);
    return waitingDetail_;
}

} // namespace lumaret
