import QtQuick
import Lumaret.Indicator as Lumaret

// A titled section of the settings page: the title, an optional note 4 points below it, and the
// content 14 points below, its parts 20 points apart.
Column {
    id: root
    property string title
    property string note
    default property alias content: body.data

    spacing: 0

    Text {
        objectName: "sectionTitle"
        text: root.title
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(17)
        font.weight: Font.DemiBold
        color: Lumaret.Palette.ink
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item { width: 1; height: 4; visible: root.note !== "" }
    Text {
        objectName: "sectionNote"
        visible: root.note !== ""
        text: root.note
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item { width: 1; height: 14 }
    Column {
        id: body
        objectName: "sectionContent"
        spacing: 20
    }
}
