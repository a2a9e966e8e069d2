import QtQuick
import Lumaret.Indicator as Lumaret

// One row of the coaching section: a title and an optional description on the leading side, the
// control (`control`) on the trailing side after a spacer of at least `minimumGap`; `extra` lies
// under the description. Centred vertically unless `topAligned`.
Item {
    id: row

    property string title
    property string description
    property real minimumGap: 12
    property bool topAligned: false
    property alias control: controlSlot.data
    default property alias extra: extraSlot.data

    implicitHeight: Math.max(texts.implicitHeight, controlSlot.height)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: controlSlot.left
        anchors.rightMargin: row.minimumGap
        y: row.topAligned ? 0 : (row.height - implicitHeight) / 2
        spacing: 2

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Lumaret.FontSize.of(12)
            font.weight: Font.DemiBold
            color: Lumaret.Palette.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "rowDescription"
            visible: row.description !== ""
            width: parent.width
            text: row.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: Lumaret.FontSize.of(11)
            color: Lumaret.Palette.steel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Column {
            id: extraSlot
            width: parent.width
            spacing: 0
        }
    }
    Item {
        id: controlSlot
        anchors.right: parent.right
        width: childrenRect.width
        height: childrenRect.height
        y: row.topAligned ? 0 : (row.height - height) / 2
    }
}
