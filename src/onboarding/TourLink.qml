import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A plain link of the tour ("Skip"): steel text, ink while pressed, with a 4 pt margin above and
// below that also takes the click. Tab reaches it; Return, Enter and Space press it.
AbstractButton {
    id: link


    function activate() {
        link.clicked();
    }

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    padding: 0
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    // Return is the focused control's before the page's default action takes it.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter

    contentItem: Item {
        Text {
            id: label
            objectName: "label"
            y: 4
            text: link.text
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12.5)
            color: link.down ? Lumaret.Palette.ink : Lumaret.Palette.steel
        }
    }
    background: null

    Lumaret.FocusRing { round: 4 }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
