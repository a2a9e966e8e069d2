import QtQuick
import Lumaret.Indicator as Lumaret

// A sub-heading of a settings section, with 8 points below it.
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
        font.pointSize: Lumaret.FontSize.of(12)
        font.weight: Font.DemiBold
        color: Lumaret.Palette.steel
    }
}
