/*
 * Turns button presses, permission answers and service signals into flow events. Each event passes
 * through apply(), which advances a copy of the flow, and setFlow(), which stores it and, when the
 * step differs, has stepChanged() report the new step and do its entry work; that work can apply a
 * further event before the first call returns. Account and calendar state is read through the
 * service callbacks at each use, while the meetings offered for marking are a snapshot taken on
 * entering their screen. Answers that arrive later hold weak handles, so the model may be gone by
 * then.
 */
#include "onboarding/OnboardingModel.h"

#include "foundation/LoggedTask.h"

#include "audio/MicCapture.h"
#include "calendar/CallClassifier.h"
#include "calendar/GoogleCalendar.h"
#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/Log.h"
#include "foundation/LoopbackRedirect.h"
#include "platform/Accessibility.h"
#include "platform/CalendarStore.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Scheduler.h"

#include <QJsonObject>
#include <QLocale>

namespace lumaret {

namespace {

using Kind = OnboardingFlow::Step::Kind;
using Event = OnboardingFlow::Event;

// Not a member, because the microphone and call-audio callbacks still report an answer when the
// model no longer exists.
void permission(const QString& name, bool granted)
{
    Analytics::shared().capture(QStringLiteral("norvane_permission"),
                                QJsonObject{{QStringLiteral("permission"), name}, {QStringLiteral("granted"), granted}});
}

// White space but not line breaks, from both ends.
QString trimmedTitle(const QString& title)
{
    // Line breaks stop the trimming from either end: "  Demo \n " loses its two leading spaces and
    // the last one, and becomes "Demo \n".
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    qsizetype from = 0;
    qsizetype to = title.size();
    while (from < to && blank(title.at(from)))
        ++from;
    // The bound is `from`, not 0: in an all-blank title `from` has already reached the end, and
    // the result is empty.
    while (to > from && blank(title.at(to - 1)))
        --to;
    return title.mid(from, to - from);
}

} // namespace

// The lambdas capture references to the shared objects, not to the local names, so they stay valid
// after this returns for as long as those objects live.
OnboardingServices OnboardingServices::program()
{
    OnboardingServices s;
    AuthSession& auth = AuthSession::shared();
    GoogleCalendar& google = GoogleCalendar::shared();
    CalendarWatcher& watcher = CalendarWatcher::shared();
    s.authState = [&auth] { return auth.state(); };
    s.signIn = [&auth] { return auth.signIn(); };
    s.cancelSignIn = [&auth] {
        if (const auto redirect = auth.redirect())
            redirect->cancel();
    };
    s.googleAvailable = [&google] { return google.clientID().has_value(); };
    s.googleAccount = [&google] { return google.account(); };
    s.googleConnecting = [&google] { return google.connecting(); };
    s.googleError = [&google] { return google.error(); };
    s.googleFetched = [&google] { return google.fetchedAt().has_value(); };
    s.connectGoogle = [&google] { google.connect(); };
    s.cancelGoogle = [&google] { google.cancelConnect(); };
    s.calendarAccess = [&watcher] { return watcher.access(); };
    s.calendarGrantedNow = [] {
        return CalendarWatcher::accessFrom(CalendarStore::shared().authorization()) == CalendarWatcher::Access::granted;
    };
    s.calendarCount = [&watcher] { return watcher.calendarCount(); };
    s.calendarConnected = [&watcher] { return watcher.connected(); };
    s.upcoming = [&watcher] { return watcher.upcoming(); };
    s.requestCalendarAccess = [&watcher] { return watcher.requestAccess(); };
    s.startCalendar = [&watcher] { watcher.start(); };
    s.markCustomer = [](const CustomerCall& call, bool customer) { CallClassifier::shared().set(call, customer); };
    s.auth = &auth;
    s.google = &google;
    s.calendar = &watcher;
    return s;
}

// The first step is stored without setFlow(), so stepChanged() does not run for it; the report and
// the work of the calendar and finding steps are started here instead.
OnboardingModel::OnboardingModel(OnboardingFlow::Step step, bool endsOnTour, OnboardingServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , settings_(Defaults::shared())
    , self_(std::make_shared<OnboardingModel*>(this))
{
    settings_.watch(this, [this] { emit settingsLineChanged(); });
    // In field order: step, microphone, call audio, skippedMicrophone, endsOnTour, asksSpeakers.
    flow_ = OnboardingFlow{step, AudioPermission::microphone(), callAudioStatus(), false, endsOnTour, AudioPermission::asksSpeakerNames()};
    report(step);

    // Answers arrive on the next turn, as do the current values below.
    if (services_.auth)
        connect(services_.auth, SIGNAL(stateChanged()), this, SLOT(authChanged()), Qt::QueuedConnection);
    // The services are held as plain QObjects, so these connections need the string form of
    // signals; a misspelt name shows up only at run time.
    if (services_.google) {
        connect(services_.google, SIGNAL(accountChanged()), this, SLOT(accountChanged()), Qt::QueuedConnection);
        for (const char* signal : {SIGNAL(connectingChanged()), SIGNAL(errorChanged()), SIGNAL(fetchedAtChanged())})
            connect(services_.google, signal, this, SIGNAL(servicesChanged()));
        connect(services_.google, SIGNAL(accountChanged()), this, SIGNAL(foundChanged()));
    }
    if (services_.calendar)
        for (const char* signal : {SIGNAL(accessChanged()), SIGNAL(calendarCountChanged()), SIGNAL(listsChanged())})
            connect(services_.calendar, signal, this, SIGNAL(foundChanged()));
    // Queued so that callbacks assigned right after construction, such as onBringToFront, are in
    // place before an existing session or account moves the flow on.
    QMetaObject::invokeMethod(this, &OnboardingModel::authChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &OnboardingModel::accountChanged, Qt::QueuedConnection);

    // Skipping the picker applies an event and so waits for the next turn; findCalls() only starts
    // a timer and can run directly.
    if (step.kind == Kind::calendar)
        QMetaObject::invokeMethod(this, &OnboardingModel::skipPickerIfConnected, Qt::QueuedConnection);
    else if (step.kind == Kind::findingCalls)
        findCalls();
}

OnboardingModel::~OnboardingModel()
{
    stopFinding();
}

// A failure to save takes precedence over settings set aside. The second text is made a sentence:
// "old file kept" becomes "Old file kept."
QString OnboardingModel::settingsLine() const
{
    if (const std::optional<QString> why = settings_.unsaved())
        return QStringLiteral("Changes can’t be saved: %1.").arg(*why);
    if (const std::optional<QString> aside = settings_.setAside())
        return aside->left(1).toUpper() + aside->mid(1) + QLatin1Char('.');
    return {};
}

// Where call audio cannot be checked the status is granted, not notAsked, which is the flow's own
// default.
AudioPermission::Status OnboardingModel::callAudioStatus()
{
    return AudioPermission::canCheckCallAudio() ? AudioPermission::callAudio() : AudioPermission::Status::granted;
}

// Listeners hear flowChanged() after the new flow is stored but before the step's entry work, and
// also when only a permission changed. stepChanged() comes last because it can lead back into this
// method.
void OnboardingModel::setFlow(const OnboardingFlow& flow)
{
    const OnboardingFlow::Step old = flow_.step;
    flow_ = flow;
    emit flowChanged();
    // A move between the two refused-permission screens counts as a change too, since turnedDown
    // steps also compare their permission.
    if (!(flow_.step == old)) {
        // The live badge shows only on the call-audio screen.
        if (old.kind == Kind::callAudio)
            mic_.stop();
        stepChanged();
    }
}

// Works on a copy because setFlow() must still find the old step in flow_ to tell whether it
// changed.
void OnboardingModel::apply(const OnboardingFlow::Event& event)
{
    OnboardingFlow next = flow_;
    next.advance(event);
    setFlow(next);
}

// Reporting comes first to keep the reports in order: a calendar step that is passed over at once
// is still reported before the step that follows it.
void OnboardingModel::stepChanged()
{
    report(flow_.step);
    switch (flow_.step.kind) {
    case Kind::calendar: skipPickerIfConnected(); break;
    case Kind::findingCalls: findCalls(); break;
    case Kind::calendarFound: pickMeetingsToMark(); break;
    case Kind::finished:
        if (onFinish)
            onFinish();
        break;
    default: break;
    }
}

void OnboardingModel::report(const OnboardingFlow::Step& step)
{
    Analytics::shared().capture(QStringLiteral("norvane_onboarding_step"),
                                QJsonObject{{QStringLiteral("step"), step.reported()}, {QStringLiteral("flow"), 2}});
}

// Any earlier tick is cancelled first, so one search runs at a time and its time limits count from
// now.
void OnboardingModel::findCalls()
{
    stopFinding();
    const double started = Clock::shared().uptime();
    // The weak handle expires with the model, so a tick that fires late does nothing.
    finding_ = Scheduler::shared().after(kFindingTick, [weak = std::weak_ptr<OnboardingModel*>(self_), started] {
        if (auto self = weak.lock())
            (*self)->findingTick(started);
    });
}

// Checks for the first calendar read and re-arms itself with the same start time. With ticks
// exactly 0.2 s apart, the sixth (1.2 s) is the first that can report calls found, and the
// twenty-fifth (5 s) gives up.
void OnboardingModel::findingTick(double started)
{
    // This tick has fired, so its id is dropped before anything else; if the step has moved on
    // meanwhile, the search ends here without a new tick.
    finding_ = 0;
    if (flow_.step.kind != Kind::findingCalls)
        return;
    // Ticks add up in steps of 0.2 s; a hair of rounding must not cost a tick.
    const double elapsed = Clock::shared().uptime() - started + 1e-9;
    // With a Google account only its first fetch counts, even if this computer's calendars are
    // open to the program; without one, access to those is enough.
    const bool fetched = services_.googleAccount() ? services_.googleFetched()
                                                   : services_.calendarAccess() == CalendarWatcher::Access::granted;
    // Tested before the time limit, so a fetch that is complete at 5 s still counts as found. One
    // complete at 0.4 s waits until 1.2 s.
    if (elapsed >= kFindingAtLeast && fetched) {
        apply(Event::callsFound());
        return;
    }
    if (elapsed >= kFindingAtMost) {
        apply(Event::findingTimedOut());
        return;
    }
    finding_ = Scheduler::shared().after(kFindingTick, [weak = std::weak_ptr<OnboardingModel*>(self_), started] {
        if (auto self = weak.lock())
            (*self)->findingTick(started);
    });
}

// Zero stands for no pending tick, so calling this twice, or before any search, has no effect.
void OnboardingModel::stopFinding()
{
    if (finding_)
        Scheduler::shared().cancel(finding_);
    finding_ = 0;
}

// The step is tested again because the constructor queues this call, and the flow may have moved
// before it runs.
void OnboardingModel::skipPickerIfConnected()
{
    if (flow_.step.kind == Kind::calendar && services_.calendarConnected())
        apply(Event::calendarConnected());
}

// Filtered anew from upcoming() at each call, in the same order, which decides the three calls
// nextCalls() shows.
std::vector<CustomerCall> OnboardingModel::customerCalls() const
{
    std::vector<CustomerCall> calls;
    for (const CustomerCall& call : services_.upcoming())
        if (call.isCustomer)
            calls.push_back(call);
    return calls;
}

// Meetings are offered only when no upcoming call is a customer call yet. The list is kept, not
// recomputed, because a meeting marked as a customer call no longer qualifies and its row would
// vanish under the user's hand.
void OnboardingModel::pickMeetingsToMark()
{
    meetingsToMark_ = customerCalls().empty() ? OnboardingFlow::meetingsToMark(services_.upcoming()) : std::vector<CustomerCall>();
    emit foundChanged();
}

// Listeners are told of every change, but only the welcome screen moves on, so a sign-in noticed
// later leaves other screens alone.
void OnboardingModel::authChanged()
{
    emit servicesChanged();
    if (services_.authState() == AuthSession::State::signedIn && flow_.step.kind == Kind::welcome) {
        apply(Event::signedIn());
        bringToFront();
    }
}

// The account is read here, when the queued call runs, so one that has been removed again by then
// does not move the calendar screen on.
void OnboardingModel::accountChanged()
{
    emit servicesChanged();
    if (services_.googleAccount() && flow_.step.kind == Kind::calendar) {
        apply(Event::calendarConnected());
        bringToFront();
    }
}

void OnboardingModel::bringToFront()
{
    if (onBringToFront)
        onBringToFront();
}

// Starts a run without the closing tour offer and with freshly read permissions. The old meetings
// are cleared before setFlow(), as entering calendarFound picks new ones that a later clear would
// wipe.
void OnboardingModel::restart(OnboardingFlow::Step step)
{
    setCalendarRefused(false);
    meetingsToMark_.clear();
    emit foundChanged();
    // A run opened at the speakers step includes it even if asksSpeakerNames() says no.
    const bool asks = step.kind == Kind::speakers || AudioPermission::asksSpeakerNames();
    setFlow(OnboardingFlow{step, AudioPermission::microphone(), callAudioStatus(), false, false, asks});
}

// Handles only failure; success reaches the flow through authChanged(). The last error is cleared
// first so it does not stand beside a new attempt.
void OnboardingModel::signIn()
{
    setSignInError(std::nullopt);
    if (!services_.signIn)
        return;
    // The model and the task are passed as parameters, not captured: the coroutine keeps its
    // parameters while suspended, but the lambda object itself is gone after this statement.
    runLogged([](QPointer<OnboardingModel> self, QCoro::Task<> signingIn) -> QCoro::Task<> {
        try {
            co_await std::move(signingIn);
        } catch (const AuthError& error) {
            // The user's own cancelling is no error to show, and the model may have been destroyed
            // during the wait.
            if (self && error.kind() != AuthError::Kind::cancelled)
                self->setSignInError(error.text());
        } catch (const std::exception& error) {
            if (self)
                self->setSignInError(QString::fromUtf8(error.what()));
        }
    }(this, services_.signIn()), QStringLiteral("onboarding: sign-in"));
}

void OnboardingModel::cancelSignIn()
{
    services_.cancelSignIn();
}

// Only starts the connection; a new account comes back through accountChanged().
void OnboardingModel::connectGoogle()
{
    setCalendarRefused(false);
    services_.connectGoogle();
}

// Asks for this computer's calendars and moves on when access is granted, else marks the refusal,
// which recheck() looks at later.
void OnboardingModel::connectMac()
{
    setCalendarRefused(false);
    if (!services_.requestCalendarAccess)
        return;
    runLogged([](QPointer<OnboardingModel> self, QCoro::Task<> asking) -> QCoro::Task<> {
        co_await std::move(asking);
        if (!self)
            co_return;
        // The awaited task returns no value, so the answer is read from the watcher's access.
        if (self->services_.calendarAccess() == CalendarWatcher::Access::granted)
            self->apply(Event::calendarConnected());
        else
            self->setCalendarRefused(true);
        // Tested once more because apply() runs outside callbacks and listeners, which may have
        // destroyed the model.
        if (self)
            self->bringToFront();
    }(this, services_.requestCalendarAccess()), QStringLiteral("onboarding: calendar access"));
}

// While Google is connecting, a press only cancels that and stays on the picker; it takes another
// press to skip the calendar.
void OnboardingModel::notNow()
{
    if (services_.googleConnecting()) {
        services_.cancelGoogle();
        return;
    }
    services_.cancelGoogle();
    apply(Event::calendarSkipped());
}

// Asks the system only when there is no answer yet. A known refusal goes to the flow without a
// report, while an existing grant takes the same path as a fresh one and is reported.
void OnboardingModel::allowMicrophone()
{
    const AudioPermission::Status status = AudioPermission::microphone();
    if (status == AudioPermission::Status::denied) {
        apply(Event::microphone(AudioPermission::Status::denied));
        return;
    }
    if (status == AudioPermission::Status::granted) {
        microphoneAnswer(true);
        return;
    }
    MicCapture::requestAccess([self = QPointer<OnboardingModel>(this)](bool granted) {
        if (self)
            self->microphoneAnswer(granted);
        else
            permission(QStringLiteral("microphone"), granted);
    });
}

// Analytics gets the yes or no, but the flow gets the status read afresh, which has more values
// than two.
void OnboardingModel::microphoneAnswer(bool granted)
{
    permission(QStringLiteral("microphone"), granted);
    apply(Event::microphone(AudioPermission::microphone()));
    bringToFront();
}

void OnboardingModel::allowCallAudio()
{
    // Nothing to ask on a system that cannot tell: the step is passed over.
    if (!AudioPermission::canCheckCallAudio()) {
        apply(Event::skipped());
        return;
    }
    // Unlike for the microphone, no status is looked at first, so each press makes a request
    // whatever the last answer was.
    AudioPermission::requestCallAudio([self = QPointer<OnboardingModel>(this)](bool granted) {
        if (self)
            self->callAudioAnswer(granted);
        else
            permission(QStringLiteral("call_audio"), granted);
    });
}

void OnboardingModel::callAudioAnswer(bool granted)
{
    permission(QStringLiteral("call_audio"), granted);
    apply(Event::callAudio(AudioPermission::callAudio()));
    bringToFront();
}

// Moves on at once if access is already on. Otherwise the step waits for a recheck() that finds
// the program trusted.
void OnboardingModel::allowSpeakers()
{
    if (Accessibility::shared().isTrusted()) {
        apply(Event::speakers(true));
        return;
    }
    // Read before the request so that it tells only of earlier ones; a missing value counts as
    // never asked.
    const bool prompting = !Defaults::shared().boolean(AudioPermission::accessibilityAskedKey).value_or(false);
    AudioPermission::requestAccessibility();
    // The prompt here turns access on without a window, so no return to the program follows it.
    if (prompting)
        QMetaObject::invokeMethod(this, &OnboardingModel::recheck, Qt::QueuedConnection);
}

// Leaving the speakers step this way is remembered as declined and reported as a refusal. This
// must come before apply(), after which the step may be another one.
void OnboardingModel::skip()
{
    if (flow_.step.kind == Kind::speakers) {
        Defaults::shared().set(kDeclinedKey, true);
        permission(QStringLiteral("accessibility"), false);
    }
    apply(Event::skipped());
}

// Looks again at what the user can change outside the program, on the screens that wait for it; on
// other steps it does nothing.
void OnboardingModel::recheck()
{
    switch (flow_.step.kind) {
    case Kind::turnedDown:
        // The event is sent whatever the status is; the flow decides whether the screen changes.
        if (flow_.step.permission == OnboardingFlow::Permission::microphone)
            apply(Event::microphone(AudioPermission::microphone()));
        else
            apply(Event::callAudio(AudioPermission::callAudio()));
        break;
    case Kind::calendar:
        // Acts only after a refusal here, and asks the calendar store itself rather than the
        // watcher.
        if (calendarRefused_ && services_.calendarGrantedNow()) {
            setCalendarRefused(false);
            // The watcher is started before the flow moves on because findingTick() judges by the
            // watcher's access, not the store's.
            services_.startCalendar();
            apply(Event::calendarConnected());
        }
        break;
    case Kind::speakers:
        if (Accessibility::shared().isTrusted()) {
            permission(QStringLiteral("accessibility"), true);
            apply(Event::speakers(true));
        }
        break;
    default: break;
    }
}

// recheck() may just have started the watcher, so startCalendar has to accept being called twice
// in a row.
void OnboardingModel::activated()
{
    recheck();
    services_.startCalendar();
}

void OnboardingModel::continueOn()
{
    apply(Event::continued());
}

// onTour runs before the event, so the tour is set up before any step change that the event
// brings. The step test makes a press after leaving the screen do nothing.
void OnboardingModel::startTour()
{
    if (flow_.step.kind != Kind::tour)
        return;
    if (onTour)
        onTour();
    apply(Event::tourStarted());
}

void OnboardingModel::openSettings(const QString& pane)
{
    AudioPermission::openSettings(pane);
}

// Only meetings on the offered list can be marked; other keys are ignored. The list stays as it
// is, and markRows() reads the new answer from upcoming().
void OnboardingModel::mark(const QString& key, bool customer)
{
    for (const CustomerCall& call : meetingsToMark_)
        if (call.key == key) {
            services_.markCustomer(call, customer);
            emit foundChanged();
            return;
        }
}

int OnboardingModel::dot() const
{
    switch (flow_.step.kind) {
    case Kind::welcome:
    case Kind::finished: return -1;
    case Kind::calendar:
    case Kind::findingCalls:
    case Kind::calendarFound: return 0;
    case Kind::tour: return 2;
    // The microphone, call-audio, speakers and refused-permission screens share the middle dot.
    default: return 1;
    }
}

// The order matters: "mark" is tested before the calls, so the screen keeps its marking rows after
// the first meeting is marked. "noCalendars" applies only without a Google account.
QString OnboardingModel::foundBody() const
{
    if (!services_.googleAccount() && services_.calendarAccess() == CalendarWatcher::Access::granted
        && services_.calendarCount() == 0)
        return QStringLiteral("noCalendars");
    if (!meetingsToMark_.empty())
        return QStringLiteral("mark");
    return customerCalls().empty() ? QStringLiteral("none") : QStringLiteral("calls");
}

// The count follows the marks: on the "mark" screen it starts by saying there are no customer
// calls, and after one mark reads "1 customer call in the next 7 days".
QString OnboardingModel::foundHeading() const
{
    const QString body = foundBody();
    if (body == QLatin1String("noCalendars"))
        return QStringLiteral("No calendars on this computer yet");
    const int n = int(customerCalls().size());
    return n > 0 && body != QLatin1String("none") ? callsFound(n) : QStringLiteral("No customer calls in the next 7 days");
}

QVariantList OnboardingModel::nextCalls() const
{
    QVariantList rows;
    for (const CustomerCall& call : customerCalls()) {
        // Only the rows stop at three; with five calls the heading still says five.
        if (rows.size() == 3)
            break;
        const QString label = call.label();
        rows << QVariantMap{{QStringLiteral("key"), call.key},
                            {QStringLiteral("when"), when(call.start)},
                            {QStringLiteral("name"), label.isEmpty() ? call.people() : label}};
    }
    return rows;
}

// The rows come from the snapshot, but whether each is on comes from the current upcoming() entry
// with the same key; a meeting no longer there shows as off.
QVariantList OnboardingModel::markRows() const
{
    const std::vector<CustomerCall> upcoming = services_.upcoming();
    QVariantList rows;
    for (const CustomerCall& call : meetingsToMark_) {
        bool on = false;
        for (const CustomerCall& u : upcoming)
            if (u.key == call.key)
                on = u.isCustomer;
        const QString title = trimmedTitle(call.title);
        rows << QVariantMap{{QStringLiteral("key"), call.key},
                            {QStringLiteral("when"), when(call.start)},
                            {QStringLiteral("title"), title.isEmpty() ? call.people() : title},
                            {QStringLiteral("people"), call.people()},
                            {QStringLiteral("on"), on},
                            {QStringLiteral("name"), (call.title.isEmpty() ? call.people() : call.title)
                                                         + QStringLiteral(" is a customer call")}};
    }
    return rows;
}

QString OnboardingModel::callsFound(int n)
{
    return n == 1 ? QStringLiteral("1 customer call in the next 7 days")
                  : QString::number(n) + QStringLiteral(" customer calls in the next 7 days");
}

// A start of 13:30 UTC shows as 15:30 where local time is two hours ahead.
QString OnboardingModel::when(const QDateTime& start)
{
    return QLocale().toString(start.toLocalTime(), QStringLiteral("ddd HH:mm"));
}

// Setting the same value again emits nothing, so callers can reset it freely before each attempt.
void OnboardingModel::setCalendarRefused(bool refused)
{
    if (refused == calendarRefused_)
        return;
    calendarRefused_ = refused;
    emit calendarRefusedChanged();
}

void OnboardingModel::setSignInError(const std::optional<QString>& error)
{
    if (error == signInError_)
        return;
    signInError_ = error;
    emit signInErrorChanged();
}

} // namespace lumaret
