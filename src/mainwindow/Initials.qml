import QtQuick
import Lumaret.MainWindow
import Lumaret.Indicator as Lumaret

// A round 24-point badge with a name's initials in `tint`, on the tint at 16 %. Decorative.
Item {
    id: badge

    property string name
    property color tint: "white"
    readonly property string letters: PeopleRoles.initials(name)

    width: 24
    height: 24
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.16)
    }
    Text {
        objectName: "initialsText"
        // Half a point below the centre.
        x: (badge.width - width) / 2
        y: (badge.height - height) / 2 + 0.5
        text: badge.letters
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(9.5)
        font.weight: Font.DemiBold
        color: badge.tint
    }
}
