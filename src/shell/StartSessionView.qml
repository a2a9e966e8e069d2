import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumaret.Indicator as Lumaret
import Lumaret.Shell

// The start window's content: the brief (prepared or quick), the research objective when the
// server asks for one, the app whose audio is the other side, the colleague switch, the
// language, the last error, and the server badge beside the start button. It edits a
// StartSessionModel; `starter` (the window's controller) gives the picker's rows and the
// server's address. Texts from the server are shown as plain text. Drawn with the program's own
// dark controls, as every other view.
Pane {
    id: view

    required property QtObject model
    required property QtObject auth

    readonly property bool prepared: model.briefSource === 0
    readonly property bool signingIn: auth.state === 1
    readonly property real calloutSize: 12
    readonly property real captionSize: 10.5
    readonly property real headlineSize: 13

    width: 460
    implicitWidth: 460
    implicitHeight: column.implicitHeight + 36
    padding: 18
    // Only the window's background: its controls are read as the window's own. A reader would
    // hear the pane as focused beside the control that is, for it holds the focus they hold.
    Accessible.ignored: true
    palette.window: Lumaret.Palette.panel
    palette.windowText: Lumaret.Palette.ink
    palette.text: Lumaret.Palette.ink
    palette.base: Lumaret.Palette.idle
    palette.button: Lumaret.Palette.idle
    palette.buttonText: Lumaret.Palette.ink
    palette.highlight: Lumaret.Palette.brand
    palette.highlightedText: Lumaret.Palette.ink
    palette.placeholderText: Lumaret.Palette.steel
    palette.mid: Lumaret.Palette.line
    palette.light: Lumaret.Palette.line
    palette.dark: Lumaret.Palette.steel
    palette.toolTipBase: Lumaret.Palette.idle
    palette.toolTipText: Lumaret.Palette.ink
    // A click on the background takes no focus: the keys stay on the control that had them, and
    // a screen reader hears of no nameless pane.
    background: Rectangle { color: Lumaret.Palette.panel }

    // Return and Enter start the call from any control that has no use for them.
    Keys.onReturnPressed: startButton.press()
    Keys.onEnterPressed: startButton.press()

    // The window opens on its first stop: the keys land on a named control, heard once as the
    // window takes the keyboard, and Return starts the call from there.
    Component.onCompleted: Qt.callLater(function () {
        for (let item = view.Window.activeFocusItem; item; item = item.parent)
            if (item === view)
                return; // a control of the window has the keys already
        const first = view.nextItemInFocusChain(true);
        if (first && first !== view)
            first.forceActiveFocus(Qt.TabFocusReason);
    })

    // A label of the form, on the leading side of its field.
    component FormLabel: Text {
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(view.calloutSize)
        color: Lumaret.Palette.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        id: column
        width: 424
        spacing: 14

        // ---- brief source ----
        Lumaret.Segmented {
            objectName: "briefSourcePicker"
            label: "Brief"
            options: [{"title": "Prepared brief", "value": 0}, {"title": "Quick brief", "value": 1}]
            value: view.model.briefSource
            onActivated: chosen => view.model.briefSource = chosen
        }

        // ---- brief area ----
        Item {
            objectName: "briefArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(150, view.prepared ? preparedBriefs.implicitHeight : quickBrief.implicitHeight)

            ColumnLayout {
                id: preparedBriefs
                objectName: "preparedBriefs"
                visible: view.prepared
                width: parent.width
                spacing: 6

                BusyIndicator {
                    objectName: "briefsLoading"
                    visible: view.model.loadingBriefs
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
                Text {
                    objectName: "noBriefs"
                    visible: !view.model.loadingBriefs && view.model.briefs.length === 0
                    Layout.fillWidth: true
                    text: "No prepared briefs. Use a quick brief for an unprepared call."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: Lumaret.FontSize.of(view.calloutSize)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ListView {
                    id: briefList
                    objectName: "briefList"
                    visible: !view.model.loadingBriefs && view.model.briefs.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: view.model.selectedBriefNeedsGoal ? 120 : 150
                    clip: true
                    model: view.model.briefs
                    Accessible.role: Accessible.List
                    Accessible.name: "Prepared briefs"
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        readonly property bool selected: modelData.id === view.model.selectedBriefID
                        objectName: "brief_" + modelData.id
                        width: ListView.view.width
                        height: rowColumn.implicitHeight + 8
                        opacity: modelData.ready ? 1.0 : 0.5
                        color: selected ? Lumaret.Palette.brand : "transparent"
                        radius: 4
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.title
                        Accessible.selected: selected
                        Accessible.onPressAction: view.model.selectedBriefID = modelData.id
                        Column {
                            id: rowColumn
                            x: 6
                            y: 4
                            width: parent.width - 12
                            spacing: 2
                            Text {
                                objectName: "briefTitle"
                                width: parent.width
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pointSize: Lumaret.FontSize.of(view.calloutSize)
                                font.weight: Font.Medium
                                color: Lumaret.Palette.ink
                            }
                            Text {
                                objectName: "briefSubtitle"
                                width: parent.width
                                visible: text.length > 0
                                text: row.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pointSize: Lumaret.FontSize.of(view.captionSize)
                                color: Lumaret.Palette.steel
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.model.selectedBriefID = row.modelData.id
                        }
                    }
                }
                ColumnLayout {
                    objectName: "goalField"
                    visible: view.prepared && view.model.selectedBriefNeedsGoal && briefList.visible
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    spacing: 4
                    Text {
                        text: "What do you want to learn in this call?"
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(view.headlineSize)
                        font.weight: Font.DemiBold
                        color: Lumaret.Palette.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    StartNote {
                        objectName: "goalInput"
                        Layout.fillWidth: true
                        minLines: 1
                        maxLines: 3
                        placeholderText: "Optional: leave empty and the coach works it out from the call"
                        text: view.model.goal
                        onTextChanged: if (text !== view.model.goal) view.model.goal = text
                        Accessible.name: "What do you want to learn in this call?"
                    }
                }
            }

            GridLayout {
                id: quickBrief
                objectName: "quickBrief"
                visible: !view.prepared
                width: parent.width
                columns: 2
                columnSpacing: 10
                rowSpacing: 8

                FormLabel { text: "Participant" }
                StartField {
                    objectName: "participantInput"
                    Layout.fillWidth: true
                    placeholderText: "Required"
                    text: view.model.participant
                    onTextChanged: if (text !== view.model.participant) view.model.participant = text
                    Accessible.name: "Participant"
                    Lumaret.StartInView {}
                }
                FormLabel { text: "Role" }
                StartField {
                    objectName: "roleInput"
                    Layout.fillWidth: true
                    text: view.model.role
                    onTextChanged: if (text !== view.model.role) view.model.role = text
                    Accessible.name: "Role"
                    Lumaret.StartInView {}
                }
                FormLabel { text: "Company" }
                StartField {
                    objectName: "companyInput"
                    Layout.fillWidth: true
                    text: view.model.company
                    onTextChanged: if (text !== view.model.company) view.model.company = text
                    Accessible.name: "Company"
                    Lumaret.StartInView {}
                }
                FormLabel { text: "Goal" }
                StartField {
                    id: objectiveInput
                    objectName: "objectiveInput"
                    Layout.fillWidth: true
                    placeholderText: "What you want to learn (optional)"
                    text: view.model.objective
                    onTextChanged: if (text !== view.model.objective) view.model.objective = text
                    Accessible.name: "Goal"
                    Lumaret.StartInView {}
                    Accessible.description: objectiveTip.text
                    Lumaret.HelpTip {
                        id: objectiveTip
                        objectName: "tooltip"
                        text: "Leave empty and the coach works out what the call is about from the conversation."
                        shown: objectiveInput.hovered
                    }
                }
            }
        }

        // ---- research objective ----
        ColumnLayout {
            objectName: "standingObjective"
            visible: view.model.needsStandingObjective
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: "Research objective"
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(view.headlineSize)
                font.weight: Font.DemiBold
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "What are you trying to learn across these calls? Saved on the server for future quick briefs."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(view.captionSize)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            StartNote {
                objectName: "standingObjectiveInput"
                Layout.fillWidth: true
                minLines: 2
                maxLines: 4
                placeholderText: "e.g. Learn how product teams validate what they build"
                text: view.model.standingObjective
                onTextChanged: if (text !== view.model.standingObjective) view.model.standingObjective = text
                Accessible.name: "Research objective"
            }
        }

        Lumaret.Hairline {
            objectName: "divider"
            Layout.fillWidth: true
        }

        // ---- audio ----
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Call audio comes from"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(view.headlineSize)
                    font.weight: Font.DemiBold
                    color: Lumaret.Palette.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                Lumaret.PushButton {
                    objectName: "refreshButton"
                    text: "Refresh"
                    onClicked: view.model.refreshSourcesNow()
                }
            }
            Text {
                objectName: "noSources"
                visible: view.model.sources.length === 0
                Layout.fillWidth: true
                text: "No apps are connected to audio right now. Start your call, then Refresh."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(view.calloutSize)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                visible: view.model.sources.length > 0
                Layout.fillWidth: true
                ComboBox {
                    id: picker
                    objectName: "sourcePicker"
                    readonly property var entries: starter.pickerEntries(view.model.playingSources, view.model.browserSources,
                                                                         view.model.callAppSources, view.model.otherSources)
                    model: entries
                    textRole: "text"
                    valueRole: "value"
                    font.pointSize: Lumaret.FontSize.of(view.calloutSize)
                    leftPadding: 8
                    rightPadding: 26
                    currentIndex: {
                        for (let i = 0; i < entries.length; ++i)
                            if (!entries[i].header && entries[i].value === view.model.selectedSourceID)
                                return i;
                        return -1;
                    }
                    displayText: currentIndex >= 0 ? entries[currentIndex].text : ""
                    onActivated: index => {
                        if (!entries[index].header)
                            view.model.selectSource(entries[index].value);
                    }
                    delegate: ItemDelegate {
                        id: entry
                        required property var modelData
                        required property int index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: modelData.text
                        enabled: !modelData.header
                        highlighted: picker.highlightedIndex === index
                        background: Rectangle {
                            radius: 4
                            color: entry.highlighted ? Lumaret.Palette.brand : "transparent"
                        }
                        font.weight: modelData.header ? Font.DemiBold : Font.Normal
                        font.pointSize: Lumaret.FontSize.of(modelData.header ? view.captionSize : view.calloutSize)
                        // App names come from the sound server: never read as markup.
                        contentItem: Text {
                            text: entry.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: entry.font
                            color: entry.modelData.header ? Lumaret.Palette.steel : Lumaret.Palette.ink
                        }
                        Accessible.name: text
                    }
                    background: FieldLook { radius: 6 }
                    // As wide as its widest entry, as a pop-up button is.
                    implicitWidth: leftPadding + rightPadding
                                   + Math.ceil(entries.reduce((widest, entry) => Math.max(widest, entryMetrics.advanceWidth(entry.text)), 0))
                    FontMetrics {
                        id: entryMetrics
                        font: picker.font
                    }
                    contentItem: Text {
                        text: picker.displayText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: picker.font
                        color: Lumaret.Palette.ink
                        verticalAlignment: Text.AlignVCenter
                    }
                    indicator: Lumaret.Symbol {
                        x: picker.width - width - 9
                        y: (picker.height - height) / 2
                        width: 10
                        height: 10
                        name: "chevron.down"
                        color: Lumaret.Palette.steel
                    }
                    popup: Popup {
                        y: picker.height + 2
                        width: Math.max(picker.width, implicitWidth)
                        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
                        margins: 6
                        padding: 4
                        contentItem: ListView {
                            clip: true
                            implicitHeight: contentHeight
                            model: picker.popup.visible ? picker.delegateModel : null
                            currentIndex: picker.highlightedIndex
                        }
                        background: Rectangle {
                            radius: 6
                            color: Lumaret.Palette.panel
                            border.width: 1
                            border.color: Lumaret.Palette.line
                        }
                    }
                    Accessible.name: "Call audio comes from"
                }
                Item { Layout.fillWidth: true }
                StartCheck {
                    objectName: "showAllApps"
                    text: "Show all apps"
                    font.pointSize: Lumaret.FontSize.of(view.captionSize)
                    checked: view.model.showAllApps
                    onToggled: view.model.showAllApps = checked
                }
            }
            Text {
                visible: view.model.sources.length > 0
                Layout.fillWidth: true
                text: "Pick the app the other person's voice plays from: the browser for Google Meet, Zoom for Zoom, or ChatGPT when testing with its voice mode."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(view.captionSize)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            StartCheck {
                id: colleagueBox
                objectName: "colleaguePresent"
                text: "A colleague is on the call"
                checked: view.model.colleaguePresent
                onToggled: view.model.colleaguePresent = checked
                Accessible.description: colleagueTip.text
                Lumaret.HelpTip {
                    id: colleagueTip
                    objectName: "tooltip"
                    text: "Coaches questions only; colour and talk-time judgements are turned off."
                    shown: colleagueBox.hovered
                }
            }
            RowLayout {
                Layout.fillWidth: true
                FormLabel { text: "Language" }
                StartField {
                    objectName: "languageInput"
                    Layout.preferredWidth: 60
                    placeholderText: "auto"
                    text: view.model.language
                    onTextChanged: if (text !== view.model.language) view.model.language = text
                    Accessible.name: "Language"
                    Lumaret.StartInView {}
                }
                Item { Layout.fillWidth: true }
            }
        }

        // ---- error ----
        Text {
            objectName: "errorLine"
            visible: view.model.error.length > 0
            Layout.fillWidth: true
            text: view.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Lumaret.FontSize.of(view.calloutSize)
            color: Lumaret.Palette.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // ---- bottom row ----
        RowLayout {
            Layout.fillWidth: true
            Row {
                id: serverBadge
                objectName: "serverBadge"
                spacing: 5
                readonly property var online: view.model.serverOnline
                readonly property string tip: online === false ? "Server unreachable" : "Coach server"
                Rectangle {
                    objectName: "serverDot"
                    width: 7
                    height: 7
                    radius: 3.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: serverBadge.online === true ? Lumaret.Palette.teal
                           : (serverBadge.online === false ? Lumaret.Palette.red : Lumaret.Palette.steel)
                }
                Text {
                    objectName: "serverAddress"
                    text: starter.serverAddress()
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(view.captionSize)
                    color: Lumaret.Palette.steel
                }
                HoverHandler { id: badgeHover }
                Lumaret.HelpTip {
                    objectName: "tooltip"
                    text: serverBadge.tip
                    shown: badgeHover.hovered
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: tip
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "busyIndicator"
                visible: view.model.busy || view.signingIn
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            StartButton {
                id: startButton
                objectName: "startButton"
                function press() {
                    if (enabled)
                        view.model.requestStart();
                }
                text: "Start coaching"
                enabled: view.model.canStart
                onActivated: press()
            }
        }
    }
}
