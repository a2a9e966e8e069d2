import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// One top-level page in the sidebar: its symbol and title, bright and filled while its page
// shows, a faint fill under the pointer.
AbstractButton {
    id: item

    property string title
    property string symbol
    property bool on: false
    readonly property color tint: on ? Lumaret.Palette.ink : Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)

    text: title
    hoverEnabled: true
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    implicitHeight: Math.max(label.implicitHeight, 16) + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: clicked()
    // Return and Enter press it too, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Lumaret.FocusRing { round: 7 }

    background: Rectangle {
        objectName: "itemBackground"
        radius: 7
        color: item.on ? Qt.rgba(42 / 255, 45 / 255, 51 / 255, 1)
             : item.hovered ? Qt.rgba(34 / 255, 36 / 255, 41 / 255, 1) : "transparent"
    }
    contentItem: Row {
        spacing: 8
        Item {
            width: 16
            height: parent.height
            Lumaret.Symbol {
                anchors.centerIn: parent
                width: 13
                height: 13
                name: item.symbol
                color: item.tint
            }
        }
        Text {
            id: label
            objectName: "itemTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: item.title
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(13)
            color: item.tint
        }
    }
}
