import QtQuick
import Lumaret.Onboarding

// The tour's corner control over the page: "Skip" until the tour is done, then "See your notes"
// (also on Return where no control has the focus), and nothing once the notes show.
Item {
    id: corner

    // The observed TourModel.
    property var tour: null

    // The user left the tour with Skip; the page's handler drops it. Named as the page's own
    // ending, so the main window connects both to the one handler.
    signal done()

    readonly property bool showsNotes: tour ? tour.showsNotes : false
    readonly property bool tourDone: tour ? tour.phase === "done" : false
    readonly property Item shown: showsNotes ? null : (tourDone ? seeNotes : skipLink)

    implicitWidth: shown ? shown.implicitWidth : 0
    implicitHeight: shown ? shown.implicitHeight : 0
    width: implicitWidth
    height: implicitHeight

    StartPracticeStyle {
        id: seeNotes
        objectName: "seeNotes"
        visible: corner.shown === seeNotes
        text: "See your notes"
        onClicked: if (corner.tour) corner.tour.showsNotes = true
    }

    TourLink {
        id: skipLink
        objectName: "skip"
        visible: corner.shown === skipLink
        text: "Skip"
        onClicked: {
            if (corner.tour)
                corner.tour.skip();
            corner.done();
        }
    }

    // The page's default action: a control of the window that holds the focus (a Tab stop, the
    // sidebar's too) keeps Return for itself.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: seeNotes.visible
                 && !(corner.Window.activeFocusItem && corner.Window.activeFocusItem.activeFocusOnTab)
        onActivated: seeNotes.activate()
    }
}
