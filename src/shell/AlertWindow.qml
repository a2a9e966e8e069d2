import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The alert's content: message, informative text, the fields and the buttons, right-aligned with
// the default (first) button rightmost. It opens with the focus in its first field, or else on
// its default button, ringed, whose focus event tells a screen reader the alert (each button's
// description is the alert's text). Tab and Shift+Tab go round the fields and buttons in reading
// order; Return and Space press the focused button, Return in a field the default one; Esc
// answers the cancel button. `alert` is the AlertWindow behind it.
Rectangle {
    id: root
    color: Lumaret.Palette.panel
    implicitWidth: alert.fields.length > 0 ? 440 : 380
    implicitHeight: column.implicitHeight + 40

    Keys.onReturnPressed: alert.answer(0)
    Keys.onEnterPressed: alert.answer(0)
    Keys.onEscapePressed: alert.answer(alert.cancelButton)
    focus: true
    // The focus goes to the default button once the window is active: given before, the window's
    // own taking of the focus would drop the ring, and the screen reader would not be listening.
    Window.onActiveChanged: {
        if (Window.active && Window.activeFocusItem === root && buttons.count > 0)
            buttons.itemAt(buttons.count - 1).forceActiveFocus(Qt.TabFocusReason);
    }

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
                        activeFocusOnTab: true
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
                // Left to right as they read, so that Tab meets them in that order: the default
                // (first) button comes last, rightmost.
                Repeater {
                    id: buttons
                    model: alert.buttons.length
                    delegate: AbstractButton {
                        id: button
                        required property int index
                        readonly property int which: alert.buttons.length - 1 - index
                        objectName: "button" + which
                        text: alert.buttons[which]
                        width: Math.max(72, label.implicitWidth + 24)
                        height: 28
                        focusPolicy: Qt.TabFocus
                        opacity: pressed ? 0.85 : 1
                        background: Rectangle {
                            radius: 6
                            color: button.which === 0 ? Lumaret.Palette.brand : "transparent"
                            border.color: Lumaret.Palette.line
                        }
                        contentItem: Text {
                            id: label
                            text: button.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: Lumaret.Palette.ink
                            font.pointSize: Lumaret.FontSize.of(12)
                        }
                        Lumaret.FocusRing { round: 6 }
                        onClicked: alert.answer(which)
                        Keys.onReturnPressed: alert.answer(which)
                        Keys.onEnterPressed: alert.answer(which)
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.description: [alert.message, alert.informativeText].filter(part => part !== "").join("\n")
                        Accessible.onPressAction: alert.answer(which)
                    }
                }
            }
        }
    }
}
