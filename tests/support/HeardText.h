#pragma once

// What a screen reader says of a text field's text as the field takes the focus: the line at its
// caret, read as Orca reads it, run by run of the text attributes the field says cover it (it
// reads each run in its own language), so that text no run covers is not heard.

#include <QAccessible>
#include <QObject>
#include <QString>

#include <algorithm>

namespace lumaret::testing {

inline QString lineHeard(QObject* field)
{
    QAccessible::setActive(true);
    QAccessibleInterface* node = field ? QAccessible::queryAccessibleInterface(field) : nullptr;
    QAccessibleTextInterface* text = node ? node->textInterface() : nullptr;
    if (!text)
        return {};
    const int count = text->characterCount();
    // A caret after the last character reads the line of that character.
    const int caret = std::clamp(text->cursorPosition(), 0, std::max(0, count - 1));
    int lineStart = -1;
    int lineEnd = -1;
    text->textAtOffset(caret, QAccessible::LineBoundary, &lineStart, &lineEnd);
    QString heard;
    for (int offset = std::max(0, lineStart); offset < lineEnd;) {
        int runStart = -1;
        int runEnd = -1;
        text->attributes(offset, &runStart, &runEnd);
        const int from = std::max(runStart, offset);
        const int to = std::min(runEnd, lineEnd);
        if (to > from)
            heard += text->text(from, to);
        offset = std::max(runEnd, offset + 1);
    }
    // The line's own end is no word.
    while (heard.endsWith(QLatin1Char('\n')))
        heard.chop(1);
    return heard;
}

} // namespace lumaret::testing
