#include "shell/StartSessionView.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace lumaret::StartSessionView {

namespace {

// Qt's ISO parser also takes fractional seconds, a missing zone and more; the server's dates
// are shown only in the plain internet form.
std::optional<QDateTime> internetDateTime(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace

QString briefSubtitle(const Brief& brief)
{
    QStringList parts;
    if (brief.participant && !brief.participant->isEmpty())
        parts << *brief.participant;
    if (brief.company && !brief.company->isEmpty())
        parts << *brief.company;
    if (brief.startsAt)
        if (const std::optional<QDateTime> moment = internetDateTime(*brief.startsAt))
            parts << QLocale().toString(moment->toLocalTime(), QLocale::ShortFormat);
    if (!brief.ready)
        parts << QStringLiteral("not ready");
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace lumaret::StartSessionView
