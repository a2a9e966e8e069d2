import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// One call detail that reads as text until clicked, then edits in place. The model's `editing`
// says which field is open. Return or leaving the field saves a changed value, Escape drops it;
// the who field offers today's matching meetings while typing.
Column {
    id: inline

    // The shared IndicatorModel.
    property var model: null
    // "with" or "purpose".
    property string field
    // The caption, also the field's accessible name.
    property string caption
    // The current value from the model.
    property string text
    property string placeholder
    // A shorter form of `text` shown while closed; undefined shows `text` itself.
    property var shown: undefined
    // Run before this field opens, so a field still open finishes first.
    property var beforeOpen: null

    // What is being typed, and the meetings it matches.
    property string draft: ""
    property var meetings: []

    readonly property bool isOpen: model !== null && model.editing === field
    readonly property string displayed: text === "" ? placeholder : (typeof shown === "string" ? shown : text)

    function open() {
        if (!model || isOpen)
            return;
        if (typeof beforeOpen === "function")
            beforeOpen(inline);
        model.editing = field;
        model.announceEditing(true);
    }

    function finish(save) {
        if (!model || model.editing !== field)
            return;
        const value = draft.trim();
        const current = text;
        model.editing = "";
        model.announceEditing(false);
        if (save && value !== current) {
            if (field === "with")
                model.updateCall(value, null);
            else
                model.updateCall(null, value);
        }
    }

    function choose(meeting) {
        if (!model || model.editing !== field)
            return;
        model.editing = "";
        model.announceEditing(false);
        const goal = model.callPurpose === "" && meeting.goal !== undefined ? meeting.goal : null;
        model.updateCall(meeting.participant, goal);
    }

    spacing: isOpen ? 4 : 0

    onIsOpenChanged: {
        if (isOpen) {
            input.text = inline.text;
            draft = inline.text;
            // The caret lands in the field without a second click.
            Qt.callLater(function () {
                if (inline.isOpen)
                    input.forceActiveFocus();
            });
        } else {
            meetings = [];
        }
    }

    onDraftChanged: {
        if (field !== "with" || !isOpen)
            return;
        meetings = draft === text ? [] : PickerMeetings.around(draft);
    }

    Text {
        id: display
        objectName: "display"
        visible: !inline.isOpen
        width: 250
        text: inline.displayed
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(12)
        color: inline.text !== "" ? Lumaret.Palette.ink : Lumaret.Shades.placeholder

        MouseArea {
            id: displayMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.IBeamCursor
            onClicked: inline.open()
        }

        HelpTip {
            objectName: "tooltip"
            text: inline.displayed !== inline.text ? inline.text : ""
            shown: displayMouse.containsMouse
        }

        Accessible.role: Accessible.Button
        Accessible.ignored: !visible
        Accessible.name: inline.caption + ": " + inline.displayed
        Accessible.description: inline.displayed !== inline.text ? inline.text : ""
        Accessible.onPressAction: inline.open()
    }

    Item {
        objectName: "editor"
        visible: inline.isOpen
        width: 250
        height: input.implicitHeight

        TextInput {
            id: input
            objectName: "input"
            width: parent.width
            font.pointSize: Lumaret.FontSize.of(12)
            color: Lumaret.Palette.ink
            selectionColor: Lumaret.Palette.brand
            selectedTextColor: Lumaret.Palette.ink
            clip: true
            onTextChanged: inline.draft = text
            onAccepted: inline.finish(true)
            Keys.onEscapePressed: inline.finish(false)
            onActiveFocusChanged: {
                if (!activeFocus)
                    inline.finish(true);
            }
            Accessible.role: Accessible.EditableText
            Accessible.ignored: !visible
            Accessible.name: inline.caption
            Lumaret.StartInView {}
        }

        Text {
            objectName: "prompt"
            visible: input.text === ""
            text: inline.placeholder
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12)
            color: Lumaret.Shades.placeholder
            Accessible.ignored: true
        }
    }

    MeetingPicker {
        objectName: "picker"
        visible: inline.isOpen && inline.meetings.length > 0
        width: 250
        meetings: inline.meetings
        pick: function (meeting) {
            inline.choose(meeting);
        }
    }
}
