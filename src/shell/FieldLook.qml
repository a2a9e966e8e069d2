import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// The look of the panel's text fields: a dark rounded box with a hairline border; what it holds
// sits 9 pt in from the sides and 7 pt from the top and bottom.
Rectangle {
    id: look

    default property alias content: box.data
    // The height of one line of the field's text.
    property real lineHeight: 16

    implicitHeight: lineHeight + 14
    radius: 8
    color: QuickStartRules.fieldFill
    border.color: Lumaret.Palette.line
    border.width: 0.5

    Item {
        id: box
        x: 9
        y: 7
        width: look.width - 18
        height: look.height - 14
    }
}
