import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.History
import Lumaret.MainWindow

// The home page: the live or coached call, the speaker-names offer or the setup card, the
// meetings of the next seven days under their filter, and the past calls. One coach button sits
// on the topmost heading. What shows and what it says comes from HomeState.
Column {
    id: page

    required property MainViewState viewState
    readonly property alias homeState: home

    HomeState {
        id: home
        viewState: page.viewState
    }

    Component {
        id: coachComponent
        Lumaret.CoachButton {
            objectName: "coachButton"
            mode: home.coachMode
            name: home.coachName
            action: function() { home.coach() }
        }
    }

    // A heading: the title, with the coach button over its top-right corner when topmost.
    component Heading: Item {
        id: heading
        property string topmostName
        default property alias title: holder.data
        width: page.width
        implicitHeight: holder.childrenRect.height
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
        Loader {
            anchors.right: parent.right
            y: -6
            active: home.topmost === heading.topmostName
            sourceComponent: coachComponent
        }
    }

    component MeetingLine: Item {
        id: line
        required property var modelData
        readonly property var row: modelData
        property bool inList: false
        width: page.width
        implicitHeight: meeting.implicitHeight
        z: row.tipped ? 1 : 0

        MeetingRow {
            id: meeting
            objectName: "meetingRow"
            width: parent.width
            time: line.row.time
            title: line.row.title
            people: line.row.people
            goalKind: line.row.goalKind
            goal: line.row.goal
            dim: line.row.dim
            liveTint: line.row.liveTint
            divider: line.row.divider
            menuText: line.inList ? line.row.menu : ""
            onClicked: home.clickRow(line.row.key)
            onMark: home.markRow(line.row.key)
            onHeightChanged: if (line.row.tipped) page.viewState.reportRowHeight(height)
            Component.onCompleted: if (line.row.tipped) page.viewState.reportRowHeight(height)
        }
        GoalTip {
            objectName: "goalTip"
            x: 48
            y: page.viewState.tipRowHeight + 4
            opacity: line.row.tipped && !page.viewState.goalTipSeen ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            onDismiss: home.dismissGoalTip("got_it")
        }
    }

    // 1: the live or coached call, while no calendar is connected.
    Column {
        objectName: "todaySection"
        visible: home.topRows.length > 0
        width: page.width
        Heading {
            topmostName: "today"
            SectionTitle { text: "Today" }
        }
        Repeater {
            model: home.topRows
            delegate: MeetingLine {}
        }
        Item { width: 1; height: 22 }
    }

    // 2: the speaker-names offer. It comes and goes at once, except that "Not now" folds it
    // away: it fades out while the page closes up under it.
    Lumaret.Fade {
        id: offerFade
        shown: home.offer
        duration: 0
        curve: Lumaret.Fade.EaseOut
    }
    Loader {
        objectName: "offerSection"
        active: offerFade.present
        visible: active
        width: page.width
        height: item ? item.implicitHeight * offerFade.opacity : 0
        opacity: offerFade.opacity
        clip: offerFade.opacity < 1
        sourceComponent: Column {
            width: page.width
            Component.onCompleted: home.offerShown()
            Heading {
                topmostName: "offer"
                SectionTitle { text: "New" }
            }
            SpeakersOffer {
                objectName: "speakersOffer"
                onTurnOn: home.speakersTurnOn()
                onNotNow: {
                    offerFade.duration = 0.15;
                    home.speakersNotNow();
                }
            }
            Item { width: 1; height: 28 }
        }
    }

    // 3: the setup card.
    Loader {
        objectName: "cardSection"
        active: home.card.length > 0
        visible: active
        width: page.width
        sourceComponent: Column {
            width: page.width
            Component.onCompleted: home.cardShown()
            Heading {
                topmostName: "card"
                SectionTitle { text: "Finish setting up" }
            }
            SetupCard {
                objectName: "setupCard"
                items: home.card
                onOpen: (item) => home.open(item)
            }
            Item { width: 1; height: 28 }
        }
    }

    // 4a: the meetings of the next seven days under their filter.
    Column {
        objectName: "meetingsSection"
        visible: home.connected
        width: page.width
        Heading {
            topmostName: "meetings"
            MeetingsMenu {
                objectName: "meetingsMenuButton"
                shown: home.listedName
                chosen: home.chosen
                onChoose: (raw) => home.showFilter(raw)
            }
        }
        Quiet {
            objectName: "fallbackNotice"
            visible: home.fellBack
            text: "No customer calls in the next 7 days."
            bottomPadding: 14
        }
        Repeater {
            model: home.groups
            delegate: Column {
                id: group
                required property var modelData
                required property int index
                width: page.width
                z: home.groups.length - index
                Text {
                    objectName: "dayLabel"
                    text: group.modelData.day
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                    topPadding: group.index > 0 ? 16 : 0
                    bottomPadding: 2
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Repeater {
                    model: group.modelData.rows
                    delegate: MeetingLine { inList: true }
                }
            }
        }
        Quiet {
            objectName: "meetingsEmpty"
            visible: home.emptyText !== ""
            text: home.emptyText
            topPadding: home.groups.length > 0 ? 12 : 0
        }
        Item {
            width: page.width
            height: more.height + 4
            visible: home.moreText !== ""
            QuietLinkStyle {
                id: more
                objectName: "showMore"
                x: 56
                y: 4
                text: home.moreText
                color: Lumaret.Palette.steel
                onClicked: home.toggleMore()
            }
        }
        Item { width: 1; height: 32 }
        SectionTitle { id: pastTitle; text: "Past calls" }
    }

    // 4b: the past calls' heading alone.
    Heading {
        objectName: "pastHeading"
        visible: !home.connected
        topmostName: "past"
        SectionTitle { id: pastAlone; text: "Past calls" }
    }
    // Where the focus goes when the last past call it was on goes.
    readonly property Item heading: home.connected ? pastTitle : pastAlone

    // 5: the past calls: the rows of the list the page scrolls as (PageList), built as they come
    // into view. A row keeps one height whatever its status line says, so rows in view hold still
    // as summaries arrive and the list's length is exact.
    Quiet {
        objectName: "pastEmpty"
        visible: home.pastCalls.count === 0
        text: home.pastEmpty
    }
    readonly property PastCalls rows: home.pastCalls
    readonly property Component row: Component {
        CallRow {
            id: callRow
            required callId
            required day
            required month
            required title
            required people
            required detail
            required dim
            required trailing
            required emphasis
            required deletable
            required divider
            required property string tint
            readonly property Lumaret.PageList view: ListView.view
            objectName: "callRow"
            x: view ? view.columnX : 0
            width: view ? view.columnWidth : 0
            detailTint: tint
            onClicked: home.openPast(callId)
            onMenuAsked: callMenu.openFor(callRow, false)
            onMenuKeyed: callMenu.openFor(callRow, true)

            // Its summary is asked for once the row is in view with the list at rest there: rows
            // passing by while the list moves ask for nothing.
            property bool asked: false
            function check() {
                if (asked || !view || !view.still)
                    return
                if (y + height <= view.contentY || y >= view.contentY + view.height)
                    return
                asked = true
                home.wantSummary(callId)
            }
            Component.onCompleted: check()
            Connections {
                target: callRow.view
                function onStillChanged() { callRow.check() }
                function onContentYChanged() { callRow.check() }
                function onHeightChanged() { callRow.check() }
            }
        }
    }

    // Under the rows: the past calls the list leaves out.
    readonly property Component end: Component {
        Column {
            Item { width: 1; height: 16; visible: olderLine.visible }
            Quiet {
                id: olderLine
                objectName: "pastNotShown"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: home.pastNotShown
            }
        }
    }

    // The past calls' one context menu, opened for the row clicked, or at the row the keys asked
    // for it from.
    Lumaret.PopupMenu {
        id: callMenu
        objectName: "callMenu"
        property string callId
        property bool deletable: false
        function openFor(row, fromKeys) {
            callId = row.callId
            deletable = row.deletable
            name = row.title
            if (fromKeys)
                openFromKeys(row, row.leftPadding, row.height)
            else
                popup()
        }
        // Empty while the call is still being saved.
        MenuItem {
            objectName: "deleteItem"
            text: "Delete Call…"
            enabled: callMenu.deletable
            visible: callMenu.deletable
            height: visible ? implicitHeight : 0
            onTriggered: home.deletePast(callMenu.callId)
        }
    }
}
