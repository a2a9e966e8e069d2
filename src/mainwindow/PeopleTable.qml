import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// The head of the meeting's guest table: the top of its card and the column labels. The guests
// are the rows of the list the page scrolls as (PersonRow), and what the table does not show is
// said under them (PeopleTableEnd). Names, roles and the row under the pointer live in the page's
// state; the table stores nothing.
Item {
    id: table

    required property MeetingPageState page

    width: Math.min(560, parent ? parent.width : 560)
    implicitHeight: header.implicitHeight + 18

    component HeaderLabel: Text {
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(10)
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        font.capitalization: Font.AllUppercase
        color: Lumaret.Palette.steel
        elide: Text.ElideRight
    }

    TableSlice {
        objectName: "peopleHeader"
        anchors.fill: parent
        roundTop: true
        // Alone, the head is the whole card.
        roundBottom: table.page.guests.length === 0 && table.page.guestsNotShown === 0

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
}
