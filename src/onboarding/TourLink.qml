import QtQuick
import Lumaret.Indicator as Lumaret

// A plain link of the tour ("Skip"): steel text, ink while pressed, with a 4 pt margin above and
// below that also takes the click.
Item {
    id: link

    property string text
    readonly property bool down: mouse.pressed

    signal clicked()

    function activate() {
        link.clicked();
    }

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight

    Text {
        id: label
        objectName: "label"
        y: 4
        text: link.text
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12.5)
        color: link.down ? Lumaret.Palette.ink : Lumaret.Palette.steel
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: link.activate()
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: activate()
}
