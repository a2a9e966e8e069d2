import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings

// One parsed line of notes drawn by its kind: a heading, a bullet at its level, a plain line or a
// small gap. The meeting page builds them as rows of its list.
Loader {
    id: entry

    // One of NotesRuns.lines: kind, text, level and the space above a heading.
    property var line: ({})
    readonly property string kind: line.kind || "text"

    sourceComponent: kind === "gap" ? gapLine : (kind === "bullet" ? bulletLine : textLine)

    // The character of the line's text at `point` (in the entry): where a click there puts a caret.
    function characterAt(point) {
        const shown = kind === "bullet" ? (item ? item.lineItem : null) : (kind === "gap" ? null : item);
        if (!shown)
            return 0;
        const at = mapToItem(shown, point.x, point.y);
        return shown.positionAt(at.x, at.y);
    }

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
            line: entry.line.text || ""
            heading: entry.kind === "heading"
            topPadding: heading ? entry.line.above : 0
        }
    }

    Component {
        id: bulletLine
        Item {
            readonly property Item lineItem: bulletText
            width: entry.width
            implicitHeight: bulletText.implicitHeight

            Row {
                x: entry.line.level * 14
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
                    line: entry.line.text || ""
                }
            }
        }
    }
}
