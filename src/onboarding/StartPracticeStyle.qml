import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The filled button that starts and closes the practice: white semibold on the brand colour,
// half transparent while disabled, dimmed while pressed. The whole rectangle takes the click;
// Tab reaches it and Return, Enter and Space press it.
AbstractButton {
    id: button


    function activate() {
        if (button.enabled)
            button.clicked();
    }

    implicitWidth: label.implicitWidth + 36
    implicitHeight: label.implicitHeight + 18
    width: implicitWidth
    height: implicitHeight
    padding: 0
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    // Return is the focused control's before the page's default action takes it.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    background: Rectangle {
        radius: 9
        color: Lumaret.Palette.brand
    }
    opacity: !enabled ? 0.5 : (down ? 0.8 : 1)

    contentItem: Item {}
    Text {
        id: label
        objectName: "label"
        x: 18
        y: 9
        text: button.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13.5)
        font.weight: Font.DemiBold
        color: "white"
    }

    Lumaret.FocusRing { round: 9 }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
