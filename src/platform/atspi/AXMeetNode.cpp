/*
 * Reads nodes of the AT-SPI accessibility tree over D-Bus and translates them into the AX role and
 * subrole names, class lists, text, addresses and children that a MeetNodeLook holds. A full look
 * sends its requests side by side, then runs the replies through the static parsers, which give
 * empty results for replies of the wrong shape. Children come back as new nodes holding only their
 * bus address, so the tree is read one level at a time, as callers descend. Nothing is cached:
 * looking again asks the bus again.
 */
#include "platform/atspi/AXMeetNode.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRegularExpression>

namespace lumaret {

namespace {

// AT-SPI role numbers (AtspiRole).
enum : uint {
    // The number comes from GetRole as a plain uint; one that is not listed here ends as AXUnknown
    // in roleName.
    kCheckBox = 7,
    kComboBox = 11,
    kFrame = 23,
    kLabel = 29,
    kPanel = 39,
    kPasswordText = 40,
    kPushButton = 43,
    kRadioButton = 44,
    kText = 61,
    kToggleButton = 62,
    kWindow = 69,
    kApplication = 75,
    kEntry = 79,
    kSection = 85,
    kForm = 87,
    kLink = 88,
    kDocumentWeb = 95,
    kGrouping = 99,
    kLandmark = 110,
    kStatic = 116,
};

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A D-Bus dictionary arrives still packed in a QDBusArgument, so the type is checked before
// unpacking; anything but a map gives an empty result.
QMap<QString, QString> stringMap(const QVariant& v)
{
    QMap<QString, QString> out;
    if (!v.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::MapType)
        return out;
    arg >> out;
    return out;
}

// Splits on runs of white space and drops empty parts: " a  b " gives "a" and "b", and a missing
// attribute gives an empty list.
std::vector<QString> classesOf(const QMap<QString, QString>& attributes)
{
    std::vector<QString> out;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& c : attributes.value(QStringLiteral("class")).split(space, Qt::SkipEmptyParts))
        out.push_back(c);
    return out;
}

// Blocks until the call ends. The message may be an error, so callers check its type before using
// the arguments.
QDBusMessage replyOf(QDBusPendingCall& call)
{
    call.waitForFinished();
    return call.reply();
}

} // namespace

QString AXMeetNode::roleName(uint role)
{
    switch (role) {
    case kDocumentWeb:
        return QStringLiteral("AXWebArea");
    case kPanel:
    case kSection:
    case kGrouping:
    case kLandmark:
    case kForm:
        return QStringLiteral("AXGroup");
    case kStatic:
    case kLabel:
        return QStringLiteral("AXStaticText");
    case kPushButton:
    case kToggleButton:
        return QStringLiteral("AXButton");
    case kComboBox:
        return QStringLiteral("AXPopUpButton");
    case kCheckBox:
        return QStringLiteral("AXCheckBox");
    case kRadioButton:
        return QStringLiteral("AXRadioButton");
    case kLink:
        return QStringLiteral("AXLink");
    case kEntry:
    case kPasswordText:
        return QStringLiteral("AXTextField");
    case kText:
        return QStringLiteral("AXTextArea");
    case kFrame:
    case kWindow:
        return QStringLiteral("AXWindow");
    case kApplication:
        return QStringLiteral("AXApplication");
    default:
        return QStringLiteral("AXUnknown");
    }
}

// Only landmarks and forms get a subrole. A form with "search" gives AXLandmarkSearch; with no
// known role, a form gives nothing while a landmark falls back to AXLandmark.
std::optional<QString> AXMeetNode::subroleName(uint role, const QString& xmlRoles)
{
    if (role != kLandmark && role != kForm)
        return std::nullopt;
    static const QMap<QString, QString> landmarks{
        {QStringLiteral("main"), QStringLiteral("AXLandmarkMain")},
        {QStringLiteral("banner"), QStringLiteral("AXLandmarkBanner")},
        {QStringLiteral("navigation"), QStringLiteral("AXLandmarkNavigation")},
        {QStringLiteral("complementary"), QStringLiteral("AXLandmarkComplementary")},
        {QStringLiteral("contentinfo"), QStringLiteral("AXLandmarkContentInfo")},
        {QStringLiteral("search"), QStringLiteral("AXLandmarkSearch")},
        {QStringLiteral("region"), QStringLiteral("AXLandmarkRegion")},
        {QStringLiteral("form"), QStringLiteral("AXLandmarkForm")},
    };
    // Of several roles the first alone counts: "main region" is looked up as "main".
    const QString first = xmlRoles.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (auto it = landmarks.constFind(first); it != landmarks.constEnd())
        return it.value();
    // A landmark of a kind without a name of its own is still a landmark.
    return role == kLandmark ? std::optional<QString>(QStringLiteral("AXLandmark")) : std::nullopt;
}

