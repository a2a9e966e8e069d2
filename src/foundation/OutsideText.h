#pragma once

// Texts from outside the program (servers, calendars, what earlier runs stored) are held to a
// length no view needs more than. A longer text would be laid out, stored and replayed whole: one
// megabyte in the question row stalls the window for a minute, and a stored one at every launch.

#include "foundation/TextLength.h"

#include <QString>

namespace lumaret {

namespace TextBound {
// Titles, names, companies, states and other one-word or one-phrase labels.
inline constexpr qsizetype kName = 500;
// One line a view shows whole: the question, a status detail, a reason, a goal, a headline.
inline constexpr qsizetype kLine = 2000;
// Notes, summaries, invite texts, transcript turns: anything else read from outside.
inline constexpr qsizetype kNotes = 100000;
} // namespace TextBound

namespace OutsideText {

// `text` when it is at most `limit` UTF-16 units long; otherwise cut to that with "…" (cutText).
// The first cut of each kind `what` (a name of this program's own, such as "suggestion text") is
// logged; later cuts of the same kind are not, so a flood of long texts cannot flood the log.
QString bounded(const QString& text, qsizetype limit, const QString& what);

// Logs, once per kind `what`, that a list of `sent` items was cut to its first `kept`.
void listCut(const QString& what, qsizetype sent, qsizetype kept);

} // namespace OutsideText

} // namespace lumaret
