import QtQuick
import Lumaret.Indicator as Lumaret

// The next customer calls: start and name, one line each.
Rectangle {
    id: list
    property var calls: []
    width: parent ? parent.width : 300
    height: column.implicitHeight + 8
    radius: 10
    color: Qt.rgba(38 / 255, 41 / 255, 47 / 255, 1)
    Column {
        id: column
        x: 14
        y: 4
        width: list.width - 28
        Repeater {
            model: list.calls
            Item {
                objectName: "nextCall" + index
                width: column.width
                height: 33
                Lumaret.Hairline {
                    visible: index > 0
                    x: -14
                    width: list.width
                    color: Qt.rgba(48 / 255, 51 / 255, 58 / 255, 1)
                }
                Text {
                    width: 70
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.when
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(13)
                    color: Lumaret.Palette.steel
                }
                Text {
                    objectName: "nextCallName"
                    x: 82
                    width: parent.width - 82
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(13)
                    color: Lumaret.Palette.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.when + ", " + text
                }
            }
        }
    }
}
