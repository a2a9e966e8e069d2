import QtQuick
import QtQuick.Controls
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// What the card shows under the pointer: the call details while due, the service's degraded
// detail, the questions pinned and asked this call, and the live controls or, after the call,
// the link to its notes.
Column {
    id: details

    // The shared IndicatorModel.
    property var model: null

    readonly property var history: model ? model.history : []
    readonly property var openPins: model ? model.openPins : []
    readonly property var others: choices.otherQuestions
    readonly property bool scrolls: others.length >= 8

    width: 310
    spacing: 0

    IndicatorViewChoices {
        id: choices
        model: details.model
    }

    component Separator: Item {
        width: 310
        height: 10
        Hairline {
            y: 9
            width: 310
        }
    }

    component Section: Text {
        topPadding: 8
        bottomPadding: 3
        font.pointSize: Lumaret.FontSize.of(10)
        font.weight: Font.DemiBold
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.Heading
        Accessible.ignored: !visible
        Accessible.name: text
    }

    CallDetails {
        objectName: "callDetails"
        visible: choices.showsCallDetails
        model: details.model
    }

    Text {
        objectName: "degraded"
        visible: details.model !== null && typeof details.model.degradedDetail === "string"
        topPadding: 8
        width: 310
        // Wrapped lines share the words, so none ends on a word alone; the row keeps its width.
        rightPadding: width - Lumaret.TextWrap.balanced(text, font, width)
        text: visible ? details.model.degradedDetail : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(11)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }

    Column {
        objectName: "history"
        visible: details.history.length > 0
        spacing: 0

        Separator {
            objectName: "historySeparator"
        }

        Section {
            objectName: "pinnedHeading"
            visible: details.openPins.length > 0
            text: "Pinned"
        }

        Repeater {
            model: details.openPins
            HistoryRow {
                required property var modelData
                objectName: "pinned_" + modelData.id
                model: details.model
                item: modelData
            }
        }

        Section {
            objectName: "othersHeading"
            visible: details.others.length > 0
            text: "Questions this call"
        }

        Column {
            objectName: "plainList"
            visible: !details.scrolls
            Repeater {
                model: details.scrolls ? [] : details.others
                HistoryRow {
                    required property var modelData
                    objectName: "question_" + modelData.id
                    model: details.model
                    item: modelData
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "scrollList"
            visible: details.scrolls
            // Reaches 12 pt past the content's trailing edge, where the scroll bar sits.
            width: 310 + 12
            height: visible ? 150 : 0
            contentWidth: width
            contentHeight: scrolled.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: scrolled
                Repeater {
                    model: details.scrolls ? details.others : []
                    HistoryRow {
                        required property var modelData
                        objectName: "question_" + modelData.id
                        model: details.model
                        item: modelData
                    }
                }
            }

            // Thin and light, drawn over the rows.
            ScrollBar.vertical: ScrollHandle { objectName: "scrollBar" }
        }
    }

    Column {
        objectName: "controls"
        visible: choices.showsLiveControls

        Separator {
            objectName: "controlsSeparator"
        }

        Item {
            width: 310
            height: controlsRow.height + 8

            PushButton {
                id: pause
                objectName: "pause"
                y: 8 + (controlsRow.height - height) / 2
                text: details.model && details.model.paused ? "Resume" : "Pause"
                onClicked: {
                    if (details.model)
                        details.model.togglePause();
                }
            }

            PushButton {
                objectName: "stop"
                x: pause.width + 6
                y: pause.y
                text: "Stop"
                onClicked: {
                    if (details.model)
                        details.model.stop();
                }
            }

            Item {
                id: controlsRow
                y: 8
                width: 310
                height: Math.max(pause.height, talk.visible ? talk.implicitHeight : 0)
            }

            TalkRing {
                id: talk
                objectName: "talkRing"
                anchors.right: parent.right
                y: 8 + (controlsRow.height - implicitHeight) / 2
                visible: details.model !== null && typeof details.model.yourTalkShare === "number"
                customerShare: visible ? 1 - details.model.yourTalkShare : 0
            }
        }
    }

    Column {
        objectName: "savedCall"
        visible: !choices.showsLiveControls && details.model !== null && details.model.savedCallURL !== undefined

        Separator {}

        PanelLink {
            objectName: "openSaved"
            topPadding: 8
            text: "Open in Veltrana \u203A"
            size: 11
            help: "Open this call\u2019s notes in the browser"
            action: function () {
                if (details.model && details.model.savedCallURL !== undefined)
                    details.model.openURL(details.model.savedCallURL);
            }
        }
    }
}
