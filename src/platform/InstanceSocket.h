#pragma once

#include <QString>

namespace lumaret {

// Where the running instance of the program listens for later launches: a local socket in the
// user's runtime folder, named after the program's identifier, so that each user (and each
// identifier, such as the tests') has one of its own.
class InstanceSocket {
public:
    static QString name(const QString& identifier);
};

} // namespace lumaret
