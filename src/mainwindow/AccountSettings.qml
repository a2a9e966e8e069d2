import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.History
import Lumaret.MainWindow

// The account section: signed out, signing in or signed in (with the full-access offer for an
// organisation with limited access), and the section's failure line under it. Everything shown
// comes from `settings` (the C++ AccountSettings).
SettingsSection {
    id: section

    property QtObject settings: null
    readonly property string shownState: settings ? settings.state : "signedOut"

    title: "Account"

    Column {
        objectName: "accountBody"
        width: section.width
        spacing: 0

        Column {
            objectName: "signedOutBlock"
            visible: section.shownState === "signedOut"
            width: parent.width
            spacing: 0

            Text {
                width: parent.width
                text: "Sign in to save your calls, notes and boards in Veltrana."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: 10 }
            DefaultButton {
                objectName: "signInButton"
                text: "Sign in to Veltrana…"
                onClicked: section.settings.signIn()
            }
        }

        Column {
            objectName: "signingInBlock"
            visible: section.shownState === "signingIn"
            width: parent.width
            spacing: 0

            Text {
                width: parent.width
                text: "Finish signing in in your browser…"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(12.5)
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: 8 }
            QuietLinkStyle {
                objectName: "cancelSignIn"
                text: "Cancel"
                font.weight: Font.Medium
                color: Lumaret.Palette.sky
                onClicked: section.settings.cancelSignIn()
            }
        }

        Column {
            objectName: "signedInBlock"
            visible: section.shownState === "signedIn"
            width: parent.width
            spacing: 0

            Text {
                objectName: "signedInLine"
                width: parent.width
                // The label comes from the backend: plain text, wrapped, never cut.
                text: section.settings ? section.settings.signedInText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: Lumaret.FontSize.of(12.5)
                color: Lumaret.Palette.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Column {
                objectName: "fullAccessBlock"
                visible: section.settings !== null && section.settings.offersFullAccess
                width: parent.width
                spacing: 0

                Item { width: 1; height: 4 }
                Text {
                    width: parent.width
                    text: "Norvane and your call notes. The full Veltrana adds digital twins, research and surveys for your team."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { width: 1; height: 10 }
                Text {
                    objectName: "fullAccessRequested"
                    visible: section.settings !== null && section.settings.fullAccessRequested
                    width: parent.width
                    text: "Full Veltrana requested. We’ll be in touch."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: Lumaret.FontSize.of(12.5)
                    font.weight: Font.Medium
                    color: Lumaret.Palette.teal
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                DefaultButton {
                    objectName: "requestFullAccess"
                    visible: section.settings !== null && !section.settings.fullAccessRequested
                    enabled: section.settings !== null && !section.settings.requesting
                    text: "Request full Veltrana experience"
                    onClicked: section.settings.requestFullAccess()
                }
            }

            Item { width: 1; height: 8 }
            QuietLinkStyle {
                objectName: "signOut"
                text: "Sign out"
                font.weight: Font.Medium
                color: Lumaret.Palette.sky
                onClicked: section.settings.signOut()
            }
        }

        Item { width: 1; height: 6; visible: errorLine.visible }
        Text {
            id: errorLine
            objectName: "accountError"
            visible: section.settings !== null && section.settings.hasError
            width: parent.width
            // May carry the server's words: plain text, wrapped, never cut.
            text: section.settings ? section.settings.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Lumaret.FontSize.of(11.5)
            color: Lumaret.Palette.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
