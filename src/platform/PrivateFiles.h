#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

class QFile;

namespace lumaret {

// Files that hold personal data (the settings, the log) are readable by the user alone: the
// files 0600, their folders 0700. They are regular files of the user's own: a link, a pipe or
// another user's file at their paths is never followed, opened or written through.
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// What is at a path, the path itself and not what a link there names. Only "no such file" is
// nothing there: what a folder on the way keeps from being looked at is `unknown`.
enum class Kind { none, file, folder, link, other, unknown };
struct Entry {
    Kind kind = Kind::none;
    bool own = true; // the user's own (true when nothing is there)
    int error = 0;   // why it is unknown (errno)
};
Entry entry(const QString& path);
// Why a file of the program's own cannot be at `path`, in a few words ("it is a link"); none
// when it can (a regular file of the user's own, or nothing).
std::optional<QString> refusal(const QString& path);
// Why what is at `path` cannot be looked at, for an unknown entry: the folder on the way that
// cannot be entered ("another user owns /home/ada/.config/lumaret"), or the system's word.
QString unknownWhy(const QString& path, int error);
// Where the program's file at `path` is read and written: `path` itself, or the file a link
// there names when the user made the link (it and the folder it lies in are the user's own, and
// no one else may write to that folder) and it names a regular file of the user's own, as a
// dotfiles setup does. Anything else stays `path`, where it is refused.
QString followed(const QString& path);

// Creates the folder and any missing parent, each new one 0700. An existing folder is left as
// it is (see tighten).
bool makeFolder(const QString& path);
// Sets an existing file of the user's own to 0600, or such a folder to 0700; nothing there is
// fine. A link, or another user's file, is left alone (false).
bool tighten(const QString& path);
// Opens `file` (by its name) to append to it, creating it 0600 when there is none; refused
// (false, with `why`) for what refusal() refuses, without ever waiting on a pipe. The file is
// opened by its descriptor, which leaves it without a name: set it again before opening anew.
bool openForAppend(QFile& file, QString* why = nullptr);
// The whole file; none when it cannot be read or is refused (`why` says why).
std::optional<QByteArray> read(const QString& path, QString* why = nullptr);
// Replaces the file at `path` with `bytes`, 0600 from the start, in one rename: true only when
// every byte reached the file. Otherwise what was there stays as it was, and `why` says why in
// words for the user ("the disk is full").
bool save(const QString& path, const QByteArray& bytes, QString* why = nullptr);
// Why the folder cannot take the program's files (full, read-only, another user's); none when
// nothing says it cannot.
std::optional<QString> unwritable(const QString& folder);
// Moves what is at `path` (a file, a link, a pipe) aside to `path` + `suffix`, replacing what is
// there, so one aside is kept however often it happens; the new name, or none when it could not
// be moved (`why` says why).
std::optional<QString> setAside(const QString& path, const QString& suffix, QString* why = nullptr);

} // namespace PrivateFiles

} // namespace lumaret
