import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// Upcoming meetings with a switch each: on marks the meeting as a customer call.
Rectangle {
    id: list
    property var meetings: []
    // What the first switch says besides its meeting: the step it opens.
    property string firstDescription
    signal marked(string key, bool customer)
    width: parent ? parent.width : 300
    height: column.implicitHeight + 4
    radius: 10
    color: Qt.rgba(38 / 255, 41 / 255, 47 / 255, 1)
    Column {
        id: column
        x: 14
        y: 2
        width: list.width - 28
        Repeater {
            model: list.meetings
            Item {
                objectName: "markRow" + index
                width: column.width
                height: 46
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
                Column {
                    x: 82
                    width: parent.width - 82 - toggle.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        objectName: "markTitle"
                        width: parent.width
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(13)
                        color: Lumaret.Palette.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "markPeople"
                        width: parent.width
                        text: modelData.people
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(11)
                        color: Lumaret.Palette.steel
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Switch {
                    id: toggle
                    objectName: "markSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    scale: 0.7
                    padding: 0
                    checked: modelData.on
                    Accessible.name: modelData.name
                    Accessible.description: index === 0 ? list.firstDescription : ""
                    onToggled: list.marked(modelData.key, checked)
                }
            }
        }
    }
}
