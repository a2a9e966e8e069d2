import QtQuick
import Lumaret.Indicator as Lumaret

// The plain section heading of the home page, with 8 points below it.
Item {
    id: root
    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 8
    Accessible.role: Accessible.Heading
    Accessible.name: text

    Text {
        id: label
        text: root.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13)
        font.weight: Font.Medium
        color: Lumaret.Palette.ink
    }
}
