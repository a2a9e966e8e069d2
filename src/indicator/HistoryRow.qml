import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// One question of the call's history: its status icon, the question (wrapped, six lines at the
// most, the whole in its tip) and, while live, its pin control.
Row {
    id: row

    // The shared IndicatorModel.
    property var model: null
    // The history item: id, text, status, pinned.
    property var item: ({})

    readonly property string status: item && item.status !== undefined ? item.status : ""
    readonly property bool pinned: item && item.pinned === true
    readonly property bool asked: status === "asked"

    spacing: 7
    topPadding: 2
    bottomPadding: 2

    Item {
        objectName: "statusIcon"
        width: 12
        height: questionMetrics.height

        Symbol {
            objectName: "statusSymbol"
            anchors.centerIn: parent
            width: 9
            height: 9
            name: HistoryStatus.icon(row.status)
            color: row.asked ? Lumaret.Palette.teal : Lumaret.Palette.steel
        }

        HoverHandler {
            id: iconHover
        }

        HelpTip {
            objectName: "tooltip"
            text: HistoryStatus.label(row.status)
            shown: iconHover.hovered
        }

        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: HistoryStatus.label(row.status)
    }

    ElidedText {
        objectName: "question"
        width: 268
        maximumLineCount: 6
        // Wrapped lines share the words, so none ends on a word alone; the row keeps its width.
        rightPadding: width - Lumaret.TextWrap.balanced(text, font, width, maximumLineCount)
        whole: row.item && row.item.text !== undefined ? row.item.text : ""
        font.pointSize: Lumaret.FontSize.of(11)
        lineHeightMode: Text.FixedHeight
        lineHeight: questionMetrics.lineSpacing + 1
        color: row.asked || row.status === "skipped" ? Lumaret.Palette.steel : Lumaret.Palette.ink
        Accessible.ignored: !visible

        FontMetrics {
            id: questionMetrics
            font.pointSize: Lumaret.FontSize.of(11)
        }
    }

    IconButton {
        objectName: "pin"
        visible: row.model !== null && row.model.connection === "online" && row.model.questionControls
        symbol: row.pinned ? "pin.fill" : "pin"
        tint: row.pinned ? Lumaret.Palette.sky
                         : Qt.rgba(Lumaret.Palette.steel.r, Lumaret.Palette.steel.g, Lumaret.Palette.steel.b, 0.55)
        help: row.pinned ? "Unpin" : "Pin to come back to it later"
        size: 9
        action: function () {
            if (row.model && row.item)
                row.model.pin(row.item.id, !row.pinned);
        }
    }
}
