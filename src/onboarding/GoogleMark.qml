import QtQuick
import QtQuick.Shapes

// Google's four-colour G: four arcs of one circle and the blue bar.
Item {
    width: 15
    height: 15
    Accessible.ignored: true
    Repeater {
        model: [["#4285F4", 0, 0.13], ["#34A853", 0.13, 0.38], ["#FBBC05", 0.38, 0.62], ["#EA4335", 0.62, 0.87]]
        Shape {
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                strokeColor: modelData[0]
                strokeWidth: 2.6
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc {
                    centerX: 7.5
                    centerY: 7.5
                    radiusX: 6.2
                    radiusY: 6.2
                    startAngle: modelData[1] * 360
                    sweepAngle: (modelData[2] - modelData[1]) * 360
                }
            }
        }
    }
    Rectangle {
        x: 7.5 + 3.4 - 3.25
        y: 7.5 - 1.3
        width: 6.5
        height: 2.6
        color: "#4285F4"
    }
}
