#pragma once

#include "foundation/LiveMessages.h"
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioSystem.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumaret {

class AudioConverter;

// The end of one captured side of a call: takes PCM in whatever format the capture delivers,
// converts it to 24 kHz mono 16-bit, cuts it into 20 ms frames tagged with the channel, pads
// silence when the source goes quiet, and reports each flip of the source's health.
//
// A frame is 961 bytes: the channel byte, then 480 little-endian int16 samples.
//
// The coach places a side's frames by their count, 20 ms each, so each frame stands for its own
// span of record time: a span is sent once, as audio or as silence. Audio for a span already
// sent is dropped; audio after a gap nothing stood in for follows silence for the gap; silence
// and audio older than lateAudioLimit are skipped on this side's own record time, as the other
// side skips them. A span is padded only once no audio for it can still come: after the program
// stood still, what the sound server kept for the time meanwhile is on its way, so padding waits
// as long after the wake as it waits after the last audio. Audio without a record time is taken
// to follow what went before: every such buffer goes on whole and in order.
class AudioFrameSink {
public:
    static constexpr int samplesPerFrame = 480;
    static constexpr int bytesPerFrame = 961;
    static constexpr qint64 frameMs = 20;
    static constexpr int maxPadFramesPerTick = 50;
    // How far timed audio's record time may run ahead of what was sent and still count on from
    // it: how late a read of a live stream may come and be stamped.
    static constexpr double countedOnSlack = 0.1;
    // How old audio that waited while the program stalled may be when a capture reads it, and
    // how far back the sink pads a gap: what a tick pads late stays within what a live call keeps.
    static constexpr double lateAudioLimit = kKeptAudioSeconds - maxPadFramesPerTick * frameMs / 1000.0;
    // A tick (its owner ticks every 0.1 s) or a capture's timer this much later than the one
    // before: the program stood still, and the sound server kept recording meanwhile.
    static constexpr double stoodStillAfter = 0.25;

    AudioFrameSink(AudioChannel channel, QString stallDetail, QString waitingDetail, double firstAudioGrace);
    ~AudioFrameSink();
    AudioFrameSink(const AudioFrameSink&) = delete;
    AudioFrameSink& operator=(const AudioFrameSink&) = delete;

    const AudioChannel channel;
    // Set by the owner right after creation; called outside the lock on whichever thread fed
    // or ticked the sink, frames first, then the health report. A frame comes with the time
    // its audio was recorded (Clock::uptime seconds); padded silence with the time it stands for.
    std::function<void(const QByteArray& frame, double recordedAt)> onFrame;
    std::function<void(bool ok, const QString& detail)> onHealthChange;

    // One captured buffer; on the capture thread.
    void append(const AudioBuffer& buffer);
    // Pads silence and reports health as of `uptime` (Clock::uptime(): a wall step or a sleep
    // pads nothing).
    void tick(double uptime);
    // A capture source's problem (absent clears it). The source calls tick() right after.
    void setForcedProblem(std::optional<QString> problem);
    std::optional<QString> forcedProblem() const;
    // Replaces both texts and starts over: healthy, no input, the grace counted from now.
    void reset(QString stallDetail, QString waitingDetail);

    // A capture's claim on the sink. Buffers appended under an old generation are ignored, so
    // audio still queued by a capture the owner has moved away from never reaches the sink.
    // A forced problem from an old capture is ignored the same way.
    quint64 generation() const;
    void append(const AudioBuffer& buffer, quint64 generation);
    void setForcedProblem(std::optional<QString> problem, quint64 generation);

    // Says in the log how much of this side's audio a stall cost, and whose stall it was.
    void droppedStale(const AudioDropped& dropped) const;

    bool healthy() const;
    QString stallDetail() const;
    QString waitingDetail() const;

private:
    void resetLocked();
    struct Frame {
        QByteArray bytes;
        double recordedAt;
    };
    void appendLocked(const AudioBuffer& buffer, std::vector<Frame>& frames);
    bool convertLocked(const AudioBuffer& buffer);
    // Cuts the pending samples into frames; `endAt` is when the last of them was recorded.
    void drainFramesLocked(double endAt, std::vector<Frame>& frames);
    // Sends one audio frame, drops it when a frame already stood in for its span, or pads a gap
    // first; `timed`: its buffer came with a record time.
    void placeAudioLocked(Frame frame, bool timed, double now, std::vector<Frame>& frames);
    // Pads silence for `from` to `to` (record times), oldest first, at most `most` frames;
    // true when it padded any.
    bool padLocked(double from, double to, double now, qint64 most, std::vector<Frame>& frames);
    void deliver(const std::vector<Frame>& frames);
    static qint64 msecs(double uptime);

    const double firstAudioGrace_;
    const double stallThreshold_ = 2.0;
    const double padAfter_ = 0.5;

    mutable std::mutex lock_;
    QString stallDetail_;
    QString waitingDetail_;
    std::unique_ptr<AudioConverter> converter_;
    std::optional<AudioFormat> converterInputFormat_;
    std::vector<qint16> pending_;
    std::optional<double> pendingEndAt_; // when the last of the timed audio pending_ ends was recorded
    std::vector<qint16> converted_;
    qint64 startedAt_ = 0;
    std::optional<qint64> lastInputAt_;
    std::optional<qint64> lastTickAt_;
    std::optional<qint64> wokeAt_; // the tick that came after the program stood still
    std::optional<double> coveredUntil_; // record time up to which frames were sent
    std::optional<double> audioUntil_; // record time up to which audio frames were sent
    bool healthy_ = true;
    std::optional<QString> forcedProblem_;
    quint64 generation_ = 1;
};

} // namespace lumaret
