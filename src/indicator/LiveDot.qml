import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A 6 pt dot marking a live call; when it pulses, a ring keeps growing out of it and fading,
// unless the desktop asks for less motion.
Item {
    id: dot

    property color color
    property bool pulses: false
    readonly property bool reduceMotion: Motion.reduceMotion
    readonly property bool ringShown: pulses && !reduceMotion
    // When the ring came on screen, in the clock's seconds.
    property real shownAt: 0

    width: 6
    height: 6
    implicitWidth: 6
    implicitHeight: 6
    Accessible.ignored: true

    Timeline {
        id: clock
        running: dot.ringShown && sight.seen
        // The ring grows by a few pixels a second.
        slow: true
        onRunningChanged: if (running) dot.shownAt = t
    }

    InSight {
        id: sight
        item: dot
    }

    Rectangle {
        objectName: "ring"
        anchors.fill: parent
        radius: width / 2
        color: dot.color
        visible: dot.ringShown
        scale: Motion.liveRingScale(clock.t - dot.shownAt)
        opacity: Motion.liveRingOpacity(clock.t - dot.shownAt)
    }

    Rectangle {
        objectName: "dot"
        anchors.fill: parent
        radius: width / 2
        color: dot.color
    }
}
