import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret
import Lumaret.Onboarding

// The tour page: the step header and progress bar above the practice call, with the demonstration
// coach floating in the call's top trailing corner where the indicator panel would float over a
// meeting app, and the coach's tips hanging under it. Once the user asks for them, the sample
// call's notes instead. It follows the TourModel and calls its operations, nothing else.
Item {
    id: page

    // The observed TourModel.
    property var tour: null

    // The notes' Done: the page's handler ends the tour.
    signal done()

    readonly property bool showsNotes: tour ? tour.showsNotes : false
    readonly property string phase: tour ? tour.phase : "joining"
    readonly property bool coaching: tour ? tour.coaching : false

    // A page given its tour after it was made starts it then.
    onTourChanged: if (tour && !showsNotes) tour.start()

    implicitWidth: 820
    implicitHeight: showsNotes ? notesView.implicitHeight : callColumn.implicitHeight
    height: implicitHeight

    PracticeNotesView {
        id: notesView
        objectName: "notes"
        visible: page.showsNotes
        width: Math.min(560, page.width)
        x: (page.width - width) / 2
        result: page.tour ? page.tour.result : ({})
        action: "Done"
        onDone: page.done()
    }

    Column {
        id: callColumn
        objectName: "callColumn"
        visible: !page.showsNotes
        width: page.width
        spacing: 16

        // Each showing starts the script; the tour plays it only once.
        onVisibleChanged: if (visible && page.tour) page.tour.start()
        Component.onCompleted: if (visible && page.tour) page.tour.start()

        // The step header.
        Column {
            objectName: "steps"
            width: parent.width
            spacing: 10

            Item {
                objectName: "stepRow"
                width: parent.width
                height: Math.max(counter.height, stepTitle.y + stepTitle.height)
                Accessible.role: Accessible.StaticText
                Accessible.name: counter.text + " " + stepTitle.text

                Text {
                    id: counter
                    objectName: "stepCounter"
                    text: Tour.stepCounter(page.tour ? page.tour.stepNumber : 1)
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    color: Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)
                    Accessible.ignored: true
                }

                Text {
                    id: stepTitle
                    objectName: "stepTitle"
                    x: counter.width + 10
                    anchors.baseline: counter.baseline
                    text: page.tour ? page.tour.stepTitle : ""
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(13.5)
                    font.weight: Font.DemiBold
                    color: Lumaret.Palette.ink
                    Accessible.ignored: true
                }
            }

            Item {
                id: progress
                objectName: "progress"
                width: parent.width
                height: 3
                Accessible.role: Accessible.ProgressBar
                Accessible.name: "Tour progress"
                Accessible.description: Tour.progressValue(page.tour ? page.tour.completed : 0)

                Glide {
                    id: fill
                    target: Tour.progressFill(page.tour ? page.tour.completed : 0, progress.width)
                    duration: 0.8
                }

                Rectangle {
                    objectName: "progressTrack"
                    anchors.fill: parent
                    radius: height / 2
                    color: Qt.rgba(42 / 255, 45 / 255, 51 / 255, 1)
                }

                Rectangle {
                    objectName: "progressFill"
                    width: fill.value
                    height: parent.height
                    radius: height / 2
                    color: Lumaret.Palette.sky
                    visible: width > 0
                }
            }
        }

        // The call with the coach over its top trailing corner.
        Item {
            id: stage
            width: parent.width
            height: practiceCall.height

            readonly property real coachRight: width - 24
            readonly property real coachTop: 50

            PracticeCall {
                id: practiceCall
                objectName: "practiceCall"
                width: parent.width
                model: page.tour ? page.tour.conversation : null
            }

            Fade {
                id: promptFade
                shown: page.phase === "offered"
                duration: 0.3
            }

            Fade {
                id: coachFade
                shown: page.coaching
                duration: 0.3
            }

            Fade {
                id: mistakesFade
                shown: page.phase === "done"
                duration: 0.3
            }

            Fade {
                id: tipFade
                shown: page.tour !== null && page.tour.tip !== undefined
                duration: 0.25
            }

            Loader {
                id: prompt
                objectName: "promptLoader"
                active: promptFade.present
                x: stage.coachRight - width
                y: stage.coachTop
                opacity: promptFade.opacity

                sourceComponent: CallPromptView {
                    objectName: "prompt"
                    title: page.tour ? page.tour.callTitle : ""
                    subtitle: page.tour ? page.tour.callSubtitle : ""
                    skippable: false
                    // Heard with the tip that explains it, as the tips' own buttons are.
                    startDescription: tip.text
                    onStart: if (page.tour) page.tour.startCoaching()
                }
            }

            IndicatorView {
                id: indicator
                objectName: "indicator"
                visible: coachFade.present
                opacity: coachFade.opacity
                x: stage.coachRight - width
                y: stage.coachTop
                model: page.tour ? page.tour.coach : null

                // Straight to the model: the demonstration opens its details at once.
                HoverHandler {
                    onHoveredChanged: if (page.tour) page.tour.coach.isHovering = hovered
                }
            }

            OtherMistakes {
                objectName: "otherMistakes"
                visible: mistakesFade.present
                opacity: mistakesFade.opacity
                x: stage.coachRight - width
                y: indicator.y + indicator.height + 12
                mistakes: page.tour ? page.tour.otherMistakes : []
            }

            // The tip hangs under the coach's current element, flush with its trailing edge.
            CoachTip {
                id: tip
                objectName: "tip"

                readonly property Item element: page.phase === "offered" ? prompt : indicator
                // What a fading-out tip still shows.
                property string lastText: ""
                property var lastButton: undefined

                visible: tipFade.present
                opacity: tipFade.opacity
                x: stage.coachRight - 290
                y: element.y + element.height - 6 * (1 - tipFade.opacity)
                arrowX: Tour.tipArrowX(element.width)
                text: lastText
                button: lastButton
                action: function () {
                    if (page.tour)
                        page.tour.tipAction();
                }

                Connections {
                    target: page.tour
                    function onStateChanged() { tip.follow(); }
                }

                function follow() {
                    if (!page.tour || page.tour.tip === undefined)
                        return;
                    lastText = page.tour.tip;
                    lastButton = page.tour.tipButton;
                }

                Component.onCompleted: follow()
            }
        }
    }
}
