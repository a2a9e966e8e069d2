import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A small modal alert over the main view: a title, a message and its buttons (the cancel one
// first, the confirming one rightmost, in red when destructive). Dims what is behind it and takes
// every click; while shown it holds the keyboard: Return presses the default button (the
// confirming one, or the only one), Esc the cancel button. Closing gives the focus back.
Rectangle {
    id: alert

    property string title
    property string message
    property string confirmText     // empty: only the cancel button
    property bool destructive: false
    property string cancelText: "Cancel"
    signal confirmed()
    signal cancelled()

    anchors.fill: parent
    color: Qt.rgba(0, 0, 0, 0.45)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title

    // The item that had the keyboard before the alert took it.
    property Item focusBefore: null

    function pressDefault() {
        if (alert.confirmText !== "")
            alert.confirmed()
        else
            alert.cancelled()
    }

    Keys.onReturnPressed: event => { event.accepted = true; alert.pressDefault() }
    Keys.onEnterPressed: event => { event.accepted = true; alert.pressDefault() }
    Keys.onEscapePressed: event => { event.accepted = true; alert.cancelled() }

    function takeKeys() {
        if (!visible)
            return
        focusBefore = Window.activeFocusItem
        forceActiveFocus()
    }
    onVisibleChanged: {
        if (visible) {
            takeKeys()
            return
        }
        const before = focusBefore
        focusBefore = null
        focus = false
        if (before)
            before.forceActiveFocus()
    }
    Component.onCompleted: takeKeys()

    MouseArea { anchors.fill: parent; hoverEnabled: true }

    Rectangle {
        anchors.centerIn: parent
        width: 300
        height: box.implicitHeight + 36
        radius: 12
        color: Lumaret.Palette.panel
        border.color: Lumaret.Palette.line
        border.width: 1

        Column {
            id: box
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 10

            Text {
                objectName: "alertTitle"
                width: parent.width
                text: alert.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(14)
                font.weight: Font.DemiBold
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "alertMessage"
                width: parent.width
                text: alert.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Lumaret.PushButton {
                    objectName: "alertCancel"
                    text: alert.cancelText
                    action: function() { alert.cancelled() }
                }
                Lumaret.PushButton {
                    objectName: "alertConfirm"
                    visible: alert.confirmText !== ""
                    text: alert.confirmText
                    textColor: alert.destructive ? Lumaret.Palette.red : Lumaret.Palette.ink
                    action: function() { alert.confirmed() }
                }
            }
        }
    }
}
