import QtQuick
import Lumaret.Indicator as Lumaret

// The button inside a coach tip: white semibold on the brand colour, 28 pt high, dimmed while
// pressed. The whole rectangle takes the click.
Rectangle {
    id: button

    property string text
    readonly property bool down: mouse.pressed

    signal clicked()

    function activate() {
        button.clicked();
    }

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight
    radius: 7
    color: Lumaret.Palette.brand
    opacity: down ? 0.8 : 1

    Text {
        id: label
        objectName: "label"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12.5)
        font.weight: Font.DemiBold
        color: "white"
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.activate()
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: activate()
}
