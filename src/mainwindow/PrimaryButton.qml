import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The filled button of onboarding and of the calendar settings: white semibold title on the brand
// colour, lighter under the pointer only while enabled. With a `labelWidth` (onboarding gives
// 220) the title is framed to exactly that width with no side padding, so every button of a
// screen is equally wide; without one (negative) the title gets 18 at each side.
AbstractButton {
    id: control

    property real labelWidth: -1
    readonly property bool lit: hovered && enabled

    implicitWidth: control.labelWidth >= 0 ? control.labelWidth : label.implicitWidth + 36
    implicitHeight: label.implicitHeight + 18
    padding: 0
    hoverEnabled: true
    opacity: pressed ? 0.85 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    // Return and Enter press it too, as Space does.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Lumaret.FocusRing { round: 9 }

    background: Rectangle {
        objectName: "primaryFill"
        radius: 9
        color: control.lit ? Qt.rgba(42 / 255, 74 / 255, 166 / 255, 1) : Lumaret.Palette.brand
    }
    contentItem: Text {
        id: label
        objectName: "primaryTitle"
        text: control.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13.5)
        font.weight: Font.DemiBold
        color: "white"
        opacity: control.enabled ? 1.0 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
