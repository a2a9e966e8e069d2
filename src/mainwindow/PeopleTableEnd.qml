import QtQuick
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// The foot of the people table, under its last guest, when the invitation has more guests than
// the table lists: how many are not shown.
TableSlice {
    id: foot

    required property MeetingPageState page

    visible: page.guestsNotShown > 0
    width: Math.min(560, parent ? parent.width : 560)
    height: visible ? line.height + notShown.implicitHeight + 20 : 0
    roundBottom: true

    Lumaret.Hairline {
        id: line
        width: parent.width
    }
    Text {
        id: notShown
        objectName: "guestsNotShown"
        x: 14
        y: line.height + 10
        width: parent.width - 28
        text: foot.page.notShownText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pointSize: Lumaret.FontSize.of(12)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
