#pragma once

#include "audio/AudioProcesses.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumaret {

class AudioFrameSink;
class AudioRecordStream;
class SerialQueue;
struct AudioBuffer;

// Records the other side of a call: what one app plays. One monitor record stream per sink
// input of the app (on the monitor of the sink it plays to), mixed into one buffer and handed
// unconverted to the `customer` sink. Changes of the app's streams, of sinks or of the default
// output lead to a check 0.5 s after the last of a burst, which rebuilds the capture when the
// app's streams or its device changed. Problems are set as the sink's forced problem. While no
// stream of the app delivers (it has none, or they are corked) for as long as the sink waits
// before padding, the sink gets silence instead; audio that arrives late for a span silence
// stood in for is dropped, so the app's side keeps to the clock. Shorter gaps are only late
// audio, kept whole.
//
// Everything but the audio itself runs on the control queue; the audio arrives on the sound
// server's thread and touches only objects made for it by the build, and the sink. The silence
// is sent from a timer on the control queue, under the same lock as the audio; while audio flows
// the timer wakes only when the app could have fallen quiet.
class ProcessTapCapture : public std::enable_shared_from_this<ProcessTapCapture> {
public:
    // `control` defaults to a queue of its own, "com.veltrana.lumaret.tap.control". The capture
    // takes the sink's current generation: create it after resetting the sink for a new app.
    static std::shared_ptr<ProcessTapCapture> create(AudioSource source, std::shared_ptr<AudioFrameSink> sink,
                                                     std::shared_ptr<SerialQueue> control = {});
    ~ProcessTapCapture();

    // Both return at once; the work holds the object, so the owner may drop it after stop().
    void start();
    void stop();

    // Called on the main thread with the failure text after a failed build.
    std::function<void(const QString&)> onError;

    // A stream of the app: the sink input and the sink it plays to.
    struct Stream {
        quint32 sinkInput = 0;
        quint32 sink = 0;
        auto operator<=>(const Stream&) const = default;
    };

    // The rate a tap assumes for its audio, corrected when audio really arrives at another
    // table rate (measured over 0.5 s, then every 3 s; a later correction must be seen twice).
    // Audio that comes with its record time is at the rate its stream states, and is not measured.
    class TapFormats {
    public:
        TapFormats(int channels, double rate);
        std::optional<double> measure(double frames, quint64 hostTimeNs);
        void rebuild(double rate);
        double rate() const { return rate_; }
        int channels() const { return channels_; }

    private:
        int channels_;
        double rate_;
        quint64 firstHostTime_ = 0;
        double frames_ = 0;
        bool checked_ = false;
        std::optional<double> seen_;
    };

    // Mixes several streams' buffers into one: each stream writes at its own position and what
    // every recently active stream has reached is handed on. One stream passes straight through.
    class Mixer {
    public:
        void add(int stream, const qint16* samples, size_t count, double now, std::vector<qint16>& out);
        void remove(int stream);

    private:
        struct Cursor {
            quint64 position = 0;
            double lastSeen = 0;
        };
        std::vector<qint32> mix_;
        quint64 readPosition_ = 0;
        std::vector<std::pair<int, Cursor>> cursors_;
    };

private:
    struct TapIO;
    struct Failure {
        QString description;
    };
    // The text of the failure being handled; call only inside a catch block.
    static QString failureText();

    ProcessTapCapture(AudioSource source, std::shared_ptr<AudioFrameSink> sink, std::shared_ptr<SerialQueue> control);

    void addSystemListeners();
    void removeSystemListeners();
    // `rebuilding`: a rebuild check found the app's streams changed (see rebuildIfNeeded()).
    void build(bool rebuilding = false);
    quint32 listeningDevice(const std::vector<quint32>& processes, quint32 macOutput);
    void buildTap(const std::vector<Stream>& streams, quint32 device, quint32 macOutput, int processCount);
    void teardown();
    void scheduleRebuildCheck();
    void rebuildIfNeeded();
    // The app has no audio processes now (false when that cannot be read).
    bool appGone();
    void streamEnded();
    quint32 defaultOutput();
    std::vector<quint32> appProcesses();
    std::vector<Stream> appStreams(const std::vector<quint32>& processes);
    void setProblem(std::optional<QString> problem);

    const AudioSource source_;
    const std::shared_ptr<AudioFrameSink> sink_;
    const quint64 generation_;
    std::shared_ptr<SerialQueue> control_;

    // Control-queue state.
    bool running_ = false;
    bool built_ = false;
    bool streamDied_ = false;
    std::vector<Stream> tappedStreams_;
    std::vector<std::unique_ptr<AudioRecordStream>> records_;
    std::shared_ptr<TapIO> io_;
    quint32 deviceID_ = 0;
    quint32 outputDeviceID_ = 0;
    quint32 appDeviceID_ = 0;
    std::set<quint32> unusableDevices_;
    quint64 subscription_ = 0;
    quint64 rebuildTimer_ = 0;
};

} // namespace lumaret
