import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The indicator's card: the dial and beside it the coaching row or one line (an audio problem,
// "Questions only", the after-call notice, the nudge or the status); under it the audio problem
// while a question shows, a resume error, the coach feedback card and the hover details. It reads
// the model and fires its callbacks, nothing else. The card takes its content's size.
Item {
    id: card

    // The shared IndicatorModel.
    property var model: null
    readonly property alias choices: choices
    // The card's corners, border and colour; the panel takes this shape where no compositor
    // runs, and fills what the shape takes in with the colour until the card is drawn there.
    readonly property real radius: 12
    readonly property alias border: background.border
    readonly property alias color: background.color

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 18
    width: implicitWidth
    height: implicitHeight

    IndicatorViewChoices {
        id: choices
        model: card.model
        onTell: text => told.tell(text)
    }

    // The new question, the nudge and a pause or resume, told to a screen reader as they show:
    // the panel never takes the focus from the meeting.
    SpokenNotice {
        id: told
        objectName: "told"
    }

    // The feedback card and the hover details fade in and out.
    Fade {
        id: feedbackFade
        shown: card.model !== null && card.model.shownFeedback !== undefined
        duration: 0.2
    }

    Fade {
        id: hoverFade
        shown: choices.showsHoverDetails
        duration: 0.15
    }

    // A new question, nudge, next question, question behind the pin or feedback phase eases in
    // instead of switching at once; so does the paused card when the pointer comes and goes.
    Fade { id: suggestionFade; shown: true; duration: 0.25 }
    Fade { id: nudgeFade; shown: true; duration: 0.25 }
    Fade { id: upNextFade; shown: true; duration: 0.25 }
    Fade { id: waitingFade; shown: true; duration: 0.25 }
    Fade { id: phaseFade; shown: true; duration: 0.2 }
    Fade {
        id: hoveringFade
        shown: card.model ? card.model.isHovering : false
        duration: 0.15
    }

    component Change: QtObject {
        property string key
        property Fade fade
        property string last
        onKeyChanged: {
            if (key !== last) {
                last = key;
                fade.replay();
            }
        }
    }

    Change {
        fade: suggestionFade
        key: card.model && card.model.visibleSuggestion !== undefined
             ? card.model.visibleSuggestion.id + "\n" + card.model.visibleSuggestion.text : ""
    }
    Change {
        fade: nudgeFade
        key: card.model && typeof card.model.shownNudge === "string" ? "nudge\n" + card.model.shownNudge : ""
    }
    Change {
        fade: upNextFade
        key: card.model && card.model.upNext !== undefined ? "item\n" + card.model.upNext.id : ""
    }
    Change {
        fade: waitingFade
        key: card.model && card.model.waitingBehindPin !== undefined ? "item\n" + card.model.waitingBehindPin.id : ""
    }
    Change {
        fade: phaseFade
        key: card.model && card.model.shownFeedback !== undefined ? card.model.shownFeedback.phase : ""
    }

    // "Can't hear the call" and its link, or the other audio texts.
    component AudioProblemRow: Row {
        id: problemRow
        property var problem: undefined
        readonly property bool hasLink: problem !== undefined && problem.offer !== undefined

        spacing: 8

        Text {
            objectName: "problemText"
            text: problemRow.problem !== undefined ? problemRow.problem.text : ""
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.Medium
            color: Lumaret.Palette.red
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }

        PanelLink {
            objectName: "listenLink"
            visible: problemRow.hasLink
            text: problemRow.hasLink ? problemRow.problem.linkText : ""
            size: 12.5
            help: problemRow.hasLink ? problemRow.problem.linkHelp : ""
            action: function () {
                if (card.model && problemRow.hasLink)
                    card.model.switchAudio(problemRow.problem.offer);
            }
        }
    }

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        radius: card.radius
        color: Lumaret.Palette.panel
        border.color: Lumaret.Palette.line
        border.width: 0.5
    }

    Column {
        id: content
        objectName: "content"
        x: 12
        y: 9
        spacing: 0
        // Half seen while paused, whole while hovered (the rule of `choices.cardOpacity`), eased.
        opacity: card.model && card.model.paused ? 0.5 + 0.5 * hoveringFade.opacity : choices.cardOpacity

        // The dial with the coaching row (top-aligned) or one line (centred).
        Row {
            id: main
            objectName: "main"
            spacing: 10

            readonly property bool coaching: choices.coaching !== ""

            Item {
                width: 24
                height: main.coaching ? 24 : Math.max(24, line.height)

                Norvane {
                    id: dial
                    objectName: "dial"
                    y: main.coaching ? 0 : (parent.height - height) / 2
                    dialState: choices.dialState
                    heading: card.model ? card.model.nudgeHeading : 0
                    speaking: card.model ? card.model.talking.length > 0 : false
                    since: card.model ? card.model.onTrackSince : undefined
                    size: 24
                }
            }

            QuestionRow {
                objectName: "questionRow"
                visible: choices.coaching === "question"
                model: card.model
                suggestion: visible && card.model ? card.model.visibleSuggestion : ({})
                nudge: card.model ? card.model.shownNudge : undefined
                opacity: suggestionFade.opacity
                nudgeOpacity: nudgeFade.opacity
                waitingOpacity: waitingFade.opacity
            }

            UpNextRow {
                objectName: "upNextRow"
                visible: choices.coaching === "upNext"
                model: card.model
                item: visible && card.model ? card.model.upNext : ({})
                nudge: card.model ? card.model.shownNudge : undefined
                opacity: upNextFade.opacity
                nudgeOpacity: nudgeFade.opacity
            }

            Item {
                id: line
                visible: !main.coaching
                width: lineContent.width
                height: Math.max(24, lineContent.height)

                // Only one of these shows.
                Column {
                    id: lineContent
                    anchors.verticalCenter: parent.verticalCenter

                    AudioProblemRow {
                        objectName: "audioProblem"
                        visible: choices.line === "audioProblem"
                        problem: visible ? choices.audioProblem : undefined
                    }

                    Text {
                        objectName: "questionsOnly"
                        visible: choices.line === "questionsOnly"
                        text: "Questions only"
                        font.pointSize: Lumaret.FontSize.of(12)
                        color: Lumaret.Palette.steel
                        Accessible.role: Accessible.StaticText
                        Accessible.ignored: !visible
                        Accessible.name: text
                    }

                    IdleNoticeRow {
                        objectName: "notice"
                        visible: choices.line === "notice"
                        model: card.model
                        notice: visible ? choices.idleNotice : ({})
                        elements: visible ? choices.noticeElements : ({})
                    }

                    CoachingLine {
                        objectName: "nudgeLine"
                        visible: choices.line === "nudge"
                        text: visible ? card.model.shownNudge : ""
                        reason: card.model ? card.model.indicatorReason : ""
                        size: 12.5
                        opacity: nudgeFade.opacity
                    }

                    Text {
                        objectName: "status"
                        visible: choices.line === "status"
                        text: choices.statusText
                        textFormat: Text.PlainText
                        font.pointSize: Lumaret.FontSize.of(12)
                        color: choices.statusColor
                        Accessible.role: Accessible.StaticText
                        Accessible.ignored: !visible
                        Accessible.name: text
                    }
                }
            }
        }

        AudioProblemRow {
            objectName: "audioProblemUnder"
            visible: main.coaching && choices.audioProblem !== undefined
            problem: visible ? choices.audioProblem : undefined
            topPadding: 6
            leftPadding: 34
        }

        Text {
            objectName: "resumeError"
            visible: choices.showsResumeError
            topPadding: 4
            leftPadding: 34
            width: 250 + 34
            text: visible ? card.model.resumeError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Lumaret.FontSize.of(11)
            color: Lumaret.Palette.red
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }

        FeedbackRows {
            objectName: "feedback"
            visible: feedbackFade.present
            opacity: feedbackFade.opacity * phaseFade.opacity
            leftPadding: 34
            model: card.model
            feedback: card.model ? card.model.shownFeedback : undefined
        }

        HoverDetails {
            objectName: "hoverDetails"
            visible: hoverFade.present
            opacity: hoverFade.opacity
            model: card.model
        }
    }
}
