#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace lumaret {

// Generic passwords of the program: one item per account in one service. The backend sign-in
// keeps its tokens here under the backend key; the calendar connection under names of its own.
// Never falls back to storing in the clear: without a usable keyring a write reports false.
// Calls are synchronous and made from the main thread.
class Keychain {
public:
    static inline const QString kService = QStringLiteral("com.veltrana.lumaret.veltrana-sign-in");
    // Given to an item when it is first added; later writes keep it.
    static inline const QString kLabel = QStringLiteral("Veltrana Norvane sign-in");

    virtual ~Keychain() = default;
    // The item's data; absent when there is none or on any failure.
    virtual std::optional<QByteArray> read(const QString& account) = 0;
    // Replaces the data of an existing item, else adds one. True on success.
    virtual bool write(const QByteArray& data, const QString& account) = 0;
    // Deletes the item; the outcome is not reported.
    virtual void remove(const QString& account) = 0;

    static Keychain& shared();
    static Keychain* setShared(Keychain* keychain);
};

// The Secret Service through libsecret (gnome-keyring, KWallet's Secret Service, ...).
class SecretServiceKeychain final : public Keychain {
public:
    std::optional<QByteArray> read(const QString& account) override;
    bool write(const QByteArray& data, const QString& account) override;
    void remove(const QString& account) override;
};

// An in-memory keychain for tests; it can be made unavailable, as a missing or locked keyring is.
class MemoryKeychain final : public Keychain {
public:
    struct Item {
        QByteArray data;
        QString label;
    };

    std::optional<QByteArray> read(const QString& account) override;
    bool write(const QByteArray& data, const QString& account) override;
    void remove(const QString& account) override;

    void setAvailable(bool available);
    std::optional<Item> item(const QString& account) const;
    std::map<QString, Item> items() const;
    int writes() const;

private:
    mutable std::mutex mutex_;
    std::map<QString, Item> items_;
    bool available_ = true;
    int writes_ = 0;
};

} // namespace lumaret
