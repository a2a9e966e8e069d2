import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A clickable two-column row of the home page's lists: the `when` column 44 points wide and the
// `lines` column stacked beside it, 12 points apart. An enabled row under the pointer gets a
// highlight that reaches 8 points beyond the columns; `divider` draws a hairline on top. A row
// whose right click opens a menu (`hasMenu`) asks for it from the Menu key and Shift+F10 too.
AbstractButton {
    id: row

    property int whenAlignment: Qt.AlignLeft
    property bool divider: false
    property Component when
    property Component lines
    // Whether the highlight shows now; only an enabled row lights up.
    readonly property bool highlighted: enabled && hovered
    property bool hasMenu: false
    // The Menu key or Shift+F10 asked for the row's menu.
    signal menuKeyed()

    hoverEnabled: true
    leftPadding: 8
    rightPadding: 8
    topPadding: 10
    bottomPadding: 10
    leftInset: 0
    rightInset: 0
    implicitWidth: contentRow.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentRow.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    // Return and Enter press it too, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onPressed: event => {
        if (hasMenu && (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))) {
            event.accepted = true;
            menuKeyed();
        }
    }
    Lumaret.FocusRing { round: 8 }

    background: Item {
        Rectangle {
            objectName: "rowHighlight"
            anchors.fill: parent
            radius: 8
            visible: row.highlighted
            color: Qt.rgba(34 / 255, 37 / 255, 43 / 255, 1)
        }
        Lumaret.Hairline {
            objectName: "rowDivider"
            visible: row.divider
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            color: Qt.rgba(42 / 255, 45 / 255, 51 / 255, 1)
        }
    }
    contentItem: Row {
        id: contentRow
        spacing: 12
        Loader {
            width: 44
            sourceComponent: row.when
            onLoaded: {
                if (row.whenAlignment & Qt.AlignRight)
                    item.x = Qt.binding(function() { return 44 - item.width })
                else if (row.whenAlignment & Qt.AlignHCenter)
                    item.x = Qt.binding(function() { return (44 - item.width) / 2 })
            }
        }
        Column {
            spacing: 2
            width: Math.max(0, row.availableWidth - 44 - 12)
            Loader { width: parent.width; sourceComponent: row.lines }
        }
    }
}
