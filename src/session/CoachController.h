#pragma once

// Runs at most one live coaching session: opens the live stream, lets the two audio channels
// through a gate into it, carries out the user's actions from the panel and the menu, watches
// the capture, the link and the call audio, and ends the session with a stop handshake.

#include "audio/AudioProcesses.h"
#include "foundation/LiveMessages.h"
#include "platform/Scheduler.h"
#include "session/IndicatorModel.h"
#include "session/ResumableCall.h"
#include "session/SessionTarget.h"

#include <QDateTime>
#include <QJsonObject>

#include <qcoro/qcorotask.h>
#include <QUrl>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lumaret {

class ActivityMeter;
class Analytics;
class AudioFrameSink;
class CallSpeakers;
class MicCapture;
class ProcessTapCapture;
class SerialQueue;
class ServerMessage;
class SessionSocket;
class ThreadQueue;
class TimedWait;
struct CoachFeedbackRequest;

// Main thread only, but for the audio gate, which the capture threads read for every frame.
class CoachController {
public:
    enum class Phase { idle, active, stopping };

    // What a session is built from besides the platform; empty members take the program's own.
    struct Options {
        Analytics* analytics = nullptr; // Analytics::shared()
        // The one control queue every meeting-app capture of a session runs on.
        std::function<std::shared_ptr<SerialQueue>()> tapQueue;
        std::shared_ptr<SerialQueue> speakersQueue; // the speaker reporter's own thread
    };

    static constexpr double kTickPeriod = 0.1;
    static constexpr double kCallAudioPeriod = 2.0;
    static constexpr double kLinkCheckPeriod = 0.25;
    static constexpr double kPauseDebounce = 0.6;
    static constexpr double kBackendStopTimeout = 10;
    static constexpr double kLocalStopTimeout = 3;
    // A pause or resume reaches the coach within this, however far audio has backed up.
    static constexpr double kPauseTimeLimit = 3;
    static constexpr double kNotHearingDelay = 5;
    static constexpr double kLongDrop = 3;
    static constexpr double kSilentLink = 6;
    static constexpr double kActivityWindow = 0.6;
    static constexpr double kOnTrackMoment = 4;
    static constexpr double kRenewalRetry = 8;
    static constexpr double kNotePoll = 4;
    static constexpr double kNoteDeadline = 240;
    static constexpr int kNoteCalls = 10;
    static constexpr int kFeedbackAttempts = 3;
    static constexpr double kFeedbackBackoff = 2; // times the attempt just made

    explicit CoachController(IndicatorModel& model);
    CoachController(IndicatorModel& model, Options options);
    ~CoachController();
    CoachController(const CoachController&) = delete;
    CoachController& operator=(const CoachController&) = delete;

    void start(const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked);
    // Why a session for `target` would be refused for its stream address (neither wss nor ws on
    // this computer), in words for the start screen that name the host; none when it may stream.
    static std::optional<QString> streamRefusal(const SessionTarget& target);
    // `endedBy`: absent when the user stops, "meeting_ended", "switched". `completion` runs once the
    // session has finished, or at once when none runs.
    void stop(const std::optional<QString>& endedBy = std::nullopt, std::function<void()> completion = {});
    void togglePause();
    void skipSuggestion(const Suggestion& suggestion);
    void setPinned(const QString& questionId, bool pinned);
    // Absent means not edited.
    void updateCall(const std::optional<QString>& participant, const std::optional<QString>& goal);
    // Moves the customer side to another app.
    void switchAudio(const AudioSource& app, bool automatically);

    QString statusLine() const;
    // The user's own names for the speaker reporter: the calendar meeting's own name first, then
    // the account's full name; blank names left out.
    static std::vector<QString> ownNames(const SessionTarget& target);

    IndicatorModel& model() const { return model_; }
    Phase phase() const { return phase_; }
    const std::optional<SessionTarget>& target() const { return target_; }
    const std::optional<ResumableCall>& lastCall() const { return lastCall_; }
    const std::optional<QString>& updateRequired() const { return updateRequired_; }
    const QString& sourceBundleID() const { return sourceBundleID_; }

    std::function<void()> onChange;

private:
    friend struct CoachControllerProbe; // lets tests read the session's private state

    // Frames pass only while open. Written on the main thread, read by every frame.
    struct AudioGate {
        std::mutex lock;
        bool open = false;
    };
    class Link; // the socket's delegate, forwarding here while the controller lives

    // One feedback upload of the chain: over once it succeeded or gave up; the next upload waits
    // for that.
    struct Upload {
        std::weak_ptr<Upload> previous; // the one this upload goes after
        bool started = false; // the previous one is over
        bool over = false;
        std::coroutine_handle<> next;
        std::weak_ptr<TimedWait> retry; // the pause before the next attempt, while there is one

        void finish()
        {
            over = true;
            if (auto waiting = std::exchange(next, {}))
                waiting.resume();
        }

        struct After {
            std::shared_ptr<Upload> previous;
            bool await_ready() const noexcept { return !previous || previous->over; }
            void await_suspend(std::coroutine_handle<> handle) { previous->next = handle; }
            void await_resume() const noexcept { }
        };
    };

    using Weak = std::weak_ptr<CoachController*>;

