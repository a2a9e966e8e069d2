import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// A thumb of the coach feedback card: filled and coloured (teal up, amber down) once chosen,
// sky under the pointer otherwise.
Item {
    id: thumb

    // "up" or "down".
    property string rating: "up"
    property bool chosen: false
    // Run on click; unset, a click does nothing.
    property var action: null

    readonly property bool hover: mouse.containsMouse
    readonly property string symbol: (rating === "down" ? "hand.thumbsdown" : "hand.thumbsup") + (chosen ? ".fill" : "")
    readonly property string help: rating === "down" ? "Not helpful" : "Helpful"
    readonly property color shownColor: chosen ? (rating === "down" ? Lumaret.Palette.amber : Lumaret.Palette.teal)
                                               : (hover ? Lumaret.Palette.sky : Lumaret.Palette.steel)

    function activate() {
        if (typeof action === "function")
            action();
    }

    implicitWidth: 19
    implicitHeight: 19
    width: 19
    height: 19

    Symbol {
        objectName: "symbol"
        anchors.centerIn: parent
        width: 11.5
        height: 11.5
        name: thumb.symbol
        color: thumb.shownColor
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: thumb.activate()
    }

    HelpTip {
        objectName: "tooltip"
        text: thumb.help
        shown: thumb.hover
    }

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: help
    Accessible.selected: chosen
    Accessible.onPressAction: activate()
}
