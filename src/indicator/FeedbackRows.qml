import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The coach feedback card: "How was the coach?" with two thumbs; once rated, the reasons that
// fit the rating, a comment and Send; once sent, a thanks line. Changes go through the model.
Column {
    id: card

    // The shared IndicatorModel.
    property var model: null
    // The card shown: a map with phase, rating, reasons, canSend.
    property var feedback: undefined

    readonly property string phase: feedback ? feedback.phase : "done"
    readonly property string rating: feedback && feedback.rating !== undefined ? feedback.rating : ""
    readonly property var chosenReasons: feedback && feedback.reasons ? feedback.reasons : []
    readonly property var chips: rating === "up"
        ? [["good_questions", "Good questions"], ["right_timing", "Right timing"],
           ["useful_nudges", "Useful nudges"], ["kept_on_goal", "Kept me on goal"]]
        : rating === "down"
          ? [["off_target_questions", "Off-target questions"], ["too_late", "Too late"],
             ["distracting", "Distracting"], ["misread_call", "Misread the call"]]
          : []

    spacing: 0

    Item {
        objectName: "header"
        visible: card.phase === "asking" || card.phase === "details"
        width: headerRow.width
        height: headerRow.height + 3

        Row {
            id: headerRow
            y: 3
            spacing: 2

            Text {
                objectName: "question"
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: 4
                text: "How was the coach?"
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.ignored: !visible
                Accessible.name: text
            }

            ThumbButton {
                objectName: "thumbUp"
                anchors.verticalCenter: parent.verticalCenter
                rating: "up"
                chosen: card.rating === "up"
                action: function () {
                    if (card.model)
                        card.model.rateCoach("up");
                }
            }

            ThumbButton {
                objectName: "thumbDown"
                anchors.verticalCenter: parent.verticalCenter
                rating: "down"
                chosen: card.rating === "down"
                action: function () {
                    if (card.model)
                        card.model.rateCoach("down");
                }
            }
        }
    }

    Column {
        objectName: "details"
        visible: card.phase === "details"
        width: 250
        spacing: 8

        Item {
            width: parent.width
            height: 10

            Lumaret.Hairline {
                objectName: "divider"
                y: 9
                width: parent.width
            }
        }

        Item {
            width: parent.width
            height: Math.max(detailsQuestion.implicitHeight, close.implicitHeight)

            Text {
                id: detailsQuestion
                objectName: "detailsQuestion"
                anchors.verticalCenter: parent.verticalCenter
                text: card.rating === "down" ? "What got in the way?" : "What helped?"
                font.pointSize: Lumaret.FontSize.of(11)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.ignored: !visible
                Accessible.name: text
            }

            IconButton {
                id: close
                objectName: "close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"
                tint: Lumaret.Palette.steel
                help: "Close"
                size: 9
                action: function () {
                    if (card.model)
                        card.model.closeFeedback();
                }
            }
        }

        FlowLayout {
            objectName: "chips"
            visible: card.rating !== ""
            width: parent.width
            spacing: 6

            Repeater {
                model: card.chips

                ReasonChip {
                    required property var modelData
                    objectName: "chip_" + modelData[0]
                    label: modelData[1]
                    on: card.chosenReasons.indexOf(modelData[0]) >= 0
                    action: function () {
                        if (card.model)
                            card.model.toggleFeedbackReason(modelData[0]);
                    }
                }
            }
        }

        FeedbackField {
            objectName: "field"
            width: parent.width
            model: card.model
        }

        Item {
            width: parent.width
            height: send.implicitHeight

            SendButton {
                id: send
                objectName: "send"
                anchors.right: parent.right
                width: implicitWidth
                height: implicitHeight
                enabled: card.feedback !== undefined && card.feedback.canSend === true
                action: function () {
                    if (card.model)
                        card.model.sendFeedback();
                }
            }
        }
    }

    Item {
        objectName: "thanks"
        visible: card.phase === "sent"
        width: thanksRow.width
        height: thanksRow.height + 3

        Row {
            id: thanksRow
            y: 3
            spacing: 6

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                width: 9.5
                height: 9.5
                name: "checkmark"
                color: Lumaret.Palette.teal
            }

            Text {
                objectName: "thanksText"
                anchors.verticalCenter: parent.verticalCenter
                text: "Thanks for the feedback"
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.ignored: !visible
                Accessible.name: text
            }
        }
    }
}
