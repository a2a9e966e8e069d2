import QtQuick
import QtQuick.Controls.Basic
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// A text area of the start window that grows from `minLines` to `maxLines` lines, in the same
// look as its one-line fields; reached by the keys, it types on after its text, as they do.
TextArea {
    id: area

    property int minLines: 1
    property int maxLines: 3

    // Heights come from the font's line spacing: sizes are set in points, so font.pixelSize is -1.
    FontMetrics {
        id: metrics
        font: area.font
    }

    implicitHeight: Math.min(Math.max(contentHeight, minLines * metrics.lineSpacing), maxLines * metrics.lineSpacing)
                    + topPadding + bottomPadding
    wrapMode: TextEdit.Wrap
    clip: true
    font.pointSize: Lumaret.FontSize.of(12)
    color: Lumaret.Palette.ink
    placeholderTextColor: QuickStartRules.placeholder
    selectionColor: Lumaret.Palette.brand
    selectedTextColor: "white"
    padding: 6
    leftPadding: 8
    rightPadding: 8
    background: FieldLook {
        radius: 6
        border.color: area.activeFocus ? Lumaret.Palette.brand : Lumaret.Palette.line
    }
    Lumaret.StartInView {}
}
