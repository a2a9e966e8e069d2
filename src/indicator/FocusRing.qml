import QtQuick
import Lumaret.Indicator as Lumaret

// The keyboard's focus on a control: a 2-point ring in the accent colour just round the control's
// shape, shown only while the focus came from the keyboard (Qt Quick Controls' `visualFocus`), never
// for a click. Declared inside the control; `round` is the control's own corner radius.
Rectangle {
    id: ring
    objectName: "focusRing"

    property Item control: parent
    property real round: 0

    anchors.fill: parent
    anchors.margins: -3
    radius: round > 0 ? round + 3 : 0
    visible: control !== null && control.visualFocus === true
    color: "transparent"
    border.width: 2
    border.color: Lumaret.Palette.sky
    Accessible.ignored: true
}
