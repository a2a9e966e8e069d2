#pragma once

#include <QString>

#include <optional>

namespace lumaret {

// Where the running instance of the program listens for later launches: a local socket named
// after the program's identifier (so that each identifier, such as the tests', has one of its
// own) in a folder that belongs to the user alone. A later launch hands that socket a Google
// sign-in link with its code, so nothing of another user may listen on it or talk to it: the
// folder is checked before use, and each end checks the user of the process at the other end.
class InstanceSocket {
public:
    // The socket's path: in XDG_RUNTIME_DIR when that is a private folder, else in a folder of
    // the program's own under the temporary folder, made private; none when neither is private.
    static std::optional<QString> name(const QString& identifier);
    // The same rule on given folders (an empty `runtime` means unset); exposed for tests.
    static std::optional<QString> folder(const QString& runtime, const QString& temporary);
    // The fallback folder's name under the temporary folder.
    static QString fallbackName();

    // A real folder (not a link), owned by the user the program runs as, that no one else may
    // enter, read or write.
    static bool isPrivateFolder(const QString& path);
    // The process at the other end of the connected local socket `descriptor` runs as the same
    // user as this one; false when that cannot be told.
    static bool sameUser(qintptr descriptor);
};

} // namespace lumaret
