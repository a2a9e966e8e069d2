import QtQuick
import QtQuick.Controls

// A control's tooltip. Its text is always plain: tooltips carry names, titles and the coach's
// reasons, and the stock tooltip would read markup in them as rich text.
ToolTip {
    id: tip

    // Shown while true and the text is not empty.
    property bool shown: false

    visible: shown && text !== ""

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
