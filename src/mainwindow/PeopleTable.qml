import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow
import Lumaret.History

// The meeting's guests: a header row, then per guest a hairline and a row with the initials
// badge, the editable name, the address and the role pill. Names, roles and the row under the
// pointer live in the page's state; the table stores nothing.
Rectangle {
    id: table

    required property MeetingPageState page
    // Reports a name field's focus to the page; the page passes its own rule in.
    property var tookFocus: function(field, active) { if (active) page.focus = field; }

    width: Math.min(560, parent ? parent.width : 560)
    implicitHeight: rows.implicitHeight
    height: implicitHeight
    radius: 10
    color: Qt.rgba(34 / 255, 37 / 255, 43 / 255, 1)
    clip: true

    component HeaderLabel: Text {
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(10)
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        font.capitalization: Font.AllUppercase
        color: Lumaret.Palette.steel
        elide: Text.ElideRight
    }

    Column {
        id: rows
        width: parent.width

        Item {
            objectName: "peopleHeader"
            width: parent.width
            height: header.implicitHeight + 18
            Row {
                id: header
                x: 14
                y: 9
                width: parent.width - 28
                spacing: 12
                HeaderLabel { text: "Name"; width: 234 }
                HeaderLabel { text: "Email"; width: header.width - 234 - 104 - 2 * header.spacing }
                HeaderLabel { text: "Role"; width: 104 }
            }
        }

        // Rows are built as they come into view: an invitation may carry thousands of guests.
        LazyRows {
            objectName: "peopleRows"
            width: parent.width
            estimate: 41
            model: table.page.guests

            delegate: Column {
                id: entry
                required property var modelData
                readonly property string email: modelData.email
                // `revision` is used in each value, so every change of the page reads them again.
                readonly property string role: table.page.revision >= 0 ? table.page.roleOf(email) : ""
                width: rows.width

                Lumaret.Hairline {
                    width: parent.width
                }
                Rectangle {
                    id: row
                    objectName: "personRow_" + entry.email
                    readonly property bool lit: table.page.revision >= 0 && table.page.highlighted(entry.email)
                    width: parent.width
                    height: 40
                    color: lit ? Qt.rgba(1, 1, 1, 0.035) : "transparent"

                    HoverHandler {
                        onHoveredChanged: hovered ? table.page.enterRow(entry.email) : table.page.leaveRow(entry.email)
                    }

                    Row {
                        x: 14
                        width: parent.width - 28
                        height: parent.height
                        spacing: 12

                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 234
                            spacing: 10
                            Initials {
                                objectName: "badge"
                                anchors.verticalCenter: parent.verticalCenter
                                name: nameField.text
                                tint: PeopleRoles.tintOf(entry.role)
                            }
                            TextInput {
                                id: nameField
                                objectName: "nameField"
                                readonly property string field: "name:" + entry.email
                                anchors.verticalCenter: parent.verticalCenter
                                width: 200
                                text: table.page.revision >= 0 ? table.page.nameOf(entry.email) : ""
                                font.pointSize: Lumaret.FontSize.of(12.5)
                                font.weight: Font.Medium
                                color: Lumaret.Palette.ink
                                selectByMouse: true
                                clip: true
                                Accessible.role: Accessible.EditableText
                                Accessible.name: "Name"
                                Lumaret.StartInView {}
                                onTextEdited: table.page.setName(entry.email, text)
                                onAccepted: table.page.rename(entry.email)
                                onActiveFocusChanged: table.tookFocus(field, activeFocus)
                                readonly property bool wanted: table.page.focus === field
                                onWantedChanged: if (wanted && !activeFocus) forceActiveFocus()

                                Text {
                                    text: "Name"
                                    visible: nameField.text === ""
                                    textFormat: Text.PlainText
                                    font: nameField.font
                                    color: "#6B7079"
                                }
                            }
                        }
                        Text {
                            objectName: "email"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 234 - 104 - 2 * parent.spacing
                            text: entry.email
                            textFormat: Text.PlainText
                            font.pointSize: Lumaret.FontSize.of(12)
                            color: Lumaret.Palette.steel
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Item {
                            width: 104
                            height: parent.height
                            RolePill {
                                objectName: "rolePill"
                                anchors.verticalCenter: parent.verticalCenter
                                role: entry.role
                                onChange: picked => table.page.pickRole(entry.email, picked)
                            }
                        }
                    }
                }
            }
        }
    }

    // The 0.5-point edge inside the shape.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.width: 0.5
        border.color: Lumaret.Palette.line
    }
}
