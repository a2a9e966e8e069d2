/*
 * Holds the state of a screen for starting a call, and carries a start through to a session on a
 * local coach server. Setters store a field and signal it only on a real change; those whose field
 * feeds a derived value, such as whether a start is allowed, then call updateDerived(), which
 * compares with a cached snapshot and signals the differences. load() fills the audio sources and,
 * outside pilot mode, the briefs; start() checks canStart() and takes the pilot or the local path.
 * The network steps are coroutines, which check a QPointer after a wait before touching the model
 * again.
 */
#include "shell/StartSessionModel.h"

#include "calendar/CalendarReader.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "foundation/LoggedTask.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "shell/ServerClient.h"
#include "session/CoachController.h"
#include "shell/StartSessionView.h"

#include <QPointer>

namespace lumaret {

namespace {

// Stores `value` and emits `changed` only when it differs from the field, so a view that writes
// back the value it was just told does not set off a loop. The field is written before the signal,
// so a slot reading it sees the new value.
template <class T, class Signal>
void assign(StartSessionModel* model, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(model->*changed)();
}

QVariantMap sourceMap(const AudioSource& source)
{
    return {{QStringLiteral("bundleID"), source.bundleID},
            {QStringLiteral("name"), source.name},
            {QStringLiteral("shortName"), source.shortName()},
            {QStringLiteral("processCount"), source.processCount},
            {QStringLiteral("isPlayingAudio"), source.isPlayingAudio},
            {QStringLiteral("isMeetingApp"), source.isMeetingApp}};
}

QVariantList sourceList(const std::vector<AudioSource>& sources)
{
    QVariantList list;
    for (const AudioSource& source : sources)
        list << sourceMap(source);
    return list;
}

// A missing company or goal becomes an empty text, so a view cannot tell "absent" from "empty"
// here. The label and the people are computed by the call itself, which lets a view compare the
// label with the typed text.
QVariantMap meetingMap(const CustomerCall& call)
{
    return {{QStringLiteral("key"), call.key},
            {QStringLiteral("title"), call.title},
            {QStringLiteral("start"), call.start},
            {QStringLiteral("end"), call.end},
            {QStringLiteral("participant"), call.participant},
            {QStringLiteral("company"), call.company.value_or(QString())},
            {QStringLiteral("goal"), call.goal.value_or(QString())},
            {QStringLiteral("label"), call.label()},
            {QStringLiteral("people"), call.people()}};
}

} // namespace

QString StartSessionModel::rawValue(BriefSource source)
{
    return source == BriefSource::prepared ? QStringLiteral("Prepared brief") : QStringLiteral("Quick brief");
}

// Pilot mode is the default: with no stored value for the local development key, value_or(false)
// is negated to true. briefSource_ is chosen from `pilot`, and members are initialised in the
// order of their declaration, so `pilot` has to stay declared ahead of briefSource_.
StartSessionModel::StartSessionModel(QObject* parent)
    : QObject(parent)
    , pilot(!Defaults::shared().boolean(kLocalDevelopmentKey).value_or(false))
    , briefSource_(pilot ? BriefSource::quick : BriefSource::prepared)
    , pilotObjective_(AppSettings::standingObjective().value_or(QString()))
    , language_(AppSettings::callLanguage().value_or(QString()))
{
    // canStart() and canStartQuietly() read the sign-in state, which lives outside this model.
    // Without this connection a sign-in or sign-out would leave their cached values stale until
    // some setter ran.
    connect(&AuthSession::shared(), &AuthSession::stateChanged, this, &StartSessionModel::updateDerived);
    // Fills the snapshot directly, without signals: updateDerived() would compare against a blank
    // snapshot and announce changes that nobody made.
    derived_ = derive();
}

// ---- published fields ----

void StartSessionModel::setBriefSource(BriefSource value)
{
    assign(this, briefSource_, value, &StartSessionModel::briefSourceChanged);
    updateDerived();
}

void StartSessionModel::setBriefs(std::vector<Brief> value)
{
    assign(this, briefs_, value, &StartSessionModel::briefsChanged);
    updateDerived();
}

void StartSessionModel::setSelectedBriefID(const std::optional<QString>& value)
{
    assign(this, selectedBriefID_, value, &StartSessionModel::selectedBriefIDChanged);
    updateDerived();
}

// For views, which hold plain text: an empty text stands for "no brief selected" and is turned
// into nullopt, so it is not looked up as an ID.
void StartSessionModel::setSelectedBriefIDText(const QString& value)
{
    setSelectedBriefID(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

void StartSessionModel::setLoadingBriefs(bool value)
{
    assign(this, loadingBriefs_, value, &StartSessionModel::loadingBriefsChanged);
}

void StartSessionModel::setParticipant(const QString& value)
{
    assign(this, participant_, value, &StartSessionModel::participantChanged);
    updateDerived();
}

// No updateDerived() here, nor in the other setters that leave it out, because nothing in derive()
// reads their fields. If a derived value starts to depend on such a field, its setter must call
// updateDerived(), or the views keep the old result.
void StartSessionModel::setRole(const QString& value)
{
    assign(this, role_, value, &StartSessionModel::roleChanged);
}

void StartSessionModel::setCompany(const QString& value)
{
    assign(this, company_, value, &StartSessionModel::companyChanged);
}

void StartSessionModel::setObjective(const QString& value)
{
    assign(this, objective_, value, &StartSessionModel::objectiveChanged);
}

void StartSessionModel::setGoal(const QString& value)
{
    assign(this, goal_, value, &StartSessionModel::goalChanged);
}

void StartSessionModel::setNeedsStandingObjective(bool value)
{
    assign(this, needsStandingObjective_, value, &StartSessionModel::needsStandingObjectiveChanged);
    updateDerived();
}

void StartSessionModel::setStandingObjective(const QString& value)
{
    assign(this, standingObjective_, value, &StartSessionModel::standingObjectiveChanged);
    updateDerived();
}

void StartSessionModel::setPilotObjective(const QString& value)
{
    assign(this, pilotObjective_, value, &StartSessionModel::pilotObjectiveChanged);
}

void StartSessionModel::setSelectedSourceID(const std::optional<QString>& value)
{
    assign(this, selectedSourceID_, value, &StartSessionModel::selectedSourceIDChanged);
    updateDerived();
}

void StartSessionModel::setShowAllApps(bool value)
{
    assign(this, showAllApps_, value, &StartSessionModel::showAllAppsChanged);
    updateDerived();
}

void StartSessionModel::setColleaguePresent(bool value)
{
    assign(this, colleaguePresent_, value, &StartSessionModel::colleaguePresentChanged);
}

void StartSessionModel::setLanguage(const QString& value)
{
    assign(this, language_, value, &StartSessionModel::languageChanged);
}

// whoAssigned() runs even when the text is unchanged. prefill() relies on this: if the field
// already shows the meeting's label, the participant and the company are still taken from the
// newly set calendar call.
void StartSessionModel::setWho(const QString& value)
{
    assign(this, who_, value, &StartSessionModel::whoChanged);
    whoAssigned();
    updateDerived();
}

void StartSessionModel::setMeetings(std::vector<CustomerCall> value)
{
    assign(this, meetings_, value, &StartSessionModel::meetingsChanged);
}

void StartSessionModel::setTypingWho(bool value)
{
    assign(this, typingWho_, value, &StartSessionModel::typingWhoChanged);
}

void StartSessionModel::setCalendarCall(const std::optional<CustomerCall>& value)
{
    assign(this, calendarCall_, value, &StartSessionModel::calendarCallChanged);
    updateDerived();
}

void StartSessionModel::setServerOnline(std::optional<bool> value)
{
    assign(this, serverOnline_, value, &StartSessionModel::serverOnlineChanged);
}

void StartSessionModel::setBusy(bool value)
{
    assign(this, busy_, value, &StartSessionModel::busyChanged);
    updateDerived();
}

void StartSessionModel::setError(const std::optional<QString>& value)
{
    assign(this, error_, value, &StartSessionModel::errorChanged);
}

// ---- derived ----

std::optional<AudioSource> StartSessionModel::selectedSource() const
{
    // An ID can outlive its entry in sources_. The result is then nullopt, just as with no
    // selection, and canStart() turns false.
    if (!selectedSourceID_)
        return std::nullopt;
    for (const AudioSource& source : sources_)
        if (source.bundleID == *selectedSourceID_)
            return source;
    return std::nullopt;
}

// The four group methods from here on sort sources_ so that an app lands in at most one group:
// playing comes first, then browsers, then meeting apps, then the rest. A browser that plays
// audio, for example, is listed under playing and not under browsers. A change to one condition
// needs its counterpart in the other methods, or an app shows up twice or not at all.
std::vector<AudioSource> StartSessionModel::playingSources() const
{
    std::vector<AudioSource> result;
    for (const AudioSource& source : sources_)
        if (source.isPlayingAudio)
            result.push_back(source);
    return result;
}

std::vector<AudioSource> StartSessionModel::browserSources() const
{
    std::vector<AudioSource> result;
    for (const AudioSource& source : sources_)
        if (!source.isPlayingAudio && AudioProcessList::isBrowser(source.bundleID))
            result.push_back(source);
    return result;
}

std::vector<AudioSource> StartSessionModel::callAppSources() const
{
    std::vector<AudioSource> result;
    for (const AudioSource& source : sources_)
        if (!source.isPlayingAudio && source.isMeetingApp && !AudioProcessList::isBrowser(source.bundleID))
            result.push_back(source);
    return result;
}

std::vector<AudioSource> StartSessionModel::otherSources() const
{
    std::vector<AudioSource> result;
    for (const AudioSource& source : sources_) {
        // A browser is listed with the browsers even when its entry does not say meeting app.
        if (source.isPlayingAudio || source.isMeetingApp || AudioProcessList::isBrowser(source.bundleID))
            continue;
        // The selected app stays listed even with showAllApps_ off, so the current choice does not
        // vanish from view. With no selection the optional is empty and compares unequal to every
        // ID.
        if (showAllApps_ || source.bundleID == selectedSourceID_)
            result.push_back(source);
    }
    return result;
}

// True only while the text still equals the label of the calendar call, so editing it breaks the
// link. The window opens kCalendarCallLead seconds before the start and excludes the end: a call
// from 10:00 to 10:30 no longer counts at 10:30 sharp. Since the clock raises no signal, the
// cached value follows time only when something calls updateDerived().
bool StartSessionModel::isCalendarCall() const
{
    if (!calendarCall_ || who_ != calendarCall_->label())
        return false;
    const QDateTime now = Clock::shared().now();
    return calendarCall_->start <= now.addSecs(kCalendarCallLead) && now < calendarCall_->end;
}

bool StartSessionModel::signedIn() const
{
    return AuthSession::shared().state() == AuthSession::State::signedIn;
}

// The gate for start(). Both modes need an idle model and a selected source that is still listed.
// Pilot mode then asks only for a sign-in. Local mode wants a non-blank standing objective if the
// server lacks one, and then either a participant (quick) or a selected brief that is ready
// (prepared); an ID that matches no brief gives false.
bool StartSessionModel::canStart() const
{
    if (busy_ || !selectedSource())
        return false;
    if (pilot)
        return signedIn();
    if (needsStandingObjective_ && standingObjective_.trimmed().isEmpty())
        return false;
    if (briefSource_ == BriefSource::quick)
        return !participant_.trimmed().isEmpty();
    if (!selectedBriefID_)
        return false;
    for (const Brief& brief : briefs_)
        if (brief.id == *selectedBriefID_)
            return brief.ready;
    return false;
}

// Narrower than canStart(): pilot mode only, and the source must be a meeting app or a browser. A
// selected music player, for instance, can satisfy canStart() but not this.
bool StartSessionModel::canStartQuietly() const
{
    if (!pilot || busy_ || !signedIn())
        return false;
    const std::optional<AudioSource> source = selectedSource();
    return source && (source->isMeetingApp || AudioProcessList::isBrowser(source->bundleID));
}

bool StartSessionModel::selectedBriefNeedsGoal() const
{
    if (briefSource_ != BriefSource::prepared || !selectedBriefID_)
        return false;
    for (const Brief& brief : briefs_)
        if (brief.id == *selectedBriefID_)
            return brief.hasGoal == false;
    return false;
}

// Checks the label as isCalendarCall() does but ignores the time, so a meeting well before its
// start or after its end is still returned.
std::optional<CustomerCall> StartSessionModel::namedMeeting() const
{
    if (!calendarCall_ || who_ != calendarCall_->label())
        return std::nullopt;
    if (calendarCall_->participant.isEmpty() && calendarCall_->app)
        return std::nullopt; // a call noticed from a meeting app's microphone use names nobody
    return calendarCall_;
}

StartSessionModel::Derived StartSessionModel::derive() const
{
    // The values are given by position, so their order must match the fields of Derived. Swapping
    // two of the same type, such as canStart() and canStartQuietly(), would compile and mix them
    // up.
    return Derived{selectedSource(), playingSources(), browserSources(), callAppSources(), otherSources(),
                   isCalendarCall(),  canStart(),       canStartQuietly(), selectedBriefNeedsGoal()};
}

// Recomputes everything and signals only what differs. The new snapshot is stored before the first
// signal, so a slot that reads any derived value during the signals finds the whole set up to
// date, not half old and half new.
void StartSessionModel::updateDerived()
{
    Derived next = derive();
    std::swap(derived_, next); // `next` now holds the values observers saw last
    if (derived_.selectedSource != next.selectedSource)
        emit selectedSourceChanged();
    if (derived_.playing != next.playing)
        emit playingSourcesChanged();
    if (derived_.browsers != next.browsers)
        emit browserSourcesChanged();
    if (derived_.callApps != next.callApps)
        emit callAppSourcesChanged();
    if (derived_.others != next.others)
        emit otherSourcesChanged();
    if (derived_.isCalendarCall != next.isCalendarCall)
        emit isCalendarCallChanged();
    if (derived_.canStart != next.canStart)
        emit canStartChanged();
    if (derived_.canStartQuietly != next.canStartQuietly)
        emit canStartQuietlyChanged();
    if (derived_.selectedBriefNeedsGoal != next.selectedBriefNeedsGoal)
        emit selectedBriefNeedsGoalChanged();
}

// ---- operations ----

void StartSessionModel::whoAssigned()
{
    // An exact match with the calendar call's label takes the participant and the company from the
    // call, not from splitting the text, since a label may itself contain a comma. The suggestions
    // are cleared because the meeting is already chosen.
    if (calendarCall_ && who_ == calendarCall_->label()) {
        setParticipant(calendarCall_->participant);
        setCompany(calendarCall_->company.value_or(QString()));
        setMeetings({});
        return;
    }
    // Splits at the last comma, so "Ann Lee, PhD, Acme" gives the participant "Ann Lee, PhD" and
    // the company "Acme". Without a comma the whole text is the participant, and the company is
    // cleared so that one from an earlier entry does not linger.
    const qsizetype comma = who_.lastIndexOf(QLatin1Char(','));
    if (comma < 0) {
        setParticipant(who_.trimmed());
        setCompany(QString());
    } else {
        setParticipant(who_.left(comma).trimmed());
        setCompany(who_.mid(comma + 1).trimmed());
    }
    setMeetings(CalendarReader::shared().meetingsAround(who_));
}

// Fills the screen from a meeting. If the meeting names an app that is currently listed, that app
// is selected as if the user had picked it, so later refreshes keep it.
void StartSessionModel::prefill(const CustomerCall& meeting)
{
    if (meeting.app) {
        for (const AudioSource& source : sources_) {
            if (source.bundleID == *meeting.app) {
                selectSource(source.bundleID);
                break;
            }
        }
        // Nobody is named, so there is nothing to put in the text field: only the key is
        // remembered, and whatever the user has typed stays as it is.
        if (meeting.participant.isEmpty()) {
            noticedKey = meeting.key;
            return;
        }
    }
    noticedKey.reset();
    // Must come before setWho(), which compares the text with the label of calendarCall_. In the
    // other order the label would be split at its comma and the calendar searched for suggestions.
    setCalendarCall(meeting);
    setWho(meeting.label());
    // Only a blank objective is filled in, so a text the user has entered is not overwritten.
    if (objective_.trimmed().isEmpty() && meeting.goal)
        setObjective(*meeting.goal);
}

// Replaces the list and keeps the user's pick as long as that app is still in it. Once the app is
// gone the pick is forgotten, and the default selection, which is given the last used app, decides
// again on this and later refreshes until the user picks anew.
void StartSessionModel::refreshSources(std::vector<AudioSource> sources)
{
    assign(this, sources_, sources, &StartSessionModel::sourcesChanged);
    const bool listed = selectedSourceID_ && std::any_of(sources_.begin(), sources_.end(), [this](const AudioSource& s) {
                            return s.bundleID == *selectedSourceID_;
                        });
    if (!listed)
        userPickedSource = false;
    if (!userPickedSource) {
        const std::optional<AudioSource> chosen =
            AudioProcessList::defaultSelection(sources_, Defaults::shared().string(kLastAudioSourceKey));
        setSelectedSourceID(chosen ? std::optional<QString>(chosen->bundleID) : std::nullopt);
    }
    // Needed although setSelectedSourceID() also updates: with a kept user pick that call is
    // skipped, and the groups built from sources_ would stay stale.
    updateDerived();
}

void StartSessionModel::selectSource(const QString& bundleID)
{
    userPickedSource = true;
    setSelectedSourceID(bundleID);
}

// The failure is carried out of the try block and shown only if the model still exists after the
// wait. A cancelled sign-in sets no failure, so the user who closed it sees no error.
QCoro::Task<> StartSessionModel::signIn()
{
    setError(std::nullopt);
    QPointer<StartSessionModel> self(this);
    std::optional<QString> failure;
    try {
        co_await AuthSession::shared().signIn();
    } catch (const AuthError& error) {
        if (error.kind() != AuthError::Kind::cancelled)
            failure = error.text();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self && failure)
        self->setError(failure);
}

// The source is looked up once and handed over by value, so the coroutine works on its own copy. A
// refresh or a new selection during the waits does not change which app the call starts with.
QCoro::Task<> StartSessionModel::start()
{
    if (!canStart())
        co_return;
    const std::optional<AudioSource> source = selectedSource();
    if (!source)
        co_return;
    if (pilot)
        co_await startPilotCall(*source);
    else
        co_await startLocalSession(*source);
}

// ---- the local coach server ----

namespace {

std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// `failure` must hold an exception: rethrowing a null pointer is undefined behaviour. Rethrowing
// is how the type is recovered, so a ServerError can supply its own description, while anything
// not derived from std::exception becomes "unknown error".
QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// Refreshes the sources in both modes; pilot mode stops there. Otherwise it asks for the server's
// health and then for the briefs, and a failure in either step ends at the bottom, where the
// server is marked offline with the reason.
QCoro::Task<> StartSessionModel::load()
{
    refreshSources(AudioProcessList::sources());
    if (pilot)
        co_return;
    QPointer<StartSessionModel> self(this);
    // Checked before any request: if the stream to this address would be refused anyway, the
    // server is not contacted and serverOnline_ keeps its value.
    if (const std::optional<QString> refusal = CoachController::streamRefusal(plannedLocalSession())) {
        Log::write(QStringLiteral("start window: the coach server is not asked: ") + Log::outside(*refusal));
        setError(*refusal);
        co_return;
    }
    setLoadingBriefs(true);
    std::exception_ptr failure;
    try {
        const ServerClient client = ServerClient::current();
        QCoro::Task<Health> health = client.send<Health>("GET", QStringLiteral("/v1/health"));
        co_await std::move(health);
        if (!self)
            co_return;
        setServerOnline(true);
        QCoro::Task<BriefList> read = client.send<BriefList>("GET", QStringLiteral("/v1/briefs"));
        BriefList list = co_await std::move(read);
        if (!self)
            co_return;
        // Read before the move below, after which the content of list.briefs can no longer be
        // relied on.
        const bool empty = list.briefs.empty();
        setBriefs(std::move(list.briefs));
        // An existing selection survives a reload. Otherwise the first ready brief is chosen, or
        // none if no brief is ready; with briefs A (not ready), B and C (both ready), that is B.
        if (!selectedBriefID_) {
            std::optional<QString> first;
            for (const Brief& brief : briefs_) {
                if (brief.ready) {
                    first = brief.id;
                    break;
                }
            }
            setSelectedBriefID(first);
        }
        if (empty)
            setBriefSource(BriefSource::quick);
        setError(std::nullopt);
        setLoadingBriefs(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setServerOnline(false);
    setError(describe(failure));
    setLoadingBriefs(false);
}

// Acts only on a change of state, so repeated checks stay quiet. Since serverOnline_ can also be
// unset, it is compared with true and false explicitly: an unknown state counts as a change either
// way, and leads to a full load() or to the offline message.
QCoro::Task<> StartSessionModel::recheckServer()
{
    if (pilot || CoachController::streamRefusal(plannedLocalSession()))
        co_return;
    QPointer<StartSessionModel> self(this);
    QCoro::Task<bool> health = ServerClient::current().healthy();
    const bool up = co_await std::move(health);
    if (!self)
        co_return;
    if (up) {
        if (serverOnline_ != true) {
            QCoro::Task<> reload = load();
            co_await std::move(reload);
        }
        co_return;
    }
    if (serverOnline_ != false) {
        setServerOnline(false);
        setError(QStringLiteral("Coach server is offline."));
    }
}

void StartSessionModel::refreshSourcesNow()
{
    refreshSources(AudioProcessList::sources());
}

// Returns the new brief's ID; a failed request leaves as an exception for startLocalSession() to
// handle. The standing objective goes to the server first, and the flag is cleared once that
// succeeds, so a retry after a failed brief does not send it again.
QCoro::Task<QString> StartSessionModel::createQuickBrief()
{
    QPointer<StartSessionModel> self(this);
    if (needsStandingObjective_) {
        const ServerClient client = ServerClient::current();
        QCoro::Task<ServerClient::EmptyBody> put = client.send<ServerClient::EmptyBody, ObjectiveRequest>(
            "PUT", QStringLiteral("/v1/settings/objective"), ObjectiveRequest{standingObjective_.trimmed()});
        co_await std::move(put);
        // There is no ID to return at this point, so the end of the model is reported by throwing.
        // The caller catches it, finds its own pointer null and returns without showing anything.
        if (!self)
            throw std::runtime_error("the start screen went away");
        setNeedsStandingObjective(false);
    }
    const QString participant = participant_.trimmed();
    QuickBriefRequest request;
    request.title = QStringLiteral("Call with ") + participant;
    request.participant = participant;
    request.role = trimmedOrNone(role_);
    request.company = trimmedOrNone(company_);
    request.objective = trimmedOrNone(objective_);
    request.colleaguePresent = colleaguePresent_;
    const ServerClient client = ServerClient::current();
    QCoro::Task<Brief> post = client.send<Brief, QuickBriefRequest>("POST", QStringLiteral("/v1/briefs/quick"),
                                                                    std::move(request));
    // After this wait no member is touched, only the local brief, so no check of `self` is needed
    // here; the caller makes it.
    const Brief brief = co_await std::move(post);
    co_return brief.id;
}

// Creates or picks the brief, creates the session and passes it to onStarted. busy_ is set before
// the first wait, which makes canStart() false and so blocks a second start(). Every way out with
// the model still alive has to clear it again, or the screen stays locked.
QCoro::Task<> StartSessionModel::startLocalSession(AudioSource source)
{
    QPointer<StartSessionModel> self(this);
    setBusy(true);
    setError(std::nullopt);
    // Known before the server is asked for anything, as for a backend call, so no session is made
    // that could not be streamed. The address it then names is checked again below.
    if (refusesStream(plannedLocalSession()))
        co_return;
    std::exception_ptr failure;
    try {
        QString briefId;
        if (briefSource_ == BriefSource::quick) {
            briefId = co_await createQuickBrief();
            if (!self)
                co_return;
        } else if (selectedBriefID_) {
            briefId = *selectedBriefID_;
        } else {
            setBusy(false);
            co_return;
        }
        SessionRequest request;
        request.briefId = briefId;
        request.mode = mode();
        request.language = trimmedOrNone(language_);
        // A goal is sent only for a prepared brief that lacks one. Text left in the field from an
        // earlier choice is otherwise ignored.
        request.goal = selectedBriefNeedsGoal() ? trimmedOrNone(goal_) : std::nullopt;
        const ServerClient client = ServerClient::current();
        QCoro::Task<SessionCreated> post = client.send<SessionCreated, SessionRequest>(
            "POST", QStringLiteral("/v1/sessions"), std::move(request));
        const SessionCreated created = co_await std::move(post);
        // The order matters: refusesStream() is a member call, so it may run only once `self` is
        // known to be alive. On a refusal it has already set the error and cleared busy_.
        if (!self || refusesStream(SessionTarget::local(created)))
            co_return;
        // Stored only once the session exists and its address is accepted, so a failed start does
        // not change the default that refreshSources() falls back on.
        Defaults::shared().set(kLastAudioSourceKey, source.bundleID);
        if (onStarted)
            onStarted(SessionTarget::local(created), source, mode(), userPickedSource, std::nullopt);
        // Checked again because onStarted runs outside code, which may have closed the screen and
        // destroyed this model.
        if (self)
            setBusy(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Rethrown just to learn whether the server lacks an objective. In that case the flag makes
    // canStart() demand the text, and createQuickBrief() sends it on the next quick start; other
    // failures are shown as they are.
    bool objectiveMissing = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ServerError& error) {
        objectiveMissing = error.kind() == ServerError::Kind::objectiveRequired;
    } catch (...) {
    }
    if (objectiveMissing) {
        setNeedsStandingObjective(true);
        setError(QStringLiteral("The server has no research objective yet. Enter it below, then start again."));
    } else {
        setError(describe(failure));
    }
    setBusy(false);
}

SessionTarget StartSessionModel::plannedLocalSession()
{
    QUrl planned = AppSettings::serverBaseURL();
    planned.setScheme(planned.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    return SessionTarget::local(SessionCreated{QString(), planned.toString()});
}

// More than a test: on a refusal it logs, shows the reason and clears busy_, so a caller that gets
// true has only to return. With false nothing is changed.
bool StartSessionModel::refusesStream(const SessionTarget& target)
{
    const std::optional<QString> refusal = CoachController::streamRefusal(target);
    if (!refusal)
        return false;
    Log::write(QStringLiteral("start: not started: ") + Log::outside(*refusal));
    setError(*refusal);
    setBusy(false);
    return true;
}

void StartSessionModel::requestSignIn()
{
    runLogged(signIn(), QStringLiteral("sign-in from the start screen"));
}

// Can be called at any time: start() returns at once when canStart() is false, so a second click
// during a running start does nothing.
void StartSessionModel::requestStart()
{
    runLogged(start(), QStringLiteral("call start"));
}

// ---- for the views ----

QVariantList StartSessionModel::briefsForView() const
{
    QVariantList list;
    for (const Brief& brief : briefs_)
        list << QVariantMap{{QStringLiteral("id"), brief.id},
                            {QStringLiteral("title"), brief.title},
                            {QStringLiteral("participant"), brief.participant.value_or(QString())},
                            {QStringLiteral("company"), brief.company.value_or(QString())},
                            {QStringLiteral("ready"), brief.ready},
                            {QStringLiteral("subtitle"), StartSessionView::briefSubtitle(brief)}};
    return list;
}

QVariantList StartSessionModel::sourcesForView() const
{
    return sourceList(sources_);
}

QVariantList StartSessionModel::meetingsForView() const
{
    QVariantList list;
    for (const CustomerCall& call : meetings_)
        list << meetingMap(call);
    return list;
}

// No call gives an empty map, which a view has to check for before it reads a key.
// selectedSourceForView() follows the same rule.
QVariantMap StartSessionModel::calendarCallForView() const
{
    return calendarCall_ ? meetingMap(*calendarCall_) : QVariantMap();
}

// Keeps three states apart: true, false, and an invalid QVariant while the server's state is
// unknown. Returning a plain bool would show a server not yet asked as offline.
QVariant StartSessionModel::serverOnlineForView() const
{
    return serverOnline_ ? QVariant(*serverOnline_) : QVariant();
}

QVariantMap StartSessionModel::selectedSourceForView() const
{
    const std::optional<AudioSource> source = selectedSource();
    return source ? sourceMap(*source) : QVariantMap();
}

QVariantList StartSessionModel::playingSourcesForView() const
{
    return sourceList(playingSources());
}

QVariantList StartSessionModel::browserSourcesForView() const
{
    return sourceList(browserSources());
}

QVariantList StartSessionModel::callAppSourcesForView() const
{
    return sourceList(callAppSources());
}

QVariantList StartSessionModel::otherSourcesForView() const
{
    return sourceList(otherSources());
}

} // namespace lumaret
