#pragma once

namespace lumaret {

// Qt 6.4 gives a screen reader the text of a Quick text field or editor, but says no attribute run
// covers any of it, and Orca reads a field's line by those runs: a field named by its label is
// read empty ("Company text."), and moving its caret says nothing of the words. Every text field
// and editor (and text shown read-only through one) is read through a node of its own, whose text
// is one run: heard with what it holds, as the desktop's own fields are. Its offsets count
// characters as AT-SPI does (Qt's bridge passes a reader's offsets through as they are). It tells
// each change of the field's selection while the field holds the keys, which Qt Quick never does.
namespace AccessibleFields {
// Installs the node's factory, once; later calls do nothing.
void install();
} // namespace AccessibleFields

} // namespace lumaret
