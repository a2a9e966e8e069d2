import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// Today's meetings under a who field, one row each: the title, then the start and the people,
// each cut to one line. A click hands the row's meeting to `pick`; the owner hides the picker.
Rectangle {
    id: picker

    // Maps as PickerMeetings gives them: key, title, detail, participant, goal.
    property var meetings: []
    // Called with the clicked meeting's map; unset, a click does nothing.
    property var pick: null

    implicitWidth: 250
    implicitHeight: list.implicitHeight + 6
    radius: 8
    color: Lumaret.Shades.pickerFill
    border.color: Lumaret.Palette.line
    border.width: 0.5

    Column {
        id: list
        x: 3
        y: 3
        width: picker.width - 6

        Repeater {
            model: picker.meetings

            delegate: Item {
                id: row

                required property var modelData
                required property int index
                readonly property bool hovering: mouse.containsMouse

                function activate() {
                    if (typeof picker.pick === "function")
                        picker.pick(row.modelData);
                }

                objectName: "meeting" + index
                width: list.width
                height: lines.implicitHeight + 10

                Rectangle {
                    objectName: "rowFill"
                    anchors.fill: parent
                    radius: 6
                    color: row.hovering ? Lumaret.Shades.pickerHover : "transparent"
                }

                Column {
                    id: lines
                    x: 6
                    y: 5
                    width: row.width - 12
                    spacing: 1

                    Text {
                        objectName: "title"
                        width: parent.width
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pointSize: Lumaret.FontSize.of(12)
                        font.weight: Font.Medium
                        color: Lumaret.Palette.ink
                    }

                    Text {
                        objectName: "detail"
                        width: parent.width
                        text: row.modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pointSize: Lumaret.FontSize.of(11)
                        color: Lumaret.Palette.steel
                    }
                }

                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: row.activate()
                }

                Accessible.role: Accessible.Button
                Accessible.ignored: !visible
                Accessible.name: row.modelData.title + ", " + row.modelData.detail
                Accessible.onPressAction: activate()
            }
        }
    }
}
