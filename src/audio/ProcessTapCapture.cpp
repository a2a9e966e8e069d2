#include "audio/ProcessTapCapture.h"

#include "audio/AudioFrameSink.h"
#include "audio/CoreAudioError.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/audio/AudioInventory.h"
#include "platform/audio/AudioSystem.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

namespace lumaret {

namespace {

constexpr std::array<double, 10> kTableRates{8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};

// 48000.0, 44100.0, 24000.5: the shortest form with at least one digit after the point.
QString rateText(double rate)
{
    QString text = QString::number(rate, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The app's process objects; the rules of which processes belong to an app live with the
// process list.
std::vector<quint32> processObjectsOf(const QString& bundleID)
{
    return AudioProcessList::objectIDs(bundleID);
}

quint32 chooseListeningDevice(const std::vector<quint32>& playingTo, const QSet<quint32>& virtualDevices, quint32 macOutput,
                              quint32 current)
{
    return AudioProcessList::listeningDevice(playingTo, virtualDevices, macOutput, current);
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- TapFormats ----

ProcessTapCapture::TapFormats::TapFormats(int channels, double rate)
    : channels_(channels)
    , rate_(rate)
{
}

std::optional<double> ProcessTapCapture::TapFormats::measure(double frames, quint64 hostTime)
{
    if (hostTime == 0)
        return std::nullopt;
    if (firstHostTime_ == 0 || hostTime <= firstHostTime_) {
        firstHostTime_ = hostTime;
        frames_ = 0;
        return std::nullopt;
    }
    frames_ += frames;
    const double elapsed = double(hostTime - firstHostTime_) / 1e9;
    if (elapsed < (checked_ ? 3.0 : 0.5))
        return std::nullopt;
    const bool first = !checked_;
    checked_ = true;
    const double measured = frames_ / elapsed;
    firstHostTime_ = hostTime;
    frames_ = 0;

    double snapped = kTableRates[0];
    for (double r : kTableRates)
        if (std::abs(r - measured) < std::abs(snapped - measured))
            snapped = r;
    const bool due = std::abs(measured - snapped) / snapped < 0.02 && std::abs(snapped - rate_) / rate_ > 0.05;
    if (!due) {
        seen_.reset();
        return std::nullopt;
    }
    if (first || seen_ == snapped) {
        seen_.reset();
        return snapped;
    }
    seen_ = snapped;
    return std::nullopt;
}

void ProcessTapCapture::TapFormats::rebuild(double rate)
{
    rate_ = rate;
    firstHostTime_ = 0;
    frames_ = 0;
}

// ---- Mixer ----

void ProcessTapCapture::Mixer::add(int stream, const qint16* samples, size_t count, double now, std::vector<qint16>& out)
{
    out.clear();
    auto it = std::find_if(cursors_.begin(), cursors_.end(), [&](const auto& c) { return c.first == stream; });
    if (it == cursors_.end()) {
        cursors_.push_back({stream, Cursor{readPosition_, now}});
        it = cursors_.end() - 1;
    }
    if (cursors_.size() == 1) {
        // One stream: nothing to mix.
        out.assign(samples, samples + count);
        readPosition_ += count;
        it->second = {readPosition_, now};
        mix_.clear();
        return;
    }
    Cursor& cursor = it->second;
    cursor.position = std::max(cursor.position, readPosition_);
    const size_t offset = size_t(cursor.position - readPosition_);
    if (mix_.size() < offset + count)
        mix_.resize(offset + count, 0);
    for (size_t i = 0; i < count; ++i)
        mix_[offset + i] += samples[i];
    cursor.position += count;
    cursor.lastSeen = now;

    // Hand on what every stream heard from lately has reached; a stream far behind the others
    // (quiet, or slower) holds nothing up for more than 0.2 s.
    quint64 limit = cursor.position;
    quint64 furthest = 0;
    for (const auto& [id, c] : cursors_) {
        furthest = std::max(furthest, c.position);
        if (now - c.lastSeen <= 0.1)
            limit = std::min(limit, c.position);
    }
    constexpr quint64 kMaxLag = 4800;
    if (furthest > limit + kMaxLag)
        limit = furthest - kMaxLag;
    if (limit <= readPosition_)
        return;
    const size_t ready = size_t(limit - readPosition_);
    out.resize(ready);
    for (size_t i = 0; i < ready; ++i)
        out[i] = qint16(std::clamp<qint32>(mix_[i], -32768, 32767));
    mix_.erase(mix_.begin(), mix_.begin() + qsizetype(ready));
    readPosition_ = limit;
}

void ProcessTapCapture::Mixer::remove(int stream)
{
    std::erase_if(cursors_, [&](const auto& c) { return c.first == stream; });
}

// ---- The audio side of one build ----

// The sink's stream of the app must advance with the clock: silence stands in while the app
// delivers nothing, and audio arriving for a span silence already stood in for is dropped.
// `coveredUntil` is the instant up to which the sink has been given audio or silence (the build's
// instant plus what it was given); `owed` is the silence given that late audio may still arrive for.
struct ProcessTapCapture::TapIO : std::enable_shared_from_this<TapIO> {
    TapIO(QString name, std::shared_ptr<AudioFrameSink> sink, quint64 generation, int channels, double rate)
        : name(Log::outside(name)) /* only ever written to the log */, sink(std::move(sink)), generation(generation), formats(channels, rate)
        , lastAudioAt(Clock::shared().uptime()), coveredUntil(lastAudioAt)
    {
        mixed.reserve(4096);
    }

    void deliver(int stream, const AudioBuffer& buffer, quint64 hostTime)
    {
        std::lock_guard guard(lock);
        // Diagnostics of what arrives.
        ++calls;
        const size_t bytes = buffer.frameLength * buffer.format.bytesPerSample() * size_t(std::max(1, buffer.format.channels));
        if (buffer.format.sampleFormat == SampleFormat::int16 && buffer.blocks && bytes > 3) {
            const auto* s = static_cast<const qint16*>(buffer.blocks[0]);
            const size_t values = bytes / 2;
            for (size_t i = 0; i < values; i += 16)
                peak = std::max(peak, std::abs(float(s[i])) / 32768.0f);
        }
        report(buffer, bytes);
        if (buffer.frameLength == 0 || !buffer.blocks)
            return;
        const double arrived = Clock::shared().uptime();
        lastAudioAt = arrived;
        if (buffer.format.channels != formats.channels() || buffer.format.sampleFormat != SampleFormat::int16) {
            if (!warnedLayout) {
                warnedLayout = true;
                Log::write(QStringLiteral("tap IO for ") + Log::outside(name) + QStringLiteral(": unexpected buffer layout [")
                           + QString::number(buffer.format.channels) + QStringLiteral("ch] for a ")
                           + QString::number(formats.channels()) + QStringLiteral("-channel tap; dropping audio"));
            }
            return;
        }
        chunkSeconds = double(buffer.frameLength) / formats.rate();
        // Only audio without a record time has its rate measured. A buffer with one was counted
        // by the sound server at the rate of its stream's format, which the server converts to;
        // when it is handed over is this program's pace of reading, which a busy computer makes
        // late and bunched: one read 45 ms late as the rate was first looked at measured 22050 Hz,
        // and the side, stretched by 9 %, then lost one frame in twelve to keep to the clock.
        const quint64 inputTime = buffer.recordedAt > 0 ? 0 : hostTime;
        // A stream that pauses (corked, or gone while the app is quiet) delivers nothing for a
        // while; counted into the measurement, the pause would read as a slower rate and
        // resample everything after it wrongly. The measurement starts over when audio resumes.
        if (inputTime != 0) {
            if (lastHostTime != 0 && inputTime > lastHostTime + kDeliveryGapNs)
                formats.rebuild(formats.rate());
            lastHostTime = inputTime;
        }
        const double now = hostTime ? double(hostTime) / 1e9 : monotonicSeconds();
        mixer.add(stream, static_cast<const qint16*>(buffer.blocks[0]), buffer.frameLength, now, mixed);
        if (mixed.empty())
            return;
        if (const auto corrected = formats.measure(double(mixed.size()), inputTime)) {
            Log::write(QStringLiteral("tap for ") + Log::outside(name) + QStringLiteral(": measured ") + QString::number(qint64(std::llround(*corrected)))
                       + QStringLiteral(" Hz but format said ") + QString::number(qint64(std::llround(formats.rate())))
                       + QStringLiteral(" Hz; correcting"));
            formats.rebuild(*corrected);
            return;
        }
        // The mix ends about where this stream's buffer ends.
        std::optional<double> mixRecordedAt;
        if (buffer.recordedAt > 0)
            mixRecordedAt = buffer.recordedAt + double(buffer.frameLength) / buffer.format.sampleRate - double(mixed.size()) / formats.rate();
        const size_t late = lateSamples(mixed.size(), arrived, mixRecordedAt);
        if (late == mixed.size())
            return;
        const AudioFormat format{SampleFormat::int16, formats.rate(), 1, true};
        const void* block = mixed.data() + late;
        AudioBuffer out = AudioBuffer::interleaved(format, &block, mixed.size() - late);
        if (mixRecordedAt)
            out.recordedAt = *mixRecordedAt + double(late) / formats.rate();
        sink->append(out, generation);
    }

    // How many of `samples` just arrived (the oldest first) cover a span that silence already
    // stood in for: the sound server's thread stalled and hands over what it held back, or the
    // stream delivers in buffers longer than the wait before silence. Kept, they would push the
    // app's side ahead of the clock for the rest of the call; at most what was filled is dropped.
    // Once audio keeps pace with the clock for a while, nothing more of a filled span is on its way.
    size_t lateSamples(size_t samples, double now, std::optional<double> recordedAt)
    {
        const double rate = formats.rate();
        size_t late = 0;
        if (owed > 0 && recordedAt) {
            // Audio with a record time is late for what was recorded before the silence given
            // ends; audio recorded after it says that nothing more of the silence's span is on its
            // way. Told by when it arrived, reads that come bunched on a busy machine would seem
            // late.
            const double before = filledUntil - *recordedAt;
            if (before > 1e-6) {
                late = std::min(samples, size_t(std::llround(std::min(before, owed) * rate)));
                owed -= double(late) / rate;
                if (owed * rate < 0.5)
                    owed = 0;
            } else {
                owed = 0;
            }
            keptPaceSince.reset();
        } else if (owed > 0) {
            // Less than the silence's lag ahead is the timer's timing against the stream, not
            // late audio: such a buffer passes whole.
            const double ahead = coveredUntil + double(samples) / rate - now;
            if (ahead > kFillLag + 1e-6) {
                late = std::min(samples, size_t(std::llround(std::min(ahead, owed) * rate)));
                owed -= double(late) / rate;
                if (owed * rate < 0.5)
                    owed = 0;
                keptPaceSince.reset();
            } else if (!keptPaceSince) {
                keptPaceSince = now;
            } else if (now - *keptPaceSince >= quietAfter()) {
                owed = 0;
                keptPaceSince.reset();
            }
        }
        coveredUntil += double(samples - late) / rate;
        return late;
    }

    // No audio for this long means the app is quiet: as long as the sink waits before it pads,
    // or twice the stream's buffer length, so a stream that delivers in long buffers is not taken
    // for quiet between them. A shorter gap is the sound server's thread or this program running
    // late on a busy computer: what was held back then arrives whole, and silence standing in
    // for it would cut the customer's speech.
    double quietAfter() const { return std::max(kQuietSeconds, 2 * chunkSeconds); }

    // While no stream of the app delivers (its sink inputs are corked, or gone while the app is
    // quiet) the app is silent, not failing: the sink gets zeros at the real rate, as it would from
    // a tap that keeps running. Kept out of the rate measurement and the diagnostics, which are
    // about what the app plays. Silence reaches up to half a frame ago, so a buffer that arrives as
    // its span ends is not taken for late; it starts that much before the quiet time is up, so
    // the sink sees it before padding the same gap itself. Returns 0 when the app is quiet, else
    // the seconds until it could be.
    double fillSilence()
    {
        std::lock_guard guard(lock);
        const double now = Clock::shared().uptime();
        // The timer far later than due: the program stood still, the streams' reads too, while the
        // sound server kept what the app played. That comes as the streams read on, maybe just
        // after this; the app is quiet only if nothing comes for as long after the wake.
        if (now - dueAt > AudioFrameSink::stoodStillAfter)
            wokeAt = now;
        const double wait = quietStarts() - now;
        if (wait > 1e-6) {
            dueAt = now + std::max(wait, 1e-3);
            return std::max(wait, 1e-3);
        }
        fillUpTo(now - kFillLag);
        dueAt = now + kFillStep;
        return 0;
    }
    double quietStarts() const { return std::max(lastAudioAt, wokeAt) + quietAfter() - kFillLag; }
    // Silence up to now, whatever came last: no audio of these streams is on its way any more.
    void flushSilence()
    {
        std::lock_guard guard(lock);
        fillUpTo(Clock::shared().uptime());
    }
    void fillUpTo(double end)
    {
        // A late timer sends at most one second; the sink stands silence in for the rest of the gap
        // that a live call still takes, before it.
        coveredUntil = std::max(coveredUntil, end - 1.0);
        const qint64 samples = std::llround((end - coveredUntil) * kSilenceRate);
        if (samples <= 0)
            return;
        coveredUntil += double(samples) / kSilenceRate;
        filledUntil = coveredUntil;
        owed += double(samples) / kSilenceRate;
        keptPaceSince.reset();
        silence.assign(size_t(samples), 0);
        const void* block = silence.data();
        AudioBuffer buffer = AudioBuffer::interleaved(AudioFormat::frameFormat(), &block, size_t(samples));
        // The span it stands for, on the clock the audio's record times keep, so that the sink
        // counts it on from what went before as it does the audio.
        buffer.recordedAt = coveredUntil - double(samples) / kSilenceRate;
        sink->append(buffer, generation);
    }

    // The silence timer, on the control queue: one frame's time apart while the app is quiet,
    // so silence reaches the sink as steadily as audio would; while audio flows, once at the
    // moment it could have fallen quiet. The timer is kept under the lock because the capture's
    // last owner may stop it from another thread.
    void watch()
    {
        const double wait = fillSilence();
        std::lock_guard guard(lock);
        if (!watching)
            return;
        Scheduler& scheduler = Scheduler::shared();
        if (wait > 0) {
            if (filling)
                scheduler.cancel(timer);
            filling = false;
            timer = scheduler.after(wait, wake());
        } else if (!filling) {
            filling = true;
            timer = scheduler.every(kFillStep, wake());
        }
    }
    void startWatching()
    {
        std::lock_guard guard(lock);
        watching = true;
        dueAt = quietStarts();
        timer = Scheduler::shared().after(dueAt - Clock::shared().uptime(), wake());
    }
    void stopWatching()
    {
        std::lock_guard guard(lock);
        watching = false;
        filling = false;
        Scheduler::shared().cancel(timer);
        timer = 0;
    }
    std::function<void()> wake()
    {
        return [weak = weak_from_this()] {
            if (auto io = weak.lock())
                io->watch();
        };
    }

    void report(const AudioBuffer& buffer, size_t bytes)
    {
        const double now = Clock::shared().uptime();
        if (calls != 1 && lastReport && now - *lastReport < 10)
            return;
        QString line = QStringLiteral("tap IO for ") + Log::outside(name) + QStringLiteral(": ") + QString::number(calls)
            + QStringLiteral(" callbacks, buffers [") + QString::number(buffer.format.channels) + QStringLiteral("ch/")
            + QString::number(bytes) + QStringLiteral("B], peak level ") + QString::number(double(peak), 'f', 3);
        if (peak == 0 && calls >= 2)
            line += QStringLiteral(" (all silent: no sound playing, or System Audio Recording not allowed)");
        Log::write(line);
        lastReport = now;
        peak = 0;
    }

    // The sound server's thread delivers, the control queue fills silence; both under the lock.
    std::mutex lock;
    const QString name;
    const std::shared_ptr<AudioFrameSink> sink;
    const quint64 generation;
    TapFormats formats;
    Mixer mixer;
    std::vector<qint16> mixed;
    qint64 calls = 0;
    float peak = 0;
    std::optional<double> lastReport; // uptime
    bool warnedLayout = false;
    quint64 lastHostTime = 0;
    // Audio arrives every 20 ms or so; a longer silence of the stream is a pause.
    static constexpr quint64 kDeliveryGapNs = 100'000'000;
    // Uptime of the last buffer any stream delivered, or of the build.
    double lastAudioAt;
    // When the silence timer is due next, and when it last came after the program stood still.
    double dueAt = 0;
    double wokeAt = 0;
    // The length of the last buffer delivered.
    double chunkSeconds = kFillStep;
    double coveredUntil;
    double filledUntil = 0; // where the last silence given ends
    double owed = 0;
    std::optional<double> keptPaceSince;
    std::vector<qint16> silence;
    // The sink pads after half a second without input.
    static constexpr double kQuietSeconds = 0.5;
    static constexpr double kFillStep = 0.02;
    static constexpr double kFillLag = kFillStep / 2;
    static constexpr double kSilenceRate = 24000;

    bool watching = false;
    bool filling = false;
    TimerId timer = 0;
};

// ---- The capture ----

std::shared_ptr<ProcessTapCapture> ProcessTapCapture::create(AudioSource source, std::shared_ptr<AudioFrameSink> sink,
                                                             std::shared_ptr<SerialQueue> control)
{
    if (!control)
        control = std::make_shared<ThreadQueue>(QStringLiteral("com.veltrana.lumaret.tap.control"));
    return std::shared_ptr<ProcessTapCapture>(new ProcessTapCapture(std::move(source), std::move(sink), std::move(control)));
}

ProcessTapCapture::ProcessTapCapture(AudioSource source, std::shared_ptr<AudioFrameSink> sink, std::shared_ptr<SerialQueue> control)
    : source_(std::move(source))
    , sink_(std::move(sink))
    , generation_(sink_->generation())
    , control_(std::move(control))
{
}

ProcessTapCapture::~ProcessTapCapture()
{
    Scheduler::shared().cancel(rebuildTimer_);
    if (io_)
        io_->stopWatching();
    removeSystemListeners();
    records_.clear();
    // The last reference may go on the control queue itself, which cannot wait for its own end.
    if (auto* queue = dynamic_cast<ThreadQueue*>(control_.get()); queue && queue->context()->thread() == QThread::currentThread())
        runOnMain([queue = std::move(control_)] {});
}

void ProcessTapCapture::start()
{
    control_->async([self = shared_from_this()] {
        if (self->running_)
            return;
        self->running_ = true;
        self->addSystemListeners();
        self->build();
    });
}

void ProcessTapCapture::stop()
{
    control_->async([self = shared_from_this()] {
        if (!self->running_)
            return;
        self->running_ = false;
        Scheduler::shared().cancel(self->rebuildTimer_);
        self->rebuildTimer_ = 0;
        self->removeSystemListeners();
        self->teardown();
    });
}

void ProcessTapCapture::addSystemListeners()
{
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = control_;
    subscription_ = AudioSystem::shared().subscribe([weak, queue](const AudioChange& change) {
        const bool relevant = change.facility == AudioFacility::server || change.facility == AudioFacility::sinkInput
            || (change.facility == AudioFacility::sink && change.kind != AudioChangeKind::changed)
            || (change.facility == AudioFacility::sourceOutput && change.kind != AudioChangeKind::changed);
        if (!relevant)
            return;
        if (auto q = queue.lock())
            q->async([weak] {
                if (auto self = weak.lock())
                    self->scheduleRebuildCheck();
            });
    });
}

void ProcessTapCapture::removeSystemListeners()
{
    if (subscription_)
        AudioSystem::shared().unsubscribe(subscription_);
    subscription_ = 0;
}

void ProcessTapCapture::setProblem(std::optional<QString> problem)
{
    sink_->setForcedProblem(std::move(problem), generation_);
    sink_->tick(Clock::shared().uptime());
}

quint32 ProcessTapCapture::defaultOutput()
{
    AudioSystem& system = AudioSystem::shared();
    try {
        const QString name = system.serverInfo().defaultSinkName;
        for (const AudioSinkInfo& sink : system.sinks())
            if (sink.name == name)
                return sink.index;
        return 0;
    } catch (const AudioServerError& error) {
        throw CoreAudioError(QStringLiteral("read 'dOut'"), error.status());
    }
}

std::vector<quint32> ProcessTapCapture::appProcesses()
{
    return processObjectsOf(source_.bundleID);
}

std::vector<ProcessTapCapture::Stream> ProcessTapCapture::appStreams(const std::vector<quint32>& processes)
{
    // Process objects are the processes' ids on this system; their playing streams are the
    // sink inputs carrying those ids.
    std::set<qint32> pids;
    try {
        for (const AudioStreamProcess& p : AudioInventory::shared().processes())
            if (std::find(processes.begin(), processes.end(), p.objectId) != processes.end())
                pids.insert(p.pid);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<Stream> streams;
    try {
        for (const AudioStreamInfo& s : AudioSystem::shared().sinkInputs())
            if (pids.count(s.pid))
                streams.push_back({s.index, s.device});
    } catch (const AudioServerError&) {
        return {};
    }
    std::sort(streams.begin(), streams.end());
    return streams;
}

quint32 ProcessTapCapture::listeningDevice(const std::vector<quint32>& processes, quint32 macOutput)
{
    std::vector<quint32> outputs;
    for (quint32 device : AudioProcessList::outputDevices(processes))
        if (!unusableDevices_.count(device))
            outputs.push_back(device);
    bool currentAlive = false;
    if (appDeviceID_ != 0) {
        try {
            for (const AudioSinkInfo& sink : AudioSystem::shared().sinks())
                if (sink.index == appDeviceID_)
                    currentAlive = true;
        } catch (const AudioServerError&) {
        }
    }
    return chooseListeningDevice(outputs, AudioProcessList::virtualDevices(outputs), macOutput,
                                 currentAlive ? appDeviceID_ : 0);
}

QString ProcessTapCapture::failureText()
{
    try {
        throw;
    } catch (const CoreAudioError& e) {
        return e.description();
    } catch (const Failure& e) {
        return e.description;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void ProcessTapCapture::build(bool rebuilding)
{
    const QString& name = source_.name;
    try {
        const std::vector<quint32> processes = appProcesses();
        if (processes.empty())
            throw Failure{name + QStringLiteral(" has no audio processes running")};
        const std::vector<Stream> streams = appStreams(processes);
        const quint32 macOutput = defaultOutput();
        const quint32 device = listeningDevice(processes, macOutput);
        try {
            buildTap(streams, device, macOutput, int(processes.size()));
        } catch (...) {
            if (device == macOutput)
                throw;
            const QString reason = failureText();
            teardown();
            Log::write(QStringLiteral("Can't listen to ") + Log::outside(name) + QStringLiteral(" on the device it plays to (") + Log::outside(reason)
                       + QStringLiteral("); ") + QStringLiteral("trying this computer's output"));
            buildTap(streams, macOutput, macOutput, int(processes.size()));
            unusableDevices_.insert(device);
        }
        appDeviceID_ = deviceID_ != macOutput ? deviceID_ : 0;
        setProblem(std::nullopt);
    } catch (...) {
        const QString reason = failureText();
        teardown();
        // The app outran a rebuild: its streams, and with them its processes, went away between
        // the check and the build. It fell quiet, which a check a moment later would have found
        // and left be, not failing: its silence goes on from a tap of no streams until an event
        // finds it playing again.
        if (rebuilding && appGone()) {
            Log::write(Log::outside(name) + QStringLiteral(" went quiet as its tap was rebuilt (") + Log::outside(reason) + QLatin1Char(')'));
            quint32 macOutput = outputDeviceID_;
            try {
                macOutput = defaultOutput();
            } catch (const CoreAudioError&) {
            }
            try {
                buildTap({}, macOutput, macOutput, 0);
                appDeviceID_ = 0;
                setProblem(std::nullopt);
                return;
            } catch (...) {
                teardown();
            }
        }
        const QString text = QStringLiteral("Can't capture ") + name + QStringLiteral(" audio: ") + reason;
        Log::write(Log::outside(text));
        setProblem(text);
        if (onError)
            runOnMain([self = shared_from_this(), text] {
                if (self->onError)
                    self->onError(text);
            });
    }
}

void ProcessTapCapture::buildTap(const std::vector<Stream>& streams, quint32 device, quint32 macOutput, int processCount)
{
    tappedStreams_ = streams;
    AudioSystem& system = AudioSystem::shared();
    std::vector<AudioSinkInfo> sinks;
    try {
        sinks = system.sinks();
    } catch (const AudioServerError& error) {
        throw CoreAudioError(QStringLiteral("create process tap"), error.status());
    }
    auto sinkNamed = [&](quint32 index) -> const AudioSinkInfo* {
        for (const AudioSinkInfo& s : sinks)
            if (s.index == index)
                return &s;
        return nullptr;
    };

    const AudioFormat tapFormat = AudioFormat::frameFormat();
    deviceID_ = device;
    outputDeviceID_ = macOutput;
    const AudioSinkInfo* deviceSink = sinkNamed(device);
    const QString deviceUID = deviceSink ? deviceSink->name : QStringLiteral("?");
    QString outputUID = deviceUID;
    if (device != macOutput) {
        const AudioSinkInfo* output = sinkNamed(macOutput);
        outputUID = output ? output->name : QStringLiteral("?");
    }

    auto io = std::make_shared<TapIO>(source_.name, sink_, generation_, tapFormat.channels, tapFormat.sampleRate);
    io_ = io;
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = control_;
    int slot = 0;
    for (const Stream& stream : streams) {
        const AudioSinkInfo* sink = sinkNamed(stream.sink);
        if (!sink)
            throw CoreAudioError(QStringLiteral("create process tap"), 5);
        AudioRecordRequest request;
        request.source = sink->monitorSourceName;
        request.sinkInput = stream.sinkInput;
        request.onData = [io, slot](const AudioBuffer& buffer, quint64 hostTime) { io->deliver(slot, buffer, hostTime); };
        request.backlogLimit = AudioFrameSink::lateAudioLimit;
        request.onDropped = [sink = io->sink](const AudioDropped& dropped) { sink->droppedStale(dropped); };
        request.onEnded = [weak, queue](int) {
            if (auto q = queue.lock())
                q->async([weak] {
                    if (auto self = weak.lock())
                        self->streamEnded();
                });
        };
        try {
            records_.push_back(system.record(std::move(request)));
        } catch (const AudioServerError& error) {
            throw CoreAudioError(QStringLiteral("create process tap"), error.status());
        }
        ++slot;
    }
    built_ = true;
    streamDied_ = false;
    io->startWatching();

    const double rate = tapFormat.sampleRate;
    QString line = QStringLiteral("tap built for ") + Log::outside(source_.bundleID) + QStringLiteral(": ") + QString::number(processCount)
        + QStringLiteral(" process(es), tap format ") + QString::number(tapFormat.sampleRate, 'f', 0) + QStringLiteral(" Hz, ")
        + QString::number(tapFormat.channels) + QStringLiteral(" ch, 16-bit integer, ") + QStringLiteral("aggregate nominal rate ")
        + rateText(rate) + QStringLiteral(" Hz, input stream rate ") + rateText(rate) + QStringLiteral(" Hz, using ")
        + rateText(rate) + QStringLiteral(" Hz, ") + QStringLiteral("output ") + deviceUID;
    if (outputUID != deviceUID)
        line += QStringLiteral(" (where ") + Log::outside(source_.name) + QStringLiteral(" plays; this computer's output is ") + outputUID + QLatin1Char(')');
    QStringList layout;
    for (size_t i = 0; i < streams.size(); ++i)
        layout << QString::number(tapFormat.channels);
    line += QStringLiteral(", aggregate input buffers [") + layout.join(QStringLiteral(", ")) + QLatin1Char(']');
    Log::write(line);
    Log::write(QStringLiteral("tap started for ") + Log::outside(source_.bundleID));
}

void ProcessTapCapture::teardown()
{
    // Closing a stream waits for a callback under way, and the silence timer fires on this
    // queue, so nothing of this build runs after.
    if (io_)
        io_->stopWatching();
    records_.clear();
    io_.reset();
    built_ = false;
    tappedStreams_.clear();
}

void ProcessTapCapture::streamEnded()
{
    streamDied_ = true;
    scheduleRebuildCheck();
}

void ProcessTapCapture::scheduleRebuildCheck()
{
    Scheduler::shared().cancel(rebuildTimer_);
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = control_;
    rebuildTimer_ = Scheduler::shared().after(0.5, [weak, queue] {
        if (auto q = queue.lock())
            q->async([weak] {
                if (auto self = weak.lock()) {
                    self->rebuildTimer_ = 0;
                    self->rebuildIfNeeded();
                }
            });
    });
}

void ProcessTapCapture::rebuildIfNeeded()
{
    if (!running_)
        return;
    quint32 macOutput = outputDeviceID_;
    try {
        macOutput = defaultOutput();
    } catch (const CoreAudioError&) {
    }
    const std::vector<quint32> processes = appProcesses();
    const std::vector<Stream> streams = appStreams(processes);
    const quint32 device = listeningDevice(processes, macOutput);
    if (built_ && !streamDied_ && device == deviceID_ && streams == tappedStreams_)
        return;
    if (processes.empty())
        return;
    Log::write(QStringLiteral("rebuilding tap: ") + Log::outside(source_.name)
               + (device == deviceID_ ? QStringLiteral(" audio processes changed")
                                      : QStringLiteral(" plays to another output device, or this computer's output changed")));
    // The silence of a quiet app reaches up to the new build, which carries on from here.
    if (io_)
        io_->flushSilence();
    teardown();
    build(true);
}

bool ProcessTapCapture::appGone()
{
    try {
        return appProcesses().empty();
    } catch (...) {
        return false;
    }
}

} // namespace lumaret