// A failed reply and a node without children both give an empty list, so a caller that must tell
// them apart checks the reply type first, as AXMeetBrowser::windows does. AXMeetBrowser::app casts
// the results statically to AXMeetNode, so no other node type may be put in here.
std::vector<MeetNodeRef> AXMeetNode::elements(const QDBusMessage& reply)
{
    std::vector<MeetNodeRef> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    const QVariant v = reply.arguments().constFirst();
    if (!v.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType)
        return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        // Each child is a structure of bus name and object path; both reads must stay between
        // begin and end for the loop to reach the next child.
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        // A null child ("/org/a11y/atspi/null") stands for nothing.
        if (!service.isEmpty() && !path.path().endsWith(QLatin1String("/null")))
            out.push_back(std::make_shared<AXMeetNode>(AtSpiElement{service, path.path()}));
    }
    arg.endArray();
    return out;
}

QMap<QString, QString> AXMeetNode::strings(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return stringMap(reply.arguments().constFirst());
}

std::optional<MeetNodeLook> AXMeetNode::look()
{
    // The requests go out together, so a look costs about one round trip.
    QDBusPendingCall role = AtSpiBus::callAsync(element_, AtSpiBus::kAccessible, QStringLiteral("GetRole"));
    QDBusPendingCall attributes =
        AtSpiBus::callAsync(element_, AtSpiBus::kAccessible, QStringLiteral("GetAttributes"));
    QDBusPendingCall children = AtSpiBus::callAsync(element_, AtSpiBus::kAccessible, QStringLiteral("GetChildren"));
    QDBusPendingCall name = AtSpiBus::callAsync(element_, kProperties, QStringLiteral("Get"),
                                                {AtSpiBus::kAccessible, QStringLiteral("Name")});

    const QDBusMessage roleReply = replyOf(role);
    const QDBusMessage attributesReply = replyOf(attributes);
    const QDBusMessage childrenReply = replyOf(children);
    const QDBusMessage nameReply = replyOf(name);
    // The role is the one required answer: without it the whole look fails.
    if (roleReply.type() != QDBusMessage::ReplyMessage || roleReply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint atspiRole = roleReply.arguments().constFirst().toUInt(&ok);
    if (!ok)
        return std::nullopt;

    // A part that cannot be read reads as absent.
    const QMap<QString, QString> attrs = strings(attributesReply);
    MeetNodeLook look;
    look.role = roleName(atspiRole);
    look.subrole = subroleName(atspiRole, attrs.value(QStringLiteral("xml-roles")));
    look.classes = classesOf(attrs);
    // The name was requested before the role was known; it is kept only for static text, where it
    // is the text itself.
    if (look.role == QLatin1String("AXStaticText") && nameReply.type() == QDBusMessage::ReplyMessage
        && !nameReply.arguments().isEmpty()) {
        // Properties.Get wraps its result in a variant, which has to be opened before the string
        // can be tested.
        const QVariant v = nameReply.arguments().constFirst().value<QDBusVariant>().variant();
        if (v.typeId() == QMetaType::QString)
            look.value = v.toString();
    }
    // Only web documents pay for this second, blocking round trip.
    if (atspiRole == kDocumentWeb) {
        const QMap<QString, QString> doc =
            strings(AtSpiBus::call(element_, AtSpiBus::kDocument, QStringLiteral("GetAttributes")));
        // URI wins over DocURL when both are present; with neither, the url stays unset.
        if (doc.contains(QStringLiteral("URI")))
            look.url = doc.value(QStringLiteral("URI"));
        else if (doc.contains(QStringLiteral("DocURL")))
            look.url = doc.value(QStringLiteral("DocURL"));
    }
    look.children = elements(childrenReply);
    return look;
}

// An empty list means the node has no classes or does not support the call; nullopt means the read
// failed, including when the node is gone.
std::optional<std::vector<QString>> AXMeetNode::classList()
{
    const QDBusMessage reply = AtSpiBus::call(element_, AtSpiBus::kAccessible, QStringLiteral("GetAttributes"));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return classesOf(strings(reply));
    if (AtSpiBus::failureOf(reply) == AtSpiBus::Failure::unsupported)
        return std::vector<QString>{};
    return std::nullopt;
}

// Compares the bus address, not the object, since each read of the children makes new nodes; a
// node of another type is never the same.
bool AXMeetNode::same(const MeetNode& other) const
{
    auto* node = dynamic_cast<const AXMeetNode*>(&other);
    return node && node->element_ == element_;
}

} // namespace lumaret
