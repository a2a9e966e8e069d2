import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The amber nudge line; its reason shows as a tooltip. Wraps at 250 pt, never cut.
Text {
    id: line

    property string reason
    property real size: 11.5
    readonly property alias hovered: hover.hovered

    width: 250
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font.pointSize: Lumaret.FontSize.of(size)
    font.weight: Font.DemiBold
    color: Lumaret.Palette.amber

    HoverHandler { id: hover }
    HelpTip {
        objectName: "tooltip"
        text: line.reason
        shown: hover.hovered
    }

    Accessible.role: Accessible.StaticText
    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.description: reason
}
