import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// Starts or stops coaching. Live: a call is on and not coached (its name as the tooltip);
// Start: no call is on; Coaching: a call is being coached.
Item {
    id: button

    enum Mode { Live, Start, Coaching }

    property int mode: CoachButton.Start
    // The live call's name, shown as the tooltip in Live mode.
    property string name
    // Run on click; unset, a click does nothing.
    property var action: null

    readonly property bool hovering: mouse.containsMouse
    readonly property string text: mode === CoachButton.Coaching ? "Stop coaching" : "Start coaching"
    readonly property string help: mode === CoachButton.Live ? name : ""

    // The button's own greys and the stop red, fixed by its look.
    readonly property color textColor: Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)
    readonly property color fill: Qt.rgba(42 / 255, 45 / 255, 51 / 255, 1)
    readonly property color hoverFill: Qt.rgba(52 / 255, 55 / 255, 62 / 255, 1)
    readonly property color stopRed: Qt.rgba(255 / 255, 69 / 255, 58 / 255, 1)

    function activate() {
        if (typeof action === "function")
            action();
    }

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 8
        color: button.hovering ? button.hoverFill : button.fill
        border.color: Lumaret.Palette.line
        border.width: 0.5
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 7

        LiveDot {
            objectName: "dot"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.mode !== CoachButton.Start
            color: button.mode === CoachButton.Live ? Lumaret.Palette.teal : button.stopRed
            pulses: button.mode === CoachButton.Live
        }

        Text {
            objectName: "text"
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.Medium
            color: button.textColor
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activate()
    }
    activeFocusOnTab: true
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()
    FocusRing { round: 8 }

    HelpTip {
        objectName: "tooltip"
        text: button.help
        shown: button.hovering
    }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.description: help
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
