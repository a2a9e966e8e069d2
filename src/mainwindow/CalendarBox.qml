import QtQuick
import Lumaret.Indicator as Lumaret

// An account's box in the calendar section: a column padded 12 on a dark rounded rectangle as
// wide as the section, its header (`header`) 6 above the calendar rows (`rows`), if any.
Rectangle {
    id: box

    default property alias rows: list.data
    property alias header: headerSlot.data
    // The number of calendar rows; without any the box is its header alone.
    property int rowCount: 0

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: Qt.rgba(34 / 255, 37 / 255, 43 / 255, 1)

    Column {
        id: column
        x: 12
        y: 12
        width: box.width - 24
        spacing: 0

        Item {
            id: headerSlot
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
        Item { width: 1; height: 6; visible: box.rowCount > 0 }
        Column {
            id: list
            width: parent.width
            spacing: 0
        }
    }
}
