import QtQuick
import QtQuick.Controls

// A popup menu a screen reader can tell: `name` is what it is called, and openFromKeys() opens it
// as the keys open a desktop menu, with its first item focused, so that it is heard at once. Qt
// 6.4 names no menu: its node is the popup's own item (the content's parent), named here.
Menu {
    id: menu

    property string name

    // Opens at (x, y) of `at`, with the first item that takes the keys focused (a closed menu's
    // items all read as hidden: an item kept out is disabled too).
    function openFromKeys(at, x, y) {
        let first = null;
        for (let i = 0; i < count && first === null; ++i) {
            const item = itemAt(i);
            if (item && item.enabled && item.activeFocusOnTab)
                first = item;
        }
        popup(at, x, y, first);
    }

    Binding {
        target: menu.contentItem ? menu.contentItem.parent : null
        property: "Accessible.name"
        value: menu.name
    }
}
