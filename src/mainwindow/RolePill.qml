import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// A guest's role as a small capsule in the role's colour; it opens a menu of the four roles and
// reports the one picked, also when it is the current one. A screen reader hears a button that
// opens a menu (a control of Qt Quick Controls would be heard as its own kind of button).
Item {
    id: pill

    property string role: "other"
    // The guest whose role it is, for a screen reader: every pill of the table reads alike.
    property string guest
    signal change(string role)

    readonly property color tint: PeopleRoles.tintOf(role)

    function open() {
        menu.popup(0, height);
    }
    function openFromKeys() {
        menu.openFromKeys(pill, 0, height);
    }

    implicitWidth: label.implicitWidth + 18
    implicitHeight: label.implicitHeight + 8
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: guest !== "" ? "Role of " + guest + ": " + PeopleRoles.titleOf(role) : PeopleRoles.titleOf(role)
    Accessible.focusable: true
    Accessible.onPressAction: openFromKeys()
    activeFocusOnTab: true
    Keys.onReturnPressed: openFromKeys()
    Keys.onEnterPressed: openFromKeys()
    Keys.onSpacePressed: openFromKeys()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.13)
    }
    MouseArea {
        anchors.fill: parent
        onClicked: pill.open()
    }
    Lumaret.FocusRing { round: pill.height / 2 }
    Item {
        Row {
            id: label
            x: 9
            y: 4
            spacing: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: pill.tint
            }
            Text {
                objectName: "roleTitle"
                text: PeopleRoles.titleOf(pill.role)
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(11.5)
                font.weight: Font.Medium
                color: pill.tint
            }
            Lumaret.Symbol {
                anchors.verticalCenter: parent.verticalCenter
                width: 7.5
                height: 7.5
                name: "chevron.down"
                color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.7)
            }
        }
    }

    Lumaret.PopupMenu {
        id: menu
        objectName: "roleMenu"
        name: pill.guest !== "" ? "Role of " + pill.guest : "Role"
        MenuItem {
            objectName: "role_customer"
            text: PeopleRoles.titleOf("customer")
            onTriggered: pill.change("customer")
        }
        MenuItem {
            objectName: "role_prospect"
            text: PeopleRoles.titleOf("prospect")
            onTriggered: pill.change("prospect")
        }
        MenuItem {
            objectName: "role_coworker"
            text: PeopleRoles.titleOf("coworker")
            onTriggered: pill.change("coworker")
        }
        MenuItem {
            objectName: "role_other"
            text: PeopleRoles.titleOf("other")
            onTriggered: pill.change("other")
        }
    }
}
