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
    // The scroll area the page sits in; a past call's summary is asked for once its row is in it.
    property Flickable viewport: null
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
        SectionTitle { text: "Past calls" }
    }

    // 4b: the past calls' heading alone.
    Heading {
        objectName: "pastHeading"
        visible: !home.connected
        topmostName: "past"
        SectionTitle { text: "Past calls" }
    }

    // 5: the past calls. A history can hold thousands, so only the rows in the scroll area's
    // view are built: the list takes the height of all its rows, and a ListView as tall as the
    // part of the list in view slides inside it, showing the rows that belong there.
    Quiet {
        objectName: "pastEmpty"
        visible: home.pastCalls.count === 0
        text: home.pastEmpty
    }
    Item {
        id: pastList
        objectName: "pastList"
        width: page.width
        // As tall as all the rows; the list estimates the rows it has not built.
        height: 0
        function fit() {
            height = home.pastCalls.count > 0 ? pastView.contentHeight : 0
        }

        // The top of the stretch of the list in view, in the list's own coordinates.
        property real windowTop: 0
        // The list's origin where the rows were last placed.
        property real placedOrigin: 0
        property bool placing: false
        property bool placeAgain: false

        function place() {
            if (placing) {
                // Moving the list made it learn new heights; place it once more after this.
                placeAgain = true
                return
            }
            placing = true
            for (let round = 0; round < 4; ++round) {
                placeAgain = false
                let top = 0
                let bottom = height
                if (page.viewport) {
                    const y = mapToItem(page.viewport.contentItem, 0, 0).y
                    top = Math.min(Math.max(page.viewport.contentY - y, 0), height)
                    bottom = Math.min(Math.max(page.viewport.contentY + page.viewport.height - y, 0), height)
                }
                windowTop = top
                // Moved before it is resized: the list never spans the way from the old stretch
                // to the new one, which would build every row in between.
                pastView.contentY = pastView.originY + top
                pastView.height = Math.max(0, bottom - top)
                pastView.y = top
                if (!placeAgain)
                    break
            }
            placing = false
        }
        onHeightChanged: place()
        onYChanged: place()
        Component.onCompleted: { fit(); place() }
        Connections {
            target: page.viewport
            function onContentYChanged() { pastList.place() }
            function onHeightChanged() { pastList.place() }
        }
        Connections {
            target: page
            function onYChanged() { pastList.place() }
        }
        Connections {
            target: home.pastCalls
            function onCountChanged() { pastList.fit() }
        }
        Connections {
            target: pastView
            function onContentHeightChanged() { pastList.fit() }
            // The list learns the rows' heights as it builds them, so where its first row starts
            // moves. Rows in view hold still: the scroll area takes the difference instead.
            function onOriginYChanged() {
                const moved = pastView.originY - pastList.placedOrigin
                pastList.placedOrigin = pastView.originY
                if (moved !== 0 && pastList.windowTop > 0 && page.viewport)
                    page.viewport.contentY -= moved
                pastList.place()
            }
        }

        ListView {
            id: pastView
            objectName: "pastView"
            // Placed by pastList.place().
            width: parent.width
            height: 0
            interactive: false
            // Rows are built as they scroll in, at once: rows built ahead would be built in the
            // background, a moment later and in passing.
            cacheBuffer: 0
            model: home.pastCalls
            delegate: CallRow {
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
                objectName: "callRow"
                width: ListView.view.width
                detailTint: tint
                onClicked: home.openPast(callId)
                onMenuAsked: callMenu.openFor(callId, deletable)

                property bool asked: false
                function checkView() {
                    // A row scrolled away before a deferred check is gone with its page.
                    if (asked || !page)
                        return
                    if (page.viewport) {
                        const top = mapToItem(page.viewport.contentItem, 0, 0).y
                        if (top + height <= page.viewport.contentY || top >= page.viewport.contentY + page.viewport.height)
                            return
                    }
                    asked = true
                    home.wantSummary(callId)
                }
                onYChanged: Qt.callLater(checkView)
                Component.onCompleted: Qt.callLater(checkView)
                Connections {
                    target: page.viewport
                    function onContentYChanged() { callRow.checkView() }
                    function onHeightChanged() { callRow.checkView() }
                }
                Connections {
                    target: page
                    function onHeightChanged() { Qt.callLater(callRow.checkView) }
                }
            }
        }
    }

    // The past calls' one context menu, opened for the row clicked.
    Menu {
        id: callMenu
        objectName: "callMenu"
        property string callId
        property bool deletable: false
        function openFor(id, canDelete) {
            callId = id
            deletable = canDelete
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
