import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret

// A button inside the page's cards: a dimmed label on the resting fill when disabled, full
// opacity on the lighter fill while its own action runs (`busy`).
Item {
    id: button

    property string text
    property bool busy: false
    signal clicked()

    readonly property bool hovering: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property bool lit: (hovering && enabled) || busy

    function activate() {
        if (enabled)
            clicked();
    }

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 26
    opacity: pressed ? 0.85 : 1.0

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: 7
        color: button.lit ? "#34383F" : "#2C3036"
        border.color: Lumaret.Palette.line
        border.width: 1
    }

    Text {
        id: label
        objectName: "label"
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12.5)
        font.weight: Font.Medium
        color: Lumaret.Palette.ink
        opacity: button.enabled || button.busy ? 1.0 : 0.5
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        onClicked: button.activate()
    }
    activeFocusOnTab: true
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()
    Lumaret.FocusRing { round: 7 }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
