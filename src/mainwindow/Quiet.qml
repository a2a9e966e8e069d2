import QtQuick
import Lumaret.Indicator as Lumaret

// A quiet one-line note.
Text {
    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(12)
    color: Lumaret.Palette.steel
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
