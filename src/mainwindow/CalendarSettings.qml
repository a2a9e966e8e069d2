import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.History
import Lumaret.MainWindow

// The calendar section: Google Calendar first (only with a client id), then this computer's
// calendars by their access. Everything shown comes from `settings` (the C++ CalendarSettings),
// which follows the calendar watcher and the Google connection.
SettingsSection {
    id: section

    property QtObject settings: null
    readonly property string access: settings ? settings.access : "notAsked"

    title: "Calendar"

    Column {
        objectName: "googleBlock"
        visible: section.settings !== null && section.settings.googleShown
        width: section.width
        spacing: 0

        SubTitle { text: "Google Calendar" }

        CalendarBox {
            objectName: "googleBox"
            visible: section.settings !== null && section.settings.googleConnected
            width: parent.width
            rowCount: googleRows.count
            header: Item {
                width: parent.width
                height: Math.max(googleAccount.implicitHeight, disconnect.implicitHeight)
                Text {
                    id: googleAccount
                    objectName: "googleAccount"
                    anchors.left: parent.left
                    anchors.right: disconnect.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: section.settings ? section.settings.googleAccount : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pointSize: Lumaret.FontSize.of(12)
                    font.weight: Font.DemiBold
                    color: Lumaret.Palette.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                QuietLinkStyle {
                    id: disconnect
                    objectName: "disconnectGoogle"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Disconnect"
                    color: Lumaret.Palette.steel
                    onClicked: section.settings.disconnectGoogle()
                }
            }
            Repeater {
                id: googleRows
                model: section.settings ? section.settings.googleCalendars : []
                delegate: CalendarRow {
                    required property var modelData
                    objectName: "googleCalendar:" + modelData.id
                    width: parent ? parent.width : 0
                    title: modelData.title
                    on: modelData.on
                    onSwitched: value => section.settings.setGoogleCalendar(modelData.id, value)
                }
            }
        }
        PrimaryButton {
            objectName: "connectGoogle"
            visible: section.settings !== null && !section.settings.googleConnected
            enabled: section.settings !== null && !section.settings.connecting
            text: section.settings !== null && section.settings.connecting ? "Waiting for Google…" : "Connect Google Calendar"
            onClicked: section.settings.connectGoogle()
        }
        Item { width: 1; height: 6; visible: googleError.visible }
        Text {
            id: googleError
            objectName: "googleError"
            visible: section.settings !== null && section.settings.hasGoogleError
            width: parent.width
            // Google's words: plain text, wrapped, never cut.
            text: section.settings ? section.settings.googleError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Lumaret.FontSize.of(11.5)
            color: Lumaret.Palette.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Column {
        objectName: "macBlock"
        width: section.width
        spacing: 0

        SubTitle { text: "Calendars on this computer" }

        QuietLinkStyle {
            objectName: "useMacCalendars"
            visible: section.access === "notAsked"
            text: "Use the calendars on this computer"
            color: Lumaret.Palette.sky
            onClicked: section.settings.requestAccess()
        }

        Column {
            objectName: "macAccounts"
            visible: section.access === "granted"
            width: parent.width
            spacing: 0

            // The calendar service cannot be reached: nothing here can help, so no link.
            Column {
                objectName: "macUnreadable"
                visible: section.settings !== null && !section.settings.readable
                spacing: 0

                Quiet { text: "The calendars on this computer can't be read right now." }
                Item { width: 1; height: 10 }
            }

            Repeater {
                model: section.settings ? section.settings.accounts : []
                delegate: Column {
                    id: account
                    required property var modelData
                    objectName: "macAccount:" + modelData.id
                    width: parent ? parent.width : 0
                    spacing: 0

                    CalendarBox {
                        width: parent.width
                        rowCount: account.modelData.calendars.length
                        header: Text {
                            objectName: "accountTitle"
                            width: parent.width
                            text: account.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pointSize: Lumaret.FontSize.of(12)
                            font.weight: Font.DemiBold
                            color: Lumaret.Palette.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Repeater {
                            model: account.modelData.calendars
                            delegate: CalendarRow {
                                required property var modelData
                                objectName: "macCalendar:" + modelData.id
                                width: parent ? parent.width : 0
                                title: modelData.title
                                on: modelData.on
                                onSwitched: value => section.settings.setCalendar(modelData.id, value)
                            }
                        }
                    }
                    Item { width: 1; height: 10 }
                }
            }
            Item { width: 1; height: 4 }
            QuietLinkStyle {
                objectName: "addMacAccount"
                visible: section.settings === null || section.settings.readable
                text: "Add an account to this computer"
                color: Lumaret.Palette.sky
                onClicked: section.settings.addAccount()
            }
        }

        Column {
            objectName: "macDenied"
            visible: section.access === "denied"
            spacing: 0

            Quiet { text: "Calendar access is off for Norvane." }
            Item { width: 1; height: 10 }
            PrimaryButton {
                objectName: "openCalendarSettings"
                text: "Open System Settings"
                onClicked: section.settings.openSettings()
            }
        }
    }
}
