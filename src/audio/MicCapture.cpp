/*
 * Records the default microphone and passes its audio to a shared sink, restarting when the audio
 * setup changes. start() subscribes to device changes, checks access and opens a stream through
 * startEngine(); failures reach the user as the sink's forced problem. Stream and device callbacks
 * hop to the main thread before touching the object, and hold only a weak reference to self_, so
 * those that arrive after destruction do nothing. running_ says whether capture is wanted,
 * engineStarted_ whether an engine has been set up, and the two differ after some failed starts
 * and during a restart.
 */
#include "audio/MicCapture.h"

#include "audio/AudioFrameSink.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "foundation/Log.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioSystem.h"

namespace lumaret {

namespace {
const QString kAccessOff = QStringLiteral(
    "Microphone access is off for Veltrana Norvane (System Settings › Privacy & Security › Microphone)");

struct MicStartError {
    QString description;
};
} // namespace

// The "engine": the source recorded and its open stream.
struct MicCapture::Engine {
    // The name is compared with the server's default source and the index with removed sources, to
    // tell whether a change concerns this recording.
    QString source;
    std::optional<quint32> sourceIndex;
    std::unique_ptr<AudioRecordStream> stream;
};

MicCapture::MicCapture(std::shared_ptr<AudioFrameSink> sink)
    : sink_(std::move(sink))
    , engine_(std::make_unique<Engine>())
    , self_(std::make_shared<MicCapture*>(this))
{
}

MicCapture::~MicCapture()
{
    running_ = false;
    Scheduler::shared().cancel(restartTimer_);
    unwatchDevices();
    stopEngine();
}

// Returned by reference so that the check can be replaced; the default reports access as granted.
std::function<MicCapture::Authorization()>& MicCapture::authorizationStatus()
{
    static std::function<Authorization()> status = [] { return Authorization::authorized; };
    return status;
}

// Reports the status as it is at the time of the call and does not prompt. The answer is delivered
// through runOnMain, and an empty completion is allowed.
void MicCapture::requestAccess(std::function<void(bool)> completion)
{
    const bool granted = authorizationStatus()() == Authorization::authorized;
    runOnMain([completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    });
}

void MicCapture::setProblem(std::optional<QString> problem)
{
    sink_->setForcedProblem(std::move(problem));
    sink_->tick(Clock::shared().uptime());
}

void MicCapture::start()
{
    running_ = true;
    // Device changes are watched for the whole session, also after a failed start, so that a
    // microphone plugged in later is picked up.
    watchDevices();
    if (authorizationStatus()() != Authorization::authorized) {
        setProblem(kAccessOff);
        return;
    }
    try {
        startEngine();
        // Clears the message of an earlier failure. The server may still refuse the stream later,
        // in which case onRefused sets a new one.
        setProblem(std::nullopt);
    } catch (const MicStartError& error) {
        startFailed(error.description);
    }
}

void MicCapture::startFailed(const QString& description)
{
    SystemLog::shared().write(QStringLiteral("microphone start failed: ") + Log::outside(description));
    setProblem(QStringLiteral("Microphone could not start: ") + description);
}

void MicCapture::stop()
{
    // Cleared first, so callbacks already queued for the main thread find capture unwanted and
    // return.
    running_ = false;
    Scheduler::shared().cancel(restartTimer_);
    restartTimer_ = 0;
    unwatchDevices();
    stopEngine();
}

void MicCapture::startEngine()
{
    AudioSystem& system = AudioSystem::shared();
    std::optional<AudioSourceInfo> input;
    try {
        input = system.defaultInput();
    } catch (const AudioServerError&) {
        input.reset();
    }
    // Thrown before engineStarted_ is set, so deviceChanged() takes any source added later as a
    // reason to try again.
    if (!input)
        throw MicStartError{QStringLiteral("no input device available")};

    engine_->source = input->name;
    engine_->sourceIndex = input->index;
    engineStarted_ = true;

    AudioRecordRequest request;
    request.source = input->name;
    request.inputOnly = true;
    // The buffers go straight to the sink, which outlives no capture of ours but is shared.
    request.onData = [sink = sink_](const AudioBuffer& buffer, quint64) { sink->append(buffer); };
    request.backlogLimit = AudioFrameSink::lateAudioLimit;
    request.onDropped = [sink = sink_](const AudioDropped& dropped) { sink->droppedStale(dropped); };
    request.onEnded = [weak = std::weak_ptr<MicCapture*>(self_)](int) {
        runOnMain([weak] {
            if (auto self = weak.lock())
                (*self)->restartAfterConfigurationChange();
        });
    };
    // The stream opens while the main thread goes on; a refusal is this engine's failed start.
    request.onRefused = [weak = std::weak_ptr<MicCapture*>(self_), engine = ++engines_](const AudioServerError& error) {
        // The engine number ties a refusal to its own start: if engine 3 is refused after engine 4
        // has started, the message is dropped. engineStarted_ covers the gap in a restart, when
        // the old engine is stopped but the number has not moved on.
        runOnMain([weak, engine, text = error.text().isEmpty() ? error.operation() : error.text()] {
            auto self = weak.lock();
            if (!self || !(*self)->running_ || (*self)->engines_ != engine || !(*self)->engineStarted_)
                return;
            (*self)->startFailed(text);
        });
    };
    try {
        engine_->stream = system.record(std::move(request));
    } catch (const AudioServerError& error) {
        throw MicStartError{error.text().isEmpty() ? error.operation() : error.text()};
    }
}

void MicCapture::stopEngine()
{
    if (engineStarted_) {
        engineStarted_ = false;
        engine_->stream.reset();
    }
}

void MicCapture::watchDevices()
{
    // Every restart passes through start(), so an existing subscription is kept rather than
    // doubled.
    if (subscription_)
        return;
    subscription_ = AudioSystem::shared().subscribe([weak = std::weak_ptr<MicCapture*>(self_)](const AudioChange& change) {
        if (change.facility != AudioFacility::server && change.facility != AudioFacility::source)
            return;
        runOnMain([weak, change] {
            if (auto self = weak.lock())
                (*self)->deviceChanged(change);
        });
    });
}

void MicCapture::unwatchDevices()
{
    if (subscription_)
        AudioSystem::shared().unsubscribe(subscription_);
    subscription_ = 0;
}

// Decides whether a change matters. While recording, only a different default source or the
// removal of the recorded source does; without an engine, any added or removed source does.
void MicCapture::deviceChanged(const AudioChange& change)
{
    if (!running_)
        return;
    bool changed = false;
    if (change.facility == AudioFacility::server) {
        // The default source may have changed.
        QString current;
        try {
            current = AudioSystem::shared().serverInfo().defaultSourceName;
        } catch (const AudioServerError&) {
        }
        // If the server cannot be asked, `current` stays empty, which differs from a recorded
        // source's name and so leads to a restart.
        changed = current != (engineStarted_ ? engine_->source : QString());
    } else if (change.kind == AudioChangeKind::removed) {
        changed = !engineStarted_ || change.index == engine_->sourceIndex;
    } else if (change.kind == AudioChangeKind::added) {
        changed = !engineStarted_;
    }
    if (changed)
        restartAfterConfigurationChange();
}

// Stops recording at once but starts again only after 0.3 seconds without further changes, since
// each call cancels the pending timer. Changes at 0, 0.1 and 0.2 seconds give a single start at
// about 0.5.
void MicCapture::restartAfterConfigurationChange()
{
    if (!running_)
        return;
    SystemLog::shared().write(QStringLiteral("audio configuration changed, restarting microphone"));
    stopEngine();
    engine_ = std::make_unique<Engine>();
    Scheduler::shared().cancel(restartTimer_);
    restartTimer_ = Scheduler::shared().after(0.3, [weak = std::weak_ptr<MicCapture*>(self_)] {
        auto self = weak.lock();
        if (!self)
            return;
        MicCapture* capture = *self;
        capture->restartTimer_ = 0;
        // Goes through start() rather than startEngine(), so access is checked again and the shown
        // problem is updated.
        if (capture->running_)
            capture->start();
    });
}

} // namespace lumaret
