import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A reason of the coach feedback card that toggles on a click: a capsule, tinted sky while on.
Item {
    id: chip

    property string label
    property bool on: false
    // Run on click; unset, a click does nothing.
    property var action: null

    readonly property bool hover: mouse.containsMouse

    function activate() {
        if (typeof action === "function")
            action();
    }

    implicitWidth: text.implicitWidth + 18
    implicitHeight: text.implicitHeight + 6

    Rectangle {
        objectName: "capsule"
        anchors.fill: parent
        radius: height / 2
        color: chip.on ? Qt.rgba(Lumaret.Palette.sky.r, Lumaret.Palette.sky.g, Lumaret.Palette.sky.b, 0.16) : "transparent"
        border.width: 1
        border.color: chip.on || chip.hover ? Lumaret.Palette.sky : Lumaret.Shades.chipBorder
    }

    Text {
        id: text
        objectName: "label"
        x: 9
        y: 3
        text: chip.label
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(11)
        color: chip.on ? Lumaret.Palette.ink : Lumaret.Shades.chipText
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: chip.activate()
    }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.selected: on
    Accessible.onPressAction: activate()
}
