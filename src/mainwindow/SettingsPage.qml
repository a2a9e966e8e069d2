import QtQuick
import Lumaret.MainWindow

// The settings page: the heading, then the calendar, coaching and account sections, 36 apart.
// `page` is the C++ SettingsPage the router made when the page was opened.
Column {
    id: settingsPage

    property QtObject page: null

    spacing: 36

    SettingsIntro {
        objectName: "settingsIntro"
        width: settingsPage.width
    }
    CalendarSettings {
        objectName: "calendarSettings"
        width: settingsPage.width
        settings: settingsPage.page ? settingsPage.page.calendar : null
    }
    CoachingSettings {
        objectName: "coachingSettings"
        width: settingsPage.width
        settings: settingsPage.page ? settingsPage.page.coaching : null
    }
    AccountSettings {
        objectName: "accountSettings"
        width: settingsPage.width
        settings: settingsPage.page ? settingsPage.page.account : null
    }
}
