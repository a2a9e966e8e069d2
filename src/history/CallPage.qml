import QtQuick
import QtQuick.Layouts
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret
import "HistoryText.js" as HistoryText

// The page of one past call: back link, heading, people and time, call type and goal, resume,
// team sharing, the call-type question, the state area (notice, reason, or board link, public
// link and notes) and the delete link. `page` holds the page model's fields; the asynchronous
// actions run in `actions`, which this item owns so their state outlives the owner's rebuilds.
// The notes' long lists (findings, feedback, timeline, next steps) are the rows of the list the
// page scrolls as, and the delete link comes after them (`rows`, `row` and `end`, see PageList).
Item {
    id: root

    // The page model's fields for views: {title, people, when, goal, goalFromCall, callType,
    //  state ("ready", "none", "loading", "analyzing"), reason, notes, boardURL, editable,
    //  notesEdited, shared, askType, transcript, canShareLink, canDelete, canResume, canShare,
    //  canAnswerType}
    property var page: ({})
    // The window's transcript drawer; null where there is none (no time links).
    property TranscriptPreference transcript: null
    readonly property CallPageActions actions: pageActions

    signal back()
    signal openBoard(string url)
    signal deleteCall()
    // One accepted edit: an object with exactly one NoteEdit field.
    signal edit(var noteEdit)

    readonly property string kind: page.state || "loading"
    readonly property var notes: kind === "ready" && page.notes ? page.notes : ({})
    readonly property var lines: page.transcript || []
    readonly property bool editable: page.editable === true
    // Time links exist only with a drawer and a transcript to open.
    readonly property bool linksOffered: transcript !== null && transcript.available && lines.length > 0

    function has(value) { return value !== undefined && value !== null; }
    function filled(value) { return has(value) && String(value) !== ""; }
    function openAt(seconds) {
        if (root.transcript !== null && root.transcript.available)
            root.transcript.openAt(seconds);
    }

    // The lines a note text shows at the most; the rest is a step away (its tip, its editor).
    readonly property int noteLines: 40

    readonly property bool goalFromCallShown: !filled(page.goal) && filled(page.goalFromCall)
    readonly property string goalShown: filled(page.goal) ? page.goal : (goalFromCallShown ? page.goalFromCall : "")

    implicitHeight: column.implicitHeight
    focus: true

    CallPageActions { id: pageActions }

    // A page shows its transcript in the window's drawer while it is here.
    function publishLines() {
        if (root.transcript)
            root.transcript.publish(root, root.lines, root.linesNotShown);
    }
    readonly property string linesNotShown: page.transcriptNotShown || ""
    onLinesChanged: publishLines()
    onLinesNotShownChanged: publishLines()
    onTranscriptChanged: publishLines()
    Component.onCompleted: publishLines()
    Component.onDestruction: if (root.transcript) root.transcript.withdraw(root)

    // A click on the background ends an edit in place (the field commits on losing focus).
    TapHandler {
        onTapped: root.forceActiveFocus()
    }

    // ---- small building blocks ----

    component Gap: Item { width: 1 }

    component Label: Text {
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        font.weight: Font.DemiBold
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component Plain: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(12.5)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component Rule: Lumaret.Hairline { }

    // A note text: in place when it may be edited, plain otherwise.
    component NoteText: Item {
        id: note
        property string value
        property real size: 12.5
        property int weight: Font.Normal
        property color color: Lumaret.Palette.ink
        property string prompt
        property string description: prompt
        property bool canEdit: false
        property var commit: null
        implicitHeight: canEdit ? inPlace.implicitHeight : plainText.implicitHeight
        implicitWidth: canEdit ? inPlace.implicitWidth : plainText.implicitWidth
        InPlaceText {
            id: inPlace
            objectName: "inPlace"
            visible: note.canEdit
            width: note.width
            lines: root.noteLines
            text: note.value
            prompt: note.prompt
            description: note.description
            size: note.size
            weight: note.weight
            color: note.color
            onCommitted: value => { if (typeof note.commit === "function") note.commit(value); }
        }
        Lumaret.ElidedText {
            id: plainText
            objectName: "plain"
            visible: !note.canEdit
            width: note.width
            whole: note.value
            maximumLineCount: root.noteLines
            font.pointSize: Lumaret.FontSize.of(note.size)
            font.weight: note.weight
            color: note.color
        }
    }

    // A titled note text.
    component NoteItem: Column {
        property string title
        property string value
        property var commit: null
        spacing: 4
        Label { text: parent.title }
        NoteText {
            width: parent.width
            value: parent.value
            description: parent.title
            canEdit: root.editable
            commit: parent.commit
        }
    }

    // A section's title over a rule.
    component SectionTitle: Column {
        property string title
        spacing: 14
        Rule { width: parent.width }
        Text {
            text: parent.title
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(15)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    // A section of the notes: a rule, its title, its content.
    component Section: Column {
        property string title
        default property alias content: body.data
        // Whether the content shows here; the rest of it may follow as rows of the list.
        property bool filled: true
        spacing: 14
        SectionTitle { width: parent.width; title: parent.title }
        Column {
            id: body
            visible: parent.filled
            width: parent.width
            spacing: 16
        }
    }

    // "min N", clickable to open the transcript there when it can be.
    component MinuteMark: Text {
        id: mark
        property var minute: null
        property var at: null
        readonly property bool clickable: root.linksOffered && root.has(at)
        visible: root.has(minute)
        text: root.has(minute) ? "min " + minute : ""
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(11.5)
        color: Lumaret.Palette.steel
        MouseArea {
            id: markMouse
            anchors.fill: parent
            enabled: mark.clickable
            hoverEnabled: mark.clickable
            cursorShape: mark.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.openAt(Number(mark.at))
        }
        function activate() {
            if (clickable)
                root.openAt(Number(at));
        }
        activeFocusOnTab: clickable
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        Keys.onSpacePressed: activate()
        Lumaret.FocusRing { round: 3 }
        HelpTip {
            objectName: "tooltip"
            text: mark.clickable ? "Open the transcript here" : ""
            shown: markMouse.containsMouse
        }
        Accessible.role: clickable ? Accessible.Button : Accessible.StaticText
        Accessible.name: text
        Accessible.focusable: clickable
        Accessible.onPressAction: activate()
    }

    // A plain-style text button.
    component LinkButton: Text {
        id: linkButton
        property string help
        property bool active: true
        signal clicked()
        function activate() { if (active) clicked(); }
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12.5)
        font.weight: Font.Medium
        MouseArea {
            id: linkMouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: linkButton.enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: linkButton.activate()
        }
        activeFocusOnTab: active
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        Keys.onSpacePressed: activate()
        Lumaret.FocusRing { round: 3 }
        HelpTip {
            objectName: "tooltip"
            text: linkButton.help
            shown: linkMouse.containsMouse
        }
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.description: help
        Accessible.focusable: active
        Accessible.onPressAction: activate()
    }

    component Card: Rectangle {
        default property alias content: cardBody.data
        radius: 8
        color: "#24272D"
        height: cardBody.implicitHeight + 24
        Column {
            id: cardBody
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 8
        }
    }

    // ---- the page ----

    Column {
        id: column
        objectName: "pageColumn"
        width: root.width
        spacing: 0

        // 1. Back link.
        Item {
            width: back.width
            height: back.height + 18
            Item {
                id: back
                objectName: "backLink"
                width: backRow.implicitWidth
                height: backRow.implicitHeight
                function activate() { root.back(); }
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
                    onClicked: back.activate()
                }
                activeFocusOnTab: true
                Keys.onReturnPressed: activate()
                Keys.onEnterPressed: activate()
                Keys.onSpacePressed: activate()
                Lumaret.FocusRing { round: 3 }
                Accessible.role: Accessible.Button
                // Said apart from the sidebar's "Home": this one goes back.
                Accessible.name: "Back to Home"
                Accessible.focusable: true
                Accessible.onPressAction: activate()
            }
        }

        // 2. Heading; 3. people; 4. time.
        Lumaret.ElidedText {
            objectName: "title"
            width: parent.width
            whole: root.page.title || ""
            maximumLineCount: 3
            font.pointSize: Lumaret.FontSize.of(20)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.ink
            Accessible.role: Accessible.Heading
        }
        Gap { height: 4 }
        Lumaret.ElidedText {
            objectName: "people"
            visible: root.has(root.page.people)
            width: parent.width
            whole: root.page.people || ""
            maximumLineCount: 2
            font.pointSize: Lumaret.FontSize.of(12.5)
            color: Lumaret.Palette.steel
        }
        Gap { height: 2; visible: root.has(root.page.people) }
        Plain {
            objectName: "when"
            width: parent.width
            text: root.page.when || ""
        }

        // 5. Call type and goal.
        Gap { height: 8; visible: grid.visible }
        GridLayout {
            id: grid
            objectName: "grid"
            readonly property bool typeRow: root.filled(root.page.callType)
            readonly property bool goalRow: root.editable || root.goalShown !== ""
            visible: typeRow || goalRow
            width: parent.width
            columns: 2
            columnSpacing: 8
            rowSpacing: 6

            Plain {
                visible: grid.typeRow
                text: "Call type"
                wrapMode: Text.NoWrap
                Layout.alignment: Qt.AlignLeft | Qt.AlignTop
            }
            NoteText {
                objectName: "callType"
                visible: grid.typeRow
                Layout.fillWidth: true
                value: root.page.callType || ""
                prompt: "What kind of call it was"
                canEdit: root.editable
                commit: value => root.edit({ callType: value })
            }
            Plain {
                visible: grid.goalRow
                text: "Goal"
                wrapMode: Text.NoWrap
                Layout.alignment: Qt.AlignLeft | Qt.AlignTop
            }
            Column {
                visible: grid.goalRow
                Layout.fillWidth: true
                spacing: 1
                NoteText {
                    objectName: "goal"
                    width: parent.width
                    value: root.goalShown
                    prompt: "What the call was for"
                    canEdit: root.editable
                    commit: value => root.edit({ goal: value })
                }
                Text {
                    objectName: "goalFromCall"
                    visible: root.goalFromCallShown
                    text: "Read from the call"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(11)
                    color: Lumaret.Palette.steel
                }
            }
        }

        // 6. Resume.
        Gap { height: 14; visible: resumeRow.visible }
        Row {
            id: resumeRow
            objectName: "resumeRow"
            visible: root.page.canResume === true
            width: parent.width
            spacing: 12
            LinkButton {
                objectName: "resumeButton"
                anchors.verticalCenter: parent.verticalCenter
                text: pageActions.resuming ? "Resuming…" : "Resume call"
                color: pageActions.resuming ? Lumaret.Palette.steel : Lumaret.Palette.sky
                enabled: !pageActions.resuming
                help: "Carry on with this call: coaching picks up where it stopped, and its notes are written again for the whole call when it ends"
                onClicked: pageActions.clickResume(root.page.notesEdited === true)
            }
            Text {
                objectName: "resumeError"
                visible: pageActions.resumeError !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - x)
                text: pageActions.resumeError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(11.5)
                color: Lumaret.Palette.red
            }
        }

        // 7. Sharing with the team.
        Gap { height: root.page.shared === true ? 14 : 20; visible: root.has(root.page.shared) }
        Row {
            objectName: "sharedLine"
            visible: root.page.shared === true
            spacing: 6
            Lumaret.Symbol {
                anchors.verticalCenter: parent.verticalCenter
                width: 10.5
                height: 10.5
                name: "checkmark"
                color: Lumaret.Palette.teal
            }
            Plain { text: "Shared with your team." }
        }
        Card {
            objectName: "shareCard"
            visible: root.page.shared === false
            width: parent.width
            Row {
                width: parent.width
                spacing: 10
                Item {
                    width: 12
                    height: 14
                    Lumaret.Symbol {
                        y: 2
                        width: 12
                        height: 12
                        name: "lock.fill"
                        color: Lumaret.Palette.steel
                    }
                }
                Column {
                    width: parent.width - 22
                    spacing: 8
                    Text {
                        text: "Not shared with your team"
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(13.5)
                        font.weight: Font.DemiBold
                        color: Lumaret.Palette.ink
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Plain {
                        width: parent.width
                        color: "#C9CDD4"
                        text: "What Norvane learned stays with you. Share it to add it to your team’s customers and product. Once shared, it can’t be made private again."
                    }
                    Item {
                        visible: root.page.canShare === true
                        width: parent.width
                        height: shareRow.height + 4
                        Row {
                            id: shareRow
                            y: 4
                            spacing: 8
                            AnswerButton {
                                objectName: "shareButton"
                                text: pageActions.teamSharing ? "Sharing…" : "Share with team"
                                busy: pageActions.teamSharing
                                enabled: !pageActions.teamSharing
                                onClicked: pageActions.share()
                            }
                            Text {
                                objectName: "shareError"
                                visible: pageActions.teamShareError !== ""
                                anchors.verticalCenter: parent.verticalCenter
                                leftPadding: 4
                                text: pageActions.teamShareError
                                textFormat: Text.PlainText
                                font.pointSize: Lumaret.FontSize.of(11.5)
                                color: Lumaret.Palette.red
                            }
                        }
                    }
                }
            }
        }

        // 8. The call-type question.
        Gap { height: 20; visible: typeCard.visible }
        Card {
            id: typeCard
            objectName: "typeCard"
            visible: root.has(root.page.askType)
            width: parent.width
            Text {
                text: "Was this a customer call?"
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(13.5)
                font.weight: Font.DemiBold
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Plain {
                width: parent.width
                color: "#C9CDD4"
                text: root.page.askType === true
                      ? "The meeting was marked a customer call, but the call reads like one with no customer on it."
                      : "The meeting was marked Other, but the call reads like a customer call."
            }
            Item {
                width: parent.width
                height: answerRow.height + 4
                Row {
                    id: answerRow
                    y: 4
                    spacing: 8
                    Repeater {
                        model: [true, false]
                        AnswerButton {
                            required property bool modelData
                            objectName: modelData ? "answerCustomer" : "answerOther"
                            text: modelData ? "Customer call" : "Other"
                            busy: pageActions.answering === modelData
                            enabled: !root.has(pageActions.answering)
                            onClicked: if (root.page.canAnswerType === true) pageActions.answer(modelData)
                        }
                    }
                    Text {
                        objectName: "answerError"
                        visible: pageActions.answerError !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: 4
                        text: pageActions.answerError
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(11.5)
                        color: Lumaret.Palette.red
                    }
                }
            }
            Text {
                width: parent.width
                text: "Until you answer, nothing from this call is added to what Veltrana knows about your customers or your product."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(11.5)
                color: Lumaret.Palette.steel
            }
        }

        // 9. The state area.
        Gap { height: 24; visible: notice.visible }
        Plain {
            id: notice
            objectName: "stateText"
            visible: root.kind === "analyzing" || root.kind === "none"
            width: parent.width
            text: root.kind === "analyzing"
                  ? "Analyzing the call… The notes are usually ready within a minute or two."
                  : (root.page.reason || "")
        }

        Gap { height: 16; visible: boardRow.visible }
        Row {
            id: boardRow
            objectName: "boardRow"
            visible: root.kind === "ready" && root.filled(root.page.boardURL)
            spacing: 18
            LinkButton {
                objectName: "boardLink"
                text: "Open in Veltrana ›"
                color: Lumaret.Palette.sky
                onClicked: root.openBoard(String(root.page.boardURL))
            }
            LinkButton {
                objectName: "shareLinkButton"
                visible: root.page.canShareLink === true
                text: pageActions.shareStatus !== "" ? pageActions.shareStatus : "Copy share link"
                color: pageActions.shareStatus !== "" ? Lumaret.Palette.steel : Lumaret.Palette.sky
                help: "Copy a public link to this call’s notes and insights; the transcript isn’t included"
                onClicked: pageActions.shareLink()
            }
        }

        Gap { height: 24; visible: nothingText.visible }
        Plain {
            id: nothingText
            objectName: "nothingStoodOut"
            visible: root.kind === "ready" && root.notes.isEmpty === true
            width: parent.width
            text: "Nothing stood out in this call."
        }

        // The notes column.
        Column {
            id: notesColumn
            objectName: "notes"
            visible: root.kind === "ready" && root.notes.isEmpty !== true
            width: parent.width
            spacing: 0

            readonly property var findings: root.notes.findings || []

            Gap { height: 24; visible: root.notes.oneSided === true }
            Plain {
                objectName: "oneSided"
                visible: root.notes.oneSided === true
                width: parent.width
                text: "Only your side of this call was recorded, so these notes come from what you said."
            }

            Gap { height: 26; visible: headline.visible }
            NoteItem {
                id: headline
                objectName: "headline"
                readonly property bool summary: root.has(root.notes.summary)
                visible: summary || root.has(root.notes.strongest)
                width: parent.width
                title: summary ? "In short" : "Strongest evidence"
                value: (summary ? root.notes.summary : root.notes.strongest) || ""
                commit: value => root.edit(summary ? { summary: value } : { strongestEvidence: value })
            }

            Gap { height: 30; visible: learnings.visible }
            Section {
                id: learnings
                objectName: "learnings"
                visible: root.has(root.notes.missed) || root.has(root.notes.askNext) || notesColumn.findings.length > 0
                filled: root.has(root.notes.missed) || root.has(root.notes.askNext)
                width: parent.width
                title: "Learnings"

                NoteItem {
                    objectName: "missed"
                    visible: root.has(root.notes.missed)
                    width: parent.width
                    title: "Missed thread"
                    value: root.notes.missed || ""
                    commit: value => root.edit({ biggestMissedThread: value })
                }
                Column {
                    objectName: "askNext"
                    visible: root.has(root.notes.askNext)
                    width: parent.width
                    spacing: 4
                    Label { text: "Ask next time" }
                    NoteText {
                        width: parent.width
                        value: root.has(root.notes.askNext) ? root.notes.askNext.question : ""
                        size: 13
                        weight: Font.Medium
                        description: "Ask next time"
                        canEdit: root.editable
                        commit: value => root.edit({ nextCallQuestion: value })
                    }
                    Lumaret.ElidedText {
                        visible: root.has(root.notes.askNext) && root.notes.askNext.why !== ""
                        width: parent.width
                        whole: root.has(root.notes.askNext) ? root.notes.askNext.why : ""
                        maximumLineCount: root.noteLines
                        font.pointSize: Lumaret.FontSize.of(12)
                        color: Lumaret.Palette.steel
                    }
                }
            }
        }
    }


    // ---- the long lists: the rows of the list the page scrolls as ----

    // Top to bottom, one entry per row: {kind, gap (the space above the row), ...}. The findings
    // carry on the learnings above; the other lists come as sections of their own.
    readonly property var entries: {
        const out = [];
        if (kind !== "ready" || notes.isEmpty === true)
            return out;
        const findings = notes.findings || [];
        const key = findings.filter(f => f.key === true);
        const other = findings.filter(f => f.key !== true);
        // In the learnings' body: 14 under its title, 16 between its blocks.
        let inBody = has(notes.missed) || has(notes.askNext);
        if (key.length > 0) {
            out.push({ kind: "heads", gap: (inBody ? 16 : 14) + 4 });
            for (const f of key)
                out.push({ kind: "finding", finding: f, quiet: false, gap: 0 });
            inBody = true;
        }
        if (other.length > 0) {
            out.push({ kind: "label", text: "Other insights", gap: (inBody ? 16 : 14) + 6, after: 8 });
            for (const f of other)
                out.push({ kind: "finding", finding: f, quiet: true, gap: 0 });
        }
        const feedback = notes.feedback || [];
        if (feedback.length > 0) {
            out.push({ kind: "title", text: "Product feedback", gap: 30 });
            for (const f of feedback)
                out.push({ kind: "feedback", item: f, gap: 0 });
        }
        const chapters = notes.chapters || [];
        if (has(notes.coachReview) || chapters.length > 0) {
            out.push({ kind: "title", text: "The call", gap: 30 });
            if (has(notes.coachReview))
                out.push({ kind: "review", text: notes.coachReview, gap: 0 });
            if (chapters.length > 0) {
                out.push({ kind: "label", text: "Timeline", gap: has(notes.coachReview) ? 16 : 0, after: 4 });
                chapters.forEach((c, i) => out.push({ kind: "chapter", chapter: c, gap: i > 0 ? 4 : 0 }));
            }
        }
        const steps = notes.nextSteps || [];
        if (steps.length > 0) {
            out.push({ kind: "title", text: "Next steps", gap: 30 });
            for (const step of steps)
                out.push({ kind: "step", step: step, gap: 0 });
        }
        return out;
    }

    readonly property PageRows rows: PageRows { rows: root.entries }

    readonly property Component row: Component {
        Item {
            id: holder
            objectName: "listRow"
            required property var row
            readonly property Lumaret.PageList view: ListView.view
            x: view ? view.columnX : 0
            width: view ? view.columnWidth : 0
            height: (row.gap || 0) + (part.item ? part.item.height : 0)

            // A click beside the row's controls ends an edit in place, as on the rest of the page.
            TapHandler {
                onTapped: root.forceActiveFocus()
            }

            Component {
                id: headsPart
                FindingHeadings {}
            }
            Component {
                id: findingPart
                FindingRow {
                    finding: holder.row.finding
                    open: root.linksOffered ? (seconds => root.openAt(seconds)) : null
                    // The meaning is editable for findings with an insight id.
                    insight: Component {
                        NoteText {
                            property var finding: ({})
                            value: finding.meaning || ""
                            size: 12.5
                            weight: holder.row.quiet ? Font.Normal : Font.Medium
                            color: holder.row.quiet ? "#C9CDD4" : Lumaret.Palette.ink
                            prompt: "What it shows"
                            canEdit: root.editable && root.filled(finding.insightId)
                            commit: value => {
                                if (!root.filled(finding.insightId))
                                    return;
                                const meanings = {};
                                meanings[finding.insightId] = value;
                                root.edit({ interpretations: meanings });
                            }
                        }
                    }
                }
            }
            Component {
                id: labelPart
                Column {
                    Label { text: holder.row.text }
                    Gap { height: holder.row.after || 0 }
                }
            }
            Component {
                id: titlePart
                Column {
                    SectionTitle {
                        width: parent.width
                        title: holder.row.text
                    }
                    Gap { height: 14 }
                }
            }
            Component {
                id: feedbackPart
                Column {
                    objectName: "feedbackRow"
                    readonly property var item: holder.row.item
                    readonly property string label: item.type === "bug" ? "Bug"
                        : item.type === "question" ? "Question" : "Ask"
                    readonly property color labelColor: item.type === "bug" ? Lumaret.Palette.red
                        : item.type === "ask" ? Lumaret.Palette.sky : Lumaret.Palette.steel
                    Rule { width: parent.width }
                    Item {
                        width: parent.width
                        height: Math.max(feedbackText.implicitHeight, typeLabel.implicitHeight) + 16
                        Text {
                            id: typeLabel
                            objectName: "typeLabel"
                            y: 8 + feedbackText.baselineOffset - baselineOffset
                            width: 58
                            text: parent.parent.label
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(11.5)
                            font.weight: Font.DemiBold
                            color: parent.parent.labelColor
                        }
                        Text {
                            id: feedbackText
                            objectName: "feedbackText"
                            x: 70
                            y: 8
                            width: parent.width - x - (feedbackMinute.visible ? feedbackMinute.implicitWidth + 12 : 0)
                            text: parent.parent.item.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pointSize: Lumaret.FontSize.of(12.5)
                            color: "#C9CDD4"
                        }
                        MinuteMark {
                            id: feedbackMinute
                            anchors.right: parent.right
                            y: 8 + feedbackText.baselineOffset - baselineOffset
                            minute: parent.parent.item.minute
                            at: parent.parent.item.at
                        }
                    }
                }
            }
            Component {
                id: reviewPart
                Column {
                    objectName: "coachReview"
                    spacing: 6
                    Label { text: "The coach on this call" }
                    Rectangle {
                        width: parent.width
                        height: review.implicitHeight + 22
                        radius: 8
                        color: "#24272D"
                        Lumaret.ElidedText {
                            id: review
                            x: 14
                            y: 11
                            width: parent.width - 28
                            whole: holder.row.text || ""
                            maximumLineCount: root.noteLines
                            font.pointSize: Lumaret.FontSize.of(12.5)
                            color: Lumaret.Palette.ink
                        }
                    }
                }
            }
            Component {
                id: chapterPart
                TimelineRow {
                    chapter: holder.row.chapter
                    open: root.linksOffered ? (() => root.openAt(Number(holder.row.chapter.at))) : null
                }
            }
            Component {
                id: stepPart
                Column {
                    objectName: "stepRow"
                    readonly property var step: holder.row.step
                    Rule { width: parent.width }
                    Item {
                        width: parent.width
                        height: Math.max(stepText.implicitHeight, chip.height) + 16
                        Rectangle {
                            id: chip
                            objectName: "owner"
                            y: 8 + stepText.baselineOffset - ownerText.baselineOffset - 2
                            width: Math.max(46, ownerText.implicitWidth + 12)
                            height: ownerText.implicitHeight + 4
                            radius: 4
                            color: "transparent"
                            border.color: Lumaret.Palette.line
                            border.width: 1
                            Text {
                                id: ownerText
                                anchors.centerIn: parent
                                text: parent.parent.parent.step.owner
                                textFormat: Text.PlainText
                                font.pointSize: Lumaret.FontSize.of(11)
                                color: Lumaret.Palette.steel
                            }
                        }
                        Text {
                            id: stepText
                            objectName: "stepText"
                            readonly property var step: parent.parent.step
                            readonly property string plain: step.text + (step.confirmed === true ? "" : "  Not confirmed.")
                            x: chip.width + 10
                            y: 8
                            width: parent.width - x - (stepMinute.visible ? stepMinute.implicitWidth + 10 : 0)
                            text: HistoryText.run(step.text, Lumaret.Palette.ink, false)
                                  + (step.confirmed === true ? ""
                                     : HistoryText.run("  Not confirmed.", Lumaret.Palette.steel, false))
                            textFormat: Text.StyledText
                            wrapMode: Text.Wrap
                            font.pointSize: Lumaret.FontSize.of(12.5)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: plain
                        }
                        MinuteMark {
                            id: stepMinute
                            anchors.right: parent.right
                            y: 8 + stepText.baselineOffset - baselineOffset
                            minute: parent.parent.step.minute
                            at: parent.parent.step.at
                        }
                    }
                }
            }

            Loader {
                id: part
                y: holder.row.gap || 0
                width: holder.width
                sourceComponent: ({
                    heads: headsPart, finding: findingPart, label: labelPart, title: titlePart,
                    feedback: feedbackPart, review: reviewPart, chapter: chapterPart, step: stepPart
                })[holder.row.kind] || null
            }
        }
    }

    // ---- after the lists ----

    readonly property Component end: Component {
        Column {
            // The insights sent past the most a call's page keeps, said where the lists end.
            Gap { height: 24; visible: notShownLine.visible }
            Plain {
                id: notShownLine
                objectName: "insightsNotShown"
                visible: root.kind === "ready" && root.filled(root.notes.notShown)
                width: parent.width
                text: root.notes.notShown || ""
            }

            // 10. Delete link.
            Gap { height: 36; visible: deleteLink.visible }
            LinkButton {
                id: deleteLink
                objectName: "deleteLink"
                visible: root.page.canDelete === true
                text: "Delete call…"
                font.pointSize: Lumaret.FontSize.of(12)
                font.weight: Font.Normal
                color: Lumaret.Palette.red
                help: "Delete this call and its notes from Veltrana"
                onClicked: root.deleteCall()
            }
        }
    }
}
