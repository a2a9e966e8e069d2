#pragma once

#include <QFileDevice>
#include <QString>

class QFile;

namespace lumaret {

// Files that hold personal data (the settings, the log) are readable by the user alone: the
// files 0600, their folders 0700.
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the folder and any missing parent, each new one 0700. An existing folder is left as
// it is (see tighten).
bool makeFolder(const QString& path);
// Sets an existing file to 0600, or an existing folder to 0700; nothing there is fine.
bool tighten(const QString& path);
// Opens `file` to append to it, creating it 0600 when there is none.
bool openForAppend(QFile& file);
// Gives a file being written (a QSaveFile before its commit, so it never lands readable by
// others) the private mode.
bool restrict(QFileDevice& file);

} // namespace PrivateFiles

} // namespace lumaret
