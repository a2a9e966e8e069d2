import QtQuick
import Lumaret.MainWindow
import Lumaret.Indicator as Lumaret

// One calendar of an account box: its title on one line and a mini switch showing whether it is
// read. A change goes to the owner through `switched`; the switch shows the owner's value.
Item {
    id: row

    property string title
    property bool on: false
    signal switched(bool on)

    implicitHeight: Math.max(name.implicitHeight, toggle.implicitHeight) + 6

    Text {
        id: name
        objectName: "calendarTitle"
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pointSize: Lumaret.FontSize.of(12)
        color: Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    SettingsSwitch {
        id: toggle
        objectName: "calendarSwitch"
        mini: true
        label: row.title
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.on
        onToggled: {
            row.switched(checked);
            checked = Qt.binding(function() { return row.on });
        }
    }
}
