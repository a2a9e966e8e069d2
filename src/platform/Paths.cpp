#include "platform/Paths.h"

#include "platform/PrivateFiles.h"
#include "platform/Shared.h"

#include <QDir>

namespace lumaret {

namespace {
QString xdg(const char* variable, const char* fallbackBelowHome)
{
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        value = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
    return value + QStringLiteral("/lumaret");
}
} // namespace

QString XdgPaths::configDir() const { return xdg("XDG_CONFIG_HOME", ".config"); }
QString XdgPaths::stateDir() const { return xdg("XDG_STATE_HOME", ".local/state"); }
QString XdgPaths::dataDir() const { return xdg("XDG_DATA_HOME", ".local/share"); }
QString XdgPaths::cacheDir() const { return xdg("XDG_CACHE_HOME", ".cache"); }

QString Paths::defaultsFile() const { return configDir() + QStringLiteral("/defaults.json"); }
QString Paths::logFile() const { return stateDir() + QStringLiteral("/Lumaret.log"); }

bool Paths::ensureCreated() const
{
    bool ok = true;
    for (const QString& dir : {dataDir(), cacheDir()})
        ok = QDir().mkpath(dir) && ok;
    // The settings and the log hold personal data: their folders and files are the user's
    // alone, also when an earlier version left them readable by others.
    for (const QString& dir : {configDir(), stateDir()})
        ok = PrivateFiles::makeFolder(dir) && PrivateFiles::tighten(dir) && ok;
    for (const QString& file : {defaultsFile(), logFile()})
        ok = PrivateFiles::tighten(file) && ok;
    return ok;
}

Paths& Paths::shared()
{
    if (auto* p = SharedSlot<Paths>::get())
        return *p;
    static XdgPaths system;
    return system;
}

Paths* Paths::setShared(Paths* paths)
{
    return SharedSlot<Paths>::set(paths);
}

} // namespace lumaret
