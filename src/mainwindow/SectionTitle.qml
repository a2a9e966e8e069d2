import QtQuick
import Lumaret.Indicator as Lumaret

// The plain section heading of the home page, with 8 points below it. It holds the focus when the
// last row of its list went from under it, ringed when the keys had put the focus there.
Item {
    id: root
    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 8
    Accessible.role: Accessible.Heading
    Accessible.name: text
    Accessible.focusable: activeFocus

    Lumaret.FocusRing { round: 4 }

    Text {
        id: label
        text: root.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13)
        font.weight: Font.Medium
        color: Lumaret.Palette.ink
    }
}
