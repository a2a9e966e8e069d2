import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A segmented picker without a visible label, at its natural size: one checkable button per
// option ({"title", "value"}), exactly one checked. It shows `value`; a click on another option
// reports it through `activated`, then puts the binding back, so what shows is the owner's value.
// A screen reader hears a group of radio buttons named by `label`.
Rectangle {
    id: picker

    property var options: []
    property var value
    property string label
    signal activated(var value)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 22
    radius: 6
    color: Lumaret.Palette.panel
    border.width: 0.5
    border.color: Lumaret.Palette.line
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    ButtonGroup { id: group }

    Row {
        id: segments
        x: 2
        y: 2
        height: parent.height - 4

        Repeater {
            model: picker.options
            // A radio button, which a screen reader hears as one.
            delegate: RadioButton {
                id: segment
                required property var modelData
                objectName: "segment:" + modelData.title
                text: modelData.title
                checked: picker.value === modelData.value
                padding: 0
                spacing: 0
                indicator: null
                ButtonGroup.group: group
                height: segments.height
                implicitWidth: title.implicitWidth + 20
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: segment.choose()

                // The owner takes the value first: the binding put back then changes nothing
                // where it took it, and a screen reader hears of one change, not three.
                function choose() {
                    const chosen = segment.modelData.value;
                    if (chosen !== picker.value)
                        picker.activated(chosen);
                    segment.checked = Qt.binding(function() { return picker.value === segment.modelData.value });
                }
                onClicked: choose()
                // Return on the option already chosen is the window's, as on a dialog's radio
                // button: it runs the window's default action.
                Keys.onReturnPressed: event => returned(event)
                Keys.onEnterPressed: event => returned(event)
                function returned(event) {
                    if (picker.value === segment.modelData.value)
                        event.accepted = false;
                    else
                        choose();
                }
                Lumaret.FocusRing { round: 5 }

                background: Rectangle {
                    radius: 5
                    color: segment.checked ? Lumaret.Palette.idle : "transparent"
                }
                contentItem: Text {
                    id: title
                    text: segment.text
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(11)
                    font.weight: segment.checked ? Font.Medium : Font.Normal
                    color: Lumaret.Palette.ink
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
