import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret

// A plain text the user edits where it stands: it wraps and grows, Return commits (never a line
// break), Escape drops the edit, leaving the field or the page commits. Return and Escape end the
// edit only: the field keeps the keyboard, ringed, so Tab goes on from it. Only a trimmed, non-empty,
// changed value is committed; `text` itself is never changed here. Out of the editor it shows what
// `lines` lines hold at the most, ended with "…"; the editor has it whole.
Item {
    id: field

    property string text
    property string prompt
    // What the text is, for a screen reader: the prompt, or the title it stands under.
    property string description: prompt
    property real size: 12.5
    property int weight: Font.Normal
    property color color: Lumaret.Palette.ink
    property int lines: 40
    // An accepted edit.
    signal committed(string value)

    // The uncommitted edit; null while the user has not typed since the last commit or cancel.
    property var draft: null
    readonly property bool focused: edit.activeFocus
    readonly property alias editor: edit
    // The editor took the focus from the keyboard (Tab), not from a click: the focus ring shows.
    readonly property bool visualFocus: edit.activeFocus && keyed
    property bool keyed: false

    // Writing the shown text from here is not typing.
    property bool _syncing: false

    function show(value) {
        const shown = edit.activeFocus ? value : Lumaret.TextWrap.shown(value, edit.font, lines, width);
        if (edit.text === shown)
            return;
        // Setting the text can resize the field, which shows it again from within.
        const syncing = _syncing;
        _syncing = true;
        edit.text = shown;
        // Set anew while the editor holds the keys (an edit ended, its text handed back), it types
        // on after its text as a one-line field does: an editor's text set anew has its caret at
        // its start, before what it holds.
        if (edit.activeFocus)
            edit.cursorPosition = edit.length;
        _syncing = syncing;
    }

    function commit() {
        if (draft === null)
            return;
        const value = String(draft).trim();
        draft = null;
        show(text);
        if (value !== "" && value !== text)
            committed(value);
    }

    function cancel() {
        draft = null;
        show(text);
    }
    // Return or Escape: the edit ends where it was made.
    function endEdit(keep) {
        if (keep)
            commit();
        else
            cancel();
        keyed = true;
    }

    implicitWidth: Math.max(edit.implicitWidth, placeholder.implicitWidth)
    implicitHeight: Math.max(edit.implicitHeight, placeholder.implicitHeight)

    onTextChanged: if (draft === null) show(text)
    onWidthChanged: if (draft === null) show(text)
    onLinesChanged: if (draft === null) show(text)
    Component.onCompleted: show(text)
    Component.onDestruction: commit()

    TextEdit {
        id: edit
        objectName: "editor"
        width: field.width
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        font.pointSize: Lumaret.FontSize.of(field.size)
        font.weight: field.weight
        color: field.color
        selectionColor: Lumaret.Palette.brand
        activeFocusOnTab: true

        // Sees a press before the editor takes the focus from it.
        PointHandler { id: pointer }

        // Only typing makes a draft, and typing takes the focus.
        onTextChanged: if (!field._syncing && activeFocus) field.draft = text
        onActiveFocusChanged: {
            if (activeFocus)
                field.keyed = !pointer.active;
            if (!activeFocus) {
                field.commit();
                field.show(field.text);
            } else if (field.draft === null) {
                // The whole text to edit, the cursor where the click put it; reached by the keys,
                // after the text once its focus was told (below).
                const at = cursorPosition;
                field.show(field.text);
                cursorPosition = Math.min(at, length);
            }
        }
        Lumaret.StartInView {}

        Keys.onReturnPressed: event => { field.endEdit(true); event.accepted = true; }
        Keys.onEnterPressed: event => { field.endEdit(true); event.accepted = true; }
        Keys.onEscapePressed: event => { field.endEdit(false); event.accepted = true; }
        // Tab moves on, as from any control: the editor would type it.
        Keys.onTabPressed: event => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true; }
        Keys.onBacktabPressed: event => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true; }

        // A screen reader reads the text; the prompt is what an empty field is for.
        Accessible.role: Accessible.EditableText
        Accessible.name: field.text !== "" ? field.text : field.prompt
        Accessible.description: field.description
    }

    Lumaret.FieldFrame { field: edit }
    Lumaret.FocusRing { control: field; round: 3 }

    Text {
        id: placeholder
        objectName: "placeholder"
        width: field.width
        visible: edit.text === "" && field.prompt !== ""
        text: field.prompt
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(field.size)
        font.weight: field.weight
        color: "#6B7079"
    }
}
