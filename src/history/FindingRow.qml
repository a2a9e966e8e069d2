import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret
import "HistoryText.js" as HistoryText

// One finding: what it means (left) beside the quote that backs it (right), a rule above. A quote
// with `at` opens the transcript there when `open` is set.
Column {
    id: entry

    // {insightId, quote, meaning, minute, key, at}
    property var finding: ({})
    // Called with seconds; null where no transcript can be opened.
    property var open: null
    // Builds the left column; gets `finding` set.
    property Component insight: null

    readonly property real columnWidth: Math.max(0, (width - 20) / 2)
    readonly property bool clickable: typeof open === "function" && has(finding.at)

    function has(value) {
        return value !== undefined && value !== null;
    }

    objectName: "finding"

    Lumaret.Hairline {
        width: entry.width
    }

    Item {
        width: entry.width
        height: Math.max(meaning.height, quote.implicitHeight) + 18

        Loader {
            id: meaning
            y: 9
            width: entry.columnWidth
            sourceComponent: entry.insight
            onLoaded: {
                item.finding = Qt.binding(() => entry.finding);
                item.width = Qt.binding(() => meaning.width);
            }
        }

        Text {
            id: quote
            objectName: "quote"
            x: entry.columnWidth + 20
            y: 9
            width: entry.columnWidth
            wrapMode: Text.Wrap
            // Thirty lines at the most: a quote is a sentence or two.
            maximumLineCount: 30
            elide: Text.ElideRight
            textFormat: Text.StyledText
            font.pointSize: Lumaret.FontSize.of(12)
            readonly property string plain: "“" + entry.finding.quote + "”"
                + (entry.has(entry.finding.minute) ? "  min " + entry.finding.minute : "")
            text: HistoryText.run("“" + Lumaret.TextWrap.shown(entry.finding.quote, font, maximumLineCount, width) + "”",
                                  "#C9CDD4", true)
                + (entry.has(entry.finding.minute)
                   ? HistoryText.run("  min " + entry.finding.minute, Lumaret.Palette.steel, false) : "")
            // No link is ever followed out of an outside text.
            onLinkActivated: {}

            MouseArea {
                id: quoteMouse
                anchors.fill: parent
                enabled: entry.clickable
                hoverEnabled: entry.clickable
                cursorShape: entry.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: entry.open(Number(entry.finding.at))
            }
            function activate() {
                if (entry.clickable)
                    entry.open(Number(entry.finding.at));
            }
            activeFocusOnTab: entry.clickable
            Keys.onReturnPressed: activate()
            Keys.onEnterPressed: activate()
            Keys.onSpacePressed: activate()
            Lumaret.FocusRing { round: 3 }

            HelpTip {
                objectName: "tooltip"
                text: entry.clickable ? "Open the transcript here" : ""
                shown: quoteMouse.containsMouse
            }

            Accessible.role: entry.clickable ? Accessible.Button : Accessible.StaticText
            Accessible.name: plain
            Accessible.focusable: entry.clickable
            Accessible.onPressAction: activate()
        }
    }
}
