#pragma once

#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lumaret {

// Generic passwords of the program: one item per account in one service. The backend sign-in
// keeps its tokens here under the backend key; the calendar connection under names of its own.
// Never falls back to storing in the clear: without a usable keyring a write reports false.
// Called from the main thread. The store itself may wait for minutes (the keyring asks the user
// for its password), so it works on a queue of its own and every call is awaited. Each call is
// handed to that queue when it is made: calls take effect in the order they were made, also
// when nobody awaits them.
class Keychain {
public:
    static inline const QString kService = QStringLiteral("com.veltrana.lumaret.veltrana-sign-in");
    // Given to an item when it is first added; later writes keep it.
    static inline const QString kLabel = QStringLiteral("Veltrana Norvane sign-in");

    // What a read found. `failed`: the keyring could not be read (no Secret Service, the bus
    // gone, an unlock that was cancelled or refused), which says nothing about the item.
    // `cancelled`: it failed because the keyring asked for its password and was not given it.
    struct Found {
        std::optional<QByteArray> data;
        bool failed = false;
        bool cancelled = false;
    };

    virtual ~Keychain() = default;

    // The item's data; absent when there is none, or failed.
    QCoro::Task<Found> read(const QString& account);
    // Replaces the data of an existing item, else adds one. True on success.
    QCoro::Task<bool> write(const QByteArray& data, const QString& account);
    // Deletes the item; the outcome is not reported.
    QCoro::Task<> remove(const QString& account);
    // When `from` has an item: writes its data to `to`, then deletes `from`. One step on the
    // queue, so no other call sees the data in neither or lands in between.
    QCoro::Task<> move(const QString& from, const QString& to);

    // Takes down a password prompt that is showing and lets no later call ask for one: a prompt
    // left behind by a program that quit would wait for nobody. Called as the program quits.
    virtual void cancelUnlocks() { }

    static Keychain& shared();
    static Keychain* setShared(Keychain* keychain);

protected:
    // The store's own operations, run one at a time on `queue`; they may wait long.
    explicit Keychain(std::unique_ptr<SerialQueue> queue) : queue_(std::move(queue)) { }
    virtual Found readNow(const QString& account) = 0;
    virtual bool writeNow(const QByteArray& data, const QString& account) = 0;
    virtual void removeNow(const QString& account) = 0;

    // Ends the queue before the store that its work uses goes.
    void stopQueue() { queue_.reset(); }

private:
    template <class T>
    QCoro::Task<T> onQueue(std::function<T()> work);

    std::unique_ptr<SerialQueue> queue_;
};

// The Secret Service through libsecret (gnome-keyring, KWallet's Secret Service, ...), on a
// worker thread of its own.
class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain();
    // Waits for the calls already handed over.
    ~SecretServiceKeychain() override;

    void cancelUnlocks() override;

protected:
    Found readNow(const QString& account) override;
    bool writeNow(const QByteArray& data, const QString& account) override;
    void removeNow(const QString& account) override;

private:
    // Given to every call, so that cancelling it dismisses a prompt the call is waiting on.
    // A GCancellable; kept opaque here so that no GLib header reaches the includers.
    void* cancellable_;
    std::atomic<bool> prompting_ = false;
};

// An in-memory keychain for tests; it answers at once. It can be made unavailable, as a
// missing keyring or a cancelled unlock is.
class MemoryKeychain final : public Keychain {
public:
    struct Item {
        QByteArray data;
        QString label;
    };

    MemoryKeychain();

    void setAvailable(bool available);
    // A locked keyring whose every password prompt the user cancels: reads fail as cancelled,
    // writes fail, and each call that would have asked is counted.
    void setLocked(bool locked);
    int prompts() const;
    // The items as they are, whether available or not; for tests to arrange and check.
    std::optional<Item> item(const QString& account) const;
    std::map<QString, Item> items() const;
    void put(const QByteArray& data, const QString& account);
    void erase(const QString& account);
    int writes() const;

protected:
    Found readNow(const QString& account) override;
    bool writeNow(const QByteArray& data, const QString& account) override;
    void removeNow(const QString& account) override;

private:
    mutable std::mutex mutex_;
    std::map<QString, Item> items_;
    bool available_ = true;
    bool locked_ = false;
    int writes_ = 0;
    int prompts_ = 0;
};

} // namespace lumaret
