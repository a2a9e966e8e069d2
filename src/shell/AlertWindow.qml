import QtQuick
import Lumaret.Indicator as Lumaret

// The alert's content: message, informative text, the fields and the buttons, right-aligned with
// the default (first) button rightmost. Return answers the default button, Esc the cancel one.
// `alert` is the AlertWindow behind it.
Rectangle {
    id: root
    color: Lumaret.Palette.panel
    implicitWidth: alert.fields.length > 0 ? 440 : 380
    implicitHeight: column.implicitHeight + 40

    Keys.onReturnPressed: alert.answer(0)
    Keys.onEnterPressed: alert.answer(0)
    Keys.onEscapePressed: alert.answer(alert.cancelButton)
    focus: true

    Column {
        id: column
        x: 20
        y: 20
        width: root.width - 40
        spacing: 10

        Text {
            objectName: "message"
            width: parent.width
            text: alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Lumaret.Palette.ink
            font.pointSize: Lumaret.FontSize.of(14)
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "informative"
            width: parent.width
            visible: text.length > 0
            text: alert.informativeText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Lumaret.Palette.steel
            font.pointSize: Lumaret.FontSize.of(12)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Repeater {
            model: alert.fields
            delegate: Row {
                id: fieldRow
                required property var modelData
                required property int index
                spacing: 8
                Text {
                    width: 110
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: fieldRow.modelData.label
                    textFormat: Text.PlainText
                    color: Lumaret.Palette.ink
                    font.pointSize: Lumaret.FontSize.of(12)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Rectangle {
                    width: 280
                    height: 24
                    radius: 4
                    color: "transparent"
                    border.color: Lumaret.Palette.line
                    TextInput {
                        objectName: "field" + fieldRow.index
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        text: fieldRow.modelData.text
                        color: Lumaret.Palette.ink
                        font.pointSize: Lumaret.FontSize.of(12)
                        selectByMouse: true
                        focus: fieldRow.index === 0
                        onTextEdited: alert.setFieldText(fieldRow.index, text)
                        Keys.onReturnPressed: alert.answer(0)
                        Accessible.role: Accessible.EditableText
                        Accessible.name: fieldRow.modelData.label
                        Lumaret.StartInView {}
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: 28
            Row {
                anchors.right: parent.right
                spacing: 8
                layoutDirection: Qt.RightToLeft
                Repeater {
                    model: alert.buttons
                    delegate: Rectangle {
                        id: button
                        required property string modelData
                        required property int index
                        objectName: "button" + index
                        width: Math.max(72, label.implicitWidth + 24)
                        height: 28
                        radius: 6
                        color: index === 0 ? Lumaret.Palette.brand : "transparent"
                        border.color: Lumaret.Palette.line
                        opacity: area.pressed ? 0.85 : 1
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: button.modelData
                            color: Lumaret.Palette.ink
                            font.pointSize: Lumaret.FontSize.of(12)
                        }
                        MouseArea {
                            id: area
                            anchors.fill: parent
                            onClicked: alert.answer(button.index)
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: button.modelData
                        Accessible.onPressAction: alert.answer(button.index)
                    }
                }
            }
        }
    }
}
