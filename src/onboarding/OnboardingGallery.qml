import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.Shell as Shell

// The onboarding gallery: two onboarding screens, then the call prompt and four quick-start
// panels, on a light background.
Rectangle {
    id: gallery
    property var models: []
    property var starts: []
    property QtObject auth: null
    property string promptTitle
    property string promptSubtitle
    color: Qt.rgba(0.92, 0.92, 0.92, 1)
    width: column.implicitWidth + 48
    height: column.implicitHeight + 48

    Column {
        id: column
        x: 24
        y: 24
        spacing: 24
        Row {
            spacing: 20
            Repeater {
                model: gallery.models
                Item {
                    width: 420
                    height: 440
                    OnboardingView { model: modelData }
                    // Rounded corners of radius 12: the background drawn over what lies outside them.
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -12
                        radius: 24
                        color: "transparent"
                        border.width: 12
                        border.color: gallery.color
                    }
                }
            }
        }
        Row {
            spacing: 20
            Lumaret.CallPromptView {
                title: gallery.promptTitle
                subtitle: gallery.promptSubtitle
            }
            Repeater {
                model: gallery.starts
                Item {
                    id: cell
                    readonly property var start: modelData
                    width: panel.width
                    height: panel.height
                    Shell.QuickStartView {
                        id: panel
                        model: cell.start
                        auth: gallery.auth
                    }
                }
            }
        }
    }
}
