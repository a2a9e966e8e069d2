import QtQuick
import Lumaret.History
import Lumaret.Indicator as Lumaret
import Lumaret.Onboarding

// The notes of a finished practice call: the persona with the "Practice" label, the call line,
// the strongest evidence, the missed thread, what to ask next time and the insight rows, then one
// closing button. The note's headline is not shown.
Column {
    id: notes

    // A PracticeResult as the tour gives it: {persona, goal, minutes, note}.
    property var result: ({})
    // The closing button's title.
    property string action

    // The closing button was clicked.
    signal done()

    readonly property var persona: result && result.persona ? result.persona : ({})
    readonly property var note: result && result.note ? result.note : ({})
    readonly property var sections: Practice.sections(note)
    readonly property bool asksNext: Practice.asksNext(note)
    readonly property var findings: Practice.findings(note)

    spacing: 0

    Row {
        objectName: "titleRow"
        spacing: 8
        bottomPadding: 4

        Text {
            id: name
            objectName: "name"
            text: notes.persona.name || ""
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(20)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        PracticePill {
            anchors.verticalCenter: name.verticalCenter
        }
    }

    Text {
        objectName: "callLine"
        width: notes.width
        text: Practice.callLine(notes.result.goal || "", notes.result.minutes || 0)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(12.5)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Column {
        objectName: "sections"
        visible: notes.sections.length > 0 || notes.asksNext
        width: notes.width
        topPadding: 24
        spacing: 16

        Repeater {
            model: notes.sections

            Column {
                required property var modelData
                objectName: "section"
                width: parent.width
                spacing: 4

                Text {
                    objectName: "sectionTitle"
                    text: modelData.title
                    font.pointSize: Lumaret.FontSize.of(12)
                    font.weight: Font.DemiBold
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    id: sectionText
                    objectName: "sectionText"
                    width: parent.width
                    text: modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    // A line spacing of 2.
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    lineHeightMode: Text.FixedHeight
                    lineHeight: sectionMetrics.height + 2
                    color: Lumaret.Palette.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text

                    FontMetrics {
                        id: sectionMetrics
                        font: sectionText.font
                    }
                }
            }
        }

        Column {
            objectName: "askNext"
            visible: notes.asksNext
            width: parent.width
            spacing: 4

            Text {
                text: "Ask next time"
                font.pointSize: Lumaret.FontSize.of(12)
                font.weight: Font.DemiBold
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: "askNextText"
                width: parent.width
                text: notes.asksNext ? notes.note.nextCallQuestion : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(13)
                font.weight: Font.Medium
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // The findings as the call page's finding rows, under their headings, with no transcript link.
    Column {
        objectName: "insightRows"
        visible: notes.findings.length > 0
        width: notes.width
        topPadding: 24
        FindingHeadings {
            width: parent.width
        }
        Repeater {
            model: notes.findings
            FindingRow {
                required property var modelData
                width: notes.width
                finding: modelData
                open: null
                insight: Component {
                    Text {
                        property var finding: ({})
                        objectName: "insightMeaning"
                        text: finding.meaning || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pointSize: Lumaret.FontSize.of(12.5)
                        font.weight: Font.Medium
                        color: Lumaret.Palette.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }

    Item {
        width: closeButton.width
        height: closeButton.height + 26

        StartPracticeStyle {
            id: closeButton
            objectName: "doneButton"
            y: 26
            text: notes.action
            onClicked: notes.done()
        }
    }
}
