import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret

// The main window's quiet link: its label at 12 in `color`, 0.7 while pressed; the whole label
// takes the click. No background, border or hover effect.
Text {
    id: link

    property string help
    signal clicked()

    readonly property bool pressed: mouse.pressed

    function activate() {
        clicked();
    }

    color: Lumaret.Palette.sky
    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(12)
    opacity: pressed ? 0.7 : 1.0

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: link.help !== ""
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activate()
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()
    Lumaret.FocusRing { round: 3 }

    HelpTip {
        objectName: "tooltip"
        text: link.help
        shown: mouse.containsMouse
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
