import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// An inline link inside a screen's text.
AbstractButton {
    id: control
    property real size: 12
    padding: 0
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(control.size)
        color: Lumaret.Palette.sky
        opacity: control.pressed ? 0.7 : 1.0
    }
    background: Item { }
}
