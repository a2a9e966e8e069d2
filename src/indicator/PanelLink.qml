import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A link-styled text button: sky, ink while the pointer is over it.
Text {
    id: link

    property real size: 12
    property string help
    // Run on click; unset, a click does nothing.
    property var action: null
    readonly property bool hover: mouse.containsMouse

    function activate() {
        if (typeof action === "function")
            action();
    }

    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(size)
    font.weight: Font.Medium
    color: hover ? Lumaret.Palette.ink : Lumaret.Palette.sky

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activate()
    }

    HelpTip {
        objectName: "tooltip"
        text: link.help
        shown: link.hover
    }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.description: help
    Accessible.onPressAction: activate()
}
