import QtQuick
import Lumaret.Indicator as Lumaret

// A round badge with a symbol at the head of a screen.
Rectangle {
    property string symbol
    property color tint: Lumaret.Palette.sky
    property color fill: Qt.rgba(35 / 255, 43 / 255, 69 / 255, 1)
    width: 44
    height: 44
    radius: 22
    color: fill
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    Accessible.ignored: true
    Lumaret.Symbol {
        anchors.centerIn: parent
        width: 20
        height: 20
        name: parent.symbol
        color: parent.tint
    }
}
