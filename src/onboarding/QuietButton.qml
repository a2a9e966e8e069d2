import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The secondary text button under a primary button.
AbstractButton {
    id: control
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    padding: 0
    topPadding: 3
    bottomPadding: 3
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()
    // Tab reaches it; Return and Enter press it too, as Space does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Lumaret.FocusRing { round: 4 }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12.5)
        color: Lumaret.Palette.steel
        opacity: control.pressed ? 0.7 : 1.0
        horizontalAlignment: Text.AlignHCenter
    }
    background: Item { }
}
