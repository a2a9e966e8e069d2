import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// Sends the coach feedback: brand blue, a lighter blue under the pointer, grey while the card
// cannot be sent.
Item {
    id: button

    // Run on click while enabled.
    property var action: null

    readonly property bool hover: mouse.containsMouse

    function activate() {
        if (enabled && typeof action === "function")
            action();
    }

    implicitWidth: title.implicitWidth + 24
    implicitHeight: title.implicitHeight + 8

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: 6
        color: !button.enabled ? Lumaret.Shades.disabledFill
                               : (button.hover ? Lumaret.Shades.sendHover : Lumaret.Palette.brand)
    }

    Text {
        id: title
        objectName: "title"
        anchors.centerIn: parent
        text: "Send"
        font.pointSize: Lumaret.FontSize.of(11)
        font.weight: Font.DemiBold
        color: button.enabled ? Lumaret.Palette.ink : Lumaret.Shades.placeholder
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activate()
    }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: "Send"
    Accessible.onPressAction: activate()
}
