import QtQuick
import Lumaret.Indicator as Lumaret

// Sits inside a one-line field: while the field does not have the focus it shows the start of its
// text, not the end that typing or a text set from outside leaves in view. Reached by the keys,
// the field has its caret after what it holds, so that what is typed adds to it; a click puts the
// caret where it is.
Item {
    id: keeper

    readonly property Item field: parent

    visible: false

    function showStart() {
        if (field && !field.activeFocus)
            field.cursorPosition = 0;
    }

    Connections {
        target: keeper.field
        function onActiveFocusChanged() { keeper.showStart(); }
        function onTextChanged() { keeper.showStart(); }
    }
    Lumaret.KeyboardFocus {
        item: keeper.field
        onKeyedChanged: if (keyed && keeper.field.activeFocus) keeper.field.cursorPosition = keeper.field.length
    }
    Component.onCompleted: showStart()
}
