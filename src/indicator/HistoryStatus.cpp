/*
 * Turns a question's status into an icon name and a help sentence through two parallel chains of
 * exact comparisons. A status added to one chain needs a branch in the other too, or its icon and
 * text will disagree.
 */
#include "indicator/HistoryStatus.h"

namespace lumaret {

QString HistoryStatus::icon(const QString& status)
{
    if (status == QLatin1String("asked"))
        return QStringLiteral("checkmark.circle.fill");
    if (status == QLatin1String("skipped"))
        return QStringLiteral("forward.end.fill");
    if (status == QLatin1String("on screen"))
        return QStringLiteral("text.bubble");
    if (status == QLatin1String("not shown") || status == QLatin1String("waiting"))
        return QStringLiteral("circle.dashed");
    // Also reached by an empty status or one in other letter case, such as "Asked".
    return QStringLiteral("circle");
}

QString HistoryStatus::label(const QString& status)
{
    if (status == QLatin1String("asked"))
        return QStringLiteral("You asked it");
    if (status == QLatin1String("skipped"))
        return QStringLiteral("You skipped it");
    if (status == QLatin1String("on screen"))
        return QStringLiteral("On screen now");
    // Both statuses share this text, as they share the dashed icon.
    if (status == QLatin1String("not shown") || status == QLatin1String("waiting"))
        return QStringLiteral("Not shown: another question was on screen");
    return QStringLiteral("Not asked");
}

} // namespace lumaret
