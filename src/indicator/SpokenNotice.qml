import QtQuick
import Lumaret.Indicator as Lumaret

// A notification a screen reader speaks as it shows, for what changes where the focus is not:
// each `tell` shows it anew with its text. Nothing of it is drawn; it takes no input nor focus.
Item {
    id: notice

    // The last text told.
    property string text

    function tell(message) {
        Lumaret.ReaderNotice.show(notice, message);
    }

    visible: false
    width: 0
    height: 0
    Accessible.role: Accessible.Notification
    Accessible.name: text
    Accessible.ignored: !visible
}
