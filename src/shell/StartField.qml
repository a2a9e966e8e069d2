import QtQuick
import QtQuick.Controls.Basic
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// A one-line text field of the start window in the program's dark field look (the quick-start
// panel's), edged in the brand colour while it has the keyboard. Return goes on to the window.
TextField {
    id: field

    font.pointSize: Lumaret.FontSize.of(12)
    color: Lumaret.Palette.ink
    placeholderTextColor: QuickStartRules.placeholder
    selectionColor: Lumaret.Palette.brand
    selectedTextColor: "white"
    padding: 6
    leftPadding: 8
    rightPadding: 8
    background: FieldLook {
        radius: 6
        border.color: field.activeFocus ? Lumaret.Palette.brand : Lumaret.Palette.line
    }
}
