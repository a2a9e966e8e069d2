import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret
import "HistoryText.js" as HistoryText

// What each finding means (left) beside the quote that backs it (right), a rule above every
// row. A quote with `at` opens the transcript there when `open` is set.
Column {
    id: rows

    // [{insightId, quote, meaning, minute, key, at}]
    property var findings: []
    property bool headings: false
    // Called with seconds; null where no transcript can be opened.
    property var open: null
    // Builds the left column; gets `finding` set.
    property Component insight: null

    readonly property real columnWidth: Math.max(0, (width - 20) / 2)

    function has(value) {
        return value !== undefined && value !== null;
    }

    spacing: 0

    Item {
        objectName: "headings"
        visible: rows.headings
        width: rows.width
        height: visible ? Math.max(left.implicitHeight, right.implicitHeight) + 8 : 0

        Text {
            id: left
            width: rows.columnWidth
            text: "Insights"
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.steel
        }
        Text {
            id: right
            x: rows.columnWidth + 20
            width: rows.columnWidth
            text: "Quotes"
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.steel
        }
    }

    // Rows are built as they come into view: a call may bring thousands.
    LazyRows {
        objectName: "findingRows"
        width: rows.width
        model: rows.findings

        delegate: Column {
            id: entry
            objectName: "finding"
            required property var modelData
            readonly property bool clickable: typeof rows.open === "function" && rows.has(modelData.at)
            width: rows.width

            Rectangle {
                width: rows.width
                height: 1
                color: Lumaret.Palette.line
            }

            Item {
                width: rows.width
                height: Math.max(meaning.height, quote.implicitHeight) + 18

                Loader {
                    id: meaning
                    y: 9
                    width: rows.columnWidth
                    sourceComponent: rows.insight
                    onLoaded: {
                        item.finding = Qt.binding(() => entry.modelData);
                        item.width = Qt.binding(() => meaning.width);
                    }
                }

                Text {
                    id: quote
                    objectName: "quote"
                    x: rows.columnWidth + 20
                    y: 9
                    width: rows.columnWidth
                    wrapMode: Text.Wrap
                    // Thirty lines at the most: a quote is a sentence or two.
                    maximumLineCount: 30
                    elide: Text.ElideRight
                    textFormat: Text.StyledText
                    font.pointSize: Lumaret.FontSize.of(12)
                    readonly property string plain: "“" + entry.modelData.quote + "”"
                        + (rows.has(entry.modelData.minute) ? "  min " + entry.modelData.minute : "")
                    text: HistoryText.run("“" + Lumaret.TextWrap.shown(entry.modelData.quote, font, maximumLineCount, width) + "”",
                                          "#C9CDD4", true)
                        + (rows.has(entry.modelData.minute)
                           ? HistoryText.run("  min " + entry.modelData.minute, Lumaret.Palette.steel, false) : "")
                    // No link is ever followed out of an outside text.
                    onLinkActivated: {}

                    MouseArea {
                        id: quoteMouse
                        anchors.fill: parent
                        enabled: entry.clickable
                        hoverEnabled: entry.clickable
                        cursorShape: entry.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: rows.open(Number(entry.modelData.at))
                    }

                    HelpTip {
                        objectName: "tooltip"
                        text: entry.clickable ? "Open the transcript here" : ""
                        shown: quoteMouse.containsMouse
                    }

                    Accessible.role: entry.clickable ? Accessible.Button : Accessible.StaticText
                    Accessible.name: plain
                    Accessible.onPressAction: if (entry.clickable) rows.open(Number(entry.modelData.at))
                }
            }
        }
    }
}
