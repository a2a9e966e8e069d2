import QtQuick
import QtQuick.Controls
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// Today's meetings under a who field, one row each: the title, then the start and the people,
// each cut to one line. A click, or Return, Enter or Space on a row Tab reached, hands the row's
// meeting to `pick`; the owner hides the picker.
Rectangle {
    id: picker

    // Maps as PickerMeetings gives them: key, title, detail, participant, goal.
    property var meetings: []
    // Called with the clicked meeting's map; unset, a click does nothing.
    property var pick: null
    // The keyboard is on one of the rows: the owner keeps the picker open meanwhile.
    readonly property bool holdsFocus: {
        for (let item = Window.activeFocusItem; item; item = item.parent)
            if (item === picker)
                return true;
        return false;
    }
    // The first and last rows, where Tab comes in from the field above and Shift+Tab from below,
    // and where Shift+Tab from the first row and Tab from the last go (unset: the next in the
    // window's order).
    readonly property Item firstRow: rows.count > 0 ? rows.itemAt(0) : null
    readonly property Item lastRow: rows.count > 0 ? rows.itemAt(rows.count - 1) : null
    property Item before: null
    property Item after: null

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
            id: rows
            model: picker.meetings

            delegate: AbstractButton {
                id: row

                required property var modelData
                required property int index
                readonly property bool hovering: hovered

                function activate() {
                    if (typeof picker.pick === "function")
                        picker.pick(row.modelData);
                }

                objectName: "meeting" + index
                width: list.width
                height: lines.implicitHeight + 10
                padding: 0
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                onClicked: activate()
                Keys.onReturnPressed: activate()
                Keys.onEnterPressed: activate()
                KeyNavigation.backtab: index === 0 ? picker.before : null
                KeyNavigation.tab: index === rows.count - 1 ? picker.after : null

                background: Rectangle {
                    objectName: "rowFill"
                    radius: 6
                    color: row.hovering || row.visualFocus ? Lumaret.Shades.pickerHover : "transparent"
                }

                contentItem: Item {}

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

                Lumaret.FocusRing { control: row; round: 6 }

                Accessible.role: Accessible.Button
                Accessible.focusable: true
                Accessible.ignored: !visible
                Accessible.name: row.modelData.title + ", " + row.modelData.detail
                Accessible.onPressAction: activate()
            }
        }
    }
}
