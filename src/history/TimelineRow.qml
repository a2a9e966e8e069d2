import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret

// One chapter of the call: its time and title; clickable to open the transcript there when
// `open` is set, lit under the pointer only then.
Item {
    id: row

    // {id, title, at}
    property var chapter: ({})
    // Called without arguments; null makes the row inert.
    property var open: null

    readonly property bool clickable: typeof open === "function"
    readonly property bool hovered: clickable && mouse.containsMouse

    function activate() {
        if (clickable)
            open();
    }

    implicitWidth: time.width + 12 + title.implicitWidth
    implicitHeight: Math.max(time.implicitHeight, title.implicitHeight) + 8

    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        anchors.leftMargin: -6
        anchors.rightMargin: -6
        radius: 6
        color: row.hovered ? "#24272D" : "transparent"
    }

    Text {
        id: time
        objectName: "time"
        y: 4 + title.baselineOffset - baselineOffset
        width: 38
        horizontalAlignment: Text.AlignRight
        text: CallClock.clock(Number(row.chapter.at))
        textFormat: Text.PlainText
        // Right-aligned in a fixed width, so the times line up on the colon side.
        font.pointSize: Lumaret.FontSize.of(11.5)
        color: Lumaret.Palette.steel
    }

    Text {
        id: title
        objectName: "title"
        x: 50
        y: 4
        width: row.width - x
        text: row.chapter.title || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(12.5)
        color: Lumaret.Palette.ink
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.leftMargin: -6
        anchors.rightMargin: -6
        enabled: row.clickable
        hoverEnabled: row.clickable
        cursorShape: row.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.activate()
    }
    activeFocusOnTab: clickable
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()
    Lumaret.FocusRing {
        anchors.leftMargin: -9
        anchors.rightMargin: -9
        round: 6
    }

    HelpTip {
        objectName: "tooltip"
        text: row.clickable ? "Open the transcript here" : ""
        shown: row.hovered
    }

    Accessible.role: clickable ? Accessible.Button : Accessible.StaticText
    Accessible.name: time.text + " " + title.text
    Accessible.focusable: clickable
    Accessible.onPressAction: activate()
}
