import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A symbol button with an optional short label. Sky while hovered or pulsing; a pulsing symbol
// swells and fades every 1.4 s.
Item {
    id: button

    property string symbol
    // Colour when neither hovered nor pulsing.
    property color tint: Lumaret.Palette.steel
    property string help
    // Shown beside the symbol when not empty.
    property string label
    property real size: 10
    property bool pulsing: false
    // Run on click; unset, a click does nothing.
    property var action: null

    readonly property bool hover: mouse.containsMouse
    readonly property color shownColor: hover || pulsing ? Lumaret.Palette.sky : tint
    readonly property real pulse: pulsing ? Motion.pulse(clock.t) : 0

    function activate() {
        if (typeof action === "function")
            action();
    }

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Timeline {
        id: clock
        running: button.pulsing && sight.seen
    }

    InSight {
        id: sight
        item: button
    }

    Row {
        id: content
        spacing: 4

        Item {
            width: button.size + 7
            height: button.size + 7
            anchors.verticalCenter: parent.verticalCenter

            Symbol {
                objectName: "symbol"
                anchors.centerIn: parent
                width: button.size
                height: button.size
                name: button.symbol
                color: button.shownColor
                scale: 1 + 0.25 * button.pulse
                opacity: 1 - 0.45 * button.pulse
            }
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.label !== ""
            text: button.label
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(11)
            font.weight: Font.Medium
            color: button.shownColor
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activate()
    }

    HelpTip {
        objectName: "tooltip"
        text: button.help
        shown: button.hover
    }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: label !== "" ? label : help
    Accessible.description: help
    Accessible.onPressAction: activate()
}
