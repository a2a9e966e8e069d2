import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// The panel's start button: white semibold label on the brand colour, lighter under the pointer;
// 0.85 opacity while pressed, 0.4 while disabled. A disabled button ignores presses. Tab reaches
// it; Return, Enter and Space press it.
AbstractButton {
    id: button

    readonly property bool hovering: hovered

    signal activated()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 14
    width: implicitWidth
    height: implicitHeight
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: !enabled ? 0.4 : (pressed ? 0.85 : 1)
    onClicked: activated()
    Keys.onReturnPressed: if (enabled) activated()
    Keys.onEnterPressed: if (enabled) activated()

    background: Rectangle {
        objectName: "fill"
        radius: 8
        color: button.hovering && button.enabled ? QuickStartRules.buttonHover : Lumaret.Palette.brand
    }

    contentItem: Item {
        Text {
            id: label
            objectName: "label"
            anchors.centerIn: parent
            text: button.text
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.DemiBold
            color: "white"
        }
    }

    Lumaret.FocusRing { control: button; round: 8 }

    // Read as off while it is, not only drawn so (AccessibleOff).
    readonly property bool readsOff: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) activated()
}
