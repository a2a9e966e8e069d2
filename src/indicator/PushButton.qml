import QtQuick
import QtQuick.Controls
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A small push button with a text title, for the live-call controls and the alerts. Tab reaches
// it (a click leaves the focus where it was) and rings it; Return, Enter and Space press it.
AbstractButton {
    id: button

    // The title's colour (red for a destructive button).
    property color textColor: Lumaret.Palette.ink

    readonly property bool hover: hovered

    function activate() {
        clicked();
    }

    implicitWidth: Math.max(title.implicitWidth + 20, 48)
    implicitHeight: title.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    background: Rectangle {
        objectName: "fill"
        radius: 5
        color: button.pressed ? Lumaret.Palette.steel : (button.hover ? Lumaret.Palette.idle : Lumaret.Palette.line)
        border.width: 0.5
        border.color: Lumaret.Palette.idle
    }

    contentItem: Text {
        id: title
        objectName: "title"
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pointSize: Lumaret.FontSize.of(11)
        color: button.textColor
    }

    Lumaret.FocusRing { control: button; round: 5 }

    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.onPressAction: activate()
}
