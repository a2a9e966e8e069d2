import QtQuick
import QtQuick.Window
import Lumaret.Indicator as Lumaret

// A separator one device pixel thick at any scale. A thinner rectangle (half a point on a screen
// of two pixels per point) is drawn a whole point thick by the software renderer, and can lie
// between two pixel centres where the OpenGL scene graph draws nothing at all; the line is
// painted one device pixel thick instead, inside a stroke a whole point thick that takes no room.
Item {
    id: hairline

    // Runs from top to bottom; otherwise from left to right. Set the length as width or height.
    property bool vertical: false
    property color color: Lumaret.Palette.line
    readonly property real thickness: Screen.devicePixelRatio > 0 ? 1 / Screen.devicePixelRatio : 1

    implicitWidth: vertical ? thickness : 0
    implicitHeight: vertical ? 0 : thickness

    Lumaret.PixelLine {
        objectName: "stroke"
        width: hairline.vertical ? Math.max(1, hairline.width) : hairline.width
        height: hairline.vertical ? hairline.height : Math.max(1, hairline.height)
        vertical: hairline.vertical
        color: hairline.color
    }
}
