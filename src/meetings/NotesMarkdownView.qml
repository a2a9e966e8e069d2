import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings

// Pre-call notes drawn from our own parse of them: headings, two levels of bullets, plain lines
// and small gaps, each line's inline emphasis put in run by run. Links and images show as their
// text; nothing is clickable. Every line is an item of its own, all built at once, so the view
// shows the first lines only and says how many more there are; a page that may hold long notes
// builds their lines as rows of its list instead (the meeting page does).
Column {
    id: root

    property string text: ""
    readonly property var parsed: NotesRuns.lines(root.text)
    readonly property int linesShown: 300
    readonly property int linesHidden: Math.max(0, parsed.length - linesShown)

    spacing: 3

    Repeater {
        model: root.linesHidden > 0 ? root.parsed.slice(0, root.linesShown) : root.parsed

        delegate: NotesEntry {
            required property var modelData
            required property int index

            objectName: "notesLine" + index
            width: root.width
            line: modelData
        }
    }

    Text {
        objectName: "notesMore"
        visible: root.linesHidden > 0
        text: root.linesHidden === 1 ? "1 more line in these notes" : root.linesHidden + " more lines in these notes"
        textFormat: Text.PlainText
        color: Lumaret.Palette.steel
        font.pointSize: Lumaret.FontSize.of(12)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
