import QtQuick
import Lumaret.Indicator as Lumaret

// The live microphone badge: six bars that follow the meter's level.
Rectangle {
    id: badge
    property var mic: null
    readonly property real level: mic ? mic.level : 0
    readonly property var shape: [0.35, 0.7, 1.0, 0.8, 0.5, 0.3]
    width: 44
    height: 44
    radius: 22
    color: Qt.rgba(23 / 255, 58 / 255, 55 / 255, 1)
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    Accessible.role: Accessible.Indicator
    Accessible.name: "Your microphone, live"
    Row {
        anchors.centerIn: parent
        spacing: 2.5
        Repeater {
            model: 6
            Rectangle {
                objectName: "bar" + index
                anchors.verticalCenter: parent.verticalCenter
                width: 2.5
                readonly property real full: badge.shape[index] * 16 * badge.level + 4
                height: full
                radius: 1.25
                color: Lumaret.Palette.teal
                Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
            }
        }
    }
}
