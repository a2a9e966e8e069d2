import QtQuick
import QtQuick.Controls
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// The quick-start panel's content: who the call is with and the start button, the meeting picker
// while the who field is edited, the goal, the app whose sound is coached (with a menu to change
// it) and the last error. It edits a StartSessionModel and reads the sign-in state; it keeps no
// state of its own beyond the focus. Always dark.
Rectangle {
    id: view

    // The StartSessionModel the panel edits.
    required property QtObject model
    // The sign-in session (AuthSession).
    required property QtObject auth
    // Closes the panel; no control of the view runs it.
    property var close: null
    // The panel takes the keyboard as it opens on its who field: not when only shown for a look,
    // nor when a click on the call prompt opened it for the call.
    property bool takesKeys: false

    // Which field has the keyboard: "who", "goal" or "" for neither. A meeting row of the picker
    // Tab reached keeps the who field's: the picker stays while the user chooses.
    readonly property string focusField: whoInput.activeFocus || whoInput.focus || picker.holdsFocus ? "who"
                                         : (goalInput.activeFocus || goalInput.focus ? "goal" : "")
    readonly property bool whoFocused: focusField === "who"
    readonly property bool signedIn: QuickStartRules.isSignedIn(auth.state)
    // Room the panel keeps below the card while the source menu is open: a menu cannot leave
    // its window.
    property real menuRoom: 0
    // Text sizes in points (logical pixels), as the indicator's views give them.
    readonly property real fieldTextSize: 12.5
    readonly property real nowTextSize: 10.5

    function startAction() {
        if (!signedIn) {
            model.requestSignIn(); // once signed in, a second press starts the call
            return;
        }
        if (model.canStart)
            model.requestStart();
        else if (!sourceLine.hasSource)
            // Why nothing starts: the "No call audio" line takes the keys, so it is read, and Return
            // there opens the apps to choose from.
            sourceLine.forceActiveFocus(Qt.TabFocusReason);
    }

    function focusWho() {
        whoInput.forceActiveFocus();
    }

    // The panel's first stop: the who field, its caret after what it holds.
    function focusFirstStop() {
        whoInput.cursorPosition = whoInput.text.length;
        whoInput.forceActiveFocus(Qt.TabFocusReason);
    }

    function clearFocus() {
        whoInput.focus = false;
        goalInput.focus = false;
        view.forceActiveFocus();
    }

    implicitWidth: 290
    implicitHeight: stack.implicitHeight + 20
    width: 290
    height: implicitHeight
    radius: 12
    color: Lumaret.Palette.panel
    border.color: Lumaret.Palette.line
    border.width: 0.5

    onFocusFieldChanged: model.typingWho = focusField === "who"
    // Opened to take the keys, the panel starts them on its first stop, the who field, filled
    // or not: they always land somewhere, and a screen reader hears where. Given before the
    // panel is active, the focus is told once, as the panel takes the keyboard. Only shown, a
    // filled panel keeps the meeting's names over the field.
    Component.onCompleted: {
        if (view.takesKeys || model.who === "")
            Qt.callLater(view.focusFirstStop);
    }

    Column {
        id: stack
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 0

        // The who field and the start button.
        Row {
            id: whoRow
            width: parent.width
            spacing: 6

            FieldLook {
                id: whoField
                objectName: "whoField"
                width: whoRow.width - startButton.width - whoRow.spacing
                anchors.verticalCenter: parent.verticalCenter
                lineHeight: whoInput.implicitHeight

                // The whole box takes clicks: one shows the raw who text for editing.
                MouseArea {
                    x: -9
                    y: -7
                    width: whoField.width
                    height: whoField.height
                    onClicked: view.focusWho()
                }

                Item {
                    id: whoLayer
                    width: parent.width - (nowText.visible ? nowText.implicitWidth + 6 : 0)
                    height: parent.height

                    TextInput {
                        id: whoInput
                        objectName: "whoInput"
                        width: parent.width
                        text: view.model.who
                        opacity: nameOverlay.visible ? 0 : 1
                        clip: true
                        font.pointSize: Lumaret.FontSize.of(view.fieldTextSize)
                        color: Lumaret.Palette.ink
                        selectionColor: Lumaret.Palette.brand
                        selectByMouse: true
                        onTextEdited: view.model.who = text
                        Keys.onReturnPressed: view.startAction()
                        Keys.onEnterPressed: view.startAction()
                        // Tab goes to the meetings it matches first, then on in the panel's order.
                        activeFocusOnTab: true
                        KeyNavigation.tab: picker.visible && picker.firstRow ? picker.firstRow : null
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Who, or which meeting?"
                        Accessible.focusable: true
                        Lumaret.StartInView {}
                    }

                    Text {
                        objectName: "whoPrompt"
                        visible: whoInput.text === "" && !nameOverlay.visible
                        text: "Who, or which meeting?"
                        font.pointSize: Lumaret.FontSize.of(view.fieldTextSize)
                        color: QuickStartRules.placeholder
                    }

                    // The short names in semibold, the company in grey; clicks pass through.
                    Row {
                        id: nameOverlay
                        objectName: "nameOverlay"
                        visible: QuickStartRules.showsOverlay(view.model.who, view.whoFocused)
                        width: parent.width
                        clip: true

                        Text {
                            id: overlayName
                            objectName: "overlayName"
                            width: Math.min(implicitWidth, nameOverlay.width - overlayCompany.width)
                            text: QuickStartRules.overlayName(view.model.participant, view.model.company)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pointSize: Lumaret.FontSize.of(view.fieldTextSize)
                            font.weight: Font.DemiBold
                            color: Lumaret.Palette.ink
                        }
                        // The company keeps its room, up to half the line, when both do not fit.
                        Text {
                            id: overlayCompany
                            objectName: "overlayCompany"
                            visible: text !== ""
                            width: text === "" ? 0 : Math.min(implicitWidth, Math.max(nameOverlay.width / 2,
                                                                                      nameOverlay.width - overlayName.implicitWidth))
                            text: QuickStartRules.overlayCompany(view.model.company)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pointSize: Lumaret.FontSize.of(view.fieldTextSize)
                            color: QuickStartRules.companyText
                        }
                        Accessible.role: Accessible.StaticText
                        Accessible.name: overlayName.text + QuickStartRules.overlayCompany(view.model.company)
                    }
                }

                Text {
                    id: nowText
                    objectName: "nowText"
                    anchors.right: parent.right
                    anchors.verticalCenter: whoLayer.verticalCenter
                    visible: view.model.isCalendarCall && !view.whoFocused
                    text: "now"
                    font.pointSize: Lumaret.FontSize.of(view.nowTextSize)
                    font.weight: Font.DemiBold
                    color: Lumaret.Palette.teal
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            StartButton {
                id: startButton
                objectName: "startButton"
                anchors.verticalCenter: parent.verticalCenter
                text: QuickStartRules.buttonLabel(view.auth.state, view.model.busy)
                enabled: QuickStartRules.buttonEnabled(view.auth.state, view.model.canStart)
                onActivated: view.startAction()
                KeyNavigation.backtab: picker.visible && picker.lastRow ? picker.lastRow : whoInput
            }
        }

        // Today's meetings that match the who text, while it is edited.
        Item {
            objectName: "pickerRow"
            visible: view.model.typingWho && view.model.meetings.length > 0
            width: parent.width
            implicitHeight: picker.implicitHeight + 4

            MeetingPicker {
                id: picker
                objectName: "meetingPicker"
                y: 4
                width: parent.width
                before: whoInput
                // A start button that is off takes no focus: the goal comes next then.
                after: startButton.enabled ? startButton : null
                meetings: {
                    view.model.meetings; // listed afresh whenever the model's list changes
                    return parent.visible ? QuickStartRules.pickerRows(view.model) : [];
                }
                pick: function (meeting) {
                    QuickStartRules.pick(view.model, meeting.key);
                    view.clearFocus();
                }
            }
        }

        // What the user wants to learn.
        Item {
            width: parent.width
            implicitHeight: goalField.height + 6

            FieldLook {
                id: goalField
                objectName: "goalField"
                y: 6
                width: parent.width
                lineHeight: goalInput.implicitHeight

                TextInput {
                    id: goalInput
                    objectName: "goalInput"
                    width: parent.width
                    text: view.model.objective
                    // Out of the field a long goal shows elided below, not cut mid-letter.
                    opacity: goalShown.visible ? 0 : 1
                    clip: true
                    font.pointSize: Lumaret.FontSize.of(view.fieldTextSize)
                    color: Lumaret.Palette.ink
                    selectionColor: Lumaret.Palette.brand
                    selectByMouse: true
                    onTextEdited: view.model.objective = text
                    Keys.onReturnPressed: view.startAction()
                    Keys.onEnterPressed: view.startAction()
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "What do you want to learn?"
                    Accessible.focusable: true
                    Lumaret.StartInView {}
                }
                Text {
                    id: goalShown
                    objectName: "goalShown"
                    visible: view.focusField !== "goal" && goalInput.text !== ""
                    width: parent.width
                    text: goalInput.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: goalInput.font
                    color: goalInput.color
                    Accessible.ignored: true // the field itself is read
                }
                Text {
                    objectName: "goalPrompt"
                    visible: goalInput.text === ""
                    text: "What do you want to learn?"
                    font.pointSize: Lumaret.FontSize.of(view.fieldTextSize)
                    color: QuickStartRules.placeholder
                }
            }
        }

        // The app whose sound is coached.
        Item {
            width: parent.width
            implicitHeight: sourceLine.height + 7

            AbstractButton {
                id: sourceLine
                objectName: "sourceLine"

                readonly property var selected: view.model.selectedSource
                readonly property bool hasSource: selected.bundleID !== undefined

                x: 2
                y: 7
                width: lineRow.implicitWidth
                height: lineRow.implicitHeight
                padding: 0
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                onClicked: view.openSourceMenu()
                // From the keys the menu opens at the line, not at the pointer.
                Keys.onReturnPressed: view.openSourceMenu(true)
                Keys.onEnterPressed: view.openSourceMenu(true)
                Keys.onSpacePressed: view.openSourceMenu(true)

                contentItem: Row {
                    id: lineRow
                    spacing: 6

                    Rectangle {
                        objectName: "sourceDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: !sourceLine.hasSource ? Lumaret.Palette.amber
                               : (sourceLine.selected.isPlayingAudio ? Lumaret.Palette.teal : Lumaret.Palette.steel)
                    }
                    Text {
                        objectName: "sourceText"
                        width: Math.min(implicitWidth, view.width - 60)
                        text: sourceLine.hasSource ? sourceLine.selected.shortName : "No call audio"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pointSize: Lumaret.FontSize.of(11)
                        color: sourceLine.hasSource ? QuickStartRules.sourceText : Lumaret.Palette.amber
                    }
                }
                background: null

                Lumaret.FocusRing { control: sourceLine; round: 3 }

                HelpTip {
                    objectName: "tooltip"
                    text: "Where the other side's voice plays. Click to change."
                    shown: sourceLine.hovered
                }

                Accessible.role: Accessible.Button
                Accessible.name: (sourceLine.hasSource ? sourceLine.selected.shortName : "No call audio")
                Accessible.description: "Where the other side's voice plays. Click to change."
                Accessible.focusable: true
                Accessible.onPressAction: view.openSourceMenu(true)
            }
        }

        // The last error, wrapped onto as many lines as it needs.
        Item {
            objectName: "errorRow"
            visible: view.model.error !== ""
            width: parent.width
            implicitHeight: errorText.implicitHeight + 6

            Text {
                id: errorText
                objectName: "errorText"
                x: 2
                y: 6
                width: parent.width - 4
                text: view.model.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(11)
                color: Lumaret.Palette.red
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // The error shows where the focus is not: it is told to a screen reader as it shows.
    Lumaret.SpokenNotice { id: errorTold; objectName: "errorTold" }
    Connections {
        target: view.model
        function onErrorChanged() {
            if (view.model.error !== "")
                errorTold.tell(view.model.error);
        }
    }

    // ---- the source menu, built afresh at each opening ----

    readonly property real menuItemHeight: 26

    // A menu item that runs its handler when chosen.
    Component {
        id: closureMenuItem
        MenuItem {
            id: menuItem
            property var handler: null
            implicitHeight: view.menuItemHeight
            font.pointSize: Lumaret.FontSize.of(12)
            onTriggered: if (handler) handler()
            // App names come from other programs: always plain text.
            contentItem: Text {
                leftPadding: menuItem.checkable ? menuItem.indicator.width + menuItem.spacing : 0
                text: menuItem.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font: menuItem.font
                color: menuItem.enabled ? Lumaret.Palette.ink : Lumaret.Palette.steel
            }
        }
    }
    // The item of a menu with nothing to choose: greyed and read as unavailable, it still takes
    // the focus, so that a screen reader reads it as the menu opens; a key or a click on it does
    // nothing.
    Component {
        id: nothingMenuItem
        MenuItem {
            id: nothing
            readonly property bool readsOff: true
            readonly property bool inert: true
            implicitHeight: view.menuItemHeight
            font.pointSize: Lumaret.FontSize.of(12)
            Keys.onReturnPressed: {}
            Keys.onEnterPressed: {}
            Keys.onSpacePressed: {}
            contentItem: Text {
                text: nothing.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font: nothing.font
                color: Lumaret.Palette.steel
            }
            MouseArea {
                anchors.fill: parent
            }
        }
    }
    Component {
        id: menuSeparator
        MenuSeparator {}
    }
    Component {
        id: submenu
        Menu {
            palette: sourceMenu.palette
            delegate: MenuItem { implicitHeight: view.menuItemHeight; font.pointSize: Lumaret.FontSize.of(12) }
        }
    }

    Lumaret.PopupMenu {
        id: sourceMenu
        objectName: "sourceMenu"
        name: "Call audio"

        property var parts: []
        // Opened from the keys: the line it gives them back to shows its ring.
        property bool fromKeys: false

        delegate: MenuItem { implicitHeight: view.menuItemHeight; font.pointSize: Lumaret.FontSize.of(12) }
        palette.window: Lumaret.Palette.panel
        palette.base: Lumaret.Palette.panel
        palette.text: Lumaret.Palette.ink
        palette.windowText: Lumaret.Palette.ink
        palette.buttonText: Lumaret.Palette.ink
        palette.highlight: Lumaret.Palette.brand
        palette.highlightedText: "white"
        palette.light: Lumaret.Palette.panel
        palette.mid: Lumaret.Palette.line
        palette.dark: Lumaret.Palette.line
        onClosed: {
            view.menuRoom = 0;
            // Closed by Escape, a choice or a click elsewhere, the menu leaves the keys to the
            // window: they go back to the line that opened it, unless a field took them.
            if (!whoInput.activeFocus && !goalInput.activeFocus && !startButton.activeFocus && !picker.holdsFocus)
                sourceLine.forceActiveFocus(fromKeys ? Qt.TabFocusReason : Qt.OtherFocusReason);
        }
    }

    function sourceItem(entry) {
        const id = entry.bundleID;
        return closureMenuItem.createObject(view, {
            text: entry.title,
            checkable: true,
            checked: entry.checked,
            handler: function () { view.model.selectSource(id); }
        });
    }

    function buildSourceMenu() {
        for (const part of sourceMenu.parts)
            part.destroy();
        sourceMenu.parts = [];
        while (sourceMenu.count > 0)
            sourceMenu.takeItem(0);
        const parts = [];
        const entries = QuickStartRules.sourceMenu(view.model);
        for (const entry of entries.main) {
            const item = sourceItem(entry);
            parts.push(item);
            sourceMenu.addItem(item);
        }
        if (entries.others.length > 0) {
            if (entries.main.length > 0) {
                const separator = menuSeparator.createObject(view);
                parts.push(separator);
                sourceMenu.addItem(separator);
            }
            const other = submenu.createObject(sourceMenu, { title: "Other apps" });
            for (const entry of entries.others) {
                const item = sourceItem(entry);
                parts.push(item);
                other.addItem(item);
            }
            parts.push(other);
            sourceMenu.addMenu(other);
        }
        if (sourceMenu.count === 0) {
            const none = nothingMenuItem.createObject(view, { text: "No apps playing audio yet" });
            parts.push(none);
            sourceMenu.addItem(none);
        }
        sourceMenu.parts = parts;
        return sourceMenu;
    }

    function openSourceMenu(atLine) {
        buildSourceMenu();
        // Room below the card for the menu first; it opens once the panel has grown.
        view.menuRoom = sourceMenu.count * view.menuItemHeight + 24;
        Qt.callLater(function () {
            sourceMenu.currentIndex = -1;
            sourceMenu.fromKeys = atLine === true;
            if (atLine === true)
                sourceMenu.openFromKeys(sourceLine, 0, sourceLine.height);
            else
                sourceMenu.popup();
        });
    }

    Accessible.role: Accessible.Dialog
    Accessible.name: "Start a call"
}
