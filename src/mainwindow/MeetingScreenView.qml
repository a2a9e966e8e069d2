import QtQuick
import Lumaret.MainWindow

// The meeting screen on the main window: its page, and the question that guards the user's own
// notes before the service writes them again.
Item {
    id: root

    required property MeetingScreen screen

    implicitHeight: page.implicitHeight
    // The guests and what follows them, for the list the page scrolls as (PageList).
    readonly property var rows: page.rows
    readonly property Component row: page.row
    readonly property Component end: page.end

    MeetingPage {
        id: page
        objectName: "meetingPageView"
        width: root.width
        page: root.screen.page
    }

    MainAlert {
        objectName: "replaceAlert"
        parent: root.Window.window ? root.Window.contentItem : root
        visible: root.screen.replacing
        title: root.screen.replaceTitle
        message: "Norvane writes them again from your earlier calls, and what you wrote goes. This can’t be undone."
        confirmText: "Replace"
        destructive: true
        cancelText: "Keep mine"
        onConfirmed: root.screen.replace()
        onCancelled: root.screen.keepMine()
    }
}