    // Session lifecycle.
    void wireModelActions();
    // `callGone`: the call no longer exists on the backend, so it is not kept for resuming.
    void finish(const std::optional<QString>& reason, const std::optional<Notice>& notice, bool callGone = false);
    void stopCapture();
    void flushStopCompletions();
    void stopTimedOut();
    QString move(const QString& questionId) const;
    void capture(const QString& event, QJsonObject properties = {});
    void changed();
    void setGate(bool open);
    // `within`: a control's time limit (SessionSocket::send).
    void send(const ClientMessage& message, std::optional<double> within = std::nullopt);
    static std::optional<QUrl> streamAddress(const SessionTarget& target);
    void microphoneAnswered(bool granted, const std::weak_ptr<MicCapture>& asked);

    // The socket's notices and what the service says.
    void socketDidOpen(SessionSocket& socket);
    void socketDidReceive(SessionSocket& socket, const ServerMessage& message);
    void socketDidDisconnect(SessionSocket& socket, const QString& reason, std::optional<double> retryIn);
    void apply(const ServerMessage& message);
    void applyStatus(const StatusMessage& status);
    void applyIndicator(const IndicatorMessage& indicator);
    void applyTranscript(const TranscriptMessage& transcript);
    void applyEnded(const ServerMessage::SessionEnded& ended);
    void applyReady(const ServerMessage::SessionReady& ready);
    void handshakeFailed(const ErrorMessage& error);
    void renewGrant();
    void grantRenewed(const QString& grant);
    static QCoro::Task<> renewal(Weak weak, PilotCall call, std::weak_ptr<SessionSocket> socket);
    static QCoro::Task<> deleteRefusedCall(QString callId);
    // The controller still runs the session of `socket`.
    bool runs(const std::weak_ptr<SessionSocket>& socket) const;

    // After the call.
    void reportEnd(const std::optional<QString>& reason);
    void watchNote(const QString& callId, const std::optional<QUrl>& board);
    void cancelNoteWatch();
    static QCoro::Task<> noteWatch(Weak weak, quint64 generation, QString callId, std::optional<QUrl> board);
    // The watched call is gone: the card is done and nothing is left to resume.
    void noteCallDeleted(const QString& callId);
    void saveFeedback(const CoachFeedback& card);
    static QCoro::Task<> upload(std::shared_ptr<Upload> previous, std::shared_ptr<Upload> upload, QString callId,
                                CoachFeedbackRequest body);

    // Capture supervision.
    std::shared_ptr<AudioFrameSink> makeSink(AudioChannel channel, const QString& stall, const QString& waiting,
                                             double grace);
    struct CustomerTexts {
        QString stall;
        QString waiting;
    };
    static CustomerTexts customerDetails(const AudioSource& source);
    void startTimers();
    void captureHealthChanged(AudioChannel channel, bool ok, const QString& detail);
    void hearingChanged(bool hearing, const QString& detail);
    void notHearingDue(const QString& detail);
    void showLongDrop();
    void checkStaleness();
    void updateActivity();

    // Call audio.
    void checkCallAudio();
    void clearOffer();

    Analytics& analytics() const;
    CallSpeakers& speakers();
    std::shared_ptr<SerialQueue> newTapQueue() const;

    IndicatorModel& model_;
    Options options_;
    Phase phase_ = Phase::idle;
    QString sourceName_;
    QString sourceBundleID_;
    std::optional<AudioSource> source_;
    bool sourcePicked_ = false;
    double sourceSince_; // uptime
    bool heardCustomer_ = false;
    TimerId callAudioTimer_ = 0;
    std::optional<QString> endedBy_;
    std::optional<QString> lastEndReason_;
    std::optional<QString> updateRequired_;
    std::optional<ResumableCall> lastCall_;
    CoachMode mode_ = CoachMode::full;
    std::optional<SessionTarget> target_;
    bool grantRenewed_ = false;
    // The call reached "session.ready" in this session.
    bool wasReady_ = false;
    std::shared_ptr<SessionSocket> socket_;
    std::shared_ptr<MicCapture> mic_;
    std::shared_ptr<ProcessTapCapture> tap_;
    std::unique_ptr<CallSpeakers> speakers_;
    std::vector<std::shared_ptr<AudioFrameSink>> sinks_;
    std::shared_ptr<AudioGate> gate_;
    std::shared_ptr<ThreadQueue> tickQueue_;
    TimerId tickSource_ = 0;
    std::shared_ptr<ActivityMeter> activity_;
    TimerId stalenessTimer_ = 0;
    double lastServerMessage_; // uptime
    QString serverState_;
    bool userPaused_ = false;
    // The user has paused in this session: the service may have been told, so a reopened link is
    // told the current state.
    bool pausedInSession_ = false;
    TimerId stopTimeout_ = 0;
    double stoppedAt_ = 0; // when the user stopped (Clock uptime)
    TimerId notHearingDelay_ = 0;
    // The running note watch's generation: bumping it makes a running watch end at its next step.
    quint64 noteWatch_ = 0;
    // The note watch's and the renewal's current pause, cut short when they are to end.
    std::weak_ptr<TimedWait> noteWait_;
    std::weak_ptr<TimedWait> renewalWait_;
    // The last feedback upload; the next one goes after it.
    std::shared_ptr<Upload> feedbackSave_;
    std::vector<std::function<void()>> stopCompletions_;
    std::set<QString> reportedShown_;
    std::optional<QString> lastNudge_;
    double lastPauseToggle_; // uptime
    // Every meeting-app capture of the session runs on it, so a stopped capture's work is done
    // before the next one starts.
    std::shared_ptr<SerialQueue> tapQueue_;

    std::shared_ptr<Link> link_;
    std::shared_ptr<CoachController*> self_;
};

} // namespace lumaret
