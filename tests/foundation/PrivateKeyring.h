#pragma once

// A private Secret Service for tests: gnome-keyring with an empty password on its own D-Bus
// session bus, under a temporary HOME. Once started, DBUS_SESSION_BUS_ADDRESS points at that bus,
// so libsecret (SecretServiceKeychain) finds it and never the user's own keyring.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumaret::testing {

class PrivateKeyring {
public:
    // False with the reason when the keyring could not be started.
    bool start(QString& problem);
    // Ends the private bus, as a session that crashed or logged out does.
    void endBus();
    ~PrivateKeyring();

private:
    QTemporaryDir root_;
    QByteArray address_;
    qint64 busPid_ = 0;
    QProcess keyring_;
};

} // namespace lumaret::testing
