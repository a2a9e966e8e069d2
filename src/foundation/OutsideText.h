#pragma once

// Texts from outside the program (servers, calendars, what earlier runs stored) are held to a
// length no view needs more than. A longer text would be laid out, stored and replayed whole: one
// megabyte in the question row stalls the window for a minute, and a stored one at every launch.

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

// The mark that ends a cut text.
inline const QString kEllipsis = QStringLiteral("\u2026");

// `text` when it is at most `limit` UTF-16 units long; otherwise its longest start that ends on a
// character boundary (never inside a surrogate pair or a combining sequence) and leaves room for
// "…", followed by "…". The first cut of each kind `what` (a name of this program's own, such as
// "suggestion text") is logged; later cuts of the same kind are not, so a flood of long texts
// cannot flood the log.
QString bounded(const QString& text, qsizetype limit, const QString& what);

// The same cut without a log line (for the log's own use).
QString cut(const QString& text, qsizetype limit);

// Counts the cuts of bounded() made on this thread while it lives: a store that reads its values through the
// decoder learns whether anything it holds was cut, and writes the cut values back once.
class CutWatch {
public:
    CutWatch();
    ~CutWatch();
    CutWatch(const CutWatch&) = delete;
    CutWatch& operator=(const CutWatch&) = delete;
    int cuts() const;

private:
    int start_;
};

} // namespace OutsideText

} // namespace lumaret
