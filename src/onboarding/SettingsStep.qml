import QtQuick
import Lumaret.Indicator as Lumaret

// One numbered instruction.
Row {
    property int n: 1
    property string text
    spacing: 10
    Rectangle {
        width: 20
        height: 20
        radius: 10
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(35 / 255, 43 / 255, 69 / 255, 1)
        Accessible.ignored: true
        Text {
            anchors.centerIn: parent
            text: String(n)
            font.pointSize: Lumaret.FontSize.of(11)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.sky
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(13)
        color: Lumaret.Palette.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: String(n) + ". " + text
    }
}
