#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace lumaret {

// Where the running instance of the program listens for later launches: a local socket named
// after the program's identifier (so that each identifier, such as the tests', has one of its
// own) in a folder that belongs to the user alone. A later launch hands that socket a Google
// sign-in link with its code, so nothing of another user may listen on it or talk to it: the
// folder is checked before use, and each end checks the user of the process at the other end.
class InstanceSocket {
public:
    // Where the copies of the program meet, and what to tell the user when it is not the usual
    // place: `notice` is empty when all is as usual.
    struct Place {
        std::optional<QString> socket;
        QString notice;
    };

    // The socket's path: in XDG_RUNTIME_DIR when that is a private folder, else in a folder of
    // the program's own under the temporary folder, made private. When that one cannot be had
    // (another user made it first, or it is a link or a file), in the program's own folder in
    // the home folder (the log's), with the host's name, as a home folder may be shared by
    // several computers. None when no private folder can be had.
    static Place place(const QString& identifier);
    // The same rule on given folders (an empty `runtime` means unset); exposed for tests.
    static Place place(const QString& identifier, const QString& runtime, const QString& temporary, const QString& own);
    // The runtime-or-temporary part of that rule; none when neither is private.
    static std::optional<QString> folder(const QString& runtime, const QString& temporary);
    // The fallback folder's name under the temporary folder.
    static QString fallbackName();

    // A real folder (not a link), owned by the user the program runs as, that no one else may
    // enter, read or write.
    static bool isPrivateFolder(const QString& path);
    // The process at the other end of the connected local socket `descriptor` runs as the same
    // user as this one; false when that cannot be told.
    static bool sameUser(qintptr descriptor);

    // The running copy's answer to a launch, sent at once on the connected local socket
    // `descriptor`: true only when all of it reached the launch while the launch still waited
    // for it. A launch that gave up (stopHearing) gets nothing, and the copy learns so here.
    static bool answer(qintptr descriptor, const QByteArray& bytes);
    // A launch that stops waiting for the answer on `descriptor`: from here on no answer can
    // reach it (the copy's answer() fails), and what arrived before is returned. One step in
    // the system, so the two sides always agree whether the answer was given.
    static QByteArray stopHearing(qintptr descriptor);

    // An exclusive lock on a file beside the socket, held for as long as the object lives (and
    // let go by the system when the process ends, however it ends). Whoever holds it is the one
    // running copy: taking it is one atomic step, so of two launches at the same moment exactly
    // one wins.
    class Lock {
    public:
        enum class Outcome { taken, held, unavailable };
        // The lock at `path`; `outcome` says why there is none: `held` by another process, or
        // `unavailable` (the file cannot be made or locked there; `reason` then says why). A file
        // there that is not the user's own is replaced.
        static std::unique_ptr<Lock> take(const QString& path, Outcome& outcome, QString* reason = nullptr);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        explicit Lock(int descriptor) : descriptor_(descriptor) { }
        int descriptor_;
    };
};

} // namespace lumaret
