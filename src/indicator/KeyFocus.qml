import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// Puts a control that takes its clicks through a MouseArea in the Tab order: declared inside the
// control, it takes the keyboard focus for the control's whole area, shows the focus ring while
// the focus came from the keyboard, and Return, Enter or Space press the control (`activated`).
// It lies under the control's own mouse area, which keeps the pointer.
Control {
    id: key

    // The control's own corner radius, which the ring follows.
    property real round: 0
    signal activated()

    anchors.fill: parent
    z: -1
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: false
    Accessible.ignored: true

    Lumaret.FocusRing {
        control: key
        round: key.round
    }

    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()
}
