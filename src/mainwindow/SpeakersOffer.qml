import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.History
import Lumaret.MainWindow

// The offer to read who is talking on Google Meet, taken up or turned down for good.
Rectangle {
    id: offer

    signal turnOn()
    signal notNow()

    implicitWidth: content.implicitWidth + 28
    implicitHeight: content.implicitHeight + 24
    width: implicitWidth
    height: implicitHeight
    radius: 10
    color: Qt.rgba(34 / 255, 37 / 255, 43 / 255, 1)
    border.color: Lumaret.Palette.line
    border.width: 0.5

    Row {
        id: content
        x: 14
        y: 12
        spacing: 16
        Column {
            width: 320
            spacing: 4
            Text {
                text: "See who is talking"
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(13)
                font.weight: Font.Medium
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "offerText"
                width: parent.width
                text: "Norvane can read who is speaking on a Google Meet call, so your transcript and notes say who said what instead of “Them”. It reads names only, nothing else on your screen."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Column {
            spacing: 8
            SmallPrimaryButton {
                objectName: "offerTurnOn"
                text: "Turn on"
                onClicked: offer.turnOn()
            }
            QuietLinkStyle {
                objectName: "offerNotNow"
                x: 2
                text: "Not now"
                color: Lumaret.Palette.steel
                onClicked: offer.notNow()
            }
        }
    }
}
