import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow as Main
import Lumaret.Onboarding

// The onboarding window's content: the progress dots and the screen of the current step, on the
// panel colour at a fixed 420 × 440.
Rectangle {
    id: root
    property var model: null
    readonly property string step: model ? model.step : ""
    width: 420
    height: 440
    color: Lumaret.Palette.panel

    component Primary: Main.PrimaryButton {
        labelWidth: 220
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    }
    component Gap: Item { width: 1 }

    // A step as a screen reader hears it with its first stop, as the tour's tips are: its
    // heading, then its text.
    function told(heading, text) {
        return text === "" ? heading : heading + ". " + text;
    }

    // A change of step eases the new screen in.
    Lumaret.Fade {
        id: stepFade
        shown: true
        duration: 0.2
    }
    onStepChanged: stepFade.replay()

    // The window has no title bar to hold: it moves by its background.
    DragHandler {
        target: null
        onActiveChanged: if (active && root.Window.window) root.Window.window.startSystemMove()
    }

    Column {
        id: stack
        x: 36
        // The top padding of 22 holds; the rest of the height is shared above and below.
        y: 22 + Math.max(0, (root.height - 22 - stack.height) / 2)
        width: root.width - 72

        StepDots {
            id: stepDots
            objectName: "dots"
            visible: root.model && root.model.dot >= 0
            current: root.model ? root.model.dot : 0
            count: 3
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Gap { visible: stepDots.visible; height: 18 }

        Loader {
            id: screen
            objectName: "screen"
            // The screen, for the focus that a step hands on to the next one's first stop.
            readonly property Item pageItem: item
            width: parent.width
            opacity: stepFade.opacity
            // Each step's screen, and the window as it opens, starts at its first stop.
            focus: true
            Lumaret.TabFocus { list: screen }
            sourceComponent: {
                switch (root.step) {
                case "welcome": return welcome
                case "calendar": return calendarPicker
                case "finding_calls": return findingCalls
                case "calendar_found": return calendarFound
                case "microphone": return microphone
                case "call_audio": return callAudio
                case "speakers": return speakers
                case "tour": return tourOffer
                case "turned_down_microphone":
                case "turned_down_call_audio": return turnedDown
                default: return null
                }
            }
        }
    }

    Component {
        id: welcome
        Column {
            width: stack.width
            Lumaret.Norvane {
                anchors.horizontalCenter: parent.horizontalCenter
                dialState: Lumaret.Norvane.Listening
                heading: 90
                speaking: false
                size: 52
            }
            Gap { height: 18 }
            Heading { id: welcomeHeading; text: "Welcome to Veltrana Norvane" }
            Gap { height: 8 }
            Blurb { id: welcomeBlurb; text: "The right question at the right moment, so every customer call uncovers real insight." }
            Gap { height: 22 }
            Primary {
                objectName: "signIn"
                Accessible.description: root.told(welcomeHeading.text, welcomeBlurb.text)
                text: root.model.signingIn ? "Waiting for your browser…" : "Sign in with Veltrana"
                enabled: !root.model.signingIn
                onClicked: root.model.signIn()
            }
            Gap { visible: root.model.signingIn; height: 8 }
            QuietButton {
                objectName: "cancelSignIn"
                visible: root.model.signingIn
                text: "Cancel"
                onClicked: root.model.cancelSignIn()
            }
            Gap { visible: !root.model.signingIn; height: 9 }
            Caption {
                objectName: "opensBrowser"
                visible: !root.model.signingIn
                text: "Opens your browser"
                color: Lumaret.Palette.steel
            }
            Gap { visible: root.model.signInError.length > 0; height: 9 }
            Caption {
                objectName: "signInError"
                visible: root.model.signInError.length > 0
                text: root.model.signInError
                color: Lumaret.Palette.red
            }
            // Why the user starts here though settings may be there, or why what is chosen
            // now may not last: quietly, as the main window's sidebar says it.
            Gap { visible: settingsLine.visible; height: 16 }
            Caption {
                id: settingsLine
                objectName: "settingsLine"
                visible: text.length > 0
                text: root.model.settingsLine
                color: Lumaret.Palette.steel
            }
        }
    }

    Component {
        id: calendarPicker
        Column {
            width: stack.width
            CalendarGlyph { }
            Gap { height: 16 }
            Heading { id: calendarHeading; text: "Connect your calendar" }
            Gap { height: 8 }
            Blurb { id: calendarBlurb; text: "So Norvane knows when a customer call starts." }
            Gap { height: 22 }
            Column {
                width: parent.width
                spacing: 8
                ChoiceRow {
                    id: googleRow
                    objectName: "googleRow"
                    width: parent.width
                    visible: root.model.googleAvailable
                    enabled: !root.model.googleConnecting
                    soft: true
                    title: root.model.googleConnecting ? "Waiting for Google…" : "Google Calendar"
                    Accessible.description: root.told(calendarHeading.text, calendarBlurb.text)
                    onClicked: root.model.connectGoogle()
                    GoogleMark { anchors.centerIn: parent }
                }
                ChoiceRow {
                    objectName: "macRow"
                    width: parent.width
                    enabled: !root.model.googleConnecting
                    title: "Calendars on this computer"
                    Accessible.description: googleRow.visible ? "" : root.told(calendarHeading.text, calendarBlurb.text)
                    detail: "Online accounts"
                    onClicked: root.model.connectMac()
                    Lumaret.Symbol {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: "laptopcomputer"
                        color: Qt.rgba(201 / 255, 205 / 255, 212 / 255, 1)
                    }
                }
            }
            Gap { visible: root.model.calendarRefused; height: 10 }
            Row {
                objectName: "refusedLine"
                visible: root.model.calendarRefused
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    text: "Calendar access is off for Norvane."
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                LinkButton {
                    objectName: "openCalendarSettings"
                    text: "Open System Settings"
                    onClicked: root.model.openSettings("Privacy_Calendars")
                }
            }
            Gap { visible: !root.model.calendarRefused && root.model.googleError.length > 0; height: 9 }
            Caption {
                objectName: "googleError"
                visible: !root.model.calendarRefused && root.model.googleError.length > 0
                text: root.model.googleError
                color: Lumaret.Palette.red
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Gap { height: 12 }
            QuietButton {
                objectName: "notNow"
                text: root.model.googleConnecting ? "Cancel" : "Not now"
                onClicked: root.model.notNow()
            }
        }
    }

    Component {
        id: findingCalls
        Column {
            width: stack.width
            Lumaret.Norvane {
                anchors.horizontalCenter: parent.horizontalCenter
                dialState: Lumaret.Norvane.Working
                heading: 90
                speaking: false
                size: 52
            }
            Gap { height: 26 }
            Heading { text: "Finding your customer calls" }
            Gap { height: 30 }
        }
    }

    Component {
        id: calendarFound
        Column {
            width: stack.width
            readonly property string body: root.model.foundBody
            CheckGlyph { }
            Gap { height: 14 }
            Heading { id: foundHeading; objectName: "foundHeading"; text: root.model.foundHeading }
            Gap { height: 8 }
            Blurb {
                id: foundBlurb
                objectName: "foundBlurb"
                text: {
                    switch (parent.body) {
                    case "noCalendars": return "Add your work account in System Settings › Internet Accounts, and Norvane will find your calls."
                    case "mark": return "Is one of these with a customer?"
                    case "calls": return "Norvane will offer to coach each one."
                    default: return "When one comes up, Norvane offers to coach it."
                    }
                }
            }
            Gap { height: parent.body === "mark" ? 14 : parent.body === "calls" ? 18 : 22 }
            MarkCalls {
                objectName: "markCalls"
                visible: parent.body === "mark"
                meetings: root.model.markRows
                firstDescription: root.told(foundHeading.text, foundBlurb.text)
                onMarked: (key, customer) => root.model.mark(key, customer)
            }
            Gap { visible: parent.body === "mark"; height: 8 }
            Text {
                textFormat: Text.PlainText
                objectName: "switchHint"
                visible: parent.body === "mark"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Switch on any call with a customer."
                font.pointSize: Lumaret.FontSize.of(11.5)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Gap { visible: parent.body === "mark"; height: 18 }
            NextCalls {
                objectName: "nextCalls"
                visible: parent.body === "calls"
                calls: root.model.nextCalls
            }
            Gap { visible: parent.body === "calls"; height: 22 }
            Primary {
                objectName: "continue"
                text: "Continue"
                Accessible.description: parent.body === "mark" ? "" : root.told(foundHeading.text, foundBlurb.text)
                onClicked: root.model.continueOn()
            }
        }
    }

    Component {
        id: microphone
        Column {
            width: stack.width
            Glyph { symbol: "mic" }
            Gap { height: 16 }
            Heading { id: microphoneHeading; text: "Let Norvane hear you" }
            Gap { height: 8 }
            Blurb { id: microphoneBlurb; text: "It knows when you’re talking, and builds the next question on what you just asked." }
            Gap { height: 22 }
            Primary {
                objectName: "allowMicrophone"
                Accessible.description: root.told(microphoneHeading.text, microphoneBlurb.text)
                text: "Allow microphone"
                onClicked: root.model.allowMicrophone()
            }
            Gap { height: 9 }
            Caption { text: "Audio is never stored."; color: Lumaret.Palette.steel }
        }
    }

    Component {
        id: callAudio
        Column {
            width: stack.width
            Loader {
                objectName: "callAudioTop"
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: root.model.microphoneGranted ? liveTop : plainTop
            }
            Heading { id: callAudioHeading; text: "Now, hear your customer" }
            Gap { height: 8 }
            Blurb { id: callAudioBlurb; text: "It hears your customer on Zoom, Meet or Teams, and spots the answers worth digging into." }
            Gap { height: 22 }
            Primary {
                objectName: "allowCallAudio"
                Accessible.description: root.told(callAudioHeading.text, callAudioBlurb.text)
                text: "Allow call audio"
                onClicked: root.model.allowCallAudio()
            }
            Gap { height: 8 }
            QuietButton {
                objectName: "skip"
                text: "Skip for now"
                onClicked: root.model.skip()
            }
        }
    }
    Component {
        id: liveTop
        Column {
            LiveVoice {
                objectName: "liveVoice"
                mic: root.model.mic
                Component.onCompleted: root.model.mic.start()
                Component.onDestruction: if (root.model && root.model.mic) root.model.mic.stop()
            }
            Gap { height: 8 }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Norvane hears you"
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.teal
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Gap { height: 14 }
        }
    }
    Component {
        id: plainTop
        Column {
            Glyph { objectName: "waveform"; symbol: "waveform" }
            Gap { height: 16 }
        }
    }

    Component {
        id: speakers
        Column {
            width: stack.width
            Glyph { symbol: "person.2.wave.2" }
            Gap { height: 16 }
            Heading { id: speakersHeading; text: "See who is talking" }
            Gap { height: 8 }
            Blurb { id: speakersBlurb; text: "Optional. Norvane reads who is on a Google Meet call and who is speaking, so your notes say who said what. It reads names only, nothing else on your screen." }
            Gap { height: 16 }
            Column {
                spacing: 8
                anchors.horizontalCenter: parent.horizontalCenter
                SettingsStep { n: 1; text: "Allow, then open System Settings" }
                SettingsStep { n: 2; text: "Find Veltrana Norvane under Accessibility" }
                SettingsStep { n: 3; text: "Switch it on and come back" }
            }
            Gap { height: 22 }
            Primary {
                objectName: "allowSpeakers"
                Accessible.description: root.told(speakersHeading.text, speakersBlurb.text)
                text: "Allow"
                onClicked: root.model.allowSpeakers()
            }
            Gap { height: 8 }
            QuietButton {
                objectName: "notNowSpeakers"
                text: "Not now"
                onClicked: root.model.skip()
            }
        }
    }

    Component {
        id: tourOffer
        Column {
            width: stack.width
            PersonaInitials {
                anchors.horizontalCenter: parent.horizontalCenter
                persona: Tour.samplePersona
                size: 64
            }
            Gap { height: 18 }
            Heading { id: tourHeading; text: "See how Norvane coaches" }
            Gap { height: 8 }
            Blurb { id: tourBlurb; text: "Try it in a guided walkthrough before your next customer call." }
            Gap { height: 22 }
            Primary {
                objectName: "start"
                Accessible.description: root.told(tourHeading.text, tourBlurb.text)
                text: "Start"
                onClicked: root.model.startTour()
            }
            Gap { height: 8 }
            QuietButton {
                objectName: "skipTour"
                text: "Skip"
                onClicked: root.model.skip()
            }
        }
    }

    Component {
        id: turnedDown
        Column {
            width: stack.width
            readonly property bool mic: root.step === "turned_down_microphone"
            Glyph { symbol: "switch.2" }
            Gap { height: 16 }
            Heading { id: turnedDownHeading; text: "Almost there" }
            Gap { height: 8 }
            Blurb {
                id: turnedDownBlurb
                objectName: "turnedDownBlurb"
                text: parent.mic ? "The microphone is still off. Switch it on in System Settings, then come back here."
                                 : "Call audio is still off. Switch it on in System Settings, then come back here."
            }
            Gap { height: 16 }
            Column {
                spacing: 8
                anchors.horizontalCenter: parent.horizontalCenter
                SettingsStep { n: 1; text: "Open System Settings" }
                SettingsStep { n: 2; text: "Find Veltrana Norvane" }
                SettingsStep { n: 3; text: "Switch it on" }
            }
            Gap { height: 22 }
            Primary {
                objectName: "openSettings"
                Accessible.description: root.told(turnedDownHeading.text, turnedDownBlurb.text)
                text: "Open System Settings"
                onClicked: root.model.openSettings(parent.mic ? "Privacy_Microphone" : "Privacy_AudioCapture")
            }
            Gap { height: 8 }
            QuietButton {
                objectName: "skipForNow"
                text: "Skip for now"
                onClicked: root.model.skip()
            }
        }
    }
}
