import QtQuick
import Lumaret.Indicator
import Lumaret.History
import Lumaret.Indicator as Lumaret

// Hosts the page of one past call over its screen (the C++ CallScreen the router made for the
// call): shows the screen's page, hands the page's actions to it and starts loading when shown.
Item {
    id: host

    // The CallScreen.
    property QtObject screen: null
    // The window's transcript drawer state; null where there is none.
    property TranscriptPreference transcript: null
    readonly property alias page: callPage
    // The page's long lists and what follows them, for the list the page scrolls as (PageList).
    readonly property var rows: callPage.rows
    readonly property Component row: callPage.row
    readonly property Component end: callPage.end

    implicitHeight: callPage.implicitHeight

    CallPage {
        id: callPage
        objectName: "callPage"
        width: host.width
        page: host.screen ? host.screen.page : ({})
        transcript: host.transcript
        onBack: if (host.screen) host.screen.back()
        onOpenBoard: url => { if (host.screen) host.screen.open(url); }
        onDeleteCall: if (host.screen) host.screen.deleteCall()
        // The edit goes to the screen, never into a page that is going away.
        onEdit: noteEdit => { if (host.screen) host.screen.edit(noteEdit); }
    }

    onScreenChanged: callPage.actions.attach(screen)
    Component.onCompleted: callPage.actions.attach(screen)
}
