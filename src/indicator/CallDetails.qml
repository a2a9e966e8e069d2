import QtQuick
import Lumaret.Indicator
import Lumaret.Indicator as Lumaret

// Who the call is with and what it is for, each editable in place. Opening one field while the
// other is open first saves what was typed in the other.
Column {
    id: details

    // The shared IndicatorModel.
    property var model: null

    function finishOpen(except) {
        for (const field of [withField, purposeField])
            if (field !== except)
                field.finish(true);
    }

    topPadding: 4
    spacing: 0

    component Caption: Text {
        topPadding: 8
        bottomPadding: 2
        textFormat: Text.PlainText
        font.pointSize: Lumaret.FontSize.of(11)
        color: Lumaret.Palette.steel
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }

    Caption {
        objectName: "withCaption"
        text: "With"
    }

    InlineText {
        id: withField
        objectName: "with"
        model: details.model
        field: "with"
        caption: "With"
        text: details.model ? details.model.customerName : ""
        placeholder: "Who, or which meeting?"
        shown: details.model ? details.model.customerNamesShown : undefined
        beforeOpen: details.finishOpen
    }

    Caption {
        objectName: "purposeCaption"
        text: "Purpose"
    }

    InlineText {
        id: purposeField
        objectName: "purpose"
        model: details.model
        field: "purpose"
        caption: "Purpose"
        text: details.model ? details.model.callPurpose : ""
        placeholder: "What do you want to learn?"
        beforeOpen: details.finishOpen
    }
}
