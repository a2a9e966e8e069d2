import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The small filled button: white semibold text on the brand colour, lighter under the pointer,
// faded while pressed.
AbstractButton {
    id: control

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 26
    hoverEnabled: true
    opacity: pressed ? 0.85 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()
    // Return and Enter press it too, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Lumaret.FocusRing { round: 7 }

    background: Rectangle {
        radius: 7
        color: control.hovered ? Qt.rgba(42 / 255, 74 / 255, 166 / 255, 1) : Lumaret.Palette.brand
    }
    contentItem: Text {
        id: label
        text: control.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        font.weight: Font.DemiBold
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
