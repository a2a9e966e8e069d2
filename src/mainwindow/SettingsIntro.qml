import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The heading of the settings page: the product mark (the dial's needle on a brand circle) and
// name, and what the product does.
Column {
    id: intro
    spacing: 6

    Row {
        spacing: 8

        Rectangle {
            objectName: "productMark"
            width: 18
            height: 18
            radius: 9
            color: Lumaret.Palette.brand
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true

            Needle {
                objectName: "markNeedle"
                anchors.fill: parent
                tip: "white"
                tail: Qt.rgba(1, 1, 1, 0.35)
            }
        }
        Text {
            objectName: "productName"
            text: "Veltrana Norvane"
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(15)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.ink
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Text {
        objectName: "introBlurb"
        width: intro.width
        text: "Norvane coaches your calls with customers and prospects, so you ask the deeper questions that uncover real insight."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Lumaret.FontSize.of(12.5)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
