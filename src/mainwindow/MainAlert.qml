import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A small modal alert over the main view: a title, a message and its buttons (the cancel one
// first, the confirming one rightmost, in red when destructive). Shown while `visible` holds, it
// is the toolkit's modal popup: it dims the window and keeps every click, wheel turn and key from
// what is behind it, and Tab and Shift+Tab go round its buttons only. It opens with the focus on
// its default button, ringed, so that a screen reader hears the alert as it opens: the dialog is
// named by its title, each button described by its message. The default button is the confirming
// one, or the only one; a destructive alert's is the cancel button, so that a Return meant for
// what was behind it destroys nothing: its destructive button is reached by Tab or the pointer.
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

    readonly property bool confirmsByDefault: alert.confirmText !== "" && !alert.destructive

    function defaultButton() {
        return alert.confirmsByDefault ? confirmButton : cancelButton;
    }
    function pressDefault() {
        if (alert.confirmsByDefault)
            alert.confirmed()
        else
            alert.cancelled()
    }

    // The alert whose buttons hold `item`, or null.
    function alertHolding(item) {
        for (let i = item; i; i = i.parent)
            if (i.alertOwner !== undefined)
                return i.alertOwner;
        return null;
    }
    function focusedItem() {
        const window = alert.parent ? alert.parent.Window.window : null;
        return window ? window.activeFocusItem : null;
    }

    onAboutToShow: {
        const before = focusedItem();
        const other = alertHolding(before);
        if (other !== null && other !== alert) {
            // Opened over an alert about to close (a refused delete's answer over its question):
            // the focus goes back where that one would have given it.
            focusBefore = other.focusBefore;
            keyedBefore = other.keyedBefore;
        } else {
            focusBefore = before;
            keyedBefore = before !== null && before.visualFocus === true;
        }
        defaultButton().forceActiveFocus();
    }
    // Ringed: the popup's own taking of the focus as it opens would leave it without.
    onOpened: defaultButton().focusReason = Qt.TabFocusReason
    onClosed: {
        const before = focusBefore;
        focusBefore = null;
        // Another alert that took the keys over keeps them; a control that went meanwhile (the
        // deleted call's row) leaves them to what took its place.
        const held = alertHolding(focusedItem());
        if (held !== null && held !== alert)
            return;
        if (before && before.visible)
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
        // Tells alertHolding() whose buttons these are.
        readonly property var alertOwner: alert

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
