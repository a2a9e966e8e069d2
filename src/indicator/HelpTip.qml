import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A control's tooltip, in the program's own dark look rather than the style's pale box. Its text
// is always plain: tooltips carry names, titles and the coach's reasons, and the stock tooltip
// would read markup in them as rich text.
ToolTip {
    id: tip

    // Shown while true and the text is not empty.
    property bool shown: false

    visible: shown && text !== ""
    padding: 6
    leftPadding: 8
    rightPadding: 8

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(11)
        wrapMode: Text.Wrap
        color: Lumaret.Palette.ink
    }

    background: Rectangle {
        objectName: "tooltipBox"
        color: Lumaret.Palette.panel
        border.width: 1
        border.color: Lumaret.Palette.line
        radius: 5
    }
}
