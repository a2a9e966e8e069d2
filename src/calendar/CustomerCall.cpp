/*
 * Builds the record of a meeting or a noticed call and turns its guests into short display text.
 * seat stores a bounded guest list with two counts of what it dropped, and namesLeftOut picks the
 * count that matches the guests shownGuests picks. people and label add that count to their "+n",
 * so both depend on seat having filled the guests and the counts together. live chooses between
 * the calendar's meeting and a record made by detected.
 */
#include "calendar/CustomerCall.h"

#include "audio/AudioProcesses.h"
#include "foundation/Log.h"
#include "foundation/TextLength.h"

#include <algorithm>

namespace lumaret {

namespace {

// Both the joining and the splitting of name lists use this text, so a name that itself contains
// ", " counts as two in shortened and fitting.
const QString kSeparator = QStringLiteral(", ");

QString joinFirst(const QStringList& parts, qsizetype count)
{
    return parts.mid(0, count).join(kSeparator);
}

// Falls back to the whole list when nobody is outside, so an internal meeting still shows names.
// namesLeftOut has to follow the same choice.
std::vector<CustomerCall::Guest> shownGuests(const std::vector<CustomerCall::Guest>& guests)
{
    std::vector<CustomerCall::Guest> outside;
    for (const auto& g : guests) {
        if (g.outside)
            outside.push_back(g);
    }
    return outside.empty() ? guests : outside;
}

bool anyOutside(const std::vector<CustomerCall::Guest>& guests)
{
    return std::any_of(guests.begin(), guests.end(), [](const CustomerCall::Guest& g) { return g.outside; });
}

} // namespace

// 1999 ms gives 1 and -1500 ms gives -1. Starts within the same second therefore share a meeting
// key.
qint64 CustomerCall::startSeconds(const QDateTime& date)
{
    // Integer division truncates toward zero, also before 1970.
    return date.toMSecsSinceEpoch() / 1000;
}

QString CustomerCall::meetingKey(const QString& identifier, const QDateTime& start)
{
    return identifier + QLatin1Char('|') + QString::number(startSeconds(start));
}

CustomerCall CustomerCall::detected(const QString& app, const QDateTime& since)
{
    CustomerCall call;
    call.key = meetingKey(QStringLiteral("mic|") + app, since);
    call.start = since;
    // A noticed call has no known end, so it is given one hour from its start.
    call.end = since.addMSecs(3600 * 1000);
    call.app = app;
    call.isCustomer = true;
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    return call;
}

std::optional<CustomerCall> CustomerCall::live(const std::map<QString, QDateTime>& apps,
                                               const std::optional<CustomerCall>& meetingNow)
{
    // This check also makes the later use of picked valid, since begin() of an empty map can't be
    // dereferenced.
    if (apps.empty())
        return std::nullopt;
    // The map is ordered by identifier, so ">=" lets a later identifier win a tie.
    auto picked = apps.begin();
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (it->second >= picked->second)
            picked = it;
    }
    if (meetingNow)
        return meetingNow;
    return detected(picked->first, picked->second);
}

QString CustomerCall::who(const std::vector<Guest>& guests)
{
    QStringList names;
    for (const auto& g : shownGuests(guests))
        names << g.name;
    return names.join(kSeparator);
}

QString CustomerCall::shortened(const QString& names, std::size_t more)
{
    const QStringList parts = names.split(kSeparator);
    // With "Ann, Bob, Cy" and 4 more, total is 7, two names are shown and the result is "Ann, Bob
    // +5". With "Ann" and 2 more it is "Ann +2".
    const std::size_t total = std::size_t(parts.size()) + more;
    if (total < 3)
        return names;
    const qsizetype shown = std::min<qsizetype>(parts.size(), 2);
    return joinFirst(parts, shown) + QStringLiteral(" +") + QString::number(total - std::size_t(shown));
}

