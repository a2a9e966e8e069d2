/*
 * Reads and writes settings in the user defaults, putting a default in place of a stored value
 * that can't be used. The URL readers share urlText(), which picks the text to parse, and set() is
 * its counterpart for writing. serviceStreamURL() starts from the same text but turns it into a
 * WebSocket address.
 */
#include "foundation/AppSettings.h"

#include "platform/BundleInfo.h"
#include "platform/Defaults.h"

namespace lumaret::AppSettings {

namespace {
// The text a URL setting is read from: the stored text when it parses, else the default.
QString urlText(const QString& key, const QString& defaultText)
{
    const QString text = Defaults::shared().string(key).value_or(defaultText);
    if (!text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid())
        return text;
    return defaultText;
}
} // namespace

QUrl url(const QString& key, const QString& defaultText)
{
    return QUrl(urlText(key, defaultText), QUrl::StrictMode);
}

void set(const QUrl& url, const QString& defaultText, const QString& key)
{
    const QString absolute = url.toString(QUrl::FullyEncoded);
    if (absolute == defaultText)
        Defaults::shared().remove(key);
    else
        Defaults::shared().set(key, absolute);
}

QUrl backendBaseURL() { return url(kBackendBaseURLKey, kDefaultBackendURL); }
QUrl norvaneServiceURL() { return url(kNorvaneServiceURLKey, kDefaultNorvaneServiceURL); }
QUrl serverBaseURL() { return url(kServerBaseURLKey, kDefaultServerURL); }

std::optional<QUrl> serviceStreamURL()
{
    const QString text = urlText(kNorvaneServiceURLKey, kDefaultNorvaneServiceURL);
    QUrl u(text, QUrl::StrictMode);
    if (!u.isValid())
        return std::nullopt;
    // The parser lower-cases the scheme; only a scheme written exactly "http" becomes "ws".
    const QString scheme = u.scheme().isEmpty() ? QString() : text.section(QLatin1Char(':'), 0, 0);
    u.setScheme(scheme == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    QString path = u.path(QUrl::FullyEncoded);
    // A bare "/" becomes empty here, which keeps "//v2/stream" out of the result.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The path was read encoded, so it must be set in a mode that parses percent sequences; the
    // default mode would turn "%20" into "%2520".
    u.setPath(path + QStringLiteral("/v2/stream"), QUrl::TolerantMode);
    if (!u.isValid())
        return std::nullopt;
    return u;
}

QUrl downloadPageURL()
{
    return QUrl(QStringLiteral("https://veltrana.com/norvane"));
}

QString appVersion()
{
    const QString v = BundleInfo::current().shortVersion;
    return v.isEmpty() ? QStringLiteral("0.0.0") : v;
}

bool speakerNames()
{
    return Defaults::shared().boolean(kSpeakerNamesKey).value_or(true);
}

std::optional<QString> standingObjective()
{
    // Read as a raw value so that its stored type can be checked: anything but a non-empty string
    // counts as no objective.
    auto v = Defaults::shared().value(kStandingObjectiveKey);
    if (!v || v->typeId() != QMetaType::QString || v->toString().isEmpty())
        return std::nullopt;
    return v->toString();
}

void setStandingObjective(const std::optional<QString>& objective)
{
    if (!objective || objective->isEmpty())
        Defaults::shared().remove(kStandingObjectiveKey);
    else
        Defaults::shared().set(kStandingObjectiveKey, *objective);
}

std::optional<QString> callLanguage()
{
    // A missing key and a stored "en" both mean English. Any other stored value, even one that
    // isn't a string, selects automatic detection.
    auto v = Defaults::shared().value(kCallLanguageKey);
    if (!v)
        return QStringLiteral("en");
    if (v->typeId() == QMetaType::QString && v->toString() == QLatin1String("en"))
        return QStringLiteral("en");
    return std::nullopt;
}

} // namespace lumaret::AppSettings
