import QtQuick
import Lumaret.Indicator as Lumaret

// A control's tooltip, in the program's own dark look. Its text is always plain: tooltips carry
// names, titles and the coach's reasons, which must never be read as markup. It shows beside the
// control, never over it, and takes no pointer: a stock tooltip is a popup inside the window,
// which in a small window lands on the control and takes its click (see TipAnchor). It comes once
// the pointer has rested on the control a moment, never while the control moves.
Lumaret.TipAnchor {
    id: tip

    property string text
    // The pointer is on the control; the tip shows once it rests there, while the text is not empty.
    property bool shown: false
    readonly property bool visible: rested && text !== ""
    wanted: shown && text !== ""
    // The text and the box, as a stock tooltip names them.
    readonly property Item contentItem: label
    readonly property Item background: box

    // Measured first: the text takes only the lines the room beside the control holds.
    function update() {
        if (visible) {
            measure();
            place(Qt.size(box.width, box.height));
        } else {
            release();
        }
    }

    windowColor: Lumaret.Palette.panel
    onVisibleChanged: update()
    Component.onCompleted: update()

    // A tip shown from the start is placed once its control is in a window.
    property Connections follow: Connections {
        target: tip.control
        function onWindowChanged() { tip.update() }
    }

    Rectangle {
        id: box
        objectName: "tooltipBox"
        parent: tip.layer
        visible: tip.visible && parent !== null
        x: tip.position.x
        y: tip.position.y
        // Above a window's popups too.
        z: 1000002
        width: Math.ceil(label.width) + 16
        height: Math.ceil(label.height) + 12
        onWidthChanged: if (tip.visible) tip.update()
        onHeightChanged: if (tip.visible) tip.update()
        color: Lumaret.Palette.panel
        border.width: 1
        border.color: Lumaret.Palette.line
        // A window of its own is square: without a compositor its corners could not be clear.
        radius: tip.apart ? 0 : 5

        Text {
            id: label
            x: 8
            y: 6
            // Long tips wrap, as desktop tooltips do, up to what the room beside the control on
            // its screen holds, 48 lines at the most: what they lay out is only what those lines hold.
            readonly property real lineWidth: Math.max(40, Math.min(320, tip.room.width - 16))
            width: Math.min(implicitWidth, lineWidth)
            text: Lumaret.TextWrap.shown(tip.text, font, maximumLineCount, lineWidth)
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(11)
            wrapMode: Text.Wrap
            maximumLineCount: Math.max(1, Math.min(48, Math.floor((tip.room.height - 12) / oneLine.implicitHeight)))
            elide: Text.ElideRight
            color: Lumaret.Palette.ink
            Accessible.role: Accessible.ToolTip
            Accessible.name: tip.text
            Accessible.ignored: !box.visible
            // A line's height as laid out.
            Text {
                id: oneLine
                visible: false
                text: "X"
                font: label.font
                Accessible.ignored: true
            }
        }
    }
}
