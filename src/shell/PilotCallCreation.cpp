// Creating a coached call on the backend with the meeting's brief, and handing it over.

#include "shell/StartSessionModel.h"

#include "calendar/CalendarReader.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/NorvaneClient.h"
#include "foundation/TextLength.h"
#include "platform/Defaults.h"
#include "shell/PreCallNotes.h"

#include <QPointer>
#include <QUuid>

namespace lumaret {

namespace {

// Trimmed, or nothing when that leaves nothing.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The coworker rules for one guest, the first that decides.
bool isCoworker(const CustomerCall::Guest& guest)
{
    // A role the calendar gives decides alone, so a guest marked as customer is no coworker even
    // when not `outside`. Without a role, an inside guest counts at once and only outside guests
    // reach the last lookup.
    const CalendarReader& calendar = CalendarReader::shared();
    if (const std::optional<PersonRole> role = calendar.guestRole(guest.email))
        return *role == PersonRole::coworker;
    if (!guest.outside)
        return true;
    return calendar.isTeammateOrColleague(guest.email);
}

} // namespace

std::optional<QString> StartSessionModel::coworkerNote(const std::optional<CustomerCall>& meeting)
{
    // No meeting and no coworker both give nothing, which leaves the brief without a call note.
    if (!meeting)
        return std::nullopt;
    QStringList coworkers;
    for (const CustomerCall::Guest& guest : meeting->guests)
        if (isCoworker(guest))
            coworkers << guest.name;
    if (coworkers.isEmpty())
        return std::nullopt;
    const QString names = coworkers.join(QStringLiteral(", "));
    // Measured against the whole guest list: three coworkers among three guests make the meeting
    // internal, two among three get the other text. An empty list has already returned above,
    // where 0 == 0 would have passed for internal.
    if (coworkers.size() == qsizetype(meeting->guests.size()))
        return QStringLiteral("An internal meeting: everyone on it is the interviewer's coworker (") + names
               + QStringLiteral("). ")
               + QStringLiteral("The transcript marks them CUSTOMER because they are heard on that side of the "
                                "audio; nobody on this ")
               + QStringLiteral("call is a customer.");
    return QStringLiteral("The interviewer's coworkers on this call: ") + names + QStringLiteral(". They are heard on the ")
           + QStringLiteral("customer's side of the audio; what they say is not the customer's.");
}

std::vector<CallBrief::Person> StartSessionModel::people(const CustomerCall& meeting)
{
    const CalendarReader& calendar = CalendarReader::shared();
    std::vector<CallBrief::Person> result;
    for (const CustomerCall::Guest& guest : meeting.guests) {
        // The limit counts the people kept, not the guests looked at: a guest without a name is
        // skipped below and takes no place.
        if (result.size() == size_t(kMaxPeople))
            break;
        // Trimmed again after the cut, since the limit may fall just behind a space between two
        // names.
        const QString name = scalarPrefix(guest.name.trimmed(), kPersonNameLimit).trimmed();
        if (name.isEmpty())
            continue;
        QString role;
        // The same order of rules as isCoworker, so one guest gets matching answers in the list
        // and in the coworker note. Whoever is left over is a customer only when the meeting
        // itself is one.
        if (const std::optional<PersonRole> given = calendar.guestRole(guest.email))
            role = lumaret::rawValue(*given);
        else if (!guest.outside || calendar.isTeammateOrColleague(guest.email))
            role = lumaret::rawValue(PersonRole::coworker);
        else
            role = lumaret::rawValue(meeting.isCustomer ? PersonRole::customer : PersonRole::other);
        result.push_back(CallBrief::Person{name, role, calendar.nameIsGuessed(guest)});
    }
    return result;
}

std::optional<QString> StartSessionModel::goalSource(const QString& goal, const std::optional<CustomerCall>& meeting)
{
    // Expects `goal` already trimmed, as callRequest passes it, because it is compared below with
    // the meeting's trimmed goal.
    if (goal.isEmpty())
        return std::nullopt;
    const QString user = QStringLiteral("user");
    // A goal the user has stored for this meeting settles it before the texts are compared, even
    // if it reads the same as the meeting's own.
    if (!meeting || CalendarReader::shared().userGoal(meeting->key))
        return user;
    if (meeting->goal) {
        const QString own = meeting->goal->trimmed();
        // The meeting's source is credited only while the text is still exactly its own; one
        // changed word makes the goal the user's.
        if (!own.isEmpty() && own == goal)
            return meeting->goalSource;
    }
    return user;
}

CreateCallRequest StartSessionModel::callRequest(const QString& clientCallId) const
{
    // Notes, people, key and title depend on this meeting, while the coworker note and the goal's
    // source go by calendarCall_, so one group can be present without the other.
    const std::optional<CustomerCall> named = namedMeeting();

    CreateCallRequest request;
    request.clientCallId = clientCallId;
    request.participant = CustomerCall::fitting(participant_.trimmed(), kParticipantLimit);
    request.role = trimmedOrNone(role_);
    request.company = trimmedOrNone(company_);
    request.goal = trimmedOrNone(objective_);
    request.objective = trimmedOrNone(pilotObjective_);
    request.language = trimmedOrNone(language_);
    request.mode = mode();
    request.productId = std::nullopt;
    request.appVersion = AppSettings::appVersion();
    request.protocolVersion = 2;

    CallBrief brief;
    brief.callNote = coworkerNote(calendarCall_);
    if (named) {
        // The full key: the notes are kept under it even when it is too long to send.
        if (const std::optional<PreCallNotes::Notes> notes = PreCallNotes::shared().notes(named->key)) {
            const QString text = graphemePrefix(notes->text.trimmed(), kNotesLimit);
            if (!text.isEmpty()) {
                brief.notes = text;
                // Whatever is not marked as "norvane" is sent as the user's.
                brief.notesSource = notes->source == QStringLiteral("norvane") ? notes->source : QStringLiteral("user");
            }
        }
        // The class name is needed: inside its own initializer, the local variable `people`
        // already hides the method.
        std::vector<CallBrief::Person> people = StartSessionModel::people(*named);
        if (!people.empty())
            brief.people = std::move(people);
    }
    brief.goalSource = goalSource(objective_.trimmed(), calendarCall_);
    if (!brief.isEmpty())
        request.brief = brief.fitted();

    if (named) {
        // Counted in UTF-8 bytes, where "é" takes two, not in QString characters. A key that is
        // too long is left out whole, since a shortened one would no longer match the meeting's.
        if (named->key.toUtf8().size() <= kMaxMeetingKeyBytes)
            request.meetingKey = named->key;
        request.title = trimmedOrNone(named->title);
    }
    return request;
}

QCoro::Task<> StartSessionModel::startPilotCall(AudioSource source)
{
    setBusy(true);
    setError(std::nullopt);

    // Saved before anything is sent, so it stays even when the call cannot be created.
    AppSettings::setStandingObjective(trimmedOrNone(pilotObjective_));

    // An id that is already there comes from an attempt that failed, and it is used again so that
    // a retry counts as the same call.
    if (!clientCallID)
        clientCallID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const std::optional<CustomerCall> named = namedMeeting();
    // Built before the wait and kept in the coroutine's frame, so edits to the fields while the
    // request is under way change neither what is sent nor the meeting key handed over at the end.
    const CreateCallRequest request = callRequest(*clientCallID);
    PilotCall call;
    call.participant = request.participant;
    call.goal = objective_.trimmed();
    call.key = named ? std::optional<QString>(named->key) : noticedKey;
    call.created = true;
    const CoachMode coachMode = request.mode;
    // Known before the call is made, so no call is created that could not be streamed.
    if (refusesStream(SessionTarget::pilot(call)))
        co_return;

    // The model can be deleted during the wait below, so no member may be touched after it until
    // this pointer has been checked.
    QPointer<StartSessionModel> self(this);
    std::optional<CallCreated> created;
    std::exception_ptr failure;
    NorvaneClient::userNeedsSignIn();
    try {
        created = co_await NorvaneClient::backend().createCall(request);
    } catch (...) {
        // Kept instead of being handled here, so that success and failure both pass the check of
        // `self` before the model is used.
        failure = std::current_exception();
    }
    if (!self)
        co_return; // the screen closed meanwhile: nobody is left to hand the call to

    if (failure) {
        // clientCallID stays set on this path; only a created call clears it.
        setError(failureText(failure, QStringLiteral("The call could not be created.")));
        setBusy(false);
        co_return;
    }

    // This attempt has its call, so the next start must get an id of its own.
    clientCallID.reset();
    Defaults::shared().set(kLastAudioSourceKey, source.bundleID);
    AuthSession::shared().loadAccountLabelIfNeeded();
    call.callId = created->callId;
    call.writeGrant = created->writeGrant;
    if (onStarted) {
        const Started started = onStarted; // the receiver may replace or drop the model's callback
        started(SessionTarget::pilot(call), source, coachMode, userPickedSource, request.meetingKey);
    }
    // Checked a second time because the receiver runs in between and may have led to the model's
    // deletion.
    if (self)
        setBusy(false);
}

} // namespace lumaret
