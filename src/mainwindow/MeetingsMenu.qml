import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret
import Lumaret.MainWindow

// The heading of the meetings: the filter in use, opening a menu of the three filters with the
// user's own one checked.
Item {
    id: menuButton

    // The label: the filter in use.
    property string shown
    // The user's filter, by its raw value.
    property string chosen
    signal choose(string raw)

    readonly property bool hovering: hover.hovered
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 8
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: shown
    // The keys that open a meeting's menu too, for those who reach the rows by the keys.
    Accessible.description: "Right-click a meeting, or press the Menu key or Shift+F10 on it, to mark it a customer call or not"
    Accessible.focusable: true
    Accessible.onPressAction: openFromKeys()
    activeFocusOnTab: true
    Keys.onReturnPressed: openFromKeys()
    Keys.onEnterPressed: openFromKeys()
    Keys.onSpacePressed: openFromKeys()

    function openFromKeys() {
        menu.openFromKeys(menuButton, 0, label.height);
    }

    Row {
        id: label
        spacing: 5
        Text {
            objectName: "meetingsLabel"
            text: menuButton.shown
            textFormat: Text.PlainText
            font.pointSize: Lumaret.FontSize.of(13)
            font.weight: Font.Medium
            color: Lumaret.Palette.ink
        }
        // The chevron pointing down: the left one turned a quarter.
        Lumaret.Symbol {
            objectName: "chevron"
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            rotation: -90
            name: "chevron.left"
            color: menuButton.hovering ? Lumaret.Palette.ink : Lumaret.Palette.steel
            Accessible.ignored: true
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: menu.popup(0, label.height) }
    }
    Lumaret.FocusRing { round: 4 }
    Lumaret.HelpTip {
        text: "Right-click a meeting to mark it a customer call or not"
        shown: menuButton.hovering
    }
    Lumaret.PopupMenu {
        id: menu
        objectName: "meetingsMenu"
        name: "Meetings to show"
        Repeater {
            model: [["customer", "Customer calls"], ["other", "Other meetings"], ["all", "All meetings"]]
            delegate: MenuItem {
                id: filterItem
                required property var modelData
                objectName: "filter_" + modelData[0]
                text: modelData[1]
                checkable: true
                checked: menuButton.chosen === modelData[0]
                onTriggered: {
                    menuButton.choose(modelData[0])
                    // A click toggles the mark and drops the binding: the chosen filter stays
                    // the one checked, also when it is chosen again.
                    checked = Qt.binding(function() { return menuButton.chosen === filterItem.modelData[0] })
                }
            }
        }
    }
}
