import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// The "Finish setting up" card: one row per unfinished step, each with a button that reopens
// onboarding at that step.
Rectangle {
    id: card

    // Maps with "item", "title", "line" and "button".
    property var items: []
    signal open(int item)

    implicitWidth: rows.implicitWidth
    implicitHeight: rows.implicitHeight
    width: implicitWidth
    height: implicitHeight
    radius: 10
    color: Qt.rgba(34 / 255, 37 / 255, 43 / 255, 1)
    border.color: Lumaret.Palette.line
    border.width: 0.5

    Column {
        id: rows
        Repeater {
            model: card.items
            delegate: Item {
                objectName: "setupRow"
                required property var modelData
                required property int index
                implicitWidth: line.implicitWidth + 28
                implicitHeight: line.implicitHeight + 22

                Lumaret.Hairline {
                    objectName: "setupDivider"
                    visible: index > 0
                    width: card.width
                }
                Row {
                    id: line
                    x: 14
                    y: 11
                    spacing: 16
                    Column {
                        width: 320
                        spacing: 2
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(13)
                            font.weight: Font.Medium
                            color: Lumaret.Palette.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "setupLine"
                            // Wrapped lines share the words, so none ends on a word alone.
                            width: Lumaret.TextWrap.balanced(text, font, parent.width)
                            text: modelData.line
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pointSize: Lumaret.FontSize.of(12)
                            color: Lumaret.Palette.steel
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    SmallPrimaryButton {
                        objectName: "setupButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.button
                        onClicked: card.open(modelData.item)
                    }
                }
            }
        }
    }
}
