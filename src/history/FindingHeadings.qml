import QtQuick
import Lumaret.Indicator as Lumaret

// The headings over findings: "Insights" over what each means, "Quotes" over the quotes that back
// them, in the columns of FindingRow.
Item {
    id: headings

    readonly property real columnWidth: Math.max(0, (width - 20) / 2)

    objectName: "headings"
    implicitHeight: Math.max(left.implicitHeight, right.implicitHeight) + 8

    component Heading: Text {
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        font.weight: Font.DemiBold
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Heading {
        id: left
        width: headings.columnWidth
        text: "Insights"
    }
    Heading {
        id: right
        x: headings.columnWidth + 20
        width: headings.columnWidth
        text: "Quotes"
    }
}
