import QtQuick
import QtQuick.Shapes
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The customer's share of the talk time: a ring filled clockwise from the top and the share in
// percent, amber while the customer talks less than half the time.
Row {
    id: ring

    // 0 to 1.
    property real customerShare: 0

    readonly property int customerPercent: TalkShare.customerPercent(customerShare)
    readonly property bool low: TalkShare.low(customerShare)
    readonly property string help: TalkShare.help(customerShare)
    readonly property color accent: low ? Lumaret.Palette.amber : Lumaret.Palette.sky

    spacing: 6

    Item {
        objectName: "ring"
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16

        Shape {
            anchors.fill: parent

            ShapePath {
                strokeColor: Lumaret.Palette.line
                strokeWidth: 3.5
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                PathAngleArc {
                    centerX: 8
                    centerY: 8
                    radiusX: 6.25
                    radiusY: 6.25
                    startAngle: -90
                    sweepAngle: 360
                }
            }
        }

        Shape {
            objectName: "arc"
            anchors.fill: parent
            visible: ring.customerShare > 0

            ShapePath {
                strokeColor: ring.accent
                strokeWidth: 3.5
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                PathAngleArc {
                    centerX: 8
                    centerY: 8
                    radiusX: 6.25
                    radiusY: 6.25
                    startAngle: -90
                    sweepAngle: 360 * Math.min(1, Math.max(0, ring.customerShare))
                }
            }
        }
    }

    Text {
        objectName: "share"
        anchors.verticalCenter: parent.verticalCenter
        text: "Customer " + ring.customerPercent + "%"
        font.pointSize: Lumaret.FontSize.of(11)
        font.weight: Font.Medium
        color: ring.low ? Lumaret.Palette.amber : Lumaret.Palette.steel
    }

    HoverHandler {
        id: hover
    }

    HelpTip {
        objectName: "tooltip"
        text: ring.help
        shown: hover.hovered
    }

    Accessible.role: Accessible.StaticText
    Accessible.ignored: !visible
    Accessible.name: help
}
