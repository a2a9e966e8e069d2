import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// The program's scroll bar: a thin light handle drawn over the content, as long as the share of
// the content in view. It shows whenever the content overflows, and never as a handle as tall
// as its track.
ScrollBar {
    id: bar

    visible: size < 1.0
    padding: 1
    // Long content keeps a handle large enough to grab.
    minimumSize: Math.min(1, 24 / Math.max(1, orientation === Qt.Horizontal ? width : height))
    policy: ScrollBar.AsNeeded

    contentItem: Rectangle {
        objectName: "scrollHandle"
        implicitWidth: 5
        implicitHeight: 5
        radius: 2.5
        color: Qt.rgba(1, 1, 1, 0.45)
    }
    background: null
}
