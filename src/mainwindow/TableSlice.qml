import QtQuick
import Lumaret.Indicator as Lumaret

// A horizontal slice of the people table's card: its fill and its 0.5-point edges at the sides,
// and the rounded corners at the top or bottom where the card starts or ends there. The table's
// parts are built apart (its head on the page, its guests as rows of the page's list), so each
// draws its own slice of the one card.
Item {
    id: slice

    property bool roundTop: false
    property bool roundBottom: false
    readonly property real radius: 10

    clip: true

    Rectangle {
        y: slice.roundTop ? 0 : -slice.radius
        width: slice.width
        height: slice.height + (slice.roundTop ? 0 : slice.radius) + (slice.roundBottom ? 0 : slice.radius)
        radius: slice.radius
        color: Qt.rgba(34 / 255, 37 / 255, 43 / 255, 1)
        border.width: 0.5
        border.color: Lumaret.Palette.line
    }
}
