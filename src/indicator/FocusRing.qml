import QtQuick
import Lumaret.Indicator as Lumaret

// The keyboard's focus on a control: a 2-point ring in the accent colour just round the control's
// shape, shown only while the focus came from the keyboard, never for a click. Declared inside the
// control; `round` is the control's own corner radius. A control of Qt Quick Controls (or one with
// a `visualFocus` of its own) says so itself; for any other item that is its own Tab stop
// (`activeFocusOnTab`) the ring follows how the item's focus came.
Rectangle {
    id: ring
    objectName: "focusRing"

    property Item control: parent
    property real round: 0

    anchors.fill: parent
    anchors.margins: -3
    radius: round > 0 ? round + 3 : 0
    visible: control !== null
             && (control.visualFocus !== undefined ? control.visualFocus === true : keys.keyed)
    color: "transparent"
    border.width: 2
    border.color: Lumaret.Palette.sky
    Accessible.ignored: true

    Lumaret.KeyboardFocus {
        id: keys
        item: ring.control !== null && ring.control.visualFocus === undefined ? ring.control : null
    }
}
