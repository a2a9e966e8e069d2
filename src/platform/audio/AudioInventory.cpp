/*
 * Gives audio streams a stable app identity and provides the process-wide inventory of apps that
 * use audio. bundleIdForStream maps the names a stream reports onto known identifiers and falls
 * back to a "linux." name. shared() asks the slot that setShared() fills on each call, so an
 * inventory installed later is picked up by the next call, and until then callers get an empty one
 * instead of a null.
 */
#include "platform/audio/AudioInventory.h"

#include "platform/Shared.h"

#include <QHash>

namespace lumaret {

QString bundleIdForStream(const QString& binary, const QString& applicationId, const QString& applicationName)
{
    // Several binaries share one identity, so an app is recognised whichever of its launchers or
    // packages runs. Keys are lower case except where the exact spelling is listed.
    static const QHash<QString, QString> table{
        {QStringLiteral("zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("zoom.real"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("google-chrome-stable"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("chromium"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("chromium-browser"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("brave"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("msedge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("teams-for-linux"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("teams"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("webex"), QStringLiteral("Cisco-Systems.Spark")},
        {QStringLiteral("CiscoCollabHost"), QStringLiteral("Cisco-Systems.Spark")},
    };
    // Order decides: the first name found in the table wins, so a known binary outranks whatever
    // the application calls itself.
    const QString* names[] = {&binary, &applicationId, &applicationName};
    for (const QString* candidate : names) {
        const QString& name = *candidate;
        if (name.isEmpty())
            continue;
        // Every Electron app names its streams after the engine ("Chromium"); once its own binary
        // is known that name says nothing, and must not make the app pass for the browser.
        if (candidate != &binary && !binary.isEmpty()
            && name.compare(QLatin1String("chromium"), Qt::CaseInsensitive) == 0)
            continue;
        // The exact spelling goes first because CiscoCollabHost would be missed in lower case; the
        // second try lets "Firefox" match "firefox".
        auto it = table.constFind(name);
        if (it == table.constEnd())
            it = table.constFind(name.toLower());
        if (it != table.constEnd())
            return it.value();
    }
    // Binary "foo" with application name "Chromium" ends here as "linux.foo"; with an empty binary
    // the same name would have matched com.google.Chrome above.
    if (!binary.isEmpty())
        return QStringLiteral("linux.") + binary;
    if (!applicationName.isEmpty())
        return QStringLiteral("linux.") + applicationName;
    // An unlisted application id alone yields no identity, so callers must expect an empty string.
    return {};
}

namespace {
// Until the sound server's inventory is installed, nothing plays or records.
class EmptyInventory final : public AudioInventory {
public:
    std::vector<AudioStreamProcess> processes() override { return {}; }
    std::vector<RunningApp> runningApps() override { return {}; }
};
} // namespace

AudioInventory& AudioInventory::shared()
{
    if (auto* i = SharedSlot<AudioInventory>::get())
        return *i;
    // Static, so the returned reference stays valid after the call.
    static EmptyInventory empty;
    return empty;
}

AudioInventory* AudioInventory::setShared(AudioInventory* inventory)
{
    return SharedSlot<AudioInventory>::set(inventory);
}

} // namespace lumaret
