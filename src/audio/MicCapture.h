#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

class AudioFrameSink;
class AudioRecordStream;
struct AudioChange;

// Records the user's side of a call: a record stream on the default source, every buffer handed
// unconverted to the `you` sink. A sink's monitor is no input device: on one (the server makes one
// the default when the last microphone goes) it records nothing. What keeps it from recording is set as the sink's forced
// problem; the stream opens without the main thread waiting on the sound server. A change of default source, a device that comes or goes, or a stream the server
// ended restarts it 0.3 s later. Main thread only (the buffers arrive on the audio thread and
// touch only the sink).
class MicCapture {
public:
    enum class Authorization { notDetermined, restricted, denied, authorized };

    explicit MicCapture(std::shared_ptr<AudioFrameSink> sink);
    ~MicCapture();
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    void start();
    void stop();

    // The platform's microphone authorisation; this system has no such gate, so authorised
    // unless a test says otherwise.
    static std::function<Authorization()>& authorizationStatus();
    // Asks for access and calls `completion` with the answer on the main thread.
    static void requestAccess(std::function<void(bool)> completion);

    bool isRunning() const { return running_; }
    bool isEngineStarted() const { return engineStarted_; }

private:
    struct Engine;
    void startEngine();
    void stopEngine();
    void watchDevices();
    void unwatchDevices();
    void deviceChanged(const AudioChange& change);
    void restartAfterConfigurationChange();
    void setProblem(std::optional<QString> problem);
    void startFailed(const QString& description);

    std::shared_ptr<AudioFrameSink> sink_;
    std::unique_ptr<Engine> engine_;
    bool running_ = false;
    bool engineStarted_ = false;
    quint64 subscription_ = 0;
    quint64 restartTimer_ = 0;
    // Counts the engines started, so that a late refusal of an earlier one is not taken for this one's.
    quint64 engines_ = 0;
    // Callbacks queued to the main thread hold this weakly: they do nothing once we are gone.
    std::shared_ptr<MicCapture*> self_;
};

} // namespace lumaret
