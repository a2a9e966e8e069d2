#include "indicator/CharacterOffsets.h"

namespace lumaret::CharacterOffsets {

namespace {

// The units of the character that starts at unit `at`: a surrogate pair's two, else one.
qsizetype width(QStringView text, qsizetype at)
{
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

} // namespace

int count(QStringView text)
{
    return fromUnits(text, text.size());
}

qsizetype toUnits(QStringView text, int offset)
{
    if (offset < 0)
        return offset;
    qsizetype at = 0;
    for (; offset > 0 && at < text.size(); --offset)
        at += width(text, at);
    return at + offset;
}

int fromUnits(QStringView text, qsizetype offset)
{
    if (offset < 0)
        return int(offset);
    int characters = 0;
    qsizetype at = 0;
    for (qsizetype next = 0; at < text.size() && (next = at + width(text, at)) <= offset; at = next)
        ++characters;
    return characters + int(offset > text.size() ? offset - text.size() : 0);
}

} // namespace lumaret::CharacterOffsets
