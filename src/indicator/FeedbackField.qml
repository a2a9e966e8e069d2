import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The comment of the coach feedback card. Resting, it shows the end of the text (or the
// placeholder) and starts typing on a click; typing, Return sends, Escape closes the card and
// leaving the field ends typing, keeping the text.
Rectangle {
    id: box

    // The shared IndicatorModel.
    property var model: null

    readonly property bool typing: model ? model.feedbackTyping : false
    readonly property string cardText: model && model.feedback ? model.feedback.text : ""

    function startTyping() {
        if (!model || model.feedbackTyping)
            return;
        model.feedbackTyping = true;
        model.announceEditing(true);
    }

    implicitWidth: 250
    implicitHeight: metrics.height + 12
    radius: 6
    color: Lumaret.Shades.fieldFill
    border.width: 1
    border.color: typing ? Lumaret.Palette.sky : Lumaret.Palette.line

    onTypingChanged: {
        if (typing)
            Qt.callLater(function () {
                if (box.typing)
                    input.forceActiveFocus();
            });
    }

    FontMetrics {
        id: metrics
        font.pointSize: Lumaret.FontSize.of(12)
    }

    TextInput {
        id: input
        objectName: "input"
        visible: box.typing
        x: 8
        y: 6
        width: box.width - 16
        text: box.cardText
        font.pointSize: Lumaret.FontSize.of(12)
        color: Lumaret.Palette.ink
        selectionColor: Lumaret.Palette.brand
        selectedTextColor: Lumaret.Palette.ink
        clip: true
        onTextEdited: {
            if (box.model)
                box.model.setFeedbackText(text);
        }
        onAccepted: {
            if (box.model)
                box.model.sendFeedback();
        }
        Keys.onEscapePressed: {
            if (box.model)
                box.model.closeFeedback();
        }
        onActiveFocusChanged: {
            if (!activeFocus && box.model && box.model.feedbackTyping) {
                box.model.feedbackTyping = false;
                box.model.announceEditing(false);
            }
        }
        Accessible.role: Accessible.EditableText
        Accessible.ignored: !visible
        Accessible.name: "Anything else?"
        Lumaret.StartInView {}
    }

    Text {
        objectName: "prompt"
        visible: box.typing && input.text === ""
        x: 8
        y: 6
        text: "Anything else?"
        font.pointSize: Lumaret.FontSize.of(12)
        color: Lumaret.Palette.steel
        Accessible.ignored: true
    }

    Text {
        id: resting
        objectName: "resting"
        visible: !box.typing
        x: 8
        y: 6
        width: box.width - 16
        text: box.cardText !== "" ? box.cardText : "Anything else?"
        textFormat: Text.PlainText
        elide: Text.ElideLeft
        maximumLineCount: 1
        font.pointSize: Lumaret.FontSize.of(12)
        color: box.cardText !== "" ? Lumaret.Palette.ink : Lumaret.Palette.steel
        Accessible.ignored: true
    }

    MouseArea {
        objectName: "restingArea"
        anchors.fill: parent
        visible: !box.typing
        onClicked: box.startTyping()
    }

    Accessible.role: box.typing ? Accessible.Grouping : Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: box.typing ? "" : "Comment: " + resting.text
    Accessible.onPressAction: startTyping()
}
