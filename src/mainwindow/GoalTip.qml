import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// The one-time tip under a meeting whose goal the coach wrote.
Item {
    id: tip

    signal dismiss()

    implicitWidth: 300
    implicitHeight: content.implicitHeight + 28
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        objectName: "tipShadow"
        x: 0
        y: 8
        width: parent.width
        height: parent.height
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.3)
        Accessible.ignored: true
    }
    // A 13 pt square turned 45°, painted smooth: the item is the square's own frame and the
    // turned square spills out of it.
    Item {
        objectName: "tipArrow"
        x: 40
        y: -5
        width: 13
        height: 13
        Accessible.ignored: true

        Lumaret.Diamond {
            anchors.centerIn: parent
            width: parent.width * Math.SQRT2
            height: parent.height * Math.SQRT2
            color: Lumaret.Palette.ink
        }
    }
    Rectangle {
        objectName: "tipCard"
        anchors.fill: parent
        radius: 12
        color: Lumaret.Palette.ink
    }
    Column {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12
        Text {
            objectName: "tipText"
            width: parent.width
            text: "Norvane wrote this goal, and coaches toward it. Click to change it."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 18
            font.pointSize: Lumaret.FontSize.of(13)
            color: Lumaret.Palette.panel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SmallPrimaryButton {
            objectName: "tipGotIt"
            anchors.right: parent.right
            text: "Got it"
            onClicked: tip.dismiss()
        }
    }
}
