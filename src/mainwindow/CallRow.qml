import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// One past call: the day badge, the title with the call's length, the other side and the status
// line. The row is as tall as all three lines whichever show, so a status that arrives or goes
// never moves the rows below it. A right click, the Menu key or Shift+F10 asks for the list's one
// context menu (deleting the call, unless it is still being saved); a menu per row would cost
// every row a popup.
HomeRow {
    id: callRow

    property string callId
    property string day
    property string month
    property string title
    property string people
    property string detail
    property bool dim: false
    property string trailing
    // "sky", "amber" or empty.
    property string detailTint
    property bool emphasis: false
    property bool deletable: true
    signal menuAsked()

    readonly property color detailColor: detailTint === "sky" ? Lumaret.Palette.sky
        : detailTint === "amber" ? Lumaret.Palette.amber
        : emphasis ? Lumaret.Palette.ink : Lumaret.Palette.steel
    whenAlignment: Qt.AlignHCenter
    // Rows titled alike ("Call") are told apart by their date and status.
    Accessible.name: [title, day + " " + month, detail].filter(part => part.trim() !== "").join(", ")

    when: Component {
        Column {
            Text {
                objectName: "badgeDay"
                anchors.horizontalCenter: parent.horizontalCenter
                text: callRow.day
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(13)
                font.weight: Font.Medium
                color: callRow.dim ? Lumaret.Palette.steel : Lumaret.Palette.ink
            }
            Text {
                objectName: "badgeMonth"
                anchors.horizontalCenter: parent.horizontalCenter
                text: callRow.month
                textFormat: Text.PlainText
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
            }
        }
    }
    lines: Component {
        Column {
            width: parent ? parent.width : 0
            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, lengthText.implicitHeight)
                Text {
                    id: titleText
                    objectName: "rowTitle"
                    width: parent.width - (lengthText.visible ? lengthText.implicitWidth + 8 : 0)
                    text: callRow.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pointSize: Lumaret.FontSize.of(13)
                    color: callRow.dim ? Lumaret.Palette.steel : Lumaret.Palette.ink
                }
                Text {
                    id: lengthText
                    objectName: "rowLength"
                    anchors.right: parent.right
                    anchors.baseline: titleText.baseline
                    visible: callRow.trailing !== ""
                    text: callRow.trailing
                    textFormat: Text.PlainText
                    font.pointSize: Lumaret.FontSize.of(12)
                    color: Lumaret.Palette.steel
                }
            }
            Text {
                id: peopleText
                objectName: "rowPeople"
                width: parent.width
                visible: callRow.people !== ""
                text: callRow.people
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: Lumaret.FontSize.of(12)
                color: Lumaret.Palette.steel
            }
            Text {
                id: detailText
                objectName: "rowDetail"
                width: parent.width
                text: callRow.detail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: Lumaret.FontSize.of(12)
                color: callRow.detailColor
                HoverHandler { id: detailHover }
                // The whole summary, when the line cuts it.
                Lumaret.HelpTip {
                    objectName: "detailTip"
                    text: callRow.emphasis && detailText.truncated ? callRow.detail : ""
                    shown: detailHover.hovered
                }
            }
            // The line of the other side, held empty where there is none.
            Text {
                visible: !peopleText.visible
                text: " "
                textFormat: Text.PlainText
                font: peopleText.font
            }
        }
    }

    hasMenu: true
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: callRow.menuAsked()
    }
}
