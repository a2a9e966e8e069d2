/*
 * Converts a main-window page to and from its one-member JSON object. Writing and reading share
 * the kCases table, so a case has the same name both ways. Reading goes from read() or fromJson()
 * to the codec's decode(), which throws on a malformed page; read() turns that DecodeError into an
 * empty result.
 */
#include "shell/MainWindowPage.h"

#include <QJsonObject>

#include <array>
#include <utility>

namespace lumaret {
namespace {

using Kind = MainWindowPage::Kind;

constexpr std::array<std::pair<Kind, const char*>, 5> kCases{{
    {Kind::home, "home"},
    {Kind::settings, "settings"},
    {Kind::practice, "practice"},
    {Kind::meeting, "meeting"},
    {Kind::call, "call"},
}};

const QString kPayloadKey = QStringLiteral("_0");

} // namespace

QString MainWindowPage::caseName() const
{
    for (const auto& [k, name] : kCases)
        if (k == kind)
            return QString::fromLatin1(name);
    // Reached just for a kind that has no entry in kCases.
    return QStringLiteral("home");
}

QString MainWindowPage::analyticsName() const
{
    return kind == Kind::practice ? QStringLiteral("tutorial") : caseName();
}

QJsonValue MainWindowPage::toJson() const
{
    // The payload is written even when empty, because decode() insists on an object as the
    // member's value.
    QJsonObject payload;
    if (hasId())
        payload.insert(kPayloadKey, id);
    return QJsonObject{{caseName(), payload}};
}

QByteArray MainWindowPage::toJsonText() const
{
    return json::serialize(toJson());
}

MainWindowPage MainWindowPage::fromJson(const QJsonValue& value)
{
    return json::fromJson<MainWindowPage>(value, json::kPlain);
}

std::optional<MainWindowPage> MainWindowPage::read(const QByteArray& text)
{
    try {
        return fromJson(json::parse(text));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

MainWindowPage json::JsonCodec<MainWindowPage>::decode(const QJsonValue& j, const Coder&, const Path& p)
{
    if (!j.isObject())
        p.fail(QStringLiteral("expected an object, found %1").arg(jsonTypeName(j)));
    const QJsonObject object = j.toObject();

    // Only the case names count; other members are ignored.
    std::optional<std::pair<Kind, QString>> found;
    // {"home":{},"x":1} counts 1 and is accepted; {} counts 0 and {"home":{},"settings":{}} counts
    // 2, and both fail. After this check found is known to be set.
    int counted = 0;
    for (const auto& [k, name] : kCases) {
        const QString key = QString::fromLatin1(name);
        if (object.contains(key)) {
            ++counted;
            found = std::pair{k, key};
        }
    }
    if (counted != 1)
        p.fail(QStringLiteral("Invalid number of keys found, expected one."));

    const auto& [kind, key] = *found;
    // The extended path makes the errors below point at the case's member instead of the whole
    // value.
    const Path here = p.child(key);
    const QJsonValue content = object.value(key);
    if (!content.isObject())
        here.fail(QStringLiteral("expected an object, found %1").arg(jsonTypeName(content)));

    // For a page without an id the payload's content is not looked at: {"home":{"_0":"k"}} gives
    // home with an empty id.
    MainWindowPage page{kind, {}};
    if (page.hasId()) {
        const QJsonObject payload = content.toObject();
        if (!payload.contains(kPayloadKey))
            here.fail(QStringLiteral("missing \"_0\""));
        page.id = JsonCodec<QString>::decode(payload.value(kPayloadKey), kPlain, here.child(kPayloadKey));
    }
    return page;
}

} // namespace lumaret
