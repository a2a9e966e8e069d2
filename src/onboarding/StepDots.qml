import QtQuick
import Lumaret.Indicator as Lumaret

// Onboarding progress: the dots up to `current` are lit.
Row {
    id: dots
    property int current: 0
    property int count: 3
    spacing: 6
    Accessible.ignored: true
    Repeater {
        model: dots.count
        Rectangle {
            objectName: "dot" + index
            width: 6
            height: 6
            radius: 3
            color: index <= dots.current ? Lumaret.Palette.sky : Lumaret.Palette.idle
        }
    }
}
