import QtQuick
import Lumaret.Indicator as Lumaret

// The check badge of the calendar-found screen.
Rectangle {
    width: 40
    height: 40
    radius: 20
    color: Qt.rgba(23 / 255, 58 / 255, 55 / 255, 1)
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    Accessible.ignored: true
    Lumaret.Symbol {
        anchors.centerIn: parent
        width: 17
        height: 17
        name: "checkmark"
        color: Lumaret.Palette.teal
    }
}
