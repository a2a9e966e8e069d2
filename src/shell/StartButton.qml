import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// The panel's start button: white semibold label on the brand colour, lighter under the pointer;
// 0.85 opacity while pressed, 0.4 while disabled. A disabled button ignores presses.
Item {
    id: button

    property string text
    readonly property bool hovering: mouse.containsMouse
    readonly property bool pressed: mouse.pressed

    signal activated()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 14
    width: implicitWidth
    height: implicitHeight
    opacity: !enabled ? 0.4 : (pressed ? 0.85 : 1)

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: 8
        color: button.hovering && button.enabled ? QuickStartRules.buttonHover : Lumaret.Palette.brand
    }

    Text {
        id: label
        objectName: "label"
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        font.weight: Font.DemiBold
        color: "white"
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activated()
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) activated()
}
