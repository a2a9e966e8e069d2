import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings
import Lumaret.MainWindow

// The page of one upcoming meeting: back link, title and time, the customer switch, the goal,
// the notes with their refresh control, the company, the people and the coach button. Every
// value and rule is the page state's; this view shows it and reports clicks and keys. The page
// scrolls as one list (`rows`, `row` and `end`, see PageList): above the rows the blocks down to
// the notes' heading; the rows are the lines of the notes as drawn, what lies between them and the
// guests, then the guests; after them the coach button.
Item {
    id: root

    required property MeetingPageState page
    readonly property color placeholder: "#6B7079"
    readonly property real textWidth: Math.min(460, width)

    // Everything but the notes block; without it the page is only that block.
    readonly property bool full: !page.notesOnly

    implicitHeight: column.implicitHeight

    // Return or Escape ends an edit where it was made: the keyboard stays on what was edited,
    // ringed, as if Tab had put it there, so the next Tab goes on from it. An editor that closes
    // hands it to what shows in its place; the company and the names keep it.
    function keyTo(item) {
        const stop = item && (item.activeFocusOnTab ? item : item.nextItemInFocusChain(true));
        if (stop)
            stop.forceActiveFocus(Qt.TabFocusReason);
    }
    function leaveGoal() {
        page.focus = "";
        keyTo(goalShown);
    }
    // The list the page scrolls as.
    function pageList() {
        for (let item = root.parent; item; item = item.parent)
            if (typeof item.place === "function" && typeof item.itemAtIndex === "function")
                return item;
        return null;
    }

    // A field reports the focus it takes and gives up; the page state holds the one value. A
    // field that gave it up clears it a turn later, unless another field took it meanwhile.
    function tookFocus(field, active) {
        if (field === "notes" && !active)
            holdNotesPlace();
        if (active)
            page.focus = field;
        else
            Qt.callLater(root.settleFocus, field);
    }
    // A click on the goal: its editor exists only after this turn, so it takes the focus in the
    // next one. The notes' editor is there as soon as the notes are being typed: it takes the
    // focus at once, from the control that gave way to it, before the window would hand that
    // one's focus to whatever stands next. Opened from the keys, the goal's editor has its caret
    // after the goal, so that what is typed adds to it; the caret moves once the editor has the
    // focus, as a screen reader hears the focus first.
    function editGoal(fromKeys) {
        page.clickGoal();
        Qt.callLater(function() {
            root.page.focus = "goal";
            if (fromKeys && goalEdit.activeFocus)
                goalEdit.cursorPosition = goalEdit.length;
        });
    }
    function editNotes() {
        page.clickNotes();
        page.focus = "notes";
    }
    // The list the page scrolls as, once a line of the notes was clicked in it.
    property Lumaret.PageList notesList: null
    // While the editor goes: the drawn line its caret is on and where that showed in the list.
    property var notesAnchor: null

    // A click on line `index` of the drawn notes, its row `line`, at `point` of its text `entry`
    // (none: at its start). The editor takes the place of every line at once; it opens with its
    // caret at the clicked character, on the clicked line shown where the user saw it.
    function editNotesAt(list, index, line, entry, point) {
        const shownAt = line.mapToItem(list, 0, line.textTop).y;
        const character = point ? entry.characterAt(point) : 0;
        notesList = list;
        // The lines go at once, and with them every row the list has built: a list left with
        // none builds its next rows from its start's place, while its page stays where the lines
        // were, which would leave a blank after the editor. So the lines go from the list's start,
        // where what follows them then starts too; no frame shows it there.
        list.positionViewAtBeginning();
        page.clickNotes();
        const place = page.notesPlace(index);
        if (place.from !== undefined) {
            layOut(list);
            const top = notesEdit.positionToRectangle(place.from).y;
            bring(list, function() { return notesEdit.mapToItem(list, 0, top).y }, shownAt);
        }
        // The editor takes the focus before its caret moves: a screen reader takes a caret moving
        // in a field without the focus for the focus going there, and then says nothing of it.
        page.focus = "notes";
        // Its own text, without the marks the editor shows, is what was drawn.
        if (place.from !== undefined)
            notesEdit.cursorPosition = Math.min(place.text + character, place.to);
    }
    // The page and its list laid out now rather than at the next frame, to be measured.
    function layOut(list) {
        notesBlock.forceLayout();
        column.forceLayout();
        list.forceLayout();
    }
    function holdNotesPlace() {
        if (!notesList || !page.typingNotes || notesEdit.length === 0)
            return;
        notesAnchor = {
            index: page.notesLineAt(notesEdit.cursorPosition),
            y: notesEdit.mapToItem(notesList, 0, notesEdit.cursorRectangle.y).y
        };
    }
    // The editor gone, the line its caret was on shows where the caret showed.
    function restoreNotesPlace() {
        const anchor = notesAnchor;
        const list = notesList;
        notesAnchor = null;
        if (!anchor || !list || page.typingNotes || anchor.index < 0)
            return;
        // Past the lines drawn (the notes folded): what follows them.
        const index = Math.min(anchor.index, noteLines.length);
        layOut(list);
        list.place(function() { list.positionViewAtIndex(index, ListView.Beginning) });
        bring(list, function() {
            const row = list.itemAtIndex(index);
            return row ? row.mapToItem(list, 0, row.textTop).y : anchor.y;
        }, anchor.y);
    }
    // Moves `list` until `at()` (a place in the list) shows at `y`. Moved through lengths it only
    // estimates, the list places its rows and blocks anew, so a move may land off by what the
    // estimate was off: it is measured again, a few times at most.
    function bring(list, at, y) {
        list.place(function() {
            for (let i = 0; i < 4; ++i) {
                const off = at() - y;
                if (Math.abs(off) < 0.5)
                    return;
                list.contentY += off;
                list.forceLayout();
            }
        });
    }
    function leaveNotes() {
        holdNotesPlace();
        const caretLine = notesAnchor ? notesAnchor.index : 0;
        page.focus = "";
        restoreNotesPlace();
        // The keyboard stays on the notes: the line the caret was on, or the prompt.
        const list = notesList || pageList();
        if (noteLines.length === 0 || !list) {
            keyTo(notesPromptStop);
            return;
        }
        layOut(list);
        keyTo(list.itemAtIndex(Math.max(0, Math.min(caretLine, noteLines.length - 1))));
    }
    function settleFocus(field) {
        if (page.focus === field)
            page.focus = "";
        if (field === "notes")
            restoreNotesPlace();
    }

    component Heading: Text {
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        font.weight: Font.DemiBold
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component Gap: Item { width: 1 }
    component Link: Text {
        id: link
        signal clicked()
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        color: Lumaret.Palette.steel
        opacity: linkMouse.pressed ? 0.7 : 1.0
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.focusable: true
        Accessible.onPressAction: clicked()
        MouseArea {
            id: linkMouse
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: link.clicked()
        }
        activeFocusOnTab: true
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Keys.onSpacePressed: clicked()
        Lumaret.FocusRing { round: 3 }
    }

    Column {
        id: column
        objectName: "pageColumn"
        width: root.width

        // 1. Back link.
        Item {
            objectName: "backLink"
            visible: root.full
            width: backRow.implicitWidth
            height: backRow.implicitHeight
            Accessible.role: Accessible.Button
            // Said apart from the sidebar's "Home": this one goes back.
            Accessible.name: "Back to Home"
            Accessible.focusable: true
            Accessible.onPressAction: root.page.back()
            activeFocusOnTab: true
            Keys.onReturnPressed: root.page.back()
            Keys.onEnterPressed: root.page.back()
            Keys.onSpacePressed: root.page.back()
            Row {
                id: backRow
                spacing: 4
                Lumaret.Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    name: "chevron.left"
                    color: Lumaret.Palette.steel
                }
                Text {
                    text: "Home"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.page.back()
            }
            Lumaret.FocusRing { round: 3 }
        }
        Gap { height: 18 ; visible: root.full }

        // 2. Title: three lines at the most, the whole title in its tip.
        Lumaret.ElidedText {
            objectName: "meetingTitle"
            visible: root.full
            width: parent.width
            whole: root.page.title
            maximumLineCount: 3
            font.pointSize: Lumaret.FontSize.of(20)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.ink
            Accessible.role: Accessible.Heading
        }
        Gap { height: 4 ; visible: root.full }

        // 3. Date row.
        Row {
            objectName: "dateRow"
            visible: root.full
            spacing: 6
            Lumaret.LiveDot {
                objectName: "liveDot"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.page.live
                color: Lumaret.Palette.teal
                pulses: !root.page.coached
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "liveText"
                    visible: root.page.live
                    text: "Live · "
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: Lumaret.Palette.teal
                }
                Text {
                    objectName: "dateText"
                    text: root.page.dateText
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: (root.page.live ? "Live · " : "") + text
                }
            }
        }
        Gap { height: 16 ; visible: root.full }

        // 4. Customer switch.
        Rectangle {
            objectName: "customerSwitch"
            visible: root.full
            width: 210
            height: 24
            radius: 6
            color: Qt.rgba(1, 1, 1, 0.05)
            border.width: 0.5
            border.color: Lumaret.Palette.line
            // Two radio buttons in a group, for a screen reader.
            Accessible.role: Accessible.Grouping
            Accessible.name: "Call type"
            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: [{ label: "Customer call", value: true }, { label: "Other", value: false }]
                    // Radio buttons, which a screen reader hears as such.
                    delegate: RadioButton {
                        id: segment
                        required property var modelData
                        readonly property bool chosen: root.page.isCustomer === modelData.value
                        objectName: modelData.value ? "segmentCustomer" : "segmentOther"
                        width: 103
                        height: 20
                        padding: 0
                        spacing: 0
                        indicator: null
                        // Checked is what the page holds, which a screen reader hears from the
                        // start; a click puts that back after the button checked itself.
                        checked: chosen
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.onPressAction: clicked()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: {
                            root.page.isCustomer = modelData.value;
                            checked = Qt.binding(function() { return segment.chosen });
                        }
                        Lumaret.FocusRing { round: 5 }
                        background: Rectangle {
                            radius: 5
                            color: parent.chosen ? Lumaret.Palette.line : "transparent"
                        }
                        contentItem: Text {
                            text: parent.modelData.label
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(12)
                            color: parent.chosen ? Lumaret.Palette.ink : Lumaret.Palette.steel
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
        Gap { height: 26 ; visible: root.full }

        // 5. Goal.
        Column {
            objectName: "goalSection"
            visible: root.full
            width: parent.width
            spacing: 4
            Heading { text: "Goal for this call" }

            Flickable {
                id: goalBox
                objectName: "goalEditor"
                visible: root.page.typingGoal
                // Pulled out by 3 at each side, with the text padded back in, to hold the frame.
                x: -3
                width: root.textWidth + 6
                // One line up to six, then it scrolls.
                height: Math.min(goalEdit.implicitHeight, goalEdit.lineHeight * 6)
                contentHeight: goalEdit.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Over the box, not scrolled with the text.
                Lumaret.FieldFrame { parent: goalBox; field: goalBox; outset: 0; visible: goalEdit.activeFocus }
                TextEdit {
                    id: goalEdit
                    objectName: "goalEdit"
                    readonly property real lineHeight: Math.max(1, implicitHeight / Math.max(1, lineCount))
                    readonly property bool wanted: root.page.focus === "goal"
                    width: goalBox.width
                    padding: 3
                    topPadding: 2
                    bottomPadding: 2
                    text: root.page.goal
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: Lumaret.Palette.ink
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Goal for this call"
                    onTextChanged: root.page.goal = text
                    onActiveFocusChanged: root.tookFocus("goal", activeFocus)
                    onWantedChanged: if (wanted && !activeFocus) forceActiveFocus()
                    Keys.onReturnPressed: root.leaveGoal()
                    Keys.onEnterPressed: root.leaveGoal()
                    Keys.onEscapePressed: root.leaveGoal()
                    // One paragraph: Tab moves on, as from any control, rather than typing.
                    Keys.onTabPressed: event => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true; }
                    Keys.onBacktabPressed: event => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true; }
                    Text {
                        x: goalEdit.leftPadding
                        y: goalEdit.topPadding
                        text: "What do you want to learn?"
                        visible: goalEdit.text === ""
                        textFormat: Text.PlainText
                        font: goalEdit.font
                        color: root.placeholder
                    }
                }
            }
            Text {
                id: goalShown
                objectName: "goalText"
                visible: !root.page.typingGoal
                width: root.textWidth
                text: root.page.goal === "" ? "What do you want to learn?" : root.page.goal
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(12.5)
                color: root.page.goal === "" ? root.placeholder : Lumaret.Palette.ink
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.description: "Goal for this call"
                Accessible.focusable: true
                Accessible.onPressAction: root.editGoal(true)
                MouseArea {
                    id: goalClick
                    anchors.fill: parent
                    cursorShape: Qt.IBeamCursor
                    onClicked: root.editGoal(false)
                }
                activeFocusOnTab: true
                Keys.onReturnPressed: root.editGoal(true)
                Keys.onEnterPressed: root.editGoal(true)
                Keys.onSpacePressed: root.editGoal(true)
                Lumaret.FocusRing { round: 3 }
            }
            Text {
                objectName: "goalSource"
                visible: root.page.goalSourceShown
                topPadding: 2
                width: root.textWidth
                text: root.page.goalSource
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(11)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Gap { height: 26 ; visible: root.full }

        // The notes block: under the goal on the page, alone with `notesOnly`.
        Column {
            id: notesBlock
            objectName: "notesBlock"
            width: root.width
            spacing: 4

            // 1. Header row: the heading and the refresh control.
            Item {
                width: root.textWidth
                height: Math.max(notesHeading.implicitHeight, refresh.implicitHeight)
                Heading { id: notesHeading; objectName: "notesHeading"; text: "Notes" }
                Loader {
                    id: refresh
                    objectName: "refreshControl"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: {
                        switch (root.page.refreshShown) {
                        case "button": return pullButton
                        case "locked": return lockedText
                        case "count": return countText
                        default: return null
                        }
                    }
                }
            }

            // 2. Status line.
            Row {
                objectName: "statusLine"
                visible: root.page.statusShown
                width: root.textWidth
                bottomPadding: 4
                Text {
                    objectName: "statusText"
                    text: root.page.statusLine + (root.page.canReset ? " · " : "")
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(11)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.page.statusLine
                }
                Link {
                    objectName: "resetLink"
                    visible: root.page.canReset
                    text: "Reset to Norvane’s version"
                    font.pointSize: Lumaret.FontSize.of(11)
                    color: Lumaret.Palette.sky
                    onClicked: root.page.resetNotes()
                }
            }

            // 3. The notes: an editor while typing, the prompt while blank; drawn, their lines are
            // the first rows of the page's list.
            Item {
                objectName: "notesEditor"
                visible: root.page.typingNotes
                width: root.textWidth
                // The space the notes take as typed, a last empty line counting: the editor's own
                // height (a hidden sizing text would lay the notes out a second time, which for
                // tens of thousands of lines doubles the wait for the editor). The editor holds
                // the notes only while typing: hidden, it would lay them out all the same.
                height: visible ? notesEdit.implicitHeight : 0
                Text {
                    visible: notesEdit.length === 0
                    text: "Context and questions for the coach"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: root.placeholder
                }
                TextEdit {
                    id: notesEdit
                    objectName: "notesEdit"
                    readonly property bool wanted: root.page.focus === "notes"
                    // Pulled out by 5 at each side so the text lines up with the lines drawn.
                    x: -5
                    width: parent.width + 10
                    leftPadding: 5
                    rightPadding: 5
                    text: root.page.typingNotes ? root.page.notes : ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    font.preferShaping: false
                    color: Lumaret.Palette.ink
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Notes"
                    onTextChanged: if (root.page.typingNotes) root.page.notes = text
                    onActiveFocusChanged: root.tookFocus("notes", activeFocus)
                    onWantedChanged: if (wanted && !activeFocus) forceActiveFocus()
                    Lumaret.FieldFrame {}
                    Keys.onEscapePressed: root.leaveNotes()
                    // Tab types a tab in the notes; Ctrl+Tab moves on, as in a desktop editor,
                    // past the notes' own drawn lines: those are built anew from the edited notes
                    // as the editor closes, and the focus would go with the line that held it.
                    function leaveBy(forward) {
                        let stop = nextItemInFocusChain(forward);
                        while (stop && stop !== notesEdit && stop.objectName === "notesLine")
                            stop = stop.nextItemInFocusChain(forward);
                        if (stop && stop !== notesEdit)
                            stop.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                    }
                    Keys.onTabPressed: event => {
                        event.accepted = (event.modifiers & Qt.ControlModifier) !== 0;
                        if (event.accepted)
                            leaveBy(true);
                    }
                    Keys.onBacktabPressed: event => {
                        event.accepted = (event.modifiers & Qt.ControlModifier) !== 0;
                        if (event.accepted)
                            leaveBy(false);
                    }
                }
            }
            Column {
                objectName: "notesText"
                visible: !root.page.typingNotes && root.page.notesBlank
                width: root.textWidth
                Item {
                    id: notesPromptStop
                    objectName: "notesClick"
                    width: parent.width
                    height: prompt.implicitHeight
                    Text {
                        id: prompt
                        objectName: "notesPrompt"
                        text: "Context and questions for the coach"
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(12.5)
                        color: root.placeholder
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.IBeamCursor
                        onClicked: root.editNotes()
                    }
                    activeFocusOnTab: true
                    Keys.onReturnPressed: root.editNotes()
                    Keys.onEnterPressed: root.editNotes()
                    Keys.onSpacePressed: root.editNotes()
                    Lumaret.FocusRing { round: 3 }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Edit notes"
                    Accessible.focusable: true
                    Accessible.onPressAction: root.editNotes()
                }
            }
        }
    }

    // The notes drawn as lines (neither typed in nor blank) are the first rows of the page's list,
    // so only the lines in or near view are built: notes may run to tens of thousands of lines.
    readonly property string drawnNotes: !page.typingNotes && !page.notesBlank ? page.notesShown : ""
    readonly property var noteLines: drawnNotes === "" ? [] : NotesRuns.lines(drawnNotes)

    // The rows: the note lines, what lies between them and the guests, then the guests. Each row's
    // value is a plain value with its kind, so rows that stay the same stay built as others change.
    readonly property Lumaret.PageRows rows: Lumaret.PageRows {
        rows: {
            const out = root.noteLines.slice();
            out.push({ kind: "between" });
            if (root.full)
                for (const guest of root.page.guests)
                    out.push({ kind: "guest", guest: guest });
            return out;
        }
    }
    readonly property Component row: Component {
        Item {
            id: slot
            required property var row
            required property int index
            readonly property Lumaret.PageList view: ListView.view
            readonly property string kind: row.kind
            x: view ? view.columnX : 0
            width: view ? view.columnWidth : 0
            height: shown.height
            // Where the row's text starts.
            readonly property real textTop: shown.item && shown.item.textTop !== undefined ? shown.item.textTop : 0

            Loader {
                id: shown
                sourceComponent: slot.kind === "guest" ? guestRow : (slot.kind === "between" ? betweenRow : noteRow)
            }

            Component {
                id: guestRow
                PersonRow {
                    width: Math.min(560, slot.width)
                    page: root.page
                    guest: slot.row.guest
                    last: slot.view !== null && slot.index === slot.view.count - 1 && root.page.guestsNotShown === 0
                    tookFocus: root.tookFocus
                }
            }

            // A line of the notes: 4 under the notes' heading or status line, then 3 apart; a
            // click on it edits the notes, as a click on the notes does.
            Component {
                id: noteRow
                Item {
                    id: noteLine
                    objectName: "notesLine"
                    readonly property real above: slot.index === 0 ? 4 : 3
                    // Where its text starts: under the space above it and a heading's own.
                    readonly property real textTop: above + (slot.kind === "heading" ? slot.row.above : 0)
                    width: slot.width
                    height: above + line.height
                    NotesEntry {
                        id: line
                        y: parent.above
                        width: root.textWidth
                        line: slot.row
                    }
                    MouseArea {
                        width: root.textWidth
                        height: parent.height
                        cursorShape: Qt.IBeamCursor
                        onClicked: (mouse) => root.editNotesAt(slot.view, slot.index, noteLine, line, mapToItem(line, mouse.x, mouse.y))
                    }
                    // From the keyboard, a line of text edits the notes from its start; the ring
                    // goes round its text, not the space above it.
                    function edit() { root.editNotesAt(slot.view, slot.index, noteLine, line, null); }
                    activeFocusOnTab: slot.kind !== "gap"
                    Keys.onReturnPressed: edit()
                    Keys.onEnterPressed: edit()
                    Keys.onSpacePressed: edit()
                    Lumaret.FocusRing {
                        anchors.fill: undefined
                        x: -3
                        y: noteLine.textTop - 3
                        width: root.textWidth + 6
                        height: noteLine.height - noteLine.textTop + 6
                        round: 3
                    }
                    // Heard as the button it is, with the line it edits from.
                    Accessible.role: Accessible.Button
                    Accessible.name: "Edit notes"
                    Accessible.description: NotesRuns.plainText(slot.row.text || "")
                    Accessible.focusable: slot.kind !== "gap"
                    Accessible.onPressAction: edit()
                    Accessible.ignored: slot.kind === "gap"
                }
            }
        }
    }
    // Between the notes and the guests: the notes' "See more", the company and the people table's head.
    Component {
        id: betweenRow
        Column {
            objectName: "beforeGuests"
            width: root.width
            Gap { height: 6; visible: seeMore.visible }
            Link {
                id: seeMore
                objectName: "seeMore"
                visible: !root.page.typingNotes && root.page.seeMoreShown
                text: root.page.seeMoreText
                onClicked: root.page.toggleExpanded()
            }
            Gap { height: 26; visible: root.full }

            // 7. Company.
            Column {
                objectName: "companySection"
                visible: root.full
                width: parent.width
                spacing: 4
                Heading { text: "Company" }
                TextInput {
                    id: companyField
                    objectName: "companyField"
                    readonly property bool wanted: root.page.focus === "company"
                    // Pulled out by 3 at each side, with the text padded back in, to hold the frame.
                    x: -3
                    width: root.textWidth + 6
                    padding: 3
                    topPadding: 2
                    bottomPadding: 2
                    text: root.page.company
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: Lumaret.Palette.ink
                    selectByMouse: true
                    clip: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Company"
                    activeFocusOnTab: true
                    Lumaret.StartInView {}
                    onTextEdited: root.page.company = text
                    onAccepted: root.page.commitCompany()
                    onActiveFocusChanged: root.tookFocus("company", activeFocus)
                    onWantedChanged: if (wanted && !activeFocus) forceActiveFocus()
                    Lumaret.FieldFrame { outset: 0 }
                    Text {
                        x: companyField.leftPadding
                        y: companyField.topPadding
                        text: "Their company"
                        visible: companyField.text === ""
                        textFormat: Text.PlainText
                        font: companyField.font
                        color: root.placeholder
                    }
                }
            }
            Gap { height: 26 ; visible: root.full }

            // 8. People: the table's head; its guests follow as the rows of the page's list.
            Column {
                objectName: "peopleSection"
                visible: root.full
                width: parent.width
                spacing: 4
                Heading { text: "People" }
                Gap { height: 4 }
                PeopleTable {
                    objectName: "peopleTable"
                    page: root.page
                    width: Math.min(560, parent.width)
                }
            }
        }
    }
    readonly property Component end: Component {
        Column {
            PeopleTableEnd {
                page: root.page
                visible: root.full && root.page.guestsNotShown > 0
            }

            // 9. Coach button.
            Gap { height: 28; visible: coach.visible }
            AbstractButton {
                id: coach
                objectName: "coachButton"
                visible: root.full && root.page.coachShown
                text: root.page.coachLabel
                implicitWidth: coachLabel.implicitWidth + 32
                implicitHeight: coachLabel.implicitHeight + 16
                opacity: pressed ? 0.85 : 1.0
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: root.page.pressCoach()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.page.pressCoach()
                Lumaret.FocusRing { round: 8 }
                background: Rectangle {
                    radius: 8
                    color: Lumaret.Palette.brand
                }
                contentItem: Text {
                    id: coachLabel
                    text: coach.text
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(13)
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    Component {
        id: pullButton
        Item {
            objectName: "pullButton"
            readonly property bool enabledNow: root.page.pullEnabled
            implicitWidth: pullRow.implicitWidth
            implicitHeight: pullRow.implicitHeight
            opacity: enabledNow ? 1.0 : 0.45
            // Dimmed, it is off: no stop for the keys, read as unavailable, and it says why
            // where the page does (the notes being written).
            enabled: enabledNow
            readonly property bool readsOff: true
            Accessible.role: Accessible.Button
            Accessible.name: "Pull context"
            Accessible.description: !enabledNow && root.page.statusShown && root.page.statusLine !== ""
                                    ? root.page.statusLine : "Norvane writes these notes again from your earlier calls"
            Accessible.focusable: true
            Accessible.onPressAction: root.page.pull()
            activeFocusOnTab: enabledNow
            Keys.onReturnPressed: if (enabledNow) root.page.pull()
            Keys.onEnterPressed: if (enabledNow) root.page.pull()
            Keys.onSpacePressed: if (enabledNow) root.page.pull()
            Row {
                id: pullRow
                spacing: 4
                Lumaret.Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9.5
                    height: 9.5
                    name: "arrow.clockwise"
                    color: Lumaret.Palette.steel
                }
                Text {
                    text: "Pull context"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(11.5)
                    color: Lumaret.Palette.steel
                }
            }
            MouseArea {
                id: pullMouse
                anchors.fill: parent
                enabled: parent.enabledNow
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.page.pull()
            }
            Lumaret.FocusRing { round: 3 }
            Lumaret.HelpTip {
                text: "Norvane writes these notes again from your earlier calls"
                shown: pullMouse.containsMouse
            }
        }
    }
    Component {
        id: lockedText
        Text {
            objectName: "lockedText"
            text: "Pull context is off once coaching starts"
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(11.5)
            color: Lumaret.Palette.steel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: "Norvane prepared these notes before the call. Once coaching has started for a meeting, it doesn’t write them again."
            HoverHandler { id: lockedHover }
            Lumaret.HelpTip {
                objectName: "lockedHelp"
                text: "Norvane prepared these notes before the call. Once coaching has started for a meeting, it doesn’t write them again."
                shown: lockedHover.hovered
            }
        }
    }
    Component {
        id: countText
        Text {
            objectName: "waitText"
            text: root.page.waitText
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(11.5)
            color: Lumaret.Palette.steel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    MainAlert {
        objectName: "switchAlert"
        parent: root.Window.window ? root.Window.contentItem : root
        visible: root.page.switching
        title: "Switch to this call?"
        message: "Coaching stops on your current call, and its notes are written."
        confirmText: "Switch"
        onConfirmed: root.page.confirmSwitch()
        onCancelled: root.page.dismissSwitch()
    }
}
