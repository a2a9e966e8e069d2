import QtQuick
import Lumaret.Indicator as Lumaret

// A text field holding the keyboard, however it came (a click too): a thin frame in the accent
// colour just round it, so the field shows where typing goes beyond its one-pixel caret. Declared
// inside the field; a field that clips what it draws keeps room for it inside its padding
// (`outset` 0). Tab's ring (FocusRing) covers it where the field has one.
Rectangle {
    id: frame
    objectName: "fieldFrame"

    // The field itself, or its sibling.
    property Item field: parent
    property real round: 3
    property real outset: 3

    anchors.fill: field
    anchors.margins: -outset
    radius: round + outset
    visible: field !== null && field.activeFocus
    color: "transparent"
    border.width: 1
    border.color: Lumaret.Palette.sky
    Accessible.ignored: true
}
