#pragma once

#include <QStringView>

namespace lumaret {

// A screen reader counts a text's offsets in characters, as AT-SPI does: code points, so an emoji
// is one and a flag (two regional indicators) two. Qt's strings, text items and text layouts count
// UTF-16 units, in which a character outside the Basic Multilingual Plane is two. Every offset a
// reader gives or is given is turned between the two here.
namespace CharacterOffsets {

// The characters `text` holds.
int count(QStringView text);

// Where character `offset` of `text` starts, in units. An offset outside the text stays outside
// it by as much: below 0 (-1 stands for the text's end in Qt's own convention) as it is, past the
// end by as many units as characters.
qsizetype toUnits(QStringView text, int offset);

// How many characters lie before unit `offset` of `text`: a unit between the two of a pair is at
// the start of their character, never half of it. Outside the text, as toUnits.
int fromUnits(QStringView text, qsizetype offset);

} // namespace CharacterOffsets

} // namespace lumaret
