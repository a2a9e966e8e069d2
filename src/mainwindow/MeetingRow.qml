import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// One meeting on the home page: its time (or "Live" in the live tint), its title, the other
// side and its goal. A right click offers marking it a customer call or not, when `menuText` is set.
HomeRow {
    id: meetingRow

    property string time
    property string title
    property string people
    // "goal", "addGoal" or "none".
    property string goalKind: "none"
    property string goal
    property bool dim: false
    // "#FF6B63", "teal" or empty.
    property string liveTint
    property string menuText
    signal mark()

    readonly property color tint: liveTint === "teal" ? Lumaret.Palette.teal : liveTint
    // What the row shows, in its order: the time (or "Live"), the title, the other side, the goal.
    Accessible.name: [liveTint !== "" ? "Live" : time, title, people,
                      goalKind === "goal" ? "Goal: " + goal : goalKind === "addGoal" ? "Add a goal" : ""]
                     .filter(part => part.trim() !== "").join(", ")

    when: Component {
        Item {
            implicitWidth: meetingRow.liveTint !== "" ? live.implicitWidth : timeText.width
            implicitHeight: timeText.implicitHeight
            width: implicitWidth
            Row {
                id: live
                objectName: "liveMark"
                visible: meetingRow.liveTint !== ""
                spacing: 5
                Lumaret.LiveDot {
                    anchors.verticalCenter: parent.verticalCenter
                    color: meetingRow.tint
                    pulses: false
                }
                Text {
                    objectName: "liveText"
                    text: "Live"
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    font.weight: Font.Medium
                    color: meetingRow.tint
                }
            }
            Text {
                id: timeText
                objectName: "timeText"
                visible: meetingRow.liveTint === ""
                // Right-aligned in the width of the widest time, so the times of the list line up:
                // the typeface's digits differ in width.
                width: {
                    let digit = 0;
                    for (const d of "0123456789")
                        digit = Math.max(digit, timeMetrics.advanceWidth(d));
                    return Math.max(implicitWidth, 4 * digit + timeMetrics.advanceWidth(":"));
                }
                horizontalAlignment: Text.AlignRight
                text: meetingRow.time
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
                FontMetrics {
                    id: timeMetrics
                    font: timeText.font
                }
            }
        }
    }
    lines: Component {
        Column {
            width: parent ? parent.width : 0
            Text {
                objectName: "rowTitle"
                width: parent.width
                text: Lumaret.TextWrap.shown(meetingRow.title, font, 1, width)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: Lumaret.FontSize.of(13)
                color: meetingRow.dim ? Lumaret.Palette.steel : Lumaret.Palette.ink
            }
            Text {
                objectName: "rowPeople"
                width: parent.width
                visible: meetingRow.people !== ""
                text: Lumaret.TextWrap.shown(meetingRow.people, font, 1, width)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
            }
            Item { width: 1; height: 2; visible: meetingRow.goalKind !== "none" }
            Text {
                objectName: "rowGoal"
                width: parent.width
                visible: meetingRow.goalKind === "goal"
                // Plain text both parts: "Goal: " in steel, the goal itself in the row's colour.
                text: Lumaret.TextWrap.shown(meetingRow.goal, font, maximumLineCount, width)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.pointSize: Lumaret.FontSize.of(12)
                leftPadding: goalLabel.implicitWidth
                color: meetingRow.dim ? Lumaret.Palette.steel : Lumaret.Palette.ink
                Text {
                    id: goalLabel
                    text: "Goal: "
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                }
            }
            Text {
                objectName: "rowAddGoal"
                visible: meetingRow.goalKind === "addGoal"
                text: "Add a goal"
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.sky
            }
        }
    }

    hasMenu: menuText !== ""
    onMenuKeyed: menu.openFromKeys(meetingRow, meetingRow.leftPadding, meetingRow.height)
    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: meetingRow.menuText !== ""
        onTapped: menu.popup()
    }
    Lumaret.PopupMenu {
        id: menu
        objectName: "rowMenu"
        name: meetingRow.title
        MenuItem {
            text: meetingRow.menuText
            onTriggered: meetingRow.mark()
        }
    }
}
