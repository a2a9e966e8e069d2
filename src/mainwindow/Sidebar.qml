import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumaret.Indicator as Lumaret

// The fixed column of the three top-level pages and the signed-in account.
Rectangle {
    id: sidebar

    property var view // MainViewState
    // The item of the page that shows.
    readonly property Item shownItem: view.homeOn ? homeItem : view.practiceOn ? tutorialItem
                                    : view.settingsOn ? settingsItem : null

    width: 168
    color: Qt.rgba(25 / 255, 27 / 255, 31 / 255, 1)

    ColumnLayout {
        id: items
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 44
        anchors.bottomMargin: 14
        spacing: 2

        SidebarItem {
            id: homeItem
            objectName: "homeItem"
            Layout.fillWidth: true
            title: "Home"
            symbol: "house"
            on: sidebar.view.homeOn
            onClicked: sidebar.view.model.goHome()
        }
        Item { Layout.fillHeight: true }
        SidebarItem {
            id: tutorialItem
            objectName: "tutorialItem"
            Layout.fillWidth: true
            title: "Tutorial"
            symbol: "bubble.left.and.bubble.right"
            on: sidebar.view.practiceOn
            // The tutorial is a flow: its first stop takes the focus as it comes, heard with
            // its tip.
            onClicked: {
                sidebar.view.model.goPractice();
                sidebar.view.pageOpened();
            }
        }
        SidebarItem {
            id: settingsItem
            objectName: "settingsItem"
            Layout.fillWidth: true
            title: "Settings"
            symbol: "gearshape"
            on: sidebar.view.settingsOn
            onClicked: sidebar.view.model.goSettings()
        }
        // While the settings cannot be saved, why, quietly: not an alert, gone once they can.
        Quiet {
            objectName: "unsavedLine"
            visible: sidebar.view.model.unsaved !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 6
            text: "Changes can’t be saved: " + sidebar.view.model.unsaved + "."
            wrapMode: Text.Wrap
        }
        Item {
            id: account
            objectName: "account"
            visible: sidebar.view.accountLabel !== ""
            Layout.fillWidth: true
            implicitHeight: accountLabel.implicitHeight + 6

            Text {
                id: accountLabel
                objectName: "accountLabel"
                x: 10
                y: 6
                width: account.width - 20
                text: sidebar.view.accountLabel
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                // The address opens the account's menu.
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: text
                Accessible.focusable: true
                Accessible.onPressAction: openAtLabel()
                activeFocusOnTab: true
                // From the keys the menu opens at the address, not at the pointer.
                function openAtLabel() { accountMenu.openFromKeys(accountLabel, 0, accountLabel.height) }
                Keys.onReturnPressed: openAtLabel()
                Keys.onEnterPressed: openAtLabel()
                Keys.onSpacePressed: openAtLabel()
                Lumaret.FocusRing { round: 4 }

                HoverHandler { id: accountHover }
                TapHandler { onTapped: accountMenu.popup() }
                Lumaret.PopupMenu {
                    id: accountMenu
                    objectName: "accountMenu"
                    name: "Account"
                    MenuItem {
                        objectName: "aboutItem"
                        text: "About Veltrana Norvane"
                        onTriggered: sidebar.view.model.about()
                    }
                    MenuItem {
                        objectName: "updateItem"
                        text: sidebar.view.model.updateTitle
                        visible: text !== ""
                        // Hidden, the keys pass it by too.
                        enabled: text !== ""
                        height: visible ? implicitHeight : 0
                        onTriggered: sidebar.view.model.update()
                    }
                }
                // The whole address, when the line cuts it.
                Lumaret.HelpTip {
                    objectName: "accountTip"
                    text: accountLabel.truncated ? accountLabel.text : ""
                    shown: accountHover.hovered
                }
            }
        }
    }
}
