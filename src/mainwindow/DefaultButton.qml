import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The desktop's plain push button at the large control size: the title on a quiet rounded fill.
AbstractButton {
    id: control

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 28
    hoverEnabled: true
    opacity: enabled ? (pressed ? 0.85 : 1.0) : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    // Return and Enter press it too, as Space does.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Lumaret.FocusRing { round: 6 }

    background: Rectangle {
        radius: 6
        color: control.hovered && control.enabled ? Qt.lighter(Lumaret.Palette.idle, 1.15) : Lumaret.Palette.idle
        border.width: 0.5
        border.color: Lumaret.Palette.line
    }
    contentItem: Text {
        id: label
        text: control.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13)
        color: Lumaret.Palette.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
