import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The question the coach suggests now, under the nudge line when there is one, with the pin and
// Next controls beside it. Reads pinned, waiting and hovering from the model; clicks go to the
// model's callbacks only.
Row {
    id: row

    // The shared IndicatorModel.
    property var model: null
    // The question on screen: a map with at least `id` and `text`.
    property var suggestion: ({})
    // The warning line above the question; undefined for none.
    property var nudge: undefined
    // Eased in by the card when the nudge, or the question waiting behind the pin, changes.
    property real nudgeOpacity: 1
    property real waitingOpacity: 1

    readonly property bool hasNudge: typeof nudge === "string"
    readonly property bool showsControls: model ? model.questionControls : true
    readonly property bool hovering: model ? model.isHovering : false
    // Re-read whenever the history changes.
    readonly property bool pinned: {
        if (!model || !suggestion)
            return false;
        model.history;
        return model.isPinned(suggestion.id);
    }
    // The question waiting behind the pinned one, or undefined.
    readonly property var waiting: model ? model.waitingBehindPin : undefined

    spacing: 10

    Column {
        id: textColumn
        spacing: 3

        CoachingLine {
            objectName: "nudge"
            visible: row.hasNudge
            text: row.hasNudge ? row.nudge : ""
            reason: row.model ? row.model.indicatorReason : ""
            size: 11.5
            opacity: row.nudgeOpacity
        }

        // Six lines at the most, so the panel stays on its screen; the whole question in the tip.
        ElidedText {
            objectName: "question"
            width: 250
            maximumLineCount: 6
            // Wrapped lines share the words, so none ends on a word alone; the row keeps its width.
            rightPadding: width - Lumaret.TextWrap.balanced(text, font, width, maximumLineCount)
            whole: row.suggestion && row.suggestion.text !== undefined ? row.suggestion.text : ""
            font.pointSize: Lumaret.FontSize.of(13)
            font.weight: Font.Medium
            lineHeightMode: Text.FixedHeight
            lineHeight: questionMetrics.lineSpacing + 1.5
            color: Lumaret.Palette.ink
            Accessible.ignored: !visible

            FontMetrics {
                id: questionMetrics
                font.pointSize: Lumaret.FontSize.of(13)
                font.weight: Font.Medium
            }
        }
    }

    Column {
        objectName: "controls"
        visible: row.showsControls
        spacing: 8
        // Lines the controls up with the question's first line.
        topPadding: row.hasNudge ? 15 : 1

        IconButton {
            objectName: "pin"
            symbol: row.pinned ? "pin.fill" : "pin"
            tint: row.pinned ? Lumaret.Palette.sky : Lumaret.Palette.steel
            help: row.pinned ? "Unpin" : "Pin to come back to it later"
            label: row.hovering ? (row.pinned ? "Unpin" : "Pin") : ""
            size: 10
            action: function () {
                if (row.model && row.suggestion)
                    row.model.pin(row.suggestion.id, !row.pinned);
            }
        }

        IconButton {
            objectName: "next"
            symbol: "forward.end.fill"
            tint: Lumaret.Palette.steel
            help: row.waiting !== undefined && row.waiting !== null
                  ? "Next: " + row.waiting.text
                  : "Next: not important, show another question"
            label: row.hovering ? "Next" : ""
            size: 10
            pulsing: row.waiting !== undefined && row.waiting !== null
            opacity: row.waitingOpacity
            action: function () {
                if (row.model && row.suggestion)
                    row.model.skipSuggestion(row.suggestion);
            }
        }
    }
}
