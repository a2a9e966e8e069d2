import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The visual reference sheet: the indicator card in every state worth reviewing, each over a
// caption saying what it shows and how it should look, with the meeting picker, the dial at four
// headings and the two status-bar icons. Nothing in it can act: only the hovered cells have
// callbacks, and those do nothing.
Rectangle {
    id: gallery

    // State cells as {model, caption}, each model its own.
    property var column1Top: []
    property var column1Rest: []
    property var column2: []
    property var column3: []
    // The picker's sample meetings, as PickerMeetings gives them.
    property var meetings: []
    property string pickerCaption

    color: Qt.rgba(0.95, 0.95, 0.95, 1)
    implicitWidth: columns.implicitWidth + 40
    implicitHeight: columns.implicitHeight + 40
    width: implicitWidth
    height: implicitHeight

    component Caption: Text {
        font.pointSize: Lumaret.FontSize.of(11)
        color: Qt.rgba(0.4, 0.4, 0.4, 1)
        textFormat: Text.PlainText
    }

    component SmallLabel: Text {
        font.pointSize: Lumaret.FontSize.of(10)
        color: Qt.rgba(0.4, 0.4, 0.4, 1)
        textFormat: Text.PlainText
    }

    component Cell: Column {
        required property var modelData
        readonly property var cellModel: modelData.model

        objectName: "cell"
        spacing: 5

        IndicatorView {
            model: parent.cellModel
        }

        Caption {
            objectName: "cellCaption"
            text: parent.modelData.caption
        }
    }

    component DialSample: Column {
        property string word
        property real heading

        spacing: 4

        Norvane {
            anchors.horizontalCenter: parent.horizontalCenter
            dialState: Norvane.ChangeApproach
            heading: parent.heading
            speaking: false
            since: undefined
            size: 24
        }

        SmallLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.word + " " + Math.round(parent.heading) + "°"
        }
    }

    component IconSample: Column {
        property bool live
        property string label

        spacing: 4

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 18
            height: 18
            smooth: true
            source: "image://norvane-icon/" + (parent.live ? "live" : "idle")
        }

        SmallLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.label
        }
    }

    Row {
        id: columns

        x: 20
        y: 20
        spacing: 24

        Column {
            objectName: "column1"
            spacing: 14

            Repeater {
                model: gallery.column1Top
                delegate: Cell { }
            }

            Column {
                objectName: "pickerSample"
                spacing: 5

                Rectangle {
                    width: picker.width + 24
                    height: picker.height + 24
                    radius: 14
                    color: Lumaret.Palette.panel

                    MeetingPicker {
                        id: picker
                        objectName: "samplePicker"
                        x: 12
                        y: 12
                        width: 250
                        meetings: gallery.meetings
                    }
                }

                Caption {
                    text: gallery.pickerCaption
                }
            }

            Repeater {
                model: gallery.column1Rest
                delegate: Cell { }
            }

            Row {
                objectName: "dialRow"
                spacing: 10

                DialSample { word: "Example"; heading: 60 }
                DialSample { word: "Openly"; heading: 90 }
                DialSample { word: "Past"; heading: 120 }
                DialSample { word: "Pitching"; heading: 180 }
            }

            Row {
                objectName: "iconRow"
                spacing: 16

                IconSample { live: false; label: "Menu bar: idle" }
                IconSample { live: true; label: "Menu bar: coaching" }
            }
        }

        Column {
            objectName: "column2"
            spacing: 14

            Repeater {
                model: gallery.column2
                delegate: Cell { }
            }
        }

        Column {
            objectName: "column3"
            spacing: 14

            Repeater {
                model: gallery.column3
                delegate: Cell { }
            }
        }
    }
}