// The meeting's key must be set before this call, because the log entry for a cut is limited by
// it. Both counts are reset first, so seating a short list after a long one leaves no old numbers
// behind.
const std::vector<CustomerCall::Guest>& CustomerCall::seat(std::vector<Guest> all)
{
    guestsLeftOut = 0;
    outsideLeftOut = 0;
    if (all.size() <= kGuestLimit) {
        guests = std::move(all);
        return guests;
    }
    // The outside guests first, as many as there is room for, then the others in order.
    const std::size_t outside = std::size_t(std::count_if(all.begin(), all.end(), [](const Guest& g) { return g.outside; }));
    // For 250 guests with 30 outside, the rooms are 30 and 170, so 50 are left out, none of them
    // outside. With 210 outside they are 200 and 0, so 50 are left out, 10 of them outside.
    std::size_t outsideRoom = std::min(outside, kGuestLimit);
    std::size_t otherRoom = kGuestLimit - outsideRoom;
    std::vector<Guest> kept;
    kept.reserve(kGuestLimit);
    for (Guest& guest : all) {
        // A reference, so the decrement below uses up the room of this guest's own group. One pass
        // over the list keeps the calendar's order.
        std::size_t& room = guest.outside ? outsideRoom : otherRoom;
        if (room == 0)
            continue;
        --room;
        kept.push_back(std::move(guest));
    }
    guestsLeftOut = all.size() - kept.size();
    outsideLeftOut = outside - std::size_t(std::count_if(kept.begin(), kept.end(), [](const Guest& g) { return g.outside; }));
    // Once a meeting: the calendars are read again every few seconds.
    if (Log::firstTime(QStringLiteral("guests cut ") + key))
        Log::write(QStringLiteral("calendar event: %1 guests sent, kept %2, dropped %3")
                       .arg(all.size())
                       .arg(kept.size())
                       .arg(guestsLeftOut));
    guests = std::move(kept);
    return guests;
}

std::size_t CustomerCall::namesLeftOut() const
{
    return anyOutside(guests) ? outsideLeftOut : guestsLeftOut;
}

QString CustomerCall::fitting(const QString& names, int limit)
{
    limit = std::max(limit, 0);
    if (graphemeCount(names) <= limit)
        return names;
    const QStringList parts = names.split(kSeparator);
    // Drops one name at a time from the end. For "Ann, Bob, Cy, Dee" and a limit of 10, "Ann, Bob,
    // Cy +1" and "Ann, Bob +2" are too long, and "Ann +3" fits.
    for (qsizetype kept = parts.size() - 1; kept >= 1; --kept) {
        const QString candidate =
            joinFirst(parts, kept) + QStringLiteral(" +") + QString::number(parts.size() - kept);
        if (graphemeCount(candidate) <= limit)
            return candidate;
    }
    return graphemePrefix(names, limit);
}

QString CustomerCall::people() const
{
    const auto shown = shownGuests(guests);
    if (shown.empty())
        return label();
    QString text = shown[0].name;
    if (shown.size() > 1)
        text += kSeparator + shown[1].name;
    // Three shown guests and 5 left out make 8, so two names are followed by "+6".
    const std::size_t total = shown.size() + namesLeftOut();
    const std::size_t named = std::min<std::size_t>(shown.size(), 2);
    if (total > 2)
        text += QStringLiteral(" +") + QString::number(total - named);
    if (company)
        text += QStringLiteral(" (") + *company + QLatin1Char(')');
    return text;
}

QString CustomerCall::label() const
{
    if (participant.isEmpty() && app) {
        const AudioSource source{*app, *app};
        return QStringLiteral("Call in ") + source.shortName();
    }
    // Without guests the participant text stands alone, so no left-out count is added to it.
    QString text = shortened(participant, guests.empty() ? 0 : namesLeftOut());
    if (company)
        text += kSeparator + *company;
    return text;
}

} // namespace lumaret
