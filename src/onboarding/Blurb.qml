import QtQuick
import Lumaret.Indicator as Lumaret

// A screen's explanation: centred lines at most 330 wide, growing in height as needed.
Text {
    width: Math.min(330, parent ? parent.width : 330)
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(13.5)
    lineHeightMode: Text.FixedHeight
    lineHeight: 19.5
    color: Qt.rgba(169 / 255, 174 / 255, 183 / 255, 1)
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
