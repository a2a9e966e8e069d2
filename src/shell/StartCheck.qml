import QtQuick
import QtQuick.Controls.Basic
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// A check box of the start window: a dark rounded box, brand-filled with a white check while
// checked, and its title in the window's text colour.
CheckBox {
    id: box

    font.pointSize: Lumaret.FontSize.of(12)
    spacing: 6
    padding: 0
    Accessible.name: text

    indicator: Rectangle {
        objectName: "checkBox"
        x: box.leftPadding
        y: (box.height - height) / 2
        width: 14
        height: 14
        radius: 4
        color: box.checked ? Lumaret.Palette.brand : QuickStartRules.fieldFill
        border.width: box.checked ? 0 : 1
        border.color: Lumaret.Palette.line

        Lumaret.Symbol {
            anchors.centerIn: parent
            width: 10
            height: 10
            visible: box.checked
            name: "checkmark"
            color: "white"
        }
    }
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        textFormat: Text.PlainText
        font: box.font
        color: Lumaret.Palette.ink
        verticalAlignment: Text.AlignVCenter
    }
}
