import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The dial: a round face with a two-coloured needle whose colour, angle and motion show how the
// call goes, and ripples or a pulsing ring behind it. Every frame comes from the shared clock.
Item {
    id: dial

    // The dial's states, in the order the C++ side numbers them.
    enum State { Idle, Searching, Listening, Hearing, ChangeApproach, OnTrack, Analyzing, Working }

    // Item already has a `state` of its own, so the dial's is `dialState`.
    property int dialState: Norvane.Idle
    // Where the needle points while changing approach, in degrees clockwise from up.
    property real heading: 0
    // Someone on the call is talking (only the changing-approach ripples use it).
    property bool speaking: false
    // When the call went on track: a Date, or undefined when not known.
    property var since: undefined
    property real size: 24

    readonly property alias motion: frame

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    NorvaneTimeline {
        id: frame
        state: dial.dialState
        heading: dial.heading
        speaking: dial.speaking
        since: dial.since instanceof Date ? dial.since : new Date(NaN)
        // Nobody sees a hidden dial, or one in a hidden, minimised or covered window, move.
        shown: sight.seen
    }

    InSight {
        id: sight
        item: dial
    }

    // The halo, behind the face and outside the dial's own frame.
    Repeater {
        model: 2
        Rectangle {
            objectName: "ripple" + index
            anchors.centerIn: parent
            width: dial.size
            height: dial.size
            radius: dial.size / 2
            color: "transparent"
            border.color: frame.haloColor
            border.width: 1
            visible: frame.ripples
            scale: index === 0 ? frame.ripple0Scale : frame.ripple1Scale
            opacity: index === 0 ? frame.ripple0Opacity : frame.ripple1Opacity
        }
    }

    Rectangle {
        objectName: "ring"
        anchors.centerIn: parent
        width: dial.size + 7
        height: dial.size + 7
        radius: width / 2
        color: "transparent"
        border.color: frame.haloColor
        border.width: 1.5
        visible: frame.ring
        opacity: frame.ringOpacity
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        radius: dial.size / 2
        color: frame.face
    }

    Needle {
        objectName: "needle"
        anchors.fill: parent
        tip: frame.tip
        tail: frame.tail
        angle: frame.angle
    }
}
