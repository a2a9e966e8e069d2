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
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()
    // Tab reaches it; Return and Enter press it too, as Space does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Lumaret.FocusRing { round: 3 }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(control.size)
        color: Lumaret.Palette.sky
        opacity: control.pressed ? 0.7 : 1.0
    }
    background: Item { }
}
