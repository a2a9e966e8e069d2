import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Onboarding

// A speech-bubble tip of the tour: an arrow on top pointing up at what the tip is about, then the
// bubble with the text and, when there is one, a button that is also the default action (Return).
Item {
    id: tip

    property string text
    // The button's title; undefined: no button.
    property var button: undefined
    // The arrow's centre in points from the tip's leading edge; undefined centres it.
    property var arrowX: undefined
    // Called by the button.
    property var action: null

    readonly property bool hasButton: typeof button === "string"
    readonly property real bubbleTop: 10 + 14 - 7

    function press() {
        if (tip.hasButton && typeof tip.action === "function")
            tip.action();
    }

    width: 290
    implicitWidth: 290
    implicitHeight: bubbleTop + bubble.height
    height: implicitHeight

    Accessible.role: Accessible.Grouping
    Accessible.name: "Tip"

    // The arrow: a 14 pt square turned 45°, its lower half behind the bubble. The item is the
    // square's own frame; the turned square, painted smooth, spills out of it.
    Item {
        objectName: "arrow"
        width: 14
        height: 14
        x: typeof tip.arrowX === "number" ? tip.arrowX - 7 : (tip.width - width) / 2
        y: 10
        Accessible.ignored: true

        Lumaret.Diamond {
            objectName: "arrowShape"
            anchors.centerIn: parent
            width: parent.width * Math.SQRT2
            height: parent.height * Math.SQRT2
            color: Lumaret.Palette.ink
        }
    }

    // The shadow: black at 30 % spread over 15 pt, 10 pt below the bubble.
    Repeater {
        model: 5

        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * 3
            x: -spread
            y: tip.bubbleTop + 10 - spread
            width: tip.width + 2 * spread
            height: bubble.height + 2 * spread
            radius: 12 + spread
            color: Qt.rgba(0, 0, 0, 0.3 / 5 * (1 - index / 5))
            Accessible.ignored: true
        }
    }

    Rectangle {
        id: bubble
        objectName: "bubble"
        y: tip.bubbleTop
        width: tip.width
        height: content.implicitHeight + 28
        radius: 12
        color: Lumaret.Palette.ink

        Column {
            id: content
            x: 14
            y: 14
            width: bubble.width - 28
            spacing: 12

            Text {
                id: tipText
                objectName: "text"
                width: parent.width
                text: tip.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                // A line spacing of 2.
                font.pointSize: Lumaret.FontSize.of(13.5)
                lineHeightMode: Text.FixedHeight
                lineHeight: metrics.height + 2
                color: Lumaret.Palette.panel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // A button of its own for each tip: a step that keeps the tip shown and changes its
            // text hands the focus to the new one, so a screen reader hears the new step as it
            // hears one shown anew, rather than a rename of the button it is on.
            Repeater {
                model: tip.hasButton ? [tip.text] : []

                TipButtonStyle {
                    objectName: "button"
                    anchors.right: parent ? parent.right : undefined
                    text: tip.hasButton ? tip.button : ""
                    // Heard with the button as a step hands it the focus.
                    Accessible.description: Tour.tipHeard(tip.text)
                    onClicked: tip.press()
                }
            }
        }
    }

    FontMetrics {
        id: metrics
        font: tipText.font
    }

    // A control of the window that holds the focus (a Tab stop) keeps Return for itself.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: tip.hasButton && tip.visible
                 && !(tip.Window.activeFocusItem && tip.Window.activeFocusItem.activeFocusOnTab)
        onActivated: tip.press()
    }
}
