#pragma once

#include <QString>

namespace lumaret {

// Text lengths in the units the program counts in, and the one way it takes the start of a text.
// User-perceived characters (grapheme clusters: an emoji with its modifiers, a letter with its
// accents) are what names, goals and invite texts are measured in. Unicode scalars (code points)
// are what a store that counts "characters" of stored text is held to. UTF-16 units are what a
// text costs in memory, and what the bounds on outside texts count.
enum class TextUnit { utf16, scalar, grapheme };

// Number of user-perceived characters of `text`.
qsizetype graphemeCount(const QString& text);
// Number of Unicode scalars of `text`; a lone surrogate counts as one.
qsizetype scalarCount(const QString& text);

// The longest start of `text` that is at most `limit` units long and ends where a unit ends: in
// scalars never inside a surrogate pair, in characters and UTF-16 units where a user-perceived
// character ends (never inside a pair or a combining sequence). All of a text that fits. Only the
// start of a long text is looked at.
QString textPrefix(const QString& text, qsizetype limit, TextUnit unit);

// The first `limit` user-perceived characters of `text` (all of a shorter text).
inline QString graphemePrefix(const QString& text, qsizetype limit)
{
    return textPrefix(text, limit, TextUnit::grapheme);
}
// The first `limit` Unicode scalars of `text` (all of a shorter text); a pair is never split.
inline QString scalarPrefix(const QString& text, qsizetype limit)
{
    return textPrefix(text, limit, TextUnit::scalar);
}

// `text` when it is at most `limit` UTF-16 units long; otherwise its longest start that leaves
// room for "…", followed by "…".
QString cutText(const QString& text, qsizetype limit);
// The mark that ends a cut text.
inline const QString kEllipsis = QStringLiteral("\u2026");

// `text` without horizontal white space (spaces, tabs and the other space separators) at either
// end; line breaks stay.
QString trimmedHorizontally(const QString& text);

} // namespace lumaret
