/*
 * Runs one coaching session at a time, tying the captures, the service socket and the indicator
 * model together. start() moves phase_ from idle to active, stop() moves it to stopping while the
 * service confirms, and finish() is the one way back to idle. Audio frames go from the sinks to
 * the socket past the controller, guarded by a shared gate; server messages and user actions pass
 * through it into the model. Callbacks and coroutines hold a weak reference to self_, so late ones
 * find nothing to act on. After a pilot call, a note watch polls the backend for the outcome.
 */
#include "session/CoachController.h"

#include "audio/ActivityMeter.h"
#include "audio/AudioFrameSink.h"
#include "audio/CallSpeakers.h"
#include "audio/MicCapture.h"
#include "audio/ProcessTapCapture.h"
#include "calendar/CalendarReader.h"
#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/LoggedTask.h"
#include "foundation/NorvaneClient.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "platform/UserAccount.h"
#include "session/SessionSocket.h"
#include "session/SessionSocketDelegate.h"
#include "session/TimedWait.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace lumaret {

namespace {

const QString kTickQueueLabel = QStringLiteral("com.veltrana.lumaret.tick");
const QString kTapQueueLabel = QStringLiteral("com.veltrana.lumaret.tap.control");
const QString kLastAudioSourceKey = QStringLiteral("lastAudioSourceBundleID");
const QString kNotConfirmed = QStringLiteral("the Norvane service didn't confirm the call was saved");
const QString kMicStall = QStringLiteral("Microphone stopped producing audio");
const QString kMicWaiting = QStringLiteral("No audio from the microphone");
constexpr double kMicGrace = 3.0;
constexpr double kCustomerGrace = 15.0;

// An uptime before any the clock reads.
constexpr double kLongAgo = -1e9;

// Whole milliseconds since an uptime reading: a wall step or a sleep changes none of them.
qint64 msecsSince(double then)
{
    // Rounded to the nearest millisecond: 1.2346 s gives 1235.
    return std::llround((Clock::shared().uptime() - then) * 1000.0);
}

QString channelText(AudioChannel channel)
{
    return channel == AudioChannel::you ? QStringLiteral("you") : QStringLiteral("customer");
}

// Blank for the user's own names: spaces and tabs only, line breaks count as text.
bool isBlank(const QString& name)
{
    // An empty name counts as blank too, since all_of holds for an empty range.
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// Lets a task run to its end by itself; whatever escapes it is logged, never thrown on.
void detach(QCoro::Task<> task, const QString& what)
{
    runLogged(std::move(task), what);
}

// The grant and the call audio travel only encrypted, or to this computer.
bool isSafeStream(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // wss passes with any named host, plain ws with a loopback host alone. Every other scheme is
    // refused, https included.
    if (scheme == QLatin1String("wss"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("ws") && isLoopbackHost(url.host());
}

} // namespace

// Held by the socket weakly; forwards only while the controller lives.
class CoachController::Link final : public SessionSocketDelegate {
public:
    explicit Link(Weak owner) : owner_(std::move(owner)) { }
    void socketDidOpen(SessionSocket& socket) override
    {
        // self_ holds a pointer to the controller, not the controller itself. Locking therefore
        // keeps the pointer readable and fails once the destructor has reset self_.
        if (auto self = owner_.lock())
            (*self)->socketDidOpen(socket);
    }
    void socketDidReceive(SessionSocket& socket, const ServerMessage& message) override
    {
        if (auto self = owner_.lock())
            (*self)->socketDidReceive(socket, message);
    }
    void socketDidDisconnect(SessionSocket& socket, const QString& reason, std::optional<double> retryIn) override
    {
        if (auto self = owner_.lock())
            (*self)->socketDidDisconnect(socket, reason, retryIn);
    }

private:
    Weak owner_;
};

CoachController::CoachController(IndicatorModel& model)
    : CoachController(model, Options())
{
}

CoachController::CoachController(IndicatorModel& model, Options options)
    : model_(model)
    , options_(std::move(options))
    , sourceSince_(Clock::shared().uptime())
    , gate_(std::make_shared<AudioGate>())
    , activity_(std::make_shared<ActivityMeter>())
    , lastServerMessage_(kLongAgo)
    , lastPauseToggle_(kLongAgo)
    , self_(std::make_shared<CoachController*>(this))
{
    // Made in the body because it needs self_, which the initializer list sets up.
    link_ = std::make_shared<Link>(Weak(self_));
}

CoachController::~CoachController()
{
    // Callbacks, timers and notices still on their way find the controller gone.
    self_.reset();
    // A note watch or a renewal in its pause goes on now, finds the controller gone and ends.
    for (const auto& pause : {noteWait_, renewalWait_})
        if (auto wait = pause.lock())
            wait->end();
    Scheduler& scheduler = Scheduler::shared();
    for (TimerId id : {callAudioTimer_, stalenessTimer_, stopTimeout_, notHearingDelay_, tickSource_})
        scheduler.cancel(id);
    // Closed before the captures stop, so frames they still deliver are dropped in the sink's
    // onFrame, which shares the gate and can outlive the controller.
    setGate(false);
    if (mic_)
        mic_->stop();
    if (tap_)
        tap_->stop();
    if (socket_) {
        // Without a delegate, closing cannot come back as a disconnect notice.
        socket_->setDelegate({});
        socket_->close();
    }
}

// ---- starting ----

namespace {

// The address a session would stream to, safe or not.
std::optional<QUrl> plannedStream(const SessionTarget& target)
{
    std::optional<QUrl> url;
    if (target.isPilot()) {
        url = AppSettings::serviceStreamURL();
    } else {
        // A local address counts only when it parses strictly and names a scheme; anything else
        // gives no address at all.
        const QUrl parsed(target.localSession()->wsUrl, QUrl::StrictMode);
        if (parsed.isValid() && !parsed.scheme().isEmpty())
            url = parsed;
    }
    return url;
}

QString hostOf(const QUrl& url)
{
    return url.host().isEmpty() ? QStringLiteral("(no host)") : url.host();
}

} // namespace

std::optional<QString> CoachController::streamRefusal(const SessionTarget& target)
{
    const std::optional<QUrl> url = plannedStream(target);
    // A missing address is not reported as a refusal, as there is no host to name; start() then
    // simply does not begin.
    if (!url || isSafeStream(*url))
        return std::nullopt;
    return QStringLiteral("Coaching can't start: the stream address on %1 is neither secure (wss) nor on this computer.")
        .arg(hostOf(*url));
}

std::optional<QUrl> CoachController::streamAddress(const SessionTarget& target)
{
    const std::optional<QUrl> url = plannedStream(target);
    if (!url)
        return std::nullopt;
    // The grant and the call audio go over wss, or over plain ws only to this computer.
    if (!isSafeStream(*url)) {
        Log::write(QStringLiteral("session not started: the stream address on ") + Log::outside(hostOf(*url))
                   + QStringLiteral(" is neither wss nor ws on this computer"));
        return std::nullopt;
    }
    return url;
}

void CoachController::start(const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked)
{
    // The steps below depend on their order: the address is checked before any session field
    // changes, the socket exists before the sinks that bind to it, and the sinks exist before the
    // captures and timers that use them. A start in any phase but idle is ignored.
    if (phase_ != Phase::idle)
        return;

    // A running note watch ends, whatever happens next.
    cancelNoteWatch();

    // The socket.
    const std::optional<QUrl> url = streamAddress(target);
    if (!url)
        return;
    std::shared_ptr<SessionSocket> socket;
    if (const PilotCall* call = target.pilotCall()) {
        // A pilot socket is created with the hello that carries the call id and its write grant. A
        // local session has none.
        const QByteArray hello = ClientMessage::hello(call->callId, call->writeGrant, AppSettings::appVersion(),
                                                      analytics().distinctID())
                                     .json();
        socket = SessionSocket::create(*url, hello);
        const QString host = url->host().isEmpty() ? QStringLiteral("the Norvane service") : url->host();
        Log::write(QStringLiteral("pilot call ") + Log::outside(call->callId) + QStringLiteral(": streaming to ")
                   + Log::outside(host));
    } else {
        socket = SessionSocket::create(*url, std::nullopt);
    }

    // The session's own fields.
    const QDateTime started = Clock::shared().now();
    // Set before anything connects or captures, because microphone answers and capture health
    // reports are ignored outside the active phase.
    phase_ = Phase::active;
    target_ = target;
    lastCall_.reset();
    grantRenewed_ = false;
    wasReady_ = false;
    mode_ = mode;
    sourceName_ = source.name;
    sourceBundleID_ = source.bundleID;
    // Kept whole beside the name and bundle id, so that switchAudio() can report the old source's
    // short name.
    source_ = source;
    sourcePicked_ = picked;
    sourceSince_ = Clock::shared().uptime();
    heardCustomer_ = false;
    endedBy_.reset();
    lastEndReason_.reset();
    userPaused_ = false;
    pausedInSession_ = false;
    serverState_.clear();
    reportedShown_.clear();
    lastNudge_.reset();

    // The model.
    model_.reset(false);
    model_.setConnection(Connection::connecting);
    model_.setStartedAt(started);
    if (const PilotCall* call = target.pilotCall()) {
        model_.setCustomerName(call->participant);
        model_.setCallPurpose(call->goal);
        model_.setPurposeKnown(!call->goal.isEmpty());
    }

    wireModelActions();

    // The socket.
    socket->setDelegate(link_);
    socket_ = socket;
    lastServerMessage_ = Clock::shared().uptime();
    socket_->connect();

    // The sinks, bound to this socket.
    tapQueue_ = newTapQueue();
    const CustomerTexts texts = customerDetails(source);
    // The order counts: the first sink goes to the microphone and the second to the meeting app's
    // capture. makeSink() also binds each to socket_, which must be set by now.
    sinks_ = {makeSink(AudioChannel::you, kMicStall, kMicWaiting, kMicGrace),
              makeSink(AudioChannel::customer, texts.stall, texts.waiting, kCustomerGrace)};

    // stopCapture() left the gate closed after the last session, and frames would be dropped until
    // it opens.
    setGate(true);

    // The microphone.
    mic_ = std::make_shared<MicCapture>(sinks_[0]);
    Log::write(QStringLiteral("session starting: capturing ") + Log::outside(sourceName_) + QStringLiteral(" (")
               + Log::outside(sourceBundleID_) + QStringLiteral(") as the customer side"));

    // Microphone permission; the capture starts either way and reports missing access itself.
    const std::weak_ptr<MicCapture> asked = mic_;
    const MicCapture::Authorization status = MicCapture::authorizationStatus()();
    if (status == MicCapture::Authorization::notDetermined) {
        Weak weak = self_;
        // The answer can come after this session has ended. It carries the capture it was asked
        // for, so that microphoneAnswered() can tell whether that one is still in use.
        MicCapture::requestAccess([weak, asked](bool granted) {
            if (auto self = weak.lock()) {
                (*self)->microphoneAnswered(granted, asked);
            } else {
                Log::write(granted ? QStringLiteral("microphone access granted") : QStringLiteral("microphone access denied"));
            }
        });
    } else {
        microphoneAnswered(status == MicCapture::Authorization::authorized, asked);
    }

    // The meeting app.
    tap_ = ProcessTapCapture::create(source, sinks_[1], tapQueue_);
    tap_->start();

    // Speaker names.
    if (AppSettings::speakerNames()) {
        speakers().setOwnNames(ownNames(target));
        speakers().start(source.bundleID);
    }

    // Comes after the sinks are made, because the tick works on a copy of the list as it stands
    // now.
    startTimers();
    changed();
}

void CoachController::microphoneAnswered(bool granted, const std::weak_ptr<MicCapture>& asked)
{
    Log::write(granted ? QStringLiteral("microphone access granted") : QStringLiteral("microphone access denied"));
    // An answer for a capture of an earlier session starts nothing.
    if (phase_ != Phase::active || !mic_ || mic_ != asked.lock())
        return;
    mic_->start();
}

void CoachController::wireModelActions()
{
    // The model is not owned here and may keep these handlers longer than the controller lives, so
    // they hold it weakly.
    Weak weak = self_;
    model_.onSkipSuggestion = [weak](const Suggestion& suggestion) {
        if (auto self = weak.lock())
            (*self)->skipSuggestion(suggestion);
    };
    model_.onPin = [weak](const QString& id, bool pinned) {
        if (auto self = weak.lock())
            (*self)->setPinned(id, pinned);
    };
    model_.onTogglePause = [weak] {
        if (auto self = weak.lock())
            (*self)->togglePause();
    };
    model_.onUpdateCall = [weak](const std::optional<QString>& participant, const std::optional<QString>& goal) {
        if (auto self = weak.lock())
            (*self)->updateCall(participant, goal);
    };
    model_.onStop = [weak] {
        if (auto self = weak.lock())
            (*self)->stop();
    };
    model_.onSwitchAudio = [weak](const AudioSource& app) {
        // false marks this as the user's own choice, which sets sourcePicked_ and so takes part in
        // later hints.
        if (auto self = weak.lock())
            (*self)->switchAudio(app, false);
    };
    model_.onFeedback = [weak](const CoachFeedback& card) {
        if (auto self = weak.lock())
            (*self)->saveFeedback(card);
    };
}

// ---- the user's actions ----

void CoachController::togglePause()
{
    if (phase_ != Phase::active)
        return;
    // A toggle within kPauseDebounce seconds of the last accepted one is ignored. An ignored one
    // does not move lastPauseToggle_, so repeated clicks cannot stretch the wait. The starting
    // value kLongAgo lets the first toggle through.
    if (msecsSince(lastPauseToggle_) <= qint64(kPauseDebounce * 1000))
        return;
    lastPauseToggle_ = Clock::shared().uptime();
    userPaused_ = !userPaused_;
    // Stays set after a resume, so that socketDidOpen() knows a resume has to be repeated on a
    // reopened link.
    pausedInSession_ = true;
    capture(QStringLiteral("norvane_coaching_paused"), {{QStringLiteral("paused"), userPaused_}});
    model_.setPaused(userPaused_);
    // Pausing closes the gate while the captures keep running, so a resume needs no new capture.
    setGate(!userPaused_);
    send(ClientMessage::control(userPaused_ ? ControlAction::pause : ControlAction::resume), kPauseTimeLimit);
    changed();
}

void CoachController::skipSuggestion(const Suggestion& suggestion)
{
    const std::optional<Suggestion>& shown = model_.suggestion();
    // Another question may have taken this one's place by the time the action arrives; skipping
    // then must not remove the newer one.
    if (!shown || shown->id != suggestion.id)
        return;
    capture(QStringLiteral("norvane_question_action"), {{QStringLiteral("action"), QStringLiteral("skip")},
                                                        {QStringLiteral("question_id"), suggestion.id},
                                                        {QStringLiteral("move"), suggestion.move.value_or(QString())}});
    model_.setSuggestion(std::nullopt);
    send(ClientMessage::skip(suggestion.id));
}

QString CoachController::move(const QString& questionId) const
{
    const std::optional<Suggestion>& shown = model_.suggestion();
    // A question on show without a move falls through to the history, which may know it. When
    // neither does, the result is empty.
    if (shown && shown->id == questionId && shown->move)
        return *shown->move;
    for (const HistoryItem& item : model_.history())
        if (item.id == questionId)
            return item.move.value_or(QString());
    return {};
}

void CoachController::setPinned(const QString& questionId, bool pinned)
{
    capture(QStringLiteral("norvane_question_action"),
            {{QStringLiteral("action"), pinned ? QStringLiteral("pin") : QStringLiteral("unpin")},
             {QStringLiteral("question_id"), questionId},
             {QStringLiteral("move"), move(questionId)}});
    // The history is copied, changed and set again as a whole. A question missing from it changes
    // nothing on the panel, but the pin still goes to the service.
    std::vector<HistoryItem> history = model_.history();
    auto it = std::find_if(history.begin(), history.end(), [&](const HistoryItem& item) { return item.id == questionId; });
    if (it != history.end()) {
        it->pinned = pinned;
        model_.setHistory(history);
    }
    send(ClientMessage::pin(questionId, pinned));
}

void CoachController::updateCall(const std::optional<QString>& participant, const std::optional<QString>& goal)
{
    // An absent value leaves its field alone, while an empty one is an edit that clears it. An
    // empty purpose does not mark the purpose as known.
    if (participant)
        model_.setCustomerName(*participant);
    if (goal) {
        model_.setCallPurpose(*goal);
        if (!goal->isEmpty())
            model_.setPurposeKnown(true);
    }
    // Reports which fields were edited, not the text the user entered.
    capture(QStringLiteral("norvane_call_details_changed"),
            {{QStringLiteral("name"), participant.has_value()}, {QStringLiteral("purpose"), goal.has_value()}});
    send(ClientMessage::callUpdate(participant, goal));
}

// ---- stopping and finishing ----

void CoachController::stop(const std::optional<QString>& endedBy, std::function<void()> completion)
{
    // Taken only while active, so a second stop during the wait cannot change who is reported as
    // having ended the session.
    if (phase_ == Phase::active && endedBy)
        endedBy_ = endedBy;
    // Accepted in every phase: run at once when idle, otherwise kept until finish() has brought
    // the session to idle.
    if (completion)
        stopCompletions_.push_back(std::move(completion));
    if (phase_ == Phase::idle) {
        flushStopCompletions();
        return;
    }
    if (phase_ == Phase::stopping)
        return;

    const bool pilot = target_ && target_->isPilot();
    // A local session without a live link has nobody to confirm the stop, so it ends here. A pilot
    // call waits even when offline, because a reopened link carries the stop again.
    if (!pilot && model_.connection() != Connection::online) {
        finish(std::nullopt, std::nullopt);
        return;
    }
    phase_ = Phase::stopping;
    model_.setStopping(true);
    if (pilot)
        model_.setFeedback(CoachFeedback::forCall(target_->pilotCall()->callId));
    // Capture ends at once while the socket stays open for the confirmation, so the audio is cut
    // where the user stopped.
    stopCapture();
    const double stopTimeout = pilot ? kBackendStopTimeout : kLocalStopTimeout;
    // socketDidOpen() measures from here how much of the limit is left when it sends the stop
    // again.
    stoppedAt_ = Clock::shared().uptime();
    send(ClientMessage::control(ControlAction::stop), stopTimeout);
    Weak weak = self_;
    stopTimeout_ = Scheduler::shared().after(stopTimeout, [weak] {
        if (auto self = weak.lock())
            (*self)->stopTimedOut();
    });
    changed();
}

void CoachController::stopTimedOut()
{
    stopTimeout_ = 0;
    if (phase_ == Phase::idle || !target_)
        return;
    if (const PilotCall* call = target_->pilotCall()) {
        // A copy, because finish() resets target_ and call points into it.
        const QString callId = call->callId;
        // The call may well have been saved although no confirmation came, so the analyzing notice
        // goes up and the note watch asks the backend. No board address is known at this point.
        finish(kNotConfirmed, Notice::analyzing());
        watchNote(callId, std::nullopt);
    } else {
        finish(std::nullopt, std::nullopt);
    }
}

void CoachController::stopCapture()
{
    // The gate closes before the captures are told to stop, which keeps out frames delivered in
    // between. finish() calls this again after stop() has; the null checks make the second run
    // harmless.
    setGate(false);
    Scheduler::shared().cancel(tickSource_);
    tickSource_ = 0;
    // Waits for a tick in progress; a tick only touches the sinks.
    tickQueue_.reset();
    if (mic_)
        mic_->stop();
    if (tap_)
        tap_->stop();
    if (speakers_)
        speakers_->stop();
    mic_.reset();
    tap_.reset();
    sinks_.clear();
    // A stopped capture keeps its queue until its stop has run.
    tapQueue_.reset();
}

void CoachController::finish(const std::optional<QString>& reason, const std::optional<Notice>& notice, bool callGone)
{
    // Several paths can end the same session, such as the stop time-out and a message from the
    // service. Whichever comes second finds the phase idle and does nothing.
    if (phase_ == Phase::idle)
        return;
    Scheduler& scheduler = Scheduler::shared();

    // The report reads the session's fields, so it comes first.
    reportEnd(reason);
    scheduler.cancel(notHearingDelay_);
    notHearingDelay_ = 0;
    Log::write(reason ? QStringLiteral("session ended: ") + Log::outside(*reason) : QStringLiteral("session ended"));
    scheduler.cancel(stopTimeout_);
    stopTimeout_ = 0;
    stopCapture();
    scheduler.cancel(stalenessTimer_);
    stalenessTimer_ = 0;
    scheduler.cancel(callAudioTimer_);
    callAudioTimer_ = 0;
    if (socket_) {
        socket_->setDelegate({});
        socket_->close();
        socket_.reset();
    }
    // A resumed call starts with the names the user edited during this one.
    const std::optional<SessionTarget> ended = target_;
    if (ended && ended->isPilot() && !callGone) {
        const PilotCall& call = *ended->pilotCall();
        const QString name = model_.customerName();
        const QString purpose = model_.callPurpose();
        // A field the user left empty falls back to the call's own value. A call that is gone
        // skips this block, so it is not offered for resuming.
        lastCall_ = ResumableCall{call.callId, name.isEmpty() ? call.participant : name,
                                  purpose.isEmpty() ? call.goal : purpose, call.key};
    }
    phase_ = Phase::idle;
    target_.reset();
    lastEndReason_ = reason;
    userPaused_ = false;
    const bool analyzing = notice && notice->kind() == Notice::Kind::analyzing;
    // The notice goes in after the reset, which prepares the model for the next state.
    model_.reset(analyzing);
    if (notice) {
        model_.setNotice(*notice);
        if (analyzing)
            model_.setCanResume(lastCall_.has_value());
    }
    // A call the service ended by itself never passed through the card set in stop(), so it gets
    // one here. A card already on the model stays.
    if (analyzing && !model_.feedback() && ended && ended->isPilot())
        model_.setFeedback(CoachFeedback::forCall(ended->pilotCall()->callId));
    changed();
    // Last, when the session is fully idle, so a completion may start the next session.
    flushStopCompletions();
}

void CoachController::flushStopCompletions()
{
    // A completion that stops or starts again finds the list already empty.
    std::vector<std::function<void()>> taken;
    taken.swap(stopCompletions_);
    for (auto& completion : taken)
        completion();
}

// ---- status ----

QString CoachController::statusLine() const
{
    // The first match wins, from the widest cause to the narrowest: phase, link, pause, trouble at
    // the service, trouble with a capture. A paused session with a silent microphone therefore
    // reads "Paused".
    switch (phase_) {
    case Phase::idle:
        return lastEndReason_ ? QStringLiteral("Idle — ") + *lastEndReason_ : QStringLiteral("Idle");
    case Phase::stopping:
        return QStringLiteral("Stopping…");
    case Phase::active:
        break;
    }
    switch (model_.connection()) {
    case Connection::idle:
    case Connection::connecting:
        return QStringLiteral("Connecting…");
    case Connection::offline:
        return QStringLiteral("Server offline");
    case Connection::online:
        break;
    }
    if (userPaused_ || serverState_ == QLatin1String("paused"))
        return QStringLiteral("Paused");
    if (const auto& detail = model_.degradedDetail())
        return QStringLiteral("Degraded: ") + *detail;
    const auto& problems = model_.captureProblems();
    if (!problems.empty()) {
        QStringList texts;
        for (const auto& [channel, text] : problems)
            texts << text;
        // Only one problem fits the line. Sorting by text makes the choice steady: "Microphone
        // stopped producing audio" goes before a customer text that begins with "No audio from".
        std::sort(texts.begin(), texts.end());
        return QStringLiteral("Degraded: ") + texts.first();
    }
    return QStringLiteral("Listening");
}

std::vector<QString> CoachController::ownNames(const SessionTarget& target)
{
    // The account's full name is the base. When the call's key matches a calendar meeting,
    // upcoming or ended, the user's name from that meeting goes in front. Blank names are dropped
    // at the end, so the list can be empty.
    std::vector<QString> names{UserAccount::shared().fullName()};
    const PilotCall* call = target.pilotCall();
    if (call && call->key) {
        const CalendarReader& calendar = CalendarReader::shared();
        std::vector<CustomerCall> meetings = calendar.upcoming();
        const std::vector<CustomerCall> ended = calendar.ended();
        meetings.insert(meetings.end(), ended.begin(), ended.end());
        auto it = std::find_if(meetings.begin(), meetings.end(), [&](const CustomerCall& m) { return m.key == *call->key; });
        if (it != meetings.end() && it->selfName)
            names.insert(names.begin(), *it->selfName);
    }
    names.erase(std::remove_if(names.begin(), names.end(), isBlank), names.end());
    return names;
}

// ---- small helpers ----

Analytics& CoachController::analytics() const
{
    return options_.analytics ? *options_.analytics : Analytics::shared();
}

void CoachController::capture(const QString& event, QJsonObject properties)
{
    // Depends on target_, which is why finish() reports the end before it resets the target.
    if (target_ && target_->isPilot())
        properties.insert(QStringLiteral("call_id"), target_->pilotCall()->callId);
    analytics().capture(event, properties);
}

void CoachController::changed()
{
    if (onChange)
        onChange();
}

void CoachController::setGate(bool open)
{
    // The same lock guards the check in the sinks' onFrame. Once this returns after closing, no
    // further frame passes the check, though one that had passed already may still be sent.
    std::lock_guard guard(gate_->lock);
    gate_->open = open;
}

void CoachController::send(const ClientMessage& message, std::optional<double> within)
{
    // Without a socket the message is dropped. Where given, within is the time limit in seconds
    // handed on with it.
    if (socket_)
        socket_->send(message, {}, within);
}

CallSpeakers& CoachController::speakers()
{
    // Made on first use and kept: stopCapture() stops it but does not destroy it, so later
    // sessions use the same object.
    if (!speakers_) {
        Weak weak = self_;
        speakers_ = std::make_unique<CallSpeakers>(
            [weak](const ClientMessage& message) {
                if (auto self = weak.lock())
                    (*self)->send(message);
            },
            CallSpeakers::ReaderMaker{}, std::function<bool()>{}, 0.25, std::function<void(const QString&)>{},
            options_.speakersQueue);
    }
    return *speakers_;
}

std::shared_ptr<SerialQueue> CoachController::newTapQueue() const
{
    if (options_.tapQueue)
        return options_.tapQueue();
    return std::make_shared<ThreadQueue>(kTapQueueLabel);
}

// ---- the socket's notices ----

void CoachController::socketDidOpen(SessionSocket& socket)
{
    // A notice from the socket of an earlier session must not touch the current one.
    if (&socket != socket_.get())
        return;
    lastServerMessage_ = Clock::shared().uptime();
    if (phase_ == Phase::stopping) {
        // A stop sent while the link was down went nowhere. It goes again ahead of what of the
        // replay the link cannot carry before the stop time-out ends the session.
        const double limit = target_ && target_->isPilot() ? kBackendStopTimeout : kLocalStopTimeout;
        // What is left of the limit since the user stopped: with a limit of 10 s and 4 s gone, 6 s
        // remain. When the limit has passed, the result is 0 rather than negative.
        send(ClientMessage::control(ControlAction::stop),
             std::max(0.0, limit - (Clock::shared().uptime() - stoppedAt_)));
        return;
    }
    // What the service may have missed while the link was down. A control the system had taken
    // when the link dropped went with the connection, so the current state goes again: the pause
    // while paused, the resume after a pause. It goes after what was replayed, with no time limit:
    // the coach most likely had it already, and a control the user gave while the link was down
    // is replayed with its own limit, so this one makes no way through the kept audio.
    if (userPaused_)
        send(ClientMessage::control(ControlAction::pause));
    else if (pausedInSession_)
        send(ClientMessage::control(ControlAction::resume));
    // Health reports are sent when they change, so a problem still standing is told again on the
    // new connection.
    for (const auto& [channel, text] : model_.captureProblems())
        send(ClientMessage::captureHealth(channel, false, text));
    if (speakers_)
        speakers_->connected();
}

void CoachController::socketDidReceive(SessionSocket& socket, const ServerMessage& message)
{
    if (&socket != socket_.get())
        return;
    // Handled before the message counts as a sign of life, so a refusal never turns the link
    // online. In a local session the same codes go through apply() like any other error.
    if (const auto* error = message.get<ErrorMessage>();
        error && target_ && target_->isPilot() && SessionSocket::handshakeErrors.contains(error->code)) {
        handshakeFailed(*error);
        return;
    }
    // Every message, heartbeats included, is a sign of life.
    lastServerMessage_ = Clock::shared().uptime();
    // Ends the measurement showLongDrop() makes, so a drop that healed in time is never shown as
    // offline.
    model_.droppedAt.reset();
    if (model_.connection() != Connection::online && phase_ == Phase::active)
        model_.setConnection(Connection::online);
    apply(message);
    changed();
}

void CoachController::apply(const ServerMessage& message)
{
    switch (message.kind()) {
    case ServerMessage::Kind::callPurpose:
        model_.setPurposeKnown(message.get<ServerMessage::CallPurpose>()->known);
        break;
    case ServerMessage::Kind::speaking: {
        const auto* speaking = message.get<ServerMessage::SpeakingChange>();
        model_.setSpeaking(speaking->channel, speaking->on);
        break;
    }
    case ServerMessage::Kind::status:
        applyStatus(*message.get<StatusMessage>());
        break;
    case ServerMessage::Kind::indicator:
        applyIndicator(*message.get<IndicatorMessage>());
        break;
    case ServerMessage::Kind::suggestionShow: {
        const Suggestion& suggestion = *message.get<Suggestion>();
        model_.setSuggestion(suggestion);
        // insert() reports true only for an id not yet seen in this session, so a question shown
        // again is not counted twice.
        if (reportedShown_.insert(suggestion.id).second)
            capture(QStringLiteral("norvane_question_shown"),
                    {{QStringLiteral("question_id"), suggestion.id},
                     {QStringLiteral("move"), suggestion.move.value_or(QString())}});
        break;
    }
    case ServerMessage::Kind::suggestionClear: {
        const std::optional<Suggestion>& shown = model_.suggestion();
        // A clear that arrives late names a question already replaced and must leave the one now
        // on show.
        if (shown && shown->id == message.get<SuggestionClear>()->id)
            model_.setSuggestion(std::nullopt);
        break;
    }
    case ServerMessage::Kind::suggestionHistory:
        model_.setHistory(*message.get<std::vector<HistoryItem>>());
        break;
    case ServerMessage::Kind::transcript:
        applyTranscript(*message.get<TranscriptMessage>());
        break;
    case ServerMessage::Kind::sessionEnded:
        applyEnded(*message.get<ServerMessage::SessionEnded>());
        break;
    case ServerMessage::Kind::error: {
        // Not a refusal: the session goes on and shows what went wrong.
        const ErrorMessage& error = *message.get<ErrorMessage>();
        SystemLog::shared().write(QStringLiteral("server error ") + Log::outside(error.code) + QStringLiteral(": ")
                                  + Log::outside(error.detail.value_or(QString())));
        model_.setDegradedDetail(error.detail && !error.detail->isEmpty() ? *error.detail : error.code);
        break;
    }
    case ServerMessage::Kind::sessionReady:
        applyReady(*message.get<ServerMessage::SessionReady>());
        break;
    case ServerMessage::Kind::unknown:
    case ServerMessage::Kind::heartbeat:
        break;
    }
}

void CoachController::applyStatus(const StatusMessage& status)
{
    serverState_ = status.state;
    // Hearing is assumed unless the service names transcription as "error"; a status without
    // providers, or without that entry, counts as hearing.
    const bool hearing = !(status.providers && status.providers->transcription
                           && *status.providers->transcription == QLatin1String("error"));
    hearingChanged(hearing, status.detail.value_or(QString()));
    if (status.state == QLatin1String("degraded")) {
        model_.setDegradedDetail(status.detail && !status.detail->isEmpty() ? *status.detail
                                                                           : QStringLiteral("a provider is failing"));
    } else if (status.state == QLatin1String("paused")) {
        model_.setDegradedDetail(std::nullopt);
        // Shows the service's pause without touching userPaused_, which records just the user's
        // own choice.
        model_.setPaused(true);
    } else if (status.state == QLatin1String("listening")) {
        model_.setDegradedDetail(std::nullopt);
        // A "listening" sent before the service took in a fresh pause must not show the session as
        // running, so the user's choice decides.
        model_.setPaused(userPaused_);
    } else if (status.state == QLatin1String("stopped") && phase_ == Phase::active) {
        // While stopping, the stop waits for "session.ended".
        finish(QStringLiteral("server stopped the session"), std::nullopt);
    }
}

void CoachController::applyIndicator(const IndicatorMessage& indicator)
{
    model_.setColor(indicator.state);
    // Missing optional fields are written as defaults, so that nothing from an earlier indicator
    // message stays on show.
    model_.setUnavailable(indicator.unavailable.value_or(false));
    model_.setIndicatorReason(indicator.reason.value_or(QString()));
    model_.setIndicatorNudge(indicator.nudge.value_or(QString()));
    if (indicator.positive.value_or(false))
        model_.markOnTrack(kOnTrackMoment);

    // Each change of the warning on show is reported once; one that goes and comes back again.
    const std::optional<QString> shown = model_.shownNudge();
    if (shown && shown != lastNudge_) {
        // The service's own nudge text stays with the service.
        const QString nudge = model_.indicatorNudge().isEmpty() ? *shown : QStringLiteral("coach");
        capture(QStringLiteral("norvane_warning_shown"),
                {{QStringLiteral("nudge"), nudge},
                 {QStringLiteral("alone"), !model_.visibleSuggestion() && !model_.upNext()},
                 {QStringLiteral("source"), indicator.source.value_or(QString())}});
    }
    lastNudge_ = shown;
}

namespace {

constexpr qsizetype kHeardLength = 140;

// The last `count` user-perceived characters of `text` behind "…", or `text` itself when it has
// no more than that; an emoji or a letter with its accents is never cut.
QString lastCharacters(const QString& text, qsizetype count)
{
    // Holds the offset where each user-perceived character begins. For "abcde" and a count of 3
    // the offsets are 0 to 4, the entry at 5 - 3 is 2, and the result is "…cde". The finder
    // returns -1 past the end, which stops the loop.
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.push_back(at);
    if (qsizetype(starts.size()) <= count)
        return text;
    return QStringLiteral("…") + text.mid(starts[starts.size() - size_t(count)]);
}

// A board address from outside counts only when it may be opened: https, or http on this computer.
std::optional<QUrl> boardAddress(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Strict parsing refuses malformed text instead of repairing it, and an address without a
    // scheme is dropped as well.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

} // namespace

void CoachController::applyTranscript(const TranscriptMessage& transcript)
{
    if (transcript.speaker != QLatin1String("customer"))
        return;
    const QString text = transcript.text.trimmed();
    model_.setLastHeardCustomer(lastCharacters(text, kHeardLength));
    // Blank text is no proof that the call's audio arrives. Once set, heardCustomer_ also stops
    // checkCallAudio() from looking at other apps.
    if (!text.isEmpty() && !heardCustomer_) {
        // Once the customer is heard, the offer to listen elsewhere is gone for the session.
        heardCustomer_ = true;
        model_.setAudioOffer(std::nullopt);
    }
}

void CoachController::applyEnded(const ServerMessage::SessionEnded& ended)
{
    // target_ is set whenever a message gets here: start() and finish() set and clear it along
    // with socket_, which socketDidReceive() has checked.
    if (const PilotCall* call = target_->pilotCall()) {
        const QString callId = call->callId;
        // No reason is given, so the report reads "stopped" unless stop() was told who ended the
        // session. callId was copied because this clears the target.
        finish(std::nullopt, Notice::analyzing());
        watchNote(callId, boardAddress(ended.boardUrl));
        return;
    }
    // A local session: the confirmation of the user's stop, or the server's own end.
    finish(phase_ == Phase::stopping ? std::nullopt : std::optional(QStringLiteral("server ended the session")),
           std::nullopt);
}

void CoachController::applyReady(const ServerMessage::SessionReady& ready)
{
    // Configuring creates the speakers object if need be, even when start() did not begin reading
    // names.
    if (ready.speakers)
        speakers().configure(*ready.speakers);
    if (ready.mode)
        mode_ = *ready.mode;
    // "the customer" is the service's placeholder and never replaces a name.
    if (ready.participant && *ready.participant != QLatin1String("the customer"))
        model_.setCustomerName(*ready.participant);
    if (ready.purposeKnown)
        model_.setPurposeKnown(*ready.purposeKnown);
    if (target_->isPilot()) {
        // An accepted hello allows one renewal again should the grant be refused later. wasReady_
        // protects the call from being deleted on a later update refusal.
        grantRenewed_ = false;
        wasReady_ = true;
        updateRequired_.reset();
        Log::write(QStringLiteral("call ") + Log::outside(ready.sessionId.value_or(QString())) + QLatin1Char(' ')
                   + (ready.resumed ? QStringLiteral("resumed") : QStringLiteral("ready")));
    }
}

void CoachController::socketDidDisconnect(SessionSocket& socket, const QString& reason, std::optional<double> retryIn)
{
    if (&socket != socket_.get())
        return;
    SystemLog::shared().write(QStringLiteral("socket dropped (") + Log::outside(reason) + QStringLiteral("); retry in ")
                              + (retryIn ? QString::asprintf("%.1fs", *retryIn) : QStringLiteral("never")));
    const bool pilot = target_->isPilot();
    if (phase_ == Phase::stopping) {
        // A backend call waits for the reopened link to carry the stop again, or for the time-out.
        if (pilot && retryIn)
            return;
        // For a local session that is stopping, the closed link is as good as a confirmation and
        // gives no reason. A pilot call that will not reconnect ends with the socket's reason.
        finish(pilot ? std::optional(reason) : std::nullopt, std::nullopt);
        return;
    }
    // A pilot drop is first noted with its time and shown as offline only if it lasts, see
    // showLongDrop(). A local session shows offline at once.
    if (pilot)
        model_.connectionDropped(Clock::shared().uptime());
    else
        model_.markOffline();
    // No retry time means the socket has given up, so an active session cannot go on.
    if (retryIn || phase_ != Phase::active)
        changed();
    else
        finish(reason, std::nullopt);
}

// ---- refusals and the write grant ----

void CoachController::handshakeFailed(const ErrorMessage& error)
{
    Log::write(QStringLiteral("the Norvane service refused the call: ") + Log::outside(error.code));
    const PilotCall call = *target_->pilotCall();
    if (error.code == QLatin1String("update_required")) {
        updateRequired_ = error.minAppVersion.value_or(QString());
        // Only a call made for this session that never got going is removed; a resumed call or
        // one that was ready before holds what the user recorded.
        if (call.created && !wasReady_)
            detach(deleteRefusedCall(call.callId), QStringLiteral("deleting the refused call"));
        finish(QStringLiteral("Norvane needs an update"), Notice::updateRequired(error.minAppVersion));
    } else if (error.code == QLatin1String("grant_invalid")) {
        // One renewal per accepted handshake: a second refusal with no "ready" in between ends the
        // session, which keeps a grant that is refused again and again from looping.
        if (!grantRenewed_) {
            grantRenewed_ = true;
            renewGrant();
        } else {
            finish(QStringLiteral("the Norvane service refused access to this call"), std::nullopt);
        }
    } else if (error.code == QLatin1String("call_deleted")) {
        // The last argument marks the call as gone, so it is not kept for resuming.
        finish(QStringLiteral("the call was deleted in Veltrana"), std::nullopt, true);
    }
}

QCoro::Task<> CoachController::deleteRefusedCall(QString callId)
{
    // The outcome does not matter: the session has ended with the update notice either way.
    try {
        co_await NorvaneClient::backend().deleteCall(callId);
    } catch (...) {
    }
}

bool CoachController::runs(const std::weak_ptr<SessionSocket>& socket) const
{
    // An expired reference locks to null and cannot match, because socket_ was found non-null
    // first. The socket thus identifies the session.
    return phase_ != Phase::idle && socket_ && socket_ == socket.lock();
}

void CoachController::renewGrant()
{
    if (!target_ || !target_->isPilot() || !socket_)
        return;
    // The coroutine gets the call by value and the socket weakly, as both may be gone from the
    // controller before it ends.
    detach(renewal(self_, *target_->pilotCall(), socket_), QStringLiteral("renewing the write grant"));
}

// Asks for a new write grant until one arrives, the session ends or the backend gives a final
// answer. The parameters are taken by value so that they live in the coroutine across its
// suspensions, and the controller is looked up afresh after each one.
QCoro::Task<> CoachController::renewal(Weak weak, PilotCall call, std::weak_ptr<SessionSocket> socket)
{
    while (true) {
        // The pause after an unreachable backend; made up front so that it can be cut short
        // while the request is still out.
        auto pause = std::make_shared<TimedWait>();
        if (auto self = weak.lock())
            (*self)->renewalWait_ = pause;

        std::optional<QString> grant;
        std::optional<BackendError> refused;
        QString failure;
        try {
            grant = (co_await NorvaneClient::backend().newGrant(call.callId)).writeGrant;
        } catch (const BackendError& error) {
            refused = error;
            failure = error.text();
        } catch (const AuthError& error) {
            failure = error.text();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }

        // Between the request and its answer the session may have ended, or another begun: only
        // the session of this socket takes the answer, be it a grant or a failure.
        {
            // Locked inside its own block, so no strong reference is held through the pause below.
            // Holding one would let other late callbacks still find a controller that is being
            // destroyed.
            auto self = weak.lock();
            if (!self || !(*self)->runs(socket))
                co_return;
            CoachController& c = **self;
            if (grant) {
                c.grantRenewed(*grant);
                co_return;
            }
            const BackendError::Kind kind = refused ? refused->kind() : BackendError::Kind::badResponse;
            // Only an unreachable backend is worth another try. Being signed out, a missing or
            // deleted call and any other failure end the session, each with its own text; an error
            // that did not come from the backend itself takes the last branch.
            if (!refused || kind != BackendError::Kind::offline) {
                if (refused && kind == BackendError::Kind::signInRequired)
                    c.finish(QStringLiteral("signed out of Veltrana; sign in to start another call"), std::nullopt);
                else if (refused && (kind == BackendError::Kind::notFound || kind == BackendError::Kind::deleted))
                    c.finish(QStringLiteral("the call was deleted in Veltrana"), std::nullopt, true);
                else
                    c.finish(QStringLiteral("couldn't renew access to this call (") + failure + QLatin1Char(')'),
                             std::nullopt);
                co_return;
            }
        }
        // Unreachable: again while the same session runs.
        co_await pause->forSeconds(kRenewalRetry);
        auto self = weak.lock();
        if (!self || !(*self)->runs(socket))
            co_return;
    }
}

void CoachController::grantRenewed(const QString& grant)
{
    PilotCall call = *target_->pilotCall();
    call.writeGrant = grant;
    // Stored in the target too, so that the session's record of the call holds the grant now in
    // use.
    target_ = SessionTarget::pilot(call);
    const QByteArray hello
        = ClientMessage::hello(call.callId, grant, AppSettings::appVersion(), analytics().distinctID()).json();
    // The same socket object reconnects with the new hello, so the sinks bound to it, the delegate
    // and the check in runs() stay valid.
    socket_->reconnect(hello);
}

// ---- after the call ----

void CoachController::reportEnd(const std::optional<QString>& reason)
{
    const std::optional<double> started = model_.startedUptime();
    // Whole seconds, cut off: 59.9 s is 59. Uptime, so a clock set back or a sleep counts nothing.
    const qint64 duration = started ? std::max<qint64>(0, msecsSince(*started) / 1000) : 0;
    int asked = 0, skipped = 0, notAsked = 0, notShown = 0, pinned = 0;
    for (const HistoryItem& item : model_.history()) {
        // Each comparison adds 0 or 1. An item with any other status counts only in the total
        // number of questions.
        asked += item.status == QLatin1String("asked");
        skipped += item.status == QLatin1String("skipped");
        notAsked += item.status == QLatin1String("not asked");
        notShown += item.status == QLatin1String("not shown");
        pinned += item.pinned;
    }
    // A named cause wins over a problem, and a problem over a plain stop. A stop by the user that
    // times out unconfirmed has kNotConfirmed as its reason, so without a named cause it is
    // reported as "ended_by_problem".
    const QString ended = endedBy_ ? *endedBy_ : reason ? QStringLiteral("ended_by_problem") : QStringLiteral("stopped");
    capture(QStringLiteral("norvane_coaching_ended"),
            {{QStringLiteral("duration_s"), duration},
             {QStringLiteral("ended"), ended},
             {QStringLiteral("end_reason"), reason.value_or(QString())},
             {QStringLiteral("questions"), qint64(model_.history().size())},
             {QStringLiteral("asked"), asked},
             {QStringLiteral("skipped"), skipped},
             {QStringLiteral("not_asked"), notAsked},
             {QStringLiteral("not_shown"), notShown},
             {QStringLiteral("pinned"), pinned},
             {QStringLiteral("mode"), json::enumText(mode_)}});
}

void CoachController::cancelNoteWatch()
{
    // Each watch remembers the number it began with, so raising it makes earlier ones stale, even
    // one waiting for a backend answer that cannot be cut short.
    ++noteWatch_;
    // A watch in its pause goes on at once, finds itself cancelled and ends.
    if (auto wait = noteWait_.lock())
        wait->end();
}

void CoachController::watchNote(const QString& callId, const std::optional<QUrl>& board)
{
    cancelNoteWatch();
    // Passes the number cancelNoteWatch() has just raised, which makes this the one current watch.
    detach(noteWatch(self_, noteWatch_, callId, board), QStringLiteral("the note watch"));
}

QCoro::Task<> CoachController::noteWatch(Weak weak, quint64 generation, QString callId, std::optional<QUrl> board)
{
    // The controller of this watch, while it exists and has not started another watch or session.
    auto current = [weak, generation]() -> CoachController* {
        // Has to be asked again after every suspension: the pointer is good only until the next
        // co_await, as the controller may be destroyed meanwhile.
        auto self = weak.lock();
        return self && (*self)->noteWatch_ == generation ? *self : nullptr;
    };
    auto analyzing = [](CoachController& c) {
        // A closed or replaced notice leaves the watch nothing to update, so it ends.
        const std::optional<Notice>& notice = c.model_.notice();
        return notice && notice->kind() == Notice::Kind::analyzing;
    };

    const double deadline = Clock::shared().uptime() + kNoteDeadline;
    while (Clock::shared().uptime() < deadline) {
        // Kept through the poll, so the controller can tell a watch at work from one that ended.
        const auto wait = std::make_shared<TimedWait>();
        if (CoachController* c = current()) {
            c->noteWait_ = wait;
            co_await wait->forSeconds(kNotePoll);
        }
        if (!current())
            co_return;

        std::optional<CallList> list;
        try {
            list = co_await NorvaneClient::backend().recentCalls(kNoteCalls);
        } catch (...) {
            // Like notes not ready yet: the next poll follows.
        }
        // A failed request costs one poll and no more; the deadline still bounds the loop.
        if (!list)
            continue;
        CoachController* c = current();
        if (!c || !analyzing(*c))
            co_return;

        const auto& calls = list->calls;
        // The list covers the latest kNoteCalls calls, so the one being watched may have dropped
        // out of it.
        auto found = std::find_if(calls.begin(), calls.end(), [&](const CallList::Call& call) { return call.callId == callId; });
        QString state;
        std::optional<QUrl> callBoard;
        std::optional<QString> noteError; // known when the call's details were read
        if (found != calls.end()) {
            state = found->state;
            callBoard = boardAddress(found->boardUrl);
        } else {
            // Older calls fall out of the list: their details say how they stand, and only the
            // backend's word that the call is gone counts as gone.
            try {
                const CallDetail detail = co_await NorvaneClient::backend().callDetail(callId);
                state = detail.call.state.value_or(QString());
                callBoard = boardAddress(detail.call.boardUrl);
                noteError = detail.call.noteError.value_or(QString());
            } catch (const BackendError& error) {
                // Any other failure leaves state empty. None of the outcomes below then matches
                // and the loop polls again.
                if (error.kind() == BackendError::Kind::notFound || error.kind() == BackendError::Kind::deleted)
                    state = QStringLiteral("deleted");
            } catch (...) {
            }
            // The request suspended the coroutine, so the pointer taken before it can no longer be
            // relied on.
            c = current();
            if (!c || !analyzing(*c))
                co_return;
        }

        if (state == QLatin1String("complete")) {
            // The backend's current address goes first; the one sent when the session ended is the
            // fallback.
            c->model_.setNotice(Notice::callSaved(callBoard ? callBoard : board));
            c->changed();
            co_return;
        }
        if (state == QLatin1String("failed")) {
            // An entry from the list does not carry the reason, so the details are read for it. An
            // empty reason read earlier still counts as known and is not asked for twice.
            if (!noteError) {
                try {
                    const CallDetail detail = co_await NorvaneClient::backend().callDetail(callId);
                    noteError = detail.call.noteError.value_or(QString());
                } catch (...) {
                    // Without the reason it is a plain failure.
                }
                c = current();
                if (!c || !analyzing(*c))
                    co_return;
            }
            c->model_.setNotice(Notice::noNote(noNoteFromError(noteError.value_or(QString()))));
            c->changed();
            co_return;
        }
        if (state == QLatin1String("deleted")) {
            c->noteCallDeleted(callId);
            co_return;
        }
    }

    // The deadline passed without a final state. A notice still analyzing then turns into the
    // saved one, with the address known from the session's end, if any.
    CoachController* c = current();
    if (c && analyzing(*c)) {
        c->model_.setNotice(Notice::callSaved(board));
        c->changed();
    }
}

void CoachController::noteCallDeleted(const QString& callId)
{
    model_.closeFeedback();
    model_.setNotice(std::nullopt);
    // The resumable call is dropped only when it is the deleted one.
    if (lastCall_ && lastCall_->callId == callId) {
        lastCall_.reset();
        model_.setCanResume(false);
    }
    changed();
}

void CoachController::saveFeedback(const CoachFeedback& card)
{
    // A card with nothing to send yet gives no request, and then no event is reported either.
    const std::optional<CoachFeedbackRequest> body = card.request();
    if (!body)
        return;
    // The card names its own call; the session's is added only where it does not.
    QJsonObject properties = card.analyticsProperties();
    if (target_ && target_->isPilot() && !properties.contains(QStringLiteral("call_id")))
        properties.insert(QStringLiteral("call_id"), target_->pilotCall()->callId);
    analytics().capture(card.phase == CoachFeedback::Phase::sent ? QStringLiteral("norvane_coach_feedback_sent")
                                                                  : QStringLiteral("norvane_coach_rated"),
                        properties);
    auto next = std::make_shared<Upload>();
    // feedbackSave_ is the tail of a queue: the new upload takes its place and waits for the one
    // that was there. A rating and the comment that follows it therefore reach the backend in
    // order.
    std::shared_ptr<Upload> previous = std::exchange(feedbackSave_, next);
    next->previous = previous;
    detach(upload(std::move(previous), next, card.callId, *body), QStringLiteral("the coach feedback upload"));
}

QCoro::Task<> CoachController::upload(std::shared_ptr<Upload> previous, std::shared_ptr<Upload> upload, QString callId,
                                      CoachFeedbackRequest body)
{
    // In the order the user acted: after the previous upload and its retries.
    co_await Upload::After{std::move(previous)};
    upload->started = true;
    for (int attempt = 1;; ++attempt) {
        std::optional<QString> failure;
        bool retryable = false;
        try {
            co_await NorvaneClient::backend().sendFeedback(callId, body);
        } catch (const BackendError& error) {
            failure = error.text();
            // Retried when the backend is offline or fails with a status of 500 or above: a 503 is
            // tried again, a 404 is not. Sign-in and other errors are final.
            retryable = error.kind() == BackendError::Kind::offline
                || (error.kind() == BackendError::Kind::http && error.status() >= 500);
        } catch (const AuthError& error) {
            failure = error.text();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure)
            break;
        // The limit counts the first try as well: with a limit of 3 there are at most two pauses,
        // of one and two times kFeedbackBackoff.
        if (!retryable || attempt >= kFeedbackAttempts) {
            Log::write(QStringLiteral("coach feedback not saved: ") + Log::outside(*failure));
            break;
        }
        auto wait = std::make_shared<TimedWait>();
        // Lets the upload's owner reach the pause while it lasts.
        upload->retry = wait;
        co_await wait->forSeconds(attempt * kFeedbackBackoff);
    }
    // Reached after success and after giving up alike, so an upload that failed does not hold back
    // the next one.
    upload->finish();
}

// ---- capture supervision ----

CoachController::CustomerTexts CoachController::customerDetails(const AudioSource& source)
{
    return {source.name + QStringLiteral(" stopped producing audio"),
            QStringLiteral("No audio from ") + source.name + QStringLiteral(" yet — is the call running?")};
}

std::shared_ptr<AudioFrameSink> CoachController::makeSink(AudioChannel channel, const QString& stall,
                                                          const QString& waiting, double grace)
{
    auto sink = std::make_shared<AudioFrameSink>(channel, stall, waiting, grace);
    // The frame path holds the gate and the meter, the socket weakly, and nothing of the controller.
    std::shared_ptr<AudioGate> gate = gate_;
    std::shared_ptr<ActivityMeter> meter = activity_;
    std::weak_ptr<SessionSocket> bound = socket_;
    sink->onFrame = [gate, meter, bound, channel](const QByteArray& frame, double recordedAt) {
        {
            // Held just for the check, so metering and sending a frame do not keep setGate()
            // waiting.
            std::lock_guard guard(gate->lock);
            if (!gate->open)
                return;
        }
        meter->observe(channel, frame);
        if (auto socket = bound.lock())
            socket->sendAudio(frame, recordedAt);
    };
    Weak weak = self_;
    sink->onHealthChange = [weak, channel](bool ok, const QString& detail) {
        // Health changes may be reported from a capture or tick thread, so the controller is
        // looked up and used on the main thread only.
        runOnMain([weak, channel, ok, detail] {
            if (auto self = weak.lock())
                (*self)->captureHealthChanged(channel, ok, detail);
        });
    };
    return sink;
}

void CoachController::startTimers()
{
    // The tick: off the main thread, touching only the session's sinks.
    tickQueue_ = std::make_shared<ThreadQueue>(kTickQueueLabel);
    // The tick owns a copy of the list, so clearing sinks_ on the main thread cannot pull it away
    // under a running tick. switchAudio() keeps the same sink objects, which keeps this copy
    // right.
    std::vector<std::shared_ptr<AudioFrameSink>> ticked = sinks_;
    TimerId tick = 0;
    // tick is filled by reference, which relies on sync() returning only once the block has run.
    tickQueue_->sync([&tick, ticked] {
        tick = Scheduler::shared().every(kTickPeriod, [ticked] {
            const double at = Clock::shared().uptime();
            for (const auto& sink : ticked)
                sink->tick(at);
        });
    });
    tickSource_ = tick;

    Weak weak = self_;
    callAudioTimer_ = Scheduler::shared().every(kCallAudioPeriod, [weak] {
        if (auto self = weak.lock())
            (*self)->checkCallAudio();
    });
    activity_->clear();
    stalenessTimer_ = Scheduler::shared().every(kLinkCheckPeriod, [weak] {
        // The controller is looked up anew for each step, because a step can run onChange and the
        // controller may be gone when it returns.
        if (auto self = weak.lock())
            (*self)->showLongDrop();
        if (auto self = weak.lock())
            (*self)->checkStaleness();
        if (auto self = weak.lock())
            (*self)->updateActivity();
    });
}

void CoachController::captureHealthChanged(AudioChannel channel, bool ok, const QString& detail)
{
    if (phase_ != Phase::active)
        return;
    SystemLog::shared().write(QStringLiteral("capture ") + channelText(channel) + QStringLiteral(" ok=")
                              + (ok ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(' ') + detail);
    std::map<AudioChannel, QString> problems = model_.captureProblems();
    // Counted when a channel goes from working to failing. A new text for a problem already
    // recorded updates the panel but is not a second event.
    if (!ok && !problems.count(channel))
        capture(QStringLiteral("norvane_capture_problem"), {{QStringLiteral("channel"), channelText(channel)}});
    if (ok)
        problems.erase(channel);
    else
        problems[channel] = detail;
    model_.setCaptureProblems(problems);
    send(ClientMessage::captureHealth(channel, ok, detail));
    changed();
}

void CoachController::hearingChanged(bool hearing, const QString& detail)
{
    if (hearing) {
        // A recovery within kNotHearingDelay cancels the pending notice, so a short outage never
        // shows.
        Scheduler::shared().cancel(notHearingDelay_);
        notHearingDelay_ = 0;
        if (model_.notHearing()) {
            model_.setNotHearing(false);
            Log::write(QStringLiteral("transcription is back"));
        }
        return;
    }
    // Repeated error reports do not restart the delay, so they cannot put the notice off forever.
    // The detail logged later is that of the first report.
    if (model_.notHearing() || notHearingDelay_ != 0)
        return;
    Weak weak = self_;
    notHearingDelay_ = Scheduler::shared().after(kNotHearingDelay, [weak, detail] {
        if (auto self = weak.lock())
            (*self)->notHearingDue(detail);
    });
}

void CoachController::notHearingDue(const QString& detail)
{
    if (phase_ == Phase::idle)
        return;
    notHearingDelay_ = 0;
    model_.setNotHearing(true);
    Log::write(QStringLiteral("not hearing the call: ") + Log::outside(detail));
    capture(QStringLiteral("norvane_not_hearing"));
}

void CoachController::showLongDrop()
{
    if (phase_ != Phase::active)
        return;
    const std::optional<double> dropped = model_.droppedAt;
    // Measured from the drop itself; checkStaleness() covers the other case, a link that looks
    // open but has gone silent.
    if (!dropped || msecsSince(*dropped) < qint64(kLongDrop * 1000))
        return;
    model_.markOffline();
    Log::write(QStringLiteral("the link to the Norvane service has been down 3 s: reconnecting"));
    changed();
}

void CoachController::checkStaleness()
{
    if (phase_ != Phase::active || model_.connection() != Connection::online)
        return;
    // Any message resets this, heartbeats included. A silence of exactly kSilentLink seconds is
    // still accepted.
    if (msecsSince(lastServerMessage_) <= qint64(kSilentLink * 1000))
        return;
    SystemLog::shared().write(QStringLiteral("no server message for 6 s, showing offline"));
    model_.markOffline();
    changed();
}

void CoachController::updateActivity()
{
    // Outside the active phase the set is empty, so channel marks left from the capture go out
    // during a stop.
    const std::set<AudioChannel> active = phase_ == Phase::active ? activity_->active(kActivityWindow)
                                                                  : std::set<AudioChannel>{};
    if (active != model_.activeChannels())
        model_.setActiveChannels(active);
}

// ---- call audio ----

void CoachController::clearOffer()
{
    if (model_.audioOffer())
        model_.setAudioOffer(std::nullopt);
}

void CoachController::checkCallAudio()
{
    // Runs on a timer for the whole session, but does its work only until the customer is heard.
    // An offer still standing is withdrawn then.
    if (phase_ != Phase::active || heardCustomer_) {
        clearOffer();
        return;
    }
    const AudioProcessList::CallAudio audio = AudioProcessList::callAudio(sourceBundleID_);
    const std::optional<AudioProcessList::CallAudioHint> hint
        = AudioProcessList::hint(sourceBundleID_, sourcePicked_, audio.inCall, audio.onMicrophone, audio.playing);
    if (!hint) {
        clearOffer();
        return;
    }
    const std::vector<AudioSource> apps = AudioProcessList::sources();
    // The hint names an app by bundle id alone. Unless a listed source matches it, ignoring case,
    // there is nothing to offer or to switch to.
    auto found = std::find_if(apps.begin(), apps.end(), [&](const AudioSource& app) {
        return app.bundleID.compare(hint->bundleID, Qt::CaseInsensitive) == 0;
    });
    if (found == apps.end()) {
        clearOffer();
        return;
    }
    if (hint->kind == AudioProcessList::CallAudioHint::Kind::offer) {
        const std::optional<AudioSource>& offered = model_.audioOffer();
        // The same offer already stands; without this it would be logged and set again on each
        // check.
        if (offered && offered->bundleID == found->bundleID)
            return;
        Log::write(QStringLiteral("call audio: nothing heard from ") + Log::outside(sourceName_) + QStringLiteral(" yet, ")
                   + Log::outside(found->name) + QStringLiteral(" is playing: offered on the panel"));
        model_.setAudioOffer(*found);
        return;
    }
    // Any hint other than an offer is acted on without asking, and does not count as the user's
    // pick.
    switchAudio(*found, true);
}

void CoachController::switchAudio(const AudioSource& app, bool automatically)
{
    if (phase_ != Phase::active || app.bundleID == sourceBundleID_)
        return;
    // The customer sink is kept and pointed at the new app, because the tick holds this very
    // object and its frames are already bound to the session's socket.
    auto sink = std::find_if(sinks_.begin(), sinks_.end(),
                             [](const auto& s) { return s->channel == AudioChannel::customer; });
    if (sink == sinks_.end())
        return;
    std::shared_ptr<AudioFrameSink> customer = *sink;

    Log::write(QStringLiteral("call audio moves from ") + Log::outside(sourceName_) + QStringLiteral(" (")
               + Log::outside(sourceBundleID_) + QStringLiteral(") to ") + Log::outside(app.name) + QStringLiteral(" (")
               + Log::outside(app.bundleID) + QStringLiteral("): ")
               + (automatically ? QStringLiteral("the call is there, nothing was heard from ") + Log::outside(sourceName_)
                                : QStringLiteral("chosen on the panel")));
    // Comes before the source fields change, as it names the old source and the whole seconds
    // spent on it: 59 900 ms gives 59.
    capture(QStringLiteral("norvane_audio_switched"),
            {{QStringLiteral("from"), source_ ? source_->shortName() : sourceName_},
             {QStringLiteral("to"), app.shortName()},
             {QStringLiteral("automatic"), automatically},
             {QStringLiteral("meeting_app"), app.isMeetingApp},
             {QStringLiteral("after_s"), msecsSince(sourceSince_) / 1000}});

    // The old capture's stop is queued before the new one's start on the session's one
    // control queue, and the reset makes the sink ignore whatever the old capture still delivers.
    if (tap_)
        tap_->stop();
    // The sink's problem texts contain the app's name, so they change with the source.
    const CustomerTexts texts = customerDetails(app);
    customer->reset(texts.stall, texts.waiting);

    // The reset reports nothing, so a recorded problem is cleared here.
    if (model_.captureProblems().count(AudioChannel::customer))
        captureHealthChanged(AudioChannel::customer, true, QString());

    sourceName_ = app.name;
    sourceBundleID_ = app.bundleID;
    source_ = app;
    // An automatic move leaves an earlier pick as it was; only the user's choice sets it.
    if (!automatically)
        sourcePicked_ = true;
    sourceSince_ = Clock::shared().uptime();
    // Silence is judged anew for this source, so checkCallAudio() starts looking again.
    heardCustomer_ = false;
    model_.setAudioOffer(std::nullopt);

    Defaults::shared().set(kLastAudioSourceKey, app.bundleID);

    if (!tapQueue_)
        tapQueue_ = newTapQueue();
    tap_ = ProcessTapCapture::create(app, customer, tapQueue_);
    tap_->start();

    // The names are read from the meeting app itself, so the reader has to follow the move to the
    // new bundle id.
    if (AppSettings::speakerNames())
        speakers().start(app.bundleID);

    changed();
}

} // namespace lumaret
