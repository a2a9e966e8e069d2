import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Onboarding

// The card under the coach once the tour is done: a few other mistakes the coach notices.
Rectangle {
    id: card

    // The entries, in order.
    property var mistakes: []

    width: 240
    implicitWidth: 240
    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: 12
    color: Lumaret.Palette.panel
    border.color: Lumaret.Palette.line
    border.width: 0.5

    Accessible.role: Accessible.StaticText
    Accessible.name: "Examples of other mistakes: " + mistakes.join(", ")

    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Text {
            objectName: "heading"
            text: "Examples of other mistakes"
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.steel
            Accessible.ignored: true
        }

        Repeater {
            model: card.mistakes

            Row {
                required property string modelData
                objectName: "mistake"
                spacing: 8

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: Lumaret.Palette.amber
                }

                Text {
                    objectName: "mistakeText"
                    text: modelData
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: Lumaret.Palette.ink
                    Accessible.ignored: true
                }
            }
        }
    }
}
