import QtQuick
import QtQuick.Window
import Lumaret.Indicator as Lumaret

// A separator one device pixel thick at any scale. A thinner rectangle (half a point on a screen
// of one pixel per point) can lie between two pixel centres, and the OpenGL scene graph then
// draws nothing at all; one device pixel always covers exactly one.
Rectangle {
    // Runs from top to bottom; otherwise from left to right. Set the length as width or height.
    property bool vertical: false
    readonly property real thickness: Screen.devicePixelRatio > 0 ? 1 / Screen.devicePixelRatio : 1

    implicitWidth: vertical ? thickness : 0
    implicitHeight: vertical ? 0 : thickness
    color: Lumaret.Palette.line
}
