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
    Accessible.onPressAction: if (enabled) clicked()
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
