import QtQuick
import Lumaret.Indicator as Lumaret

// A text from outside in at most `maximumLineCount` lines of its width, words longer than a line
// broken anywhere, elided with "…", and the whole text in its tip while the pointer rests on it.
// Only what those lines can hold is laid out (see TextWrap.shown), so the item needs a width of
// its own; `whole` keeps the rest.
Text {
    id: label

    property string whole
    // Something of the whole text is not shown.
    readonly property bool cut: truncated || text !== whole

    text: Lumaret.TextWrap.shown(whole, font, maximumLineCount, width)
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: whole

    HoverHandler {
        id: hover
        enabled: label.cut
    }
    Lumaret.HelpTip {
        objectName: "tooltip"
        text: label.cut ? label.whole : ""
        shown: hover.hovered
    }
}
