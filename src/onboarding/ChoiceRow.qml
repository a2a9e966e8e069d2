import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// One selectable choice: a mark on a rounded square, a title and an optional detail.
AbstractButton {
    id: row
    property string title
    property string detail
    property bool soft: false
    default property alias mark: markBox.data
    readonly property bool lit: hovered && enabled

    implicitHeight: 48
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.6
    leftPadding: 14
    rightPadding: 14
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()
    // Tab reaches it; Return and Enter press it too, as Space does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Lumaret.FocusRing { control: row; round: 10 }

    background: Rectangle {
        objectName: "choiceFill"
        radius: 10
        color: row.lit ? Qt.rgba(43 / 255, 46 / 255, 53 / 255, 1) : Qt.rgba(38 / 255, 41 / 255, 47 / 255, 1)
        border.width: 1
        border.color: row.soft ? Qt.rgba(61 / 255, 69 / 255, 96 / 255, 1) : Lumaret.Palette.line
    }
    contentItem: Item {
        Rectangle {
            id: markBox
            width: 26
            height: 26
            radius: 7
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(46 / 255, 49 / 255, 56 / 255, 1)
        }
        // The title whole, the detail under it: side by side a longer title would be cut.
        Column {
            anchors.left: markBox.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "choiceTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(14)
                font.weight: Font.Medium
                color: Lumaret.Palette.ink
                elide: Text.ElideRight
            }
            Text {
                id: detailText
                objectName: "choiceDetail"
                visible: row.detail.length > 0
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(11.5)
                color: Lumaret.Palette.steel
                elide: Text.ElideRight
            }
        }
    }
}
