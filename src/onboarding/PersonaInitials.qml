import QtQuick
import Lumaret.Onboarding
import Lumaret.Indicator as Lumaret

// The practice persona's round badge: the initials on a circle whose fill follows the persona's id.
Item {
    id: badge

    // A PracticePersona as the models give it ({id, name, initials, ...}).
    property var persona: ({})
    // The diameter in points.
    property real size: 96

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        objectName: "circle"
        anchors.fill: parent
        radius: width / 2
        color: Practice.personaFill(badge.persona && badge.persona.id ? badge.persona.id : "")
    }

    Text {
        objectName: "initials"
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: badge.persona && badge.persona.initials ? badge.persona.initials : ""
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(Math.max(1, badge.size * 0.34))
        font.weight: Font.DemiBold
        color: Qt.rgba(227 / 255, 232 / 255, 247 / 255, 1)
    }
}
