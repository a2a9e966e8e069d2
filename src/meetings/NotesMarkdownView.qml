import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings

// Pre-call notes drawn from our own parse of them: headings, two levels of bullets, plain lines
// and small gaps, each line's inline emphasis put in run by run. Links and images show as their
// text; nothing is clickable. The page scrolls as one list whose rows are its guests, so the notes
// show their first lines only: notes may run to thousands of lines, each an item of its own. The
// page says how many more there are, and the editor holds them whole.
Column {
    id: root

    property string text: ""
    readonly property var parsed: NotesRuns.lines(root.text)
    // Pre-call notes are a screen or two; this many lines is far past any the backend writes.
    readonly property int linesShown: 300
    readonly property int linesHidden: Math.max(0, parsed.length - linesShown)

    spacing: 3

    Repeater {
        model: root.linesHidden > 0 ? root.parsed.slice(0, root.linesShown) : root.parsed

        delegate: Loader {
            id: entry

            required property var modelData
            required property int index
            readonly property string kind: modelData.kind
            // Space above a heading: none at the top, 1 under another heading, else 10.
            readonly property real above: index === 0 ? 0
                : (root.parsed[index - 1].kind === "heading" ? 1 : 10)

            objectName: "notesLine" + index
            width: root.width
            sourceComponent: kind === "gap" ? gapLine : (kind === "bullet" ? bulletLine : textLine)

            Component {
                id: gapLine
                Item {
                    objectName: "gap"
                    width: entry.width
                    height: 4
                }
            }

            Component {
                id: textLine
                NotesLine {
                    objectName: entry.kind
                    width: entry.width
                    line: entry.modelData.text
                    heading: entry.kind === "heading"
                    topPadding: heading ? entry.above : 0
                }
            }

            Component {
                id: bulletLine
                Item {
                    width: entry.width
                    implicitHeight: bulletText.implicitHeight

                    Row {
                        x: entry.modelData.level * 14
                        width: parent.width - x
                        spacing: 7

                        Text {
                            id: mark
                            objectName: "bulletMark"
                            text: "\u2022"
                            textFormat: Text.PlainText
                            color: Lumaret.Palette.steel
                            font.pointSize: Lumaret.FontSize.of(12.5)
                            Accessible.ignored: true
                        }

                        NotesLine {
                            id: bulletText
                            objectName: "bullet"
                            width: parent.width - mark.width - parent.spacing
                            line: entry.modelData.text
                        }
                    }
                }
            }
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
