import QtQuick
import Lumaret.Indicator as Lumaret

// The small "Practice" label beside the persona's name in the practice notes.
Rectangle {
    id: pill

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(42 / 255, 45 / 255, 51 / 255, 1)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        objectName: "label"
        x: 7
        y: 2
        text: "Practice"
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(10.5)
        font.weight: Font.Medium
        color: Qt.rgba(169 / 255, 174 / 255, 183 / 255, 1)
        Accessible.ignored: true
    }
}
