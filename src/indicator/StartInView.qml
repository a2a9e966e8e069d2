import QtQuick

// Sits inside a one-line field: while the field does not have the focus it shows the start of its
// text, not the end that typing or a text set from outside leaves in view.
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
    Component.onCompleted: showStart()
}
