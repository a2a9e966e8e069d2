#include "calendar/CalendarWatcher.h"

#include "calendar/GoogleCalendar.h"
#include "calendar/InviteGoal.h"
#include "calendar/TextLength.h"
#include "foundation/AuthSession.h"
#include "platform/Defaults.h"

#include <QRegularExpression>

#include <algorithm>

namespace lumaret {

namespace {

// An event without an end lasts this long.
constexpr qint64 kDefaultLength = 1800;

// "mailto:jane@acme.com" -> ("mailto", "jane@acme.com"); the scheme lower-cased.
std::optional<std::pair<QString, QString>> schemeAndSpecifier(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    return std::make_pair(url.left(colon).toLower(), url.mid(colon + 1));
}

// The participant's address when it is a mail address with "@", as the calendar spells it.
std::optional<QString> mailSpecifier(const CalendarParticipant& participant)
{
    const auto parts = schemeAndSpecifier(participant.url);
    if (!parts || parts->first != QLatin1String("mailto") || !parts->second.contains(QLatin1Char('@')))
        return std::nullopt;
    return parts->second;
}

QString capitalized(const QString& text)
{
    const QString first = graphemePrefix(text, 1);
    return first.toUpper() + text.mid(first.size());
}

bool named(const std::optional<QString>& name)
{
    if (!name)
        return false;
    const QString trimmed = trimmedHorizontally(*name);
    return !trimmed.isEmpty() && !trimmed.contains(QLatin1Char('@'));
}

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

const QSet<QString>& CalendarWatcher::personalDomains()
{
    static const QSet<QString> domains = {
        QStringLiteral("gmail.com"),   QStringLiteral("googlemail.com"), QStringLiteral("yahoo.com"),
        QStringLiteral("hotmail.com"), QStringLiteral("outlook.com"),    QStringLiteral("live.com"),
        QStringLiteral("msn.com"),     QStringLiteral("icloud.com"),     QStringLiteral("me.com"),
        QStringLiteral("mac.com"),     QStringLiteral("aol.com"),        QStringLiteral("proton.me"),
        QStringLiteral("protonmail.com"), QStringLiteral("gmx.com"),     QStringLiteral("gmx.de"),
        QStringLiteral("yandex.com"),  QStringLiteral("mail.com"),
    };
    return domains;
}

const QSet<QString>& CalendarWatcher::secondLevelLabels()
{
    static const QSet<QString> labels = {
        QStringLiteral("co"), QStringLiteral("com"), QStringLiteral("org"),
        QStringLiteral("net"), QStringLiteral("ac"), QStringLiteral("gov"),
    };
    return labels;
}

CalendarWatcher& CalendarWatcher::shared()
{
    static CalendarWatcher* watcher = new CalendarWatcher(CalendarStore::shared()); // lives as long as the program
    return *watcher;
}

CalendarWatcher::CalendarWatcher(CalendarStore& store, QObject* parent)
    : QObject(parent)
    , store_(store)
    , access_(accessFrom(store.authorization()))
{
}

CalendarWatcher::Access CalendarWatcher::accessFrom(CalendarStore::Authorization authorization)
{
    switch (authorization) {
    case CalendarStore::Authorization::fullAccess:
        return Access::granted;
    case CalendarStore::Authorization::notDetermined:
        return Access::notAsked;
    case CalendarStore::Authorization::denied:
        break;
    }
    return Access::denied;
}

QVariantMap CalendarWatcher::selection()
{
    const std::optional<QVariantMap> stored = Defaults::shared().map(kSelectionKey);
    if (!stored)
        return {};
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        if (it.value().typeId() != QMetaType::Bool)
            return {};
    return *stored;
}

bool CalendarWatcher::isOn(const StoreCalendar& calendar, const QVariantMap& selection)
{
    const auto choice = selection.constFind(calendar.id);
    if (choice != selection.cend())
        return choice.value().toBool();
    return calendar.type != StoreCalendar::Type::subscription && calendar.type != StoreCalendar::Type::birthday;
}

std::vector<CustomerCall> CalendarWatcher::macCalls(const QDateTime& from, const QDateTime& to) const
{
    if (access_ != Access::granted)
        return {};
    const QVariantMap chosen = selection();
    QStringList calendars;
    for (const StoreCalendar& calendar : store_.calendars())
        if (isOn(calendar, chosen))
            calendars << calendar.id;
    if (calendars.isEmpty())
        return {};

    const std::vector<CalendarEvent> events = store_.events(from, to, calendars);
    const std::optional<QString>& label = AuthSession::shared().accountLabel();
    const std::optional<QString> ownDomain = label ? domain(*label) : std::nullopt;
    const QSet<QString> mine = ownAddresses();

    std::vector<CustomerCall> calls;
    for (const CalendarEvent& event : events)
        if (auto call = customerCall(event, ownDomain, mine))
            calls.push_back(std::move(*call));
    std::stable_sort(calls.begin(), calls.end(), [](const CustomerCall& a, const CustomerCall& b) { return a.start < b.start; });
    return calls;
}

std::optional<CustomerCall> CalendarWatcher::customerCall(const CalendarEvent& event, const std::optional<QString>& ownDomain,
                                                          const QSet<QString>& mine)
{
    if (event.allDay || !event.attendees || event.attendees->size() < 2)
        return std::nullopt;
    const std::vector<CalendarParticipant>& attendees = *event.attendees;

    // The user: an attendee marked as such, else the organizer when it is.
    const CalendarParticipant* me = nullptr;
    for (const CalendarParticipant& attendee : attendees)
        if (attendee.isCurrentUser) {
            me = &attendee;
            break;
        }
    if (!me && event.organizer && event.organizer->isCurrentUser)
        me = &*event.organizer;
    if (!me || me->status == CalendarParticipant::Status::declined)
        return std::nullopt;

    std::optional<QString> myDomain;
    if (const auto myEmail = email(*me))
        myDomain = domain(*myEmail);
    if (!myDomain)
        myDomain = ownDomain;
    if (!myDomain)
        return std::nullopt;

    std::vector<CustomerCall::Guest> guests;
    for (const CalendarParticipant& attendee : attendees) {
        if (attendee.isCurrentUser)
            continue;
        if (attendee.type != CalendarParticipant::Type::person && attendee.type != CalendarParticipant::Type::unknown)
            continue;
        const std::optional<QString> specifier = mailSpecifier(attendee);
        if (!specifier)
            continue;
        const QString address = specifier->toLower();
        if (mine.contains(address))
            continue;
        const QString guestDomain = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
        if (!guestDomain.contains(QLatin1Char('.')) || guestDomain.endsWith(kResourceDomain))
            continue;
        CustomerCall::Guest guest;
        guest.email = address;
        guest.name = name(attendee, address);
        guest.named = named(attendee.name);
        guest.outside = guestDomain == *myDomain ? personalDomains().contains(guestDomain) : true;
        guests.push_back(std::move(guest));
    }
    if (guests.empty())
        return std::nullopt;

    // Without a start there is no occurrence to key or offer (taking "now" would make a new
    // meeting at every read).
    if (!event.start)
        return std::nullopt;
    const QDateTime start = *event.start;

    std::optional<QString> company;
    const auto firstOutside = std::find_if(guests.begin(), guests.end(), [](const CustomerCall::Guest& g) { return g.outside; });
    if (firstOutside != guests.end())
        if (const auto outsideDomain = domain(firstOutside->email))
            company = CalendarWatcher::company(*outsideDomain);

    const QString identifier = nonEmpty(event.externalIdentifier)
                                   .value_or(nonEmpty(event.eventIdentifier).value_or(event.calendarItemIdentifier.value_or(QString())));

    // Everyone with a mail address lends their name, the user and rooms included.
    QStringList names;
    for (const CalendarParticipant& attendee : attendees)
        if (const auto specifier = mailSpecifier(attendee))
            names << name(attendee, specifier->toLower());

    CustomerCall call;
    call.key = CustomerCall::meetingKey(identifier, start);
    call.title = event.title.value_or(QString());
    call.start = start;
    call.end = event.end.value_or(start.addSecs(kDefaultLength));
    call.participant = CustomerCall::who(guests);
    call.company = company;
    call.ownCompany = CalendarWatcher::company(*myDomain);
    call.goal = InviteGoal::goal(event.title, event.notes, company, names);
    call.guests = std::move(guests);
    if (me->name) {
        const QString selfName = trimmedHorizontally(*me->name);
        if (!selfName.isEmpty())
            call.selfName = selfName;
    }
    call.isCustomer = std::any_of(call.guests.begin(), call.guests.end(), [](const CustomerCall::Guest& g) { return g.outside; });
    call.series = identifier;
    call.repeats = event.hasRecurrenceRules;
    call.notes = event.notes;
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    return call;
}

QSet<QString> CalendarWatcher::ownAddresses()
{
    QSet<QString> addresses;
    for (const std::optional<QString>& candidate : {AuthSession::shared().accountLabel(), GoogleCalendar::shared().account()}) {
        if (!candidate)
            continue;
        const QString address = trimmedHorizontally(*candidate).toLower();
        if (address.contains(QLatin1Char('@')))
            addresses.insert(address);
    }
    return addresses;
}

std::optional<QString> CalendarWatcher::email(const CalendarParticipant& participant)
{
    const std::optional<QString> specifier = mailSpecifier(participant);
    if (!specifier)
        return std::nullopt;
    return specifier->toLower();
}

std::optional<QString> CalendarWatcher::domain(const QString& email)
{
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString domain = email.mid(at + 1).toLower();
    if (!domain.contains(QLatin1Char('.')))
        return std::nullopt;
    return domain;
}

std::optional<QString> CalendarWatcher::company(const QString& domain)
{
    if (personalDomains().contains(domain.toLower()))
        return std::nullopt;
    QStringList labels = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.size() < 2)
        return std::nullopt;
    labels.removeLast();
    if (labels.size() >= 2 && secondLevelLabels().contains(labels.constLast().toLower()))
        labels.removeLast();
    return capitalized(labels.constLast());
}

QString CalendarWatcher::name(const CalendarParticipant& participant, const QString& email)
{
    if (named(participant.name))
        return trimmedHorizontally(*participant.name);
    const QStringList sides = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString local = sides.isEmpty() ? email : sides.constFirst();
    static const QRegularExpression separators(QStringLiteral("[._-]"));
    QStringList words = local.split(separators, Qt::SkipEmptyParts);
    for (QString& word : words)
        word = capitalized(word);
    return words.join(QLatin1Char(' '));
}

} // namespace lumaret
