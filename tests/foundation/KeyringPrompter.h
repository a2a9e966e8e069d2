#pragma once

// A private gnome-keyring whose password prompts go to a stand-in prompter on the private bus,
// which the test plays as the user; for the tests of a locked keyring.

#include "PrivateKeyring.h"
#include "platform/Keychain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace lumaret::testing {

inline const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
inline const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
inline const QString kService = QStringLiteral("org.freedesktop.Secret.Service");

// The desktop's password prompter as gnome-keyring reaches it: it shows a prompt when asked and
// answers it when the test plays the user.
class Prompter final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

public:
    explicit Prompter(QDBusConnection bus) : bus_(std::move(bus))
    {
        registered = bus_.registerObject(QStringLiteral("/org/gnome/keyring/Prompter"), this, QDBusConnection::ExportAllSlots)
            && bus_.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    }

    bool registered = false;
    int opened = 0;
    bool showing() const { return shown_.has_value(); }

    // The user dismisses the password prompt.
    void cancel()
    {
        const auto shown = *std::exchange(shown_, std::nullopt);
        ready(shown.first, shown.second, QStringLiteral("no"));
    }

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath& callback, const QDBusMessage& message)
    {
        ++opened;
        // Ready once the answer to this call has gone out, as the keyring expects.
        QTimer::singleShot(0, this, [this, sender = message.service(), path = callback.path()] {
            ready(sender, path, QString());
        });
    }
    void PerformPrompt(const QDBusObjectPath& callback, const QString&, const QVariantMap&, const QString&,
                       const QDBusMessage& message)
    {
        shown_ = std::make_pair(message.service(), callback.path());
    }
    void StopPrompting(const QDBusObjectPath&) { }

private:
    void ready(const QString& sender, const QString& path, const QString& reply)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(sender, path, QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"),
                                                           QStringLiteral("PromptReady"));
        call << reply << QVariantMap() << QString();
        bus_.asyncCall(call);
    }

    QDBusConnection bus_;
    std::optional<std::pair<QString, QString>> shown_;
};

class KeyringPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString problem;
        ASSERT_TRUE(keyring.start(problem)) << problem.toStdString();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        bus.emplace(QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                  QStringLiteral("keyring-prompt-test")));
        prompter.emplace(*bus);
        ASSERT_TRUE(prompter->registered);
    }
    void TearDown() override
    {
        prompter.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-prompt-test"));
    }

    void lockKeyring()
    {
        const QDBusMessage locked = bus->call(QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kService, QStringLiteral("Lock"))
                                              << QVariant::fromValue(QList<QDBusObjectPath>{
                                                     QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
        ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    }

    // The items of the account in the keyring, locked or not, found without unlocking.
    int items(const QString& account)
    {
        const QMap<QString, QString> attributes{{QStringLiteral("service"), Keychain::kService},
                                                {QStringLiteral("account"), account}};
        const QDBusMessage found = bus->call(QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kService, QStringLiteral("SearchItems"))
                                             << QVariant::fromValue(attributes));
        if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
            return -1;
        int count = 0;
        for (const QVariant& list : found.arguments())
            count += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
        return count;
    }

    PrivateKeyring keyring;
    std::optional<QDBusConnection> bus;
    std::optional<Prompter> prompter;
};

} // namespace lumaret::testing
