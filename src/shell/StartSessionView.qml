import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumaret.Indicator as Lumaret

// The start window's content: the brief (prepared or quick), the research objective when the
// server asks for one, the app whose audio is the other side, the colleague switch, the
// language, the last error, and the server badge beside the start button. It edits a
// StartSessionModel; `starter` (the window's controller) gives the picker's rows and the
// server's address. Texts from the server are shown as plain text.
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
    palette.dark: Lumaret.Palette.line
    palette.toolTipBase: Lumaret.Palette.idle
    palette.toolTipText: Lumaret.Palette.ink
    focusPolicy: Qt.ClickFocus

    Keys.onReturnPressed: startButton.press()
    Keys.onEnterPressed: startButton.press()

    ColumnLayout {
        id: column
        width: 424
        spacing: 14

        // ---- brief source ----
        TabBar {
            id: sourceBar
            objectName: "briefSourcePicker"
            Layout.fillWidth: true
            currentIndex: view.prepared ? 0 : 1
            onCurrentIndexChanged: if (currentIndex !== (view.prepared ? 0 : 1)) view.model.briefSource = currentIndex
            TabButton {
                objectName: "preparedSegment"
                text: "Prepared brief"
                Accessible.name: text
                Accessible.onPressAction: view.model.briefSource = 0
            }
            TabButton {
                objectName: "quickSegment"
                text: "Quick brief"
                Accessible.name: text
                Accessible.onPressAction: view.model.briefSource = 1
            }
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
                    TextArea {
                        objectName: "goalInput"
                        Layout.fillWidth: true
                        Layout.maximumHeight: font.pixelSize * 3 * 1.4 + topPadding + bottomPadding
                        placeholderText: "Optional: leave empty and the coach works it out from the call"
                        wrapMode: TextEdit.Wrap
                        background: Rectangle { color: Lumaret.Palette.idle; radius: 3 }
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

                Label { text: "Participant"; Layout.alignment: Qt.AlignRight }
                TextField {
                    objectName: "participantInput"
                    Layout.fillWidth: true
                    placeholderText: "Required"
                    text: view.model.participant
                    onTextChanged: if (text !== view.model.participant) view.model.participant = text
                    Accessible.name: "Participant"
                    Lumaret.StartInView {}
                }
                Label { text: "Role"; Layout.alignment: Qt.AlignRight }
                TextField {
                    objectName: "roleInput"
                    Layout.fillWidth: true
                    text: view.model.role
                    onTextChanged: if (text !== view.model.role) view.model.role = text
                    Accessible.name: "Role"
                    Lumaret.StartInView {}
                }
                Label { text: "Company"; Layout.alignment: Qt.AlignRight }
                TextField {
                    objectName: "companyInput"
                    Layout.fillWidth: true
                    text: view.model.company
                    onTextChanged: if (text !== view.model.company) view.model.company = text
                    Accessible.name: "Company"
                    Lumaret.StartInView {}
                }
                Label { text: "Goal"; Layout.alignment: Qt.AlignRight }
                TextField {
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
            TextArea {
                objectName: "standingObjectiveInput"
                Layout.fillWidth: true
                Layout.minimumHeight: font.pixelSize * 2 * 1.4 + topPadding + bottomPadding
                Layout.maximumHeight: font.pixelSize * 4 * 1.4 + topPadding + bottomPadding
                placeholderText: "e.g. Learn how product teams validate what they build"
                wrapMode: TextEdit.Wrap
                background: Rectangle { color: Lumaret.Palette.idle; radius: 3 }
                text: view.model.standingObjective
                onTextChanged: if (text !== view.model.standingObjective) view.model.standingObjective = text
                Accessible.name: "Research objective"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Lumaret.Palette.line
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
                Button {
                    objectName: "refreshButton"
                    text: "Refresh"
                    font.pointSize: Lumaret.FontSize.of(view.captionSize)
                    onClicked: view.model.refreshSourcesNow()
                    Accessible.name: text
                    Accessible.onPressAction: view.model.refreshSourcesNow()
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
                    implicitContentWidthPolicy: ComboBox.WidestText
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
                    Accessible.name: "Call audio comes from"
                }
                Item { Layout.fillWidth: true }
                CheckBox {
                    objectName: "showAllApps"
                    text: "Show all apps"
                    font.pointSize: Lumaret.FontSize.of(view.captionSize)
                    checked: view.model.showAllApps
                    onToggled: view.model.showAllApps = checked
                    Accessible.name: text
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
            CheckBox {
                id: colleagueBox
                objectName: "colleaguePresent"
                text: "A colleague is on the call"
                checked: view.model.colleaguePresent
                onToggled: view.model.colleaguePresent = checked
                Accessible.name: text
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
                Label { text: "Language" }
                TextField {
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
            Button {
                id: startButton
                objectName: "startButton"
                function press() {
                    if (enabled)
                        view.model.requestStart();
                }
                text: "Start coaching"
                highlighted: true
                enabled: view.model.canStart
                onClicked: press()
                Accessible.name: text
                Accessible.onPressAction: press()
            }
        }
    }
}
