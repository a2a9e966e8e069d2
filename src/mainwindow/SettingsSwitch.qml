import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A switch without a visible label, small or (with `mini`) mini. It shows what it is bound to:
// the owner takes the new value on `toggled`, and the view then puts the binding back, so a switch
// whose owner does not change snaps back, and one whose owner does changes once.
AbstractButton {
    id: control

    property bool mini: false
    // The accessible name; the switch has no visible label.
    property string label

    checkable: true
    implicitWidth: mini ? 26 : 32
    implicitHeight: mini ? 15 : 18
    padding: 0
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: { toggle(); toggled(); }
    Accessible.onToggleAction: { toggle(); toggled(); }
    // Return and Enter press it too, as Space does.
    Keys.onReturnPressed: { toggle(); toggled(); }
    Keys.onEnterPressed: { toggle(); toggled(); }
    Lumaret.FocusRing { round: parent.height / 2 }

    indicator: Rectangle {
        objectName: "switchTrack"
        width: control.width
        height: control.height
        radius: height / 2
        color: control.checked ? Lumaret.Palette.brand : Lumaret.Palette.idle
        opacity: control.enabled ? 1.0 : 0.5

        Rectangle {
            objectName: "switchKnob"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
        }
    }
    contentItem: Item { }
    background: Item { }
}
