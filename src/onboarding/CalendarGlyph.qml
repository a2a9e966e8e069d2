import QtQuick
import Lumaret.Indicator as Lumaret

// A drawn calendar: outline, header rule, two binder rings and a dot.
Item {
    width: 44
    height: 46
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    Accessible.ignored: true
    Rectangle {
        y: 6
        width: 44
        height: 40
        radius: 9
        color: "transparent"
        border.width: 1.8
        border.color: Lumaret.Palette.sky
    }
    Rectangle { y: 16; width: 44; height: 1.8; color: Lumaret.Palette.sky }
    Rectangle { x: 12; y: 2; width: 2; height: 8; radius: 1; color: Lumaret.Palette.sky }
    Rectangle { x: 30; y: 2; width: 2; height: 8; radius: 1; color: Lumaret.Palette.sky }
    Rectangle { x: 25; y: 27; width: 9; height: 9; radius: 4.5; color: Lumaret.Palette.teal }
}
