import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings

// Pre-call notes drawn from our own parse of them: headings, two levels of bullets, plain lines
// and small gaps, each line's inline emphasis put in run by run. Links and images show as their
// text; nothing is clickable. Lines are built as they come into view: notes may run to thousands.
Lumaret.PageList {
    id: root

    property string text: ""
    readonly property var parsed: NotesRuns.lines(root.text)

    spacing: 3
    model: root.parsed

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
