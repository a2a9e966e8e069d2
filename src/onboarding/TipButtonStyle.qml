import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The button inside a coach tip: white semibold on the brand colour, 28 pt high, dimmed while
// pressed. The whole rectangle takes the click;
// Tab reaches it and Return, Enter and Space press it.
AbstractButton {
    id: button


    function activate() {
        button.clicked();
    }

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight
    padding: 0
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    // Return is the focused control's before the page's default action takes it.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    background: Rectangle {
        radius: 7
        color: Lumaret.Palette.brand
    }
    opacity: down ? 0.8 : 1

    contentItem: Item {}
    Text {
        id: label
        objectName: "label"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12.5)
        font.weight: Font.DemiBold
        color: "white"
    }

    Lumaret.FocusRing { round: 7 }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
