import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The question waiting next, shown when none is on screen. No controls.
Column {
    id: row

    // The shared IndicatorModel.
    property var model: null
    // The waiting question: a map with at least `text`.
    property var item: ({})
    // The warning line above it; undefined for none.
    property var nudge: undefined
    // Eased in by the card when the nudge changes.
    property real nudgeOpacity: 1

    readonly property bool hasNudge: typeof nudge === "string"
    // The waiting question's own grey, a step dimmer than the question on screen.
    readonly property color waitingInk: Qt.rgba(185 / 255, 189 / 255, 196 / 255, 1)

    spacing: 3

    CoachingLine {
        objectName: "nudge"
        visible: row.hasNudge
        text: row.hasNudge ? row.nudge : ""
        reason: row.model ? row.model.indicatorReason : ""
        size: 11.5
        opacity: row.nudgeOpacity
    }

    Text {
        objectName: "caption"
        text: "Up next"
        font.pointSize: Lumaret.FontSize.of(11.5)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }

    ElidedText {
        objectName: "question"
        width: 250
        maximumLineCount: 6
        // Wrapped lines share the words, so none ends on a word alone; the row keeps its width.
        rightPadding: width - Lumaret.TextWrap.balanced(text, font, width, maximumLineCount)
        whole: row.item && row.item.text !== undefined ? row.item.text : ""
        font.pointSize: Lumaret.FontSize.of(13)
        font.weight: Font.Medium
        lineHeightMode: Text.FixedHeight
        lineHeight: upNextMetrics.lineSpacing + 1.5
        color: row.waitingInk
        Accessible.ignored: !visible

        FontMetrics {
            id: upNextMetrics
            font.pointSize: Lumaret.FontSize.of(13)
            font.weight: Font.Medium
        }
    }
}
