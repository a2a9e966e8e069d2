import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret
import Lumaret.Onboarding

// The practice call as a mock video-call window: a title bar, the stage with the persona, the
// "joined" notice, the user's tile and live captions, and a bar of round controls that are only
// pictures. It reads its PracticeModel and never writes it.
Rectangle {
    id: call

    // The observed PracticeModel.
    property var model: null

    readonly property var persona: model ? model.persona : ({})
    readonly property bool joined: model ? model.joined : false
    readonly property string lastQuestion: model ? model.lastQuestion : ""
    readonly property var words: model ? model.words : []
    readonly property bool revealing: model ? model.revealing : false
    readonly property bool thinking: model ? model.thinking : false
    readonly property string firstName: model ? model.firstName : ""
    readonly property bool showsCaptions: lastQuestion !== "" || thinking || words.length > 0

    implicitWidth: 760
    implicitHeight: layout.implicitHeight
    height: implicitHeight
    radius: 14
    color: Qt.rgba(24 / 255, 25 / 255, 29 / 255, 1)
    border.color: Lumaret.Palette.line
    border.width: 0.5

    // The changes of the rings and the notice ease over a short time of the shared clock.
    Fade {
        id: personaRing
        shown: call.revealing
        duration: 0.2
    }

    Fade {
        id: tileRing
        shown: call.thinking
        duration: 0.2
    }

    Fade {
        id: notice
        shown: call.joined && call.lastQuestion === ""
        duration: 0.2
    }

    // Drives the reply's word fades while a reply is being revealed.
    Timeline {
        id: clock
        running: call.revealing
    }

    onRevealingChanged: clock.update()
    onWordsChanged: clock.update()

    Column {
        id: layout
        width: call.width
        spacing: 0

        // Title bar: three dots, the title in the middle.
        Item {
            objectName: "titleBar"
            width: parent.width
            height: 38

            Row {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Repeater {
                    model: 3

                    Rectangle {
                        width: 10
                        height: 10
                        radius: 5
                        color: Lumaret.Palette.idle
                    }
                }
            }

            Rectangle {
                anchors.centerIn: parent
                width: title.implicitWidth + 20
                height: title.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(42 / 255, 45 / 255, 51 / 255, 1)

                Text {
                    id: title
                    objectName: "sessionTitle"
                    anchors.centerIn: parent
                    text: "Example session"
                    font.pointSize: Lumaret.FontSize.of(11.5)
                    font.weight: Font.Medium
                    color: Qt.rgba(169 / 255, 174 / 255, 183 / 255, 1)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // The stage.
        Item {
            width: parent.width
            height: 390

            Rectangle {
                id: stage
                objectName: "stage"
                x: 12
                width: parent.width - 24
                height: parent.height
                radius: 10
                color: Qt.rgba(38 / 255, 40 / 255, 45 / 255, 1)

                // The persona, left of and above the centre.
                Column {
                    objectName: "persona"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: -90
                    anchors.verticalCenterOffset: -50
                    spacing: 12

                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 96
                        height: 96

                        PersonaInitials {
                            objectName: "badge"
                            persona: call.persona
                            size: 96
                        }

                        Rectangle {
                            objectName: "personaRing"
                            anchors.centerIn: parent
                            width: 96 + 14
                            height: 96 + 14
                            radius: width / 2
                            color: "transparent"
                            border.color: Lumaret.Palette.sky
                            border.width: 3
                            opacity: personaRing.opacity
                            visible: opacity > 0
                            Accessible.ignored: true
                        }
                    }

                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 2

                        Text {
                            objectName: "personaName"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: call.persona.name || ""
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(14)
                            font.weight: Font.DemiBold
                            color: Lumaret.Palette.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        Text {
                            objectName: "personaAbout"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: call.persona.about || ""
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(12)
                            color: Lumaret.Palette.steel
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                // The notice that the customer joined.
                Rectangle {
                    objectName: "joinedNotice"
                    x: 12
                    y: 12
                    width: noticeText.implicitWidth + 20
                    height: noticeText.implicitHeight + 10
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.45)
                    opacity: notice.opacity
                    visible: notice.present

                    Text {
                        id: noticeText
                        anchors.centerIn: parent
                        text: "Your customer joined the call"
                        font.pointSize: Lumaret.FontSize.of(12)
                        color: Lumaret.Palette.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                // The user's own tile.
                Rectangle {
                    objectName: "userTile"
                    x: stage.width - width - 12
                    y: stage.height - height - 12
                    width: 132
                    height: 84
                    radius: 8
                    color: Qt.rgba(51 / 255, 54 / 255, 60 / 255, 1)

                    Symbol {
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        name: "person.fill"
                        color: Qt.rgba(107 / 255, 112 / 255, 121 / 255, 1)
                    }

                    Text {
                        x: 7
                        y: parent.height - height - 7
                        text: "You"
                        font.pointSize: Lumaret.FontSize.of(11)
                        color: Lumaret.Palette.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Rectangle {
                        objectName: "tileRing"
                        anchors.fill: parent
                        radius: parent.radius
                        color: "transparent"
                        border.color: Lumaret.Palette.sky
                        border.width: 2
                        opacity: tileRing.opacity
                        visible: opacity > 0
                        Accessible.ignored: true
                    }
                }

                // Live captions.
                Rectangle {
                    id: captions
                    objectName: "captions"
                    visible: call.showsCaptions
                    x: 16
                    y: stage.height - height - 16
                    width: Math.min(440, stage.width - 32)
                    height: captionLines.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0, 0, 0, 0.5)

                    Column {
                        id: captionLines
                        x: 14
                        y: 10
                        width: captions.width - 28
                        spacing: 6

                        Text {
                            objectName: "question"
                            visible: call.lastQuestion !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            // Our own texts, written as styled text only to set the word "You" in semibold.
                            textFormat: Text.StyledText
                            text: "<b>You&nbsp;&nbsp;</b>" + call.escaped(call.lastQuestion)
                            font.pointSize: Lumaret.FontSize.of(12.5)
                            color: Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "You  " + call.lastQuestion
                        }

                        Row {
                            objectName: "thinking"
                            visible: call.thinking
                            spacing: 8

                            Text {
                                id: thinkingName
                                text: call.firstName
                                textFormat: Text.PlainText
                                font.pointSize: Lumaret.FontSize.of(15)
                                font.weight: Font.DemiBold
                                color: Lumaret.Palette.ink
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }

                            ThinkingDots {
                                objectName: "dots"
                                anchors.verticalCenter: thinkingName.verticalCenter
                            }
                        }

                        // The reply: every word laid out from the start, each fading in from its moment.
                        Flow {
                            id: reply
                            objectName: "reply"
                            visible: !call.thinking && call.words.length > 0
                            width: parent.width
                            spacing: 0
                            Accessible.role: Accessible.StaticText
                            Accessible.name: call.firstName + ": " + (call.model ? call.model.reply : "")

                            Text {
                                objectName: "replyName"
                                text: call.firstName + "  "
                                textFormat: Text.PlainText
                                font.pointSize: Lumaret.FontSize.of(16)
                                font.weight: Font.DemiBold
                                color: Lumaret.Palette.ink
                                bottomPadding: 4
                                Accessible.ignored: true
                            }

                            Repeater {
                                model: call.words

                                Text {
                                    required property var modelData
                                    required property int index
                                    objectName: "word" + index
                                    // Each word carries the blank after it, so the line breaks fall where a wrapped text's would.
                                    text: modelData.text + (index < call.words.length - 1 ? " " : "")
                                    textFormat: Text.PlainText
                                    font.pointSize: Lumaret.FontSize.of(16)
                                    color: Lumaret.Palette.ink
                                    // Once the reveal is over every word stays fully shown.
                                    opacity: call.revealing ? Practice.wordOpacity(modelData.at, clock.t) : 1
                                    bottomPadding: 4
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
            }
        }

        // The round controls: pictures only.
        Row {
            objectName: "controls"
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 14
            bottomPadding: 14
            spacing: 12
            Accessible.ignored: true

            Repeater {
                model: [
                    { symbol: "mic.fill", fill: Qt.rgba(51 / 255, 54 / 255, 60 / 255, 1) },
                    { symbol: "video.fill", fill: Qt.rgba(51 / 255, 54 / 255, 60 / 255, 1) },
                    { symbol: "rectangle.on.rectangle", fill: Qt.rgba(51 / 255, 54 / 255, 60 / 255, 1) },
                    { symbol: "phone.down.fill", fill: Lumaret.Palette.red }
                ]

                Rectangle {
                    required property var modelData
                    objectName: "control." + modelData.symbol
                    width: 40
                    height: 40
                    radius: 20
                    color: modelData.fill

                    Symbol {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: parent.modelData.symbol
                        color: Qt.rgba(227 / 255, 229 / 255, 232 / 255, 1)
                    }
                }
            }
        }
    }

    // The question in styled text, with the characters that styled text reads escaped.
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }
}
