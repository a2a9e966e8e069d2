import QtQuick
import Lumaret.Indicator as Lumaret

// The filled button that starts and closes the practice: white semibold on the brand colour,
// half transparent while disabled, dimmed while pressed. The whole rectangle takes the click.
Rectangle {
    id: button

    property string text
    readonly property bool down: mouse.pressed

    signal clicked()

    function activate() {
        if (button.enabled)
            button.clicked();
    }

    implicitWidth: label.implicitWidth + 36
    implicitHeight: label.implicitHeight + 18
    width: implicitWidth
    height: implicitHeight
    radius: 9
    color: Lumaret.Palette.brand
    opacity: !enabled ? 0.5 : (down ? 0.8 : 1)

    Text {
        id: label
        objectName: "label"
        x: 18
        y: 9
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13.5)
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
