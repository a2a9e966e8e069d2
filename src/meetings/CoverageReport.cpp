/*
 * Goes once through a day's ledger entries and returns the totals as one JSON object for
 * analytics. Entries that are not customer meetings add only to internal_meetings, while one
 * customer entry can add to several counts.
 */
#include "meetings/CoverageReport.h"

namespace lumaret {

QJsonObject CoverageReport::properties(const QString& day, const std::vector<MeetingLedger::Entry>& entries)
{
    int customer = 0, coached = 0, offered = 0, skipped = 0, unanswered = 0;
    int appClosed = 0, offersOff = 0, busy = 0, missed = 0;
    for (const MeetingLedger::Entry& entry : entries) {
        if (!entry.customer)
            continue;
        ++customer;
        if (entry.callId)
            ++coached;
        if (entry.offeredAt) {
            ++offered;
            // An offer the prompt closed by itself was not answered either.
            if (!entry.answer || *entry.answer == QLatin1String("expired"))
                ++unanswered;
        }
        // An empty optional never equals a text, so a meeting without an answer is not counted as
        // skipped.
        if (entry.answer == QStringLiteral("skip"))
            ++skipped;
        // A missing reason becomes an empty text, which matches none of the four comparisons; each
        // of them adds 0 or 1.
        const QString reason = entry.reason.value_or(QString());
        appClosed += reason == QLatin1String("app_closed");
        offersOff += reason == QLatin1String("offers_off");
        busy += reason == QLatin1String("busy");
        missed += reason == QLatin1String("missed");
    }
    // Internal meetings are what remains: 7 entries with 5 customer ones give 2.
    return QJsonObject{
        {QStringLiteral("day"), day},
        {QStringLiteral("customer_calls"), customer},
        {QStringLiteral("coached"), coached},
        {QStringLiteral("offered"), offered},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("unanswered"), unanswered},
        {QStringLiteral("app_closed"), appClosed},
        {QStringLiteral("offers_off"), offersOff},
        {QStringLiteral("busy"), busy},
        {QStringLiteral("missed"), missed},
        {QStringLiteral("internal_meetings"), int(entries.size()) - customer},
    };
}

} // namespace lumaret
