import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret
import Lumaret.Onboarding

// Three pulsing dots while the persona thinks: a 1.2 s pulse, each dot a fifth of a period behind
// the one before, redrawn at most every 0.05 s; still at 60 % when the desktop asks for less motion.
Row {
    id: dots

    readonly property bool reduceMotion: Motion.reduceMotion

    spacing: 4
    Accessible.ignored: true

    // Read on each tick of the timer below, never running on its own.
    Timeline {
        id: clock
    }

    Timer {
        interval: 50
        repeat: true
        running: dots.visible && !dots.reduceMotion
        onTriggered: clock.update()
    }

    onVisibleChanged: clock.update()

    Repeater {
        model: 3

        Rectangle {
            objectName: "dot" + index
            width: 5
            height: 5
            radius: 2.5
            color: Lumaret.Palette.steel
            opacity: Practice.dotOpacity(clock.t, index, dots.reduceMotion)
        }
    }
}
