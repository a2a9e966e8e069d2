import QtQuick
import Lumaret.Indicator as Lumaret

// A small centred line under a button, in the colour given.
Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(12)
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
