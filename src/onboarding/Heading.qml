import QtQuick
import Lumaret.Indicator as Lumaret

// A screen's title: centred, wrapped, never cut.
Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(19)
    font.weight: Font.DemiBold
    color: Lumaret.Palette.ink
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
