import QtQuick
import Lumaret.Indicator as Lumaret

// Sits inside a one-line field: while the field does not have the focus it shows the start of its
// text, not the end that typing or a text set from outside leaves in view. Reached by the keys,
// the field has its caret after what it holds, so that what is typed adds to it; a click puts the
// caret where it is.
Item {
    id: keeper

    readonly property Item field: parent
    // The field has been told to have the focus (it says it has after a screen reader hears so).
    // Its caret moves only then: a caret moved before would be taken for the focus coming, which
    // would then go unheard.
    property bool told: false

    visible: false

    function showStart() {
        if (field && !field.activeFocus)
            field.cursorPosition = 0;
    }
    function typeOnAtEnd() {
        if (told && keys.keyed)
            field.cursorPosition = field.length;
    }

    Connections {
        target: keeper.field
        function onActiveFocusChanged() {
            keeper.told = keeper.field.activeFocus;
            keeper.showStart();
            keeper.typeOnAtEnd();
        }
        function onTextChanged() { keeper.showStart(); }
    }
    Lumaret.KeyboardFocus {
        id: keys
        item: keeper.field
        onKeyedChanged: keeper.typeOnAtEnd()
    }
    Component.onCompleted: showStart()
}
