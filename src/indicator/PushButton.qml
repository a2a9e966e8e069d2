import QtQuick
import QtQuick.Controls
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A small push button with a text title, for the live-call controls and the alerts. Tab reaches
// it (a click leaves the focus where it was) and rings it; Return, Enter and Space press it.
Control {
    id: button

    property string text
    // Run on click; unset, a click does nothing.
    property var action: null
    // The title's colour (red for a destructive button).
    property color textColor: Lumaret.Palette.ink

    readonly property bool hover: mouse.containsMouse

    function activate() {
        if (typeof action === "function")
            action();
    }

    implicitWidth: Math.max(title.implicitWidth + 20, 48)
    implicitHeight: title.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: false

    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: 5
        color: mouse.pressed ? Lumaret.Palette.steel : (button.hover ? Lumaret.Palette.idle : Lumaret.Palette.line)
        border.width: 0.5
        border.color: Lumaret.Palette.idle
    }

    Text {
        id: title
        objectName: "title"
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(11)
        color: button.textColor
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activate()
    }

    Lumaret.FocusRing { control: button; round: 5 }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
