import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.History
import Lumaret.MainWindow

// The root of the main window: the sidebar, a hairline and the page area with the routed page,
// the tour's corner controls over it while a tour runs, and the two alerts of deleting a call.
Rectangle {
    id: root

    required property MainViewState viewState
    readonly property MainViewState view: viewState
    readonly property MainWindowModel model: view.model
    // Identifies the routed screen: a meeting or call page for another key starts afresh.
    readonly property string routeKey: view.routed + "|" + model.pageId

    color: Lumaret.Palette.panel
    // The page's keys work wherever the focus is that does not use them (the sidebar, say).
    Keys.onPressed: event => scroller.scrollKey(event)

    Row {
        anchors.fill: parent

        Sidebar {
            id: sidebar
            objectName: "sidebar"
            view: root.view
            height: parent.height
        }
        Lumaret.Hairline {
            id: hairline
            objectName: "hairline"
            vertical: true
            height: parent.height
        }
        Item {
            id: pageArea
            objectName: "pageArea"
            width: parent.width - sidebar.width - hairline.width
            height: parent.height
            clip: true

            // The page scrolls inside the transcript drawer, which sits beside it while open.
            TranscriptDrawer {
                id: drawer
                objectName: "transcriptDrawer"
                anchors.fill: parent
                transcript: root.view.transcript
                namesHint: root.view.namesHint ? function() { root.view.namesHintChosen() } : null

                Lumaret.PageList {
                    id: scroller
                    objectName: "pageScroll"
                    anchors.fill: parent
                    maxWidth: root.view.routed === "practice" ? 900 : 560
                    pageBottom: Math.max(24, drawer.buttonRoom)
                    focusHolder: sidebar.shownItem
                    page: {
                        switch (root.view.routed) {
                        case "settings": return settingsPage
                        case "practice": return practicePage
                        case "meeting": return meetingPage
                        case "call": return callPage
                        default: return homePage
                        }
                    }
                }
            }

            // A delete under way says so at the foot of the page, whatever the backend's pace;
            // the window stays in the user's hands meanwhile.
            Rectangle {
                objectName: "deletingLine"
                visible: root.view.removing
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 18
                width: deletingText.implicitWidth + 28
                height: deletingText.implicitHeight + 14
                radius: height / 2
                color: Lumaret.Palette.panel
                border.color: Lumaret.Palette.line
                border.width: 1
                Text {
                    id: deletingText
                    objectName: "deletingText"
                    anchors.centerIn: parent
                    text: root.deletingText
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // The tour's skip and progress, at the bottom-trailing corner of the page area.
            Loader {
                id: corner
                objectName: "tourCorner"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 20
                active: root.view.practiceOn && root.model.tour !== null && root.model.tourCorner.toString() !== ""
                source: active ? root.model.tourCorner : ""
                onLoaded: {
                    item.tour = Qt.binding(function() { return root.model.tour })
                    if (item.done)
                        item.done.connect(root.view.tourDone)
                }
            }
        }
    }

    // Another page, meeting or call is a fresh screen with fresh state, shown from its top.
    onRouteKeyChanged: scroller.reload()
    Connections {
        target: root.view
        function onPageOpened() { scroller.focusFirstStop() }
    }

    // Told to a screen reader as each delete starts, and again when the call being deleted is
    // asked about: the focus stays where the user has it.
    readonly property string deletingText: "Deleting the call…"
    Lumaret.SpokenNotice {
        id: deleteTold
        objectName: "deleteTold"
    }
    Connections {
        target: root.view
        function onDeleteUnderWay() { deleteTold.tell(root.deletingText) }
    }

    Component {
        id: homePage
        HomePage { objectName: "homePage"; viewState: root.view }
    }
    Component {
        id: settingsPage
        SettingsPage { objectName: "settingsPage"; page: root.view.settingsPage }
    }
    Component {
        id: practicePage
        Item {
            objectName: "practicePage"
            implicitHeight: tourView.item ? tourView.item.implicitHeight : 0
            Loader {
                id: tourView
                objectName: "tourView"
                width: Math.min(820, parent.width)
                anchors.horizontalCenter: parent.horizontalCenter
                active: root.model.tour !== null && root.model.tourView.toString() !== ""
                source: active ? root.model.tourView : ""
                onLoaded: {
                    item.tour = Qt.binding(function() { return root.model.tour })
                    if (item.done)
                        item.done.connect(root.view.tourDone)
                }
            }
        }
    }
    Component {
        id: meetingPage
        Item {
            objectName: "meetingPage"
            property string meetingKey: root.model.pageId
            implicitHeight: Math.max(1, meetingView.item ? meetingView.item.implicitHeight : 0)
            // The guests and what follows them, for the list the page scrolls as.
            readonly property var rows: meetingView.item ? meetingView.item.rows : null
            readonly property Component row: meetingView.item ? meetingView.item.row : null
            readonly property Component end: meetingView.item ? meetingView.item.end : null
            Loader {
                id: meetingView
                width: parent.width
                active: root.view.meetingScreen !== null
                sourceComponent: MeetingScreenView { screen: root.view.meetingScreen }
            }
        }
    }
    Component {
        id: callPage
        CallScreen {
            objectName: "callScreen"
            screen: root.view.callScreen
            transcript: root.view.transcript
        }
    }

    MainAlert {
        objectName: "deleteAlert"
        visible: root.view.deleting
        title: "Delete this call?"
        message: "Its notes, insights and board in Veltrana are deleted too. This can’t be undone."
        confirmText: "Delete"
        destructive: true
        onConfirmed: root.view.confirmDelete()
        onCancelled: root.view.cancelDelete()
    }
    MainAlert {
        objectName: "deleteErrorAlert"
        visible: root.view.hasDeleteError
        title: "Couldn’t delete the call"
        message: root.view.deleteError
        cancelText: "OK"
        onCancelled: root.view.dismissDeleteError()
    }
}
