#pragma once

#include <QString>

namespace lumaret {

// Text lengths in the two units the program counts in. User-perceived characters (grapheme
// clusters: an emoji with its modifiers, a letter with its accents) are what names, goals and
// invite texts are measured and cut in, so nothing is ever cut in half. Unicode scalars (code
// points) are what a store that counts "characters" of stored text is held to.

// Number of user-perceived characters of `text`.
qsizetype graphemeCount(const QString& text);
// The first `limit` user-perceived characters of `text` (all of a shorter text).
QString graphemePrefix(const QString& text, qsizetype limit);

// Number of Unicode scalars of `text`; a lone surrogate counts as one.
qsizetype scalarCount(const QString& text);
// The first `limit` Unicode scalars of `text` (all of a shorter text); a pair is never split.
QString scalarPrefix(const QString& text, qsizetype limit);

// `text` without horizontal white space (spaces, tabs and the other space separators) at either
// end; line breaks stay.
QString trimmedHorizontally(const QString& text);

} // namespace lumaret
