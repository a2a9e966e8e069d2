import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Meetings

// One line of notes: its runs put into a read-only text document, wrapping to the width given.
TextEdit {
    id: edit

    property string line: ""
    property bool heading: false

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

    onLineChanged: NotesRuns.fill(edit.textDocument, line)
    Component.onCompleted: NotesRuns.fill(edit.textDocument, line)
}
