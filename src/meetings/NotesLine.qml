import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings

// One line of notes: its runs put into a read-only text document, wrapping to the width given.
// A line runs to sixty lines of the view at the most, ended with "…"; the editor has it whole.
TextEdit {
    id: edit

    property string line: ""
    property bool heading: false
    readonly property string shownLine: Lumaret.TextWrap.shown(line, font, 60, width)

    readOnly: true
    activeFocusOnPress: false
    selectByMouse: false
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Lumaret.Palette.ink
    font.pointSize: Lumaret.FontSize.of(12.5)
    font.weight: heading ? Font.DemiBold : Font.Normal

    Accessible.role: Accessible.StaticText
    Accessible.name: NotesRuns.plainText(line)

    onShownLineChanged: NotesRuns.fill(edit.textDocument, shownLine)
    Component.onCompleted: NotesRuns.fill(edit.textDocument, shownLine)
}
