import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// The one line of an idle panel after a call: its state and the links to open, resume, update
// or sign in, and a dismiss control. Each link fires a model callback; nothing else.
Row {
    id: row

    // The shared IndicatorModel.
    property var model: null
    // {kind, reason, boardURL, minVersion}: the notice to show.
    property var notice: ({})
    // What the row holds, as the card's choices give it.
    property var elements: ({})

    readonly property bool hasText: elements.text !== undefined && elements.text !== ""

    spacing: 8

    Text {
        objectName: "noticeText"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.hasText
        text: row.hasText ? row.elements.text : ""
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(12)
        color: row.elements.textInInk === true ? Lumaret.Palette.ink : Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }

    PanelLink {
        objectName: "openLink"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.elements.open === true
        text: "Open in Veltrana \u203A"
        size: 12.5
        help: "Open this call\u2019s notes in the browser"
        action: function () {
            if (row.model && row.notice && row.notice.boardURL !== undefined)
                row.model.openURL(row.notice.boardURL);
        }
    }

    PanelLink {
        objectName: "resumeLink"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.elements.resume === true
        text: row.elements.resumeText !== undefined ? row.elements.resumeText : "Resume"
        size: 12.5
        help: "Carry on with this call: coaching picks up where it stopped, and its notes are written again for the whole call when it ends"
        action: function () {
            if (row.model)
                row.model.resume();
        }
    }

    PanelLink {
        objectName: "updateLink"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.elements.update === true
        text: "Update Norvane \u203A"
        size: 12.5
        help: row.elements.updateHelp !== undefined ? row.elements.updateHelp : ""
        action: function () {
            if (row.model)
                row.model.update();
        }
    }

    PanelLink {
        objectName: "signInLink"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.elements.signIn === true
        text: "Sign in \u203A"
        size: 12.5
        help: "Sign in to Veltrana in your browser"
        action: function () {
            if (row.model)
                row.model.signIn();
        }
    }

    IconButton {
        objectName: "dismiss"
        anchors.verticalCenter: parent.verticalCenter
        visible: row.elements.dismiss === true
        symbol: "xmark"
        tint: Lumaret.Palette.steel
        help: "Dismiss"
        size: 9
        action: function () {
            if (row.model)
                row.model.dismissNotice();
        }
    }
}
