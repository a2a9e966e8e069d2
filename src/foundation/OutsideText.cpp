/*
 * Caps texts and lists from outside and logs the first cut of each kind; the text is shortened
 * here, while a list's caller does its own cutting.
 */
#include "foundation/OutsideText.h"

#include "foundation/Log.h"

namespace lumaret::OutsideText {

QString bounded(const QString& text, qsizetype limit, const QString& what)
{
    if (text.size() <= limit)
        return text;
    // The prefix keeps text and list cuts of the same `what` apart, so each gets its own log line.
    if (Log::firstTime(QStringLiteral("text cut ") + what))
        Log::write(QStringLiteral("cut an outside text (%1) of %2 characters to %3; later cuts of it are not logged")
                       .arg(what)
                       .arg(text.size())
                       .arg(limit));
    return cutText(text, limit);
}

void listCut(const QString& what, qsizetype sent, qsizetype kept)
{
    if (Log::firstTime(QStringLiteral("list cut ") + what))
        Log::write(QStringLiteral("cut an outside list (%1) of %2 items to %3; later cuts of it are not logged")
                       .arg(what)
                       .arg(sent)
                       .arg(kept));
}

} // namespace lumaret::OutsideText
