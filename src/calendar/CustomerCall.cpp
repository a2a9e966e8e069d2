#include "calendar/CustomerCall.h"

#include "audio/AudioProcesses.h"
#include "calendar/TextLength.h"

namespace lumaret {

namespace {

const QString kSeparator = QStringLiteral(", ");

QString joinFirst(const QStringList& parts, qsizetype count)
{
    return parts.mid(0, count).join(kSeparator);
}

std::vector<CustomerCall::Guest> shownGuests(const std::vector<CustomerCall::Guest>& guests)
{
    std::vector<CustomerCall::Guest> outside;
    for (const auto& g : guests) {
        if (g.outside)
            outside.push_back(g);
    }
    return outside.empty() ? guests : outside;
}

} // namespace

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

QString CustomerCall::shortened(const QString& names)
{
    const QStringList parts = names.split(kSeparator);
    if (parts.size() < 3)
        return names;
    return joinFirst(parts, 2) + QStringLiteral(" +") + QString::number(parts.size() - 2);
}

QString CustomerCall::fitting(const QString& names, int limit)
{
    limit = std::max(limit, 0);
    if (graphemeCount(names) <= limit)
        return names;
    const QStringList parts = names.split(kSeparator);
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
    if (shown.size() > 2)
        text += QStringLiteral(" +") + QString::number(shown.size() - 2);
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
    QString text = shortened(participant);
    if (company)
        text += kSeparator + *company;
    return text;
}

} // namespace lumaret
