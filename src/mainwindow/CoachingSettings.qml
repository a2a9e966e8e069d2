import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// The coaching section: calls to coach, language, the offer when a call starts and speaker
// names. The controls show `settings` (the C++ CoachingSettings); only the user's own changes
// reach it, never the values shown first.
SettingsSection {
    id: section

    property QtObject settings: null

    title: "Coaching"

    CoachingRow {
        objectName: "callsToCoach"
        width: section.width
        title: "Calls to coach"
        description: "Norvane offers to coach your customer calls, where you learn the most: with customers, prospects, users and partners. Choose All calls if you’d like it in every meeting."
        control: Lumaret.Segmented {
            objectName: "callsPicker"
            label: "Calls to coach"
            options: [{ "title": "Customer calls", "value": false }, { "title": "All calls", "value": true }]
            value: section.settings ? section.settings.allCalls : false
            onActivated: chosen => section.settings.chooseAllCalls(chosen)
        }
    }

    CoachingRow {
        objectName: "language"
        width: section.width
        title: "Language"
        minimumGap: 0
        control: Lumaret.Segmented {
            objectName: "languagePicker"
            label: "Language"
            options: [{ "title": "English", "value": "en" }, { "title": "Detect", "value": "" }]
            value: section.settings ? section.settings.language : "en"
            onActivated: chosen => section.settings.chooseLanguage(chosen)

            HoverHandler { id: languageHover }
            Lumaret.HelpTip {
                objectName: "languageHelp"
                text: "English by default. Detect hears English, French, German, Spanish or Russian."
                shown: languageHover.hovered
            }
        }
    }

    CoachingRow {
        objectName: "offers"
        width: section.width
        title: "Offer to coach when a call starts"
        description: "From your calendar, or when Zoom, Meet, Teams or another call app starts using the microphone."
        control: SettingsSwitch {
            objectName: "offersSwitch"
            label: "Offer to coach when a call starts"
            checked: section.settings ? section.settings.offers : true
            onToggled: {
                section.settings.chooseOffers(checked);
                checked = Qt.binding(function() { return section.settings ? section.settings.offers : true });
            }
        }
    }

    CoachingRow {
        objectName: "speakerNames"
        width: section.width
        topAligned: true
        title: "See who is talking"
        description: "On Google Meet calls, Norvane reads who is speaking, so your notes say who said what. It reads names only."
        control: SettingsSwitch {
            objectName: "speakersSwitch"
            label: "See who is talking"
            checked: section.settings ? section.settings.speakersOn : false
            onToggled: {
                section.settings.switchSpeakers(checked);
                checked = Qt.binding(function() { return section.settings ? section.settings.speakersOn : false });
            }
        }

        Column {
            objectName: "notAllowedYet"
            visible: section.settings !== null && section.settings.notAllowedYet
            width: parent.width
            spacing: 0

            Item { width: 1; height: 4 } // 6 below the description, with the column's 2
            Text {
                width: parent.width
                text: "Not allowed yet. Switch Veltrana Norvane on under Accessibility in System Settings."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(11)
                color: Lumaret.Palette.amber
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: 10 }
            SmallPrimaryButton {
                objectName: "allowSpeakers"
                text: "Allow"
                onClicked: section.settings.allowSpeakers()
            }
        }
    }
}
