import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The call prompt's card: the dial, the call's name, what kind of call it is, and the buttons
// "Start coaching" and, when the caller can skip, "Skip".
Rectangle {
    id: card

    // The call's name and kind, as CallPromptText gives them.
    property string title
    property string subtitle
    // Without a skip action only "Start coaching" shows, at full width.
    property bool skippable: true
    // What a screen reader hears with "Start coaching" (the tour's tip about the prompt).
    property string startDescription

    signal start()
    signal skip()

    readonly property real padding: 14

    width: 300
    implicitWidth: 300
    implicitHeight: content.implicitHeight + 2 * padding
    height: implicitHeight
    radius: 14
    color: Lumaret.Palette.panel
    border.color: Lumaret.Palette.line
    border.width: 0.5

    Column {
        id: content
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 12

        Row {
            spacing: 11

            Item {
                width: dial.width + 3
                height: dial.height
                anchors.verticalCenter: parent.verticalCenter

                Norvane {
                    id: dial
                    objectName: "dial"
                    x: 3
                    dialState: Norvane.Hearing
                    heading: 90
                    speaking: false
                    size: 24
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1

                Text {
                    objectName: "title"
                    width: content.width - 3 - dial.width - 11
                    text: card.title
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(13)
                    font.weight: Font.DemiBold
                    color: Lumaret.Palette.ink
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.ignored: !visible
                    Accessible.name: text
                }

                Text {
                    objectName: "subtitle"
                    text: card.subtitle
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(11.5)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.ignored: !visible
                    Accessible.name: text
                }
            }
        }

        Row {
            spacing: 8

            PromptButton {
                objectName: "startButton"
                width: card.skippable ? 176 : 272
                text: "Start coaching"
                primary: true
                Accessible.description: card.startDescription
                onClicked: card.start()
            }

            PromptButton {
                objectName: "skipButton"
                visible: card.skippable
                width: 88
                text: "Skip"
                primary: false
                onClicked: card.skip()
            }
        }
    }

    // Tells a screen reader of the offer as the prompt shows, naming the call, as the coaching
    // panel tells its news: the prompt never takes the keys from the meeting. Only the prompt's
    // own window tells; a card drawn elsewhere (the tour's sample) does not.
    function announce() {
        told.tell("Start coaching: " + card.title);
    }
    SpokenNotice {
        id: told
        objectName: "told"
    }

    // The default action; the prompt never takes the keyboard, but a card shown elsewhere may (the
    // tour's sample). A control of that window that holds the focus (a Tab stop, these buttons
    // too) keeps Return for itself.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !(card.Window.activeFocusItem && card.Window.activeFocusItem.activeFocusOnTab)
        onActivated: card.start()
    }

    // The button style of both buttons: primary (the brand blue) or secondary (grey), brighter
    // while the pointer is over it, dimmed while pressed. Where the card's window takes the keys,
    // Tab reaches each button and rings it, and Return, Enter and Space press it.
    component PromptButton: Rectangle {
        id: promptButton

        property string text
        property bool primary: false
        readonly property bool hovering: mouse.containsMouse
        readonly property bool down: mouse.pressed

        signal clicked()

        function activate() {
            promptButton.clicked();
        }

        implicitHeight: label.implicitHeight + 20
        height: implicitHeight
        radius: 9
        color: primary ? (hovering ? Qt.rgba(42 / 255, 74 / 255, 166 / 255, 1) : Qt.rgba(31 / 255, 58 / 255, 138 / 255, 1))
                       : (hovering ? Qt.rgba(56 / 255, 59 / 255, 67 / 255, 1) : Qt.rgba(46 / 255, 49 / 255, 56 / 255, 1))
        opacity: down ? 0.85 : 1

        Text {
            id: label
            objectName: "label"
            anchors.fill: parent
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: promptButton.text
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(13)
            font.weight: promptButton.primary ? Font.DemiBold : Font.Normal
            color: promptButton.primary ? "white" : Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)
        }

        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: promptButton.activate()
        }
        activeFocusOnTab: true
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        Keys.onSpacePressed: activate()
        Lumaret.FocusRing { round: promptButton.radius }

        Accessible.role: Accessible.Button
        Accessible.ignored: !visible
        Accessible.name: text
        Accessible.focusable: true
        Accessible.onPressAction: activate()
    }
}
