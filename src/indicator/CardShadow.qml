import QtQuick

// A card's soft shadow, for a window whose transparent margin a compositor shows: rings of faint
// black one point apart, together black at `strength` along the card's edge and fading to
// nothing `spread` points out, moved `drop` points down. Fill the card with it below its content
// (z below 0); the card covers its middle.
Item {
    id: shadow

    property real radius: 12
    property int spread: 12
    property real drop: 4
    property real strength: 0.35
    // Each ring's share, so that all of them together give `strength`.
    readonly property real ring: 1 - Math.pow(1 - strength, 1 / spread)

    Repeater {
        model: shadow.spread
        Rectangle {
            required property int index
            x: -(index + 1)
            y: shadow.drop - (index + 1)
            width: shadow.width + 2 * (index + 1)
            height: shadow.height + 2 * (index + 1)
            radius: shadow.radius + index + 1
            color: Qt.rgba(0, 0, 0, shadow.ring)
        }
    }
}
