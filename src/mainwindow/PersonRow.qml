import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// One guest of the people table: a hairline, then the initials badge, the editable name, the
// address and the role pill, on the table's card. Every row is as tall as the next, so the page's
// list knows its length.
Column {
    id: entry

    required property MeetingPageState page
    // {email, name}
    property var guest: ({})
    // The card ends under this row.
    property bool last: false
    // Reports a name field's focus to the page; the page passes its own rule in.
    property var tookFocus: function(field, active) { if (active) page.focus = field; }

    readonly property string email: guest.email || ""
    // `revision` is used in each value, so every change of the page reads them again.
    readonly property string role: page.revision >= 0 ? page.roleOf(email) : ""

    TableSlice {
        width: parent.width
        height: line.height + face.height
        roundBottom: entry.last

        Lumaret.Hairline {
            id: line
            width: parent.width
        }
        Rectangle {
            id: face
            objectName: "personRow_" + entry.email
            readonly property bool lit: entry.page.revision >= 0 && entry.page.highlighted(entry.email)
            y: line.height
            width: parent.width
            height: 40
            color: lit ? Qt.rgba(1, 1, 1, 0.035) : "transparent"

            HoverHandler {
                onHoveredChanged: hovered ? entry.page.enterRow(entry.email) : entry.page.leaveRow(entry.email)
            }

            Row {
                x: 14
                width: parent.width - 28
                height: parent.height
                spacing: 12

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 234
                    // The name's text 10 from the badge: its field starts 3 sooner, to hold its frame.
                    spacing: 7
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
                        // A name longer than the field ends in "…" until the field is being edited.
                        readonly property bool cut: !activeFocus && contentWidth > width - leftPadding - rightPadding
                        anchors.verticalCenter: parent.verticalCenter
                        width: 206
                        padding: 3
                        topPadding: 2
                        bottomPadding: 2
                        text: entry.page.revision >= 0 ? entry.page.nameOf(entry.email) : ""
                        font.pointSize: Lumaret.FontSize.of(12.5)
                        font.weight: Font.Medium
                        color: cut ? "transparent" : Lumaret.Palette.ink
                        selectByMouse: true
                        clip: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Name of " + entry.email
                        activeFocusOnTab: true
                        Lumaret.StartInView {}
                        onTextEdited: entry.page.setName(entry.email, text)
                        onAccepted: entry.page.rename(entry.email)
                        onActiveFocusChanged: entry.tookFocus(field, activeFocus)
                        readonly property bool wanted: entry.page.focus === field
                        onWantedChanged: if (wanted && !activeFocus) forceActiveFocus()
                        Lumaret.FieldFrame { outset: 0 }

                        Text {
                            objectName: "nameShown"
                            visible: nameField.cut
                            x: nameField.leftPadding
                            y: nameField.topPadding
                            width: nameField.width - nameField.leftPadding - nameField.rightPadding
                            text: nameField.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: nameField.font
                            color: Lumaret.Palette.ink
                        }
                        Text {
                            x: nameField.leftPadding
                            y: nameField.topPadding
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
                        guest: entry.email
                        onChange: picked => entry.page.pickRole(entry.email, picked)
                    }
                }
            }
        }
    }
}
