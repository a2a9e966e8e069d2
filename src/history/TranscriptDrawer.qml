import QtQuick
import QtQuick.Controls
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret

// The transcript of the page shown, in a 300-wide panel beside the page (the page gives up that
// width while it is open). Closed, a floating "Transcript" button opens it. It copies the whole
// transcript, closes with Escape, and reveals the line spoken at a requested moment.
Item {
    id: drawer

    // The window's drawer state: lines, open, the moment to reveal.
    property TranscriptPreference transcript: null
    // When set, the panel offers turning on speaker names.
    property var namesHint: null
    // The wrapped page.
    default property alias page: pageArea.data

    readonly property var lines: transcript ? transcript.lines : []
    readonly property bool hasLines: lines.length > 0
    readonly property bool isOpen: transcript !== null && transcript.open
    readonly property bool panelShown: isOpen && hasLines
    // The room the floating button takes at the bottom of the page: the page's end leaves it free.
    readonly property real buttonRoom: floating.visible ? floating.height + 2 * floating.anchors.margins : 0
    readonly property alias panelItem: panel
    readonly property alias list: list

    // The panel was opened from the keys: its lines take them once it shows.
    property bool keysInPanel: false

    // Closes the panel; the keys that were in it go back to the button that opens it.
    function close() {
        if (!transcript)
            return;
        const focused = Window.activeFocusItem;
        const hadKeys = panel.holdsFocus && focused !== null && (focused === list || focused.visualFocus === true);
        transcript.open = false;
        if (hadKeys)
            Qt.callLater(() => { if (floating.visible) floating.forceActiveFocus(Qt.TabFocusReason); });
    }

    function reveal() {
        if (!panelShown)
            return;
        const index = transcript.reveal();
        if (index >= 0)
            Qt.callLater(() => drawer.scrollTo(index));
    }

    // Brings the row to the top of the list, easing out over 0.2 s.
    function scrollTo(index) {
        if (index >= list.count)
            return;
        const from = list.contentY;
        list.positionViewAtIndex(index, ListView.Beginning);
        const to = list.contentY;
        if (Lumaret.Motion.reduceMotion || from === to)
            return;
        list.contentY = from;
        scrollAnimation.from = from;
        scrollAnimation.to = to;
        scrollAnimation.restart();
    }

    NumberAnimation {
        id: scrollAnimation
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
    }

    // How far the panel stands out beyond the trailing edge: it moves in and out over 0.2 s.
    property real slide: panelShown ? 0 : 300
    Behavior on slide {
        enabled: !Lumaret.Motion.reduceMotion
        NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
    }

    onPanelShownChanged: {
        if (panelShown) {
            Qt.callLater(reveal);
            // At once, straight to a line: the button the keys were on is hidden now, and they
            // go nowhere between.
            if (keysInPanel) {
                list.aim();
                list.forceActiveFocus(Qt.TabFocusReason);
            }
        } else {
            keysInPanel = false;
        }
    }
    Connections {
        target: drawer.transcript
        function onFocusChanged() { drawer.reveal(); }
    }

    Item {
        id: pageArea
        objectName: "pageArea"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: parent.width - (drawer.panelShown ? panel.width : 0)
    }

    // The floating button, 18 in from the page's bottom right corner.
    AbstractButton {
        id: floating
        objectName: "transcriptButton"
        visible: !drawer.isOpen && drawer.hasLines
        width: buttonRow.implicitWidth + 28
        height: 34
        anchors.right: pageArea.right
        anchors.bottom: pageArea.bottom
        anchors.margins: 18
        padding: 0
        hoverEnabled: true
        // Tab reaches it; a click leaves the keys where they were.
        focusPolicy: Qt.TabFocus

        function activate() {
            if (!drawer.transcript)
                return;
            // Opened from the keys, the keys go on in the panel.
            if (visualFocus)
                drawer.keysInPanel = true;
            drawer.transcript.open = true;
        }

        onClicked: activate()
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()

        // The shadow: offset translucent capsules (the software renderer draws no blur).
        background: Item {
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    x: -index * 2
                    y: 3 - index * 2 + index
                    width: floating.width + index * 4
                    height: floating.height + index * 4
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.35 / (index + 2))
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "#2A2D33"
                border.color: Lumaret.Palette.line
                border.width: 0.5
            }
        }

        contentItem: Item {
            Row {
                id: buttonRow
                anchors.centerIn: parent
                spacing: 7
                Lumaret.Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    name: "doc.text"
                    color: Lumaret.Palette.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Transcript"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    font.weight: Font.Medium
                    color: Lumaret.Palette.ink
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
        Lumaret.FocusRing { control: floating; round: floating.height / 2 }
        HelpTip {
            objectName: "tooltip"
            text: "See the call’s transcript"
            shown: floating.hovered
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Transcript"
        Accessible.description: "See the call’s transcript"
        Accessible.focusable: true
        Accessible.onPressAction: activate()
    }

    Rectangle {
        id: panel
        objectName: "transcriptPanel"
        visible: drawer.panelShown || (drawer.hasLines && drawer.slide < 300)
        width: 300
        transform: Translate { x: drawer.slide }

        // The keyboard is on the panel's buttons or lines.
        readonly property bool holdsFocus: {
            for (let item = Window.activeFocusItem; item; item = item.parent)
                if (item === panel)
                    return true;
            return false;
        }
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        color: "#22252B"

        Shortcut {
            sequence: StandardKey.Cancel
            enabled: panel.visible
            onActivated: drawer.close()
        }

        Item {
            id: header
            width: parent.width
            height: 40 + Math.max(title.implicitHeight, copy.height, 22) + 14

            Text {
                id: title
                x: 18
                anchors.verticalCenter: copy.verticalCenter
                text: "Transcript"
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(13)
                font.weight: Font.DemiBold
                color: Lumaret.Palette.ink
            }

            AbstractButton {
                id: copy
                objectName: "copyButton"
                y: 40
                anchors.right: close.left
                anchors.rightMargin: 8
                width: copyRow.implicitWidth + 18
                height: copyRow.implicitHeight + 8
                padding: 0
                hoverEnabled: true
                // Tab reaches it; a click leaves the keys where they were.
                focusPolicy: Qt.TabFocus

                readonly property string label: drawer.transcript && drawer.transcript.copied ? "Copied" : "Copy"
                function activate() { drawer.transcript.copy(); }

                onClicked: activate()
                Keys.onReturnPressed: activate()
                Keys.onEnterPressed: activate()

                background: Rectangle {
                    radius: 6
                    color: "#2A2D33"
                }
                contentItem: Item {
                    Row {
                        id: copyRow
                        anchors.centerIn: parent
                        spacing: 5
                        Lumaret.Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            name: copy.label === "Copied" ? "checkmark" : "doc.on.doc"
                            color: Lumaret.Palette.ink
                        }
                        Text {
                            objectName: "copyLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: copy.label
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(11.5)
                            font.weight: Font.Medium
                            color: Lumaret.Palette.ink
                        }
                    }
                }
                Lumaret.FocusRing { control: copy; round: 6 }
                HelpTip {
                    objectName: "tooltip"
                    text: "Copy the whole transcript"
                    shown: copy.hovered
                }
                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.focusable: true
                Accessible.onPressAction: activate()
            }

            AbstractButton {
                id: close
                objectName: "closeButton"
                x: parent.width - 18 - width
                anchors.verticalCenter: copy.verticalCenter
                width: 22
                height: 22
                padding: 0
                hoverEnabled: true
                // Tab reaches it; a click leaves the keys where they were.
                focusPolicy: Qt.TabFocus
                function activate() { drawer.close(); }

                onClicked: activate()
                Keys.onReturnPressed: activate()
                Keys.onEnterPressed: activate()

                background: null
                contentItem: Item {
                    Lumaret.Symbol {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        name: "xmark"
                        color: Lumaret.Palette.steel
                    }
                }
                Lumaret.FocusRing { control: close; round: 5 }
                HelpTip {
                    objectName: "tooltip"
                    text: "Close (Esc)"
                    shown: close.hovered
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Close (Esc)"
                Accessible.focusable: true
                Accessible.onPressAction: activate()
            }
        }

        Column {
            id: hint
            objectName: "namesHint"
            visible: typeof drawer.namesHint === "function"
            y: header.height
            x: 18
            width: parent.width - 36
            height: visible ? implicitHeight + 14 : 0
            spacing: 4
            Text {
                width: parent.width
                text: "“Them” is everyone on the other side. On Google Meet calls, Norvane can show who spoke."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(11.5)
                color: Lumaret.Palette.steel
            }
            QuietLinkStyle {
                objectName: "turnOn"
                text: "Turn on"
                color: Lumaret.Palette.sky
                onClicked: if (typeof drawer.namesHint === "function") drawer.namesHint()
            }
        }

        ListView {
            id: list
            objectName: "transcriptLines"
            y: hint.y + hint.height
            width: parent.width
            height: parent.height - y
            clip: true
            spacing: 6
            bottomMargin: 24
            model: drawer.lines
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollHandle { objectName: "scrollBar" }

            // Tab reaches the lines: the keys are on one line at a time, read with its speaker and
            // minute. Up and Down go to the line above or below (the list's own key navigation,
            // which keeps the line in view); Page Up/Down and Space move a page less a line and
            // Home and End to either end, as in the pages, onto the line that then shows first.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            readonly property real lineStep: 20
            function scrollBy(step) {
                const first = originY;
                const last = Math.max(first, originY + contentHeight + bottomMargin - height);
                contentY = Math.max(first, Math.min(last, contentY + step));
            }
            // The first line wholly in view, else the one at the top.
            function firstShown() {
                const top = indexAt(width / 2, contentY + 1);
                const item = top >= 0 ? itemAtIndex(top) : null;
                if (item && item.y < contentY && top + 1 < count && itemAtIndex(top + 1))
                    return top + 1;
                return top >= 0 ? top : 0;
            }
            // The line revealed at a moment, if any.
            function markedLine() {
                const marked = drawer.transcript ? drawer.transcript.marked : -1;
                for (let i = 0; marked >= 0 && i < drawer.lines.length; ++i)
                    if (drawer.lines[i].id === marked)
                        return i;
                return -1;
            }
            // The line the keys go on to: the current one, else the one revealed, else the first
            // in view.
            function aim() {
                if (currentIndex < 0 && count > 0) {
                    const marked = markedLine();
                    currentIndex = marked >= 0 ? marked : firstShown();
                }
            }
            onActiveFocusChanged: if (activeFocus) aim()
            Keys.onPressed: event => {
                if (event.modifiers & (Qt.AltModifier | Qt.MetaModifier | Qt.ControlModifier))
                    return;
                const page = Math.max(lineStep, height - lineStep);
                const back = (event.modifiers & Qt.ShiftModifier) !== 0;
                switch (event.key) {
                case Qt.Key_PageDown: scrollBy(page); currentIndex = atYEnd ? count - 1 : firstShown(); break;
                case Qt.Key_PageUp: scrollBy(-page); currentIndex = atYBeginning ? 0 : firstShown(); break;
                case Qt.Key_Space:
                    scrollBy(back ? -page : page);
                    currentIndex = back && atYBeginning ? 0 : !back && atYEnd ? count - 1 : firstShown();
                    break;
                case Qt.Key_Home: currentIndex = 0; positionViewAtBeginning(); break;
                case Qt.Key_End: currentIndex = count - 1; positionViewAtEnd(); scrollBy(bottomMargin); break;
                default: return;
                }
                event.accepted = true;
            }
            Accessible.role: Accessible.List
            Accessible.name: "Transcript"
            Accessible.focusable: true

            // The turns of the call the lines leave out, said where they end.
            footer: Item {
                readonly property string said: drawer.transcript ? drawer.transcript.notShown : ""
                width: list.width
                height: said !== "" ? notShownLine.implicitHeight + 14 : 0
                Text {
                    id: notShownLine
                    objectName: "transcriptNotShown"
                    visible: parent.said !== ""
                    x: 18
                    y: 14
                    width: parent.width - 36
                    text: parent.said
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: Lumaret.FontSize.of(11.5)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
            }

            delegate: Item {
                id: line
                objectName: "line"
                required property var modelData
                required property int index
                readonly property bool marked: drawer.transcript !== null && drawer.transcript.marked === modelData.id
                x: 12
                width: list.width - 24
                height: lineColumn.implicitHeight + 6
                // Only the keys bring the focus to a line (a click goes to its text): the list
                // hands it from its current line to the next one it makes current.
                readonly property bool visualFocus: activeFocus
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.who + ", " + CallClock.clock(Number(modelData.at)) + ", " + lineText.text
                Accessible.focusable: true

                Rectangle {
                    objectName: "mark"
                    anchors.fill: parent
                    radius: 6
                    color: line.marked ? Qt.rgba(Lumaret.Palette.amber.r, Lumaret.Palette.amber.g,
                                                 Lumaret.Palette.amber.b, 0.14)
                                       : "transparent"
                }

                Rectangle {
                    objectName: "lineRing"
                    anchors.fill: parent
                    radius: 6
                    visible: line.activeFocus
                    color: "transparent"
                    border.width: 2
                    border.color: Lumaret.Palette.sky
                    Accessible.ignored: true
                }

                Column {
                    id: lineColumn
                    x: 6
                    y: 3
                    width: parent.width - 12
                    spacing: 2
                    Row {
                        spacing: 6
                        Text {
                            objectName: "who"
                            text: line.modelData.who
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(11.5)
                            font.weight: Font.DemiBold
                            color: line.modelData.who === "You" ? Lumaret.Palette.steel : Lumaret.Palette.ink
                        }
                        Text {
                            objectName: "at"
                            text: CallClock.clock(Number(line.modelData.at))
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(11)
                            color: Lumaret.Palette.steel
                        }
                    }
                    TextEdit {
                        id: lineText
                        objectName: "text"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        // Sixty lines at the most: "Copy" above has the whole transcript.
                        text: Lumaret.TextWrap.shown(line.modelData.text, font, 60, width)
                        font.pointSize: Lumaret.FontSize.of(12.5)
                        color: "#C9CDD4"
                        selectionColor: Lumaret.Palette.brand
                    }
                }
            }
        }

        // The rule along the leading edge, over the panel.
        Lumaret.Hairline {
            vertical: true
            height: parent.height
        }
    }
}
