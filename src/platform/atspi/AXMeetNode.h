#pragma once

#include "platform/atspi/AtSpiBus.h"
#include "platform/atspi/MeetNode.h"

#include <QDBusMessage>

namespace lumaret {

// One element of a browser's AT-SPI tree, read the way the Meet reader reads a browser:
//
//   role          the AT-SPI role, named as the reader names roles: document web -> "AXWebArea";
//                 panel, section, grouping, landmark, form -> "AXGroup"; static, label ->
//                 "AXStaticText"; the button-like roles -> "AXButton", "AXPopUpButton",
//                 "AXCheckBox", "AXRadioButton", "AXLink", "AXTextField", "AXTextArea"
//   subrole       a landmark's (or form's) "xml-roles" object attribute: "main" -> "AXLandmarkMain",
//                 "banner" -> "AXLandmarkBanner", ...
//   classes       the "class" object attribute, split at whitespace (Chromium's DOM class list)
//   value         a static text's name (its text)
//   url           a web area's document attribute "URI" (Chromium), else "DocURL" (Gecko)
//   children      GetChildren
//   identity      bus name and object path
class AXMeetNode final : public MeetNode {
public:
    explicit AXMeetNode(AtSpiElement element) : element_(std::move(element)) { }

    std::optional<MeetNodeLook> look() override;
    std::optional<std::vector<QString>> classList() override;
    bool same(const MeetNode& other) const override;

    const AtSpiElement& element() const { return element_; }

    // A GetChildren reply taken apart into nodes; anything else gives [].
    static std::vector<MeetNodeRef> elements(const QDBusMessage& reply);
    // A GetAttributes reply as a map; anything else gives {}.
    static QMap<QString, QString> strings(const QDBusMessage& reply);

    // The mapping of AT-SPI roles onto the reader's role names.
    static QString roleName(uint atspiRole);
    static std::optional<QString> subroleName(uint atspiRole, const QString& xmlRoles);

private:
    AtSpiElement element_;
};

} // namespace lumaret
