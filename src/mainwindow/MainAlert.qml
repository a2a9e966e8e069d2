import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A small modal alert over the main view: a title, a message and its buttons (the cancel one
// first, the confirming one rightmost, in red when destructive). Shown while `visible` holds, it
// is the toolkit's modal popup: it dims the window and keeps every click, wheel turn and key from
// what is behind it, and Tab and Shift+Tab go round its buttons only. It opens with the focus on
// its default button (the confirming one, or the only one), ringed, so that a screen reader hears
// the alert as it opens: the dialog is named by its title, each button described by its message.
// Return and Space press the focused button; Escape the cancel button. Closing gives the focus
// back to what had it.
Dialog {
    id: alert

    property string message
    property string confirmText     // empty: only the cancel button
    property bool destructive: false
    property string cancelText: "Cancel"
    signal confirmed()
    signal cancelled()

    // Answered only by its buttons and keys: the owner's state closes it.
    closePolicy: Popup.NoAutoClose
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 300
    padding: 18
    header: null
    footer: null
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    // The item that had the keyboard before the alert took it, and whether it showed its ring.
    property Item focusBefore: null
    property bool keyedBefore: false

    function defaultButton() {
        return alert.confirmText !== "" ? confirmButton : cancelButton;
    }
    function pressDefault() {
        if (alert.confirmText !== "")
            alert.confirmed()
        else
            alert.cancelled()
    }

    onAboutToShow: {
        const window = alert.parent ? alert.parent.Window.window : null;
        focusBefore = window ? window.activeFocusItem : null;
        keyedBefore = focusBefore !== null && focusBefore.visualFocus === true;
        defaultButton().forceActiveFocus();
    }
    // Ringed: the popup's own taking of the focus as it opens would leave it without.
    onOpened: defaultButton().focusReason = Qt.TabFocusReason
    onClosed: {
        const before = focusBefore;
        focusBefore = null;
        if (before)
            before.forceActiveFocus(keyedBefore ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    background: Rectangle {
        radius: 12
        color: Lumaret.Palette.panel
        border.color: Lumaret.Palette.line
        border.width: 1
    }

    contentItem: Column {
        id: box
        spacing: 10

        Keys.onReturnPressed: event => { event.accepted = true; alert.pressDefault() }
        Keys.onEnterPressed: event => { event.accepted = true; alert.pressDefault() }
        Keys.onEscapePressed: event => { event.accepted = true; alert.cancelled() }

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
                id: cancelButton
                objectName: "alertCancel"
                text: alert.cancelText
                Accessible.description: alert.message
                onClicked: alert.cancelled()
            }
            Lumaret.PushButton {
                id: confirmButton
                objectName: "alertConfirm"
                visible: alert.confirmText !== ""
                text: alert.confirmText
                Accessible.description: alert.message
                textColor: alert.destructive ? Lumaret.Palette.red : Lumaret.Palette.ink
                onClicked: alert.confirmed()
            }
        }
    }
}
