#include "platform/Paths.h"

#include "platform/PrivateFiles.h"
#include "platform/Shared.h"

#include <QDir>
#include <QFile>

#include <map>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace lumaret {

namespace {
// A folder's name as the program's files are opened by. Qt decodes file names as UTF-8 and
// cannot give back bytes that are not: such a folder is reached through a descriptor kept open
// for the run, whose name in /proc is plain text, rather than a folder of a changed name.
QString folderName(const QByteArray& bytes)
{
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes)
        return name;
    // One descriptor per folder for the run.
    static std::mutex mutex;
    static std::map<QByteArray, QString> reached;
    std::lock_guard lock(mutex);
    if (const auto it = reached.find(bytes); it != reached.end())
        return it->second;
    const int descriptor = ::open(bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return name;
    return reached[bytes] = QStringLiteral("/proc/self/fd/") + QString::number(descriptor);
}

// The user's home: HOME, or where the password database says when it is unset (rather than
// the root folder, which is Qt's answer then).
QString home()
{
    QByteArray bytes = qgetenv("HOME");
    if (bytes.isEmpty())
        if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
            bytes = user->pw_dir;
    return folderName(bytes);
}

QString xdg(const char* variable, const char* fallbackBelowHome)
{
    QString value = folderName(qgetenv(variable));
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        value = home() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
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
    // What stands at the files' places and is not a file of the user's own (a link, a pipe,
    // another user's file) is the store's and the log's to handle and say: the folders are fine.
    for (const QString& file : {defaultsFile(), logFile()})
        PrivateFiles::tighten(file);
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
