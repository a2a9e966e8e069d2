#include "session/CoachController.h"

#include "audio/ActivityMeter.h"
#include "audio/AudioFrameSink.h"
#include "audio/CallSpeakers.h"
#include "audio/MicCapture.h"
#include "audio/ProcessTapCapture.h"
#include "calendar/CalendarReader.h"
#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "platform/UserAccount.h"
#include "session/SessionSocket.h"
#include "session/SessionSocketDelegate.h"

#include <QJsonArray>

#include <algorithm>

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

const QDateTime& distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

QDateTime now()
{
    return Clock::shared().now();
}

qint64 msecsSince(const QDateTime& then)
{
    return then.msecsTo(now());
}

QString channelText(AudioChannel channel)
{
    return channel == AudioChannel::you ? QStringLiteral("you") : QStringLiteral("customer");
}

// Blank for the user's own names: spaces and tabs only, line breaks count as text.
bool isBlank(const QString& name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// The grant and the call audio travel only encrypted, or to this computer.
bool isSafeStream(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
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
    , sourceSince_(now())
    , gate_(std::make_shared<AudioGate>())
    , activity_(std::make_shared<ActivityMeter>())
    , lastServerMessage_(distantPast())
    , lastPauseToggle_(distantPast())
    , self_(std::make_shared<CoachController*>(this))
{
    link_ = std::make_shared<Link>(Weak(self_));
}

CoachController::~CoachController()
{
    // Callbacks, timers and notices still on their way find the controller gone.
    self_.reset();
    Scheduler& scheduler = Scheduler::shared();
    for (TimerId id : {callAudioTimer_, stalenessTimer_, stopTimeout_, notHearingDelay_, tickSource_})
        scheduler.cancel(id);
    setGate(false);
    if (mic_)
        mic_->stop();
    if (tap_)
        tap_->stop();
    if (socket_) {
        socket_->setDelegate({});
        socket_->close();
    }
}

// ---- starting ----

std::optional<QUrl> CoachController::streamAddress(const SessionTarget& target) const
{
    std::optional<QUrl> url;
    if (target.isPilot()) {
        url = AppSettings::serviceStreamURL();
    } else {
        const QUrl parsed(target.localSession()->wsUrl, QUrl::StrictMode);
        if (parsed.isValid() && !parsed.scheme().isEmpty())
            url = parsed;
    }
    if (!url)
        return std::nullopt;
    // The grant and the call audio go over wss, or over plain ws only to this computer.
    if (!isSafeStream(*url)) {
        Log::write(QStringLiteral("session not started: the stream address on ")
                   + (url->host().isEmpty() ? QStringLiteral("(no host)") : url->host())
                   + QStringLiteral(" is neither wss nor ws on this computer"));
        return std::nullopt;
    }
    return url;
}

void CoachController::start(const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked)
{
    if (phase_ != Phase::idle)
        return;

    // A running note watch ends, whatever happens next.
    ++noteWatch_;

    // The socket.
    const std::optional<QUrl> url = streamAddress(target);
    if (!url)
        return;
    std::shared_ptr<SessionSocket> socket;
    if (const PilotCall* call = target.pilotCall()) {
        const QByteArray hello = ClientMessage::hello(call->callId, call->writeGrant, AppSettings::appVersion(),
                                                      analytics().distinctID())
                                     .json();
        socket = SessionSocket::create(*url, hello);
        const QString host = url->host().isEmpty() ? QStringLiteral("the Norvane service") : url->host();
        Log::write(QStringLiteral("pilot call ") + call->callId + QStringLiteral(": streaming to ") + host);
    } else {
        socket = SessionSocket::create(*url, std::nullopt);
    }

    // The session's own fields.
    const QDateTime started = now();
    phase_ = Phase::active;
    target_ = target;
    lastCall_.reset();
    grantRenewed_ = false;
    mode_ = mode;
    sourceName_ = source.name;
    sourceBundleID_ = source.bundleID;
    source_ = source;
    sourcePicked_ = picked;
    sourceSince_ = started;
    heardCustomer_ = false;
    endedBy_.reset();
    lastEndReason_.reset();
    userPaused_ = false;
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
    lastServerMessage_ = now();
    socket_->connect();

    // The sinks, bound to this socket.
    tapQueue_ = newTapQueue();
    const CustomerTexts texts = customerDetails(source);
    sinks_ = {makeSink(AudioChannel::you, kMicStall, kMicWaiting, kMicGrace),
              makeSink(AudioChannel::customer, texts.stall, texts.waiting, kCustomerGrace)};

    setGate(true);

    // The microphone.
    mic_ = std::make_shared<MicCapture>(sinks_[0]);
    Log::write(QStringLiteral("session starting: capturing ") + sourceName_ + QStringLiteral(" (") + sourceBundleID_
               + QStringLiteral(") as the customer side"));

    // Microphone permission; the capture starts either way and reports missing access itself.
    const std::weak_ptr<MicCapture> asked = mic_;
    const MicCapture::Authorization status = MicCapture::authorizationStatus()();
    if (status == MicCapture::Authorization::notDetermined) {
        Weak weak = self_;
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
    const QDateTime at = now();
    if (lastPauseToggle_.msecsTo(at) <= qint64(kPauseDebounce * 1000))
        return;
    lastPauseToggle_ = at;
    userPaused_ = !userPaused_;
    capture(QStringLiteral("norvane_coaching_paused"), {{QStringLiteral("paused"), userPaused_}});
    model_.setPaused(userPaused_);
    setGate(!userPaused_);
    send(ClientMessage::control(userPaused_ ? ControlAction::pause : ControlAction::resume));
    changed();
}

void CoachController::skipSuggestion(const Suggestion& suggestion)
{
    const std::optional<Suggestion>& shown = model_.suggestion();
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
    if (participant)
        model_.setCustomerName(*participant);
    if (goal) {
        model_.setCallPurpose(*goal);
        if (!goal->isEmpty())
            model_.setPurposeKnown(true);
    }
    capture(QStringLiteral("norvane_call_details_changed"),
            {{QStringLiteral("name"), participant.has_value()}, {QStringLiteral("purpose"), goal.has_value()}});
    send(ClientMessage::callUpdate(participant, goal));
}

// ---- stopping and finishing ----

void CoachController::stop(const std::optional<QString>& endedBy, std::function<void()> completion)
{
    if (phase_ == Phase::active && endedBy)
        endedBy_ = endedBy;
    if (completion)
        stopCompletions_.push_back(std::move(completion));
    if (phase_ == Phase::idle) {
        flushStopCompletions();
        return;
    }
    if (phase_ == Phase::stopping)
        return;

    const bool pilot = target_ && target_->isPilot();
    if (!pilot && model_.connection() != Connection::online) {
        finish(std::nullopt, std::nullopt);
        return;
    }
    phase_ = Phase::stopping;
    model_.setStopping(true);
    if (pilot)
        model_.setFeedback(CoachFeedback::forCall(target_->pilotCall()->callId));
    stopCapture();
    send(ClientMessage::control(ControlAction::stop));
    Weak weak = self_;
    stopTimeout_ = Scheduler::shared().after(pilot ? kBackendStopTimeout : kLocalStopTimeout, [weak] {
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
        const QString callId = call->callId;
        finish(kNotConfirmed, Notice::analyzing());
        watchNote(callId, std::nullopt);
    } else {
        finish(std::nullopt, std::nullopt);
    }
}

void CoachController::stopCapture()
{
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

void CoachController::finish(const std::optional<QString>& reason, const std::optional<Notice>& notice)
{
    if (phase_ == Phase::idle)
        return;
    Scheduler& scheduler = Scheduler::shared();

    // The report reads the session's fields, so it comes first.
    reportEnd(reason);
    scheduler.cancel(notHearingDelay_);
    notHearingDelay_ = 0;
    Log::write(reason ? QStringLiteral("session ended: ") + *reason : QStringLiteral("session ended"));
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
    if (ended && ended->isPilot()) {
        const PilotCall& call = *ended->pilotCall();
        const QString name = model_.customerName();
        const QString purpose = model_.callPurpose();
        lastCall_ = ResumableCall{call.callId, name.isEmpty() ? call.participant : name,
                                  purpose.isEmpty() ? call.goal : purpose, call.key};
    }
    phase_ = Phase::idle;
    target_.reset();
    lastEndReason_ = reason;
    userPaused_ = false;
    const bool analyzing = notice && notice->kind() == Notice::Kind::analyzing;
    model_.reset(analyzing);
    if (notice) {
        model_.setNotice(*notice);
        if (analyzing)
            model_.setCanResume(lastCall_.has_value());
    }
    if (analyzing && !model_.feedback() && ended && ended->isPilot())
        model_.setFeedback(CoachFeedback::forCall(ended->pilotCall()->callId));
    changed();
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
        std::sort(texts.begin(), texts.end());
        return QStringLiteral("Degraded: ") + texts.first();
    }
    return QStringLiteral("Listening");
}

std::vector<QString> CoachController::ownNames(const SessionTarget& target)
{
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
    std::lock_guard guard(gate_->lock);
    gate_->open = open;
}

void CoachController::send(const ClientMessage& message)
{
    if (socket_)
        socket_->send(message);
}

CallSpeakers& CoachController::speakers()
{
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

// ---- the socket's notices and the after-call work ----

void CoachController::socketDidOpen(SessionSocket& socket)
{
    if (&socket != socket_.get())
        return;
}

void CoachController::socketDidReceive(SessionSocket& socket, const ServerMessage&)
{
    if (&socket != socket_.get())
        return;
}

void CoachController::socketDidDisconnect(SessionSocket& socket, const QString&, std::optional<double>)
{
    if (&socket != socket_.get())
        return;
}

void CoachController::reportEnd(const std::optional<QString>&)
{
}

void CoachController::watchNote(const QString&, const std::optional<QUrl>&)
{
    ++noteWatch_;
}

void CoachController::saveFeedback(const CoachFeedback&)
{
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
    sink->onFrame = [gate, meter, bound, channel](const QByteArray& frame) {
        {
            std::lock_guard guard(gate->lock);
            if (!gate->open)
                return;
        }
        meter->observe(channel, frame);
        if (auto socket = bound.lock())
            socket->sendAudio(frame);
    };
    Weak weak = self_;
    sink->onHealthChange = [weak, channel](bool ok, const QString& detail) {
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
    std::vector<std::shared_ptr<AudioFrameSink>> ticked = sinks_;
    TimerId tick = 0;
    tickQueue_->sync([&tick, ticked] {
        tick = Scheduler::shared().every(kTickPeriod, [ticked] {
            const QDateTime at = Clock::shared().now();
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
        Scheduler::shared().cancel(notHearingDelay_);
        notHearingDelay_ = 0;
        if (model_.notHearing()) {
            model_.setNotHearing(false);
            Log::write(QStringLiteral("transcription is back"));
        }
        return;
    }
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
    Log::write(QStringLiteral("not hearing the call: ") + detail);
    capture(QStringLiteral("norvane_not_hearing"));
}

void CoachController::showLongDrop()
{
    if (phase_ != Phase::active)
        return;
    const std::optional<QDateTime> dropped = model_.droppedAt;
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
    if (msecsSince(lastServerMessage_) <= qint64(kSilentLink * 1000))
        return;
    SystemLog::shared().write(QStringLiteral("no server message for 6 s, showing offline"));
    model_.markOffline();
    changed();
}

void CoachController::updateActivity()
{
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
    auto found = std::find_if(apps.begin(), apps.end(), [&](const AudioSource& app) {
        return app.bundleID.compare(hint->bundleID, Qt::CaseInsensitive) == 0;
    });
    if (found == apps.end()) {
        clearOffer();
        return;
    }
    if (hint->kind == AudioProcessList::CallAudioHint::Kind::offer) {
        const std::optional<AudioSource>& offered = model_.audioOffer();
        if (offered && offered->bundleID == found->bundleID)
            return;
        Log::write(QStringLiteral("call audio: nothing heard from ") + sourceName_ + QStringLiteral(" yet, ") + found->name
                   + QStringLiteral(" is playing: offered on the panel"));
        model_.setAudioOffer(*found);
        return;
    }
    switchAudio(*found, true);
}

void CoachController::switchAudio(const AudioSource& app, bool automatically)
{
    if (phase_ != Phase::active || app.bundleID == sourceBundleID_)
        return;
    auto sink = std::find_if(sinks_.begin(), sinks_.end(),
                             [](const auto& s) { return s->channel == AudioChannel::customer; });
    if (sink == sinks_.end())
        return;
    std::shared_ptr<AudioFrameSink> customer = *sink;

    Log::write(QStringLiteral("call audio moves from ") + sourceName_ + QStringLiteral(" (") + sourceBundleID_
               + QStringLiteral(") to ") + app.name + QStringLiteral(" (") + app.bundleID + QStringLiteral("): ")
               + (automatically ? QStringLiteral("the call is there, nothing was heard from ") + sourceName_
                                : QStringLiteral("chosen on the panel")));
    capture(QStringLiteral("norvane_audio_switched"),
            {{QStringLiteral("from"), source_ ? source_->shortName() : sourceName_},
             {QStringLiteral("to"), app.shortName()},
             {QStringLiteral("automatic"), automatically},
             {QStringLiteral("meeting_app"), app.isMeetingApp},
             {QStringLiteral("after_s"), qint64(sourceSince_.msecsTo(now()) / 1000)}});

    // The old capture's stop is queued before the new one's start on the session's one
    // control queue, and the reset makes the sink ignore whatever the old capture still delivers.
    if (tap_)
        tap_->stop();
    const CustomerTexts texts = customerDetails(app);
    customer->reset(texts.stall, texts.waiting);

    // The reset reports nothing, so a recorded problem is cleared here.
    if (model_.captureProblems().count(AudioChannel::customer))
        captureHealthChanged(AudioChannel::customer, true, QString());

    sourceName_ = app.name;
    sourceBundleID_ = app.bundleID;
    source_ = app;
    if (!automatically)
        sourcePicked_ = true;
    sourceSince_ = now();
    heardCustomer_ = false;
    model_.setAudioOffer(std::nullopt);

    Defaults::shared().set(kLastAudioSourceKey, app.bundleID);

    if (!tapQueue_)
        tapQueue_ = newTapQueue();
    tap_ = ProcessTapCapture::create(app, customer, tapQueue_);
    tap_->start();

    if (AppSettings::speakerNames())
        speakers().start(app.bundleID);

    changed();
}

} // namespace lumaret
