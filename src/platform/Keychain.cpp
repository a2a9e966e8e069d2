// libsecret (through GLib) must come before any Qt header: GLib names struct members "signals".
#include <libsecret/secret.h>

#include "platform/Keychain.h"

#include "platform/Shared.h"

#include <coroutine>
#include <utility>

namespace lumaret {

namespace {

// The attributes every item carries: the service and the account, as a generic password.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "com.veltrana.lumaret.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

const char* kContentType = "application/octet-stream";

// The attribute query of one account's item.
class Base {
public:
    explicit Base(const QString& account)
        : service_(Keychain::kService.toUtf8()), account_(account.toUtf8()),
          table_(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
    }
    ~Base() { g_hash_table_unref(table_); }
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    GHashTable* table() const { return table_; }

private:
    QByteArray service_;
    QByteArray account_;
    GHashTable* table_;
};

void clear(GError*& error)
{
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
}

// How an unlock went.
enum class Unlock { done, cancelled, failed };

// The one item of the account, when there is one; locked items are found too. `failed` when
// the keyring could not be searched.
struct Search {
    SecretService* service = nullptr;
    SecretItem* item = nullptr;
    GCancellable* cancellable = nullptr;
    bool failed = false;

    Search(const Base& base, GCancellable* cancel) : cancellable(cancel)
    {
        GError* error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
        if (!service) {
            clear(error);
            failed = true;
            return;
        }
        GList* items = secret_service_search_sync(service, schema(), base.table(), SECRET_SEARCH_ALL, cancellable, &error);
        if (error) {
            clear(error);
            failed = true;
        } else if (items) {
            item = static_cast<SecretItem*>(g_object_ref(items->data));
        }
        g_list_free_full(items, g_object_unref);
    }
    ~Search()
    {
        if (item)
            g_object_unref(item);
        if (service)
            g_object_unref(service);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Unlocks the item when it is locked; this is where the keyring may ask the user, for as
    // long as the user takes. `prompting` is set meanwhile. A prompt the user dismissed, or the
    // program took down through the cancellable, is `cancelled`.
    Unlock unlock(std::atomic<bool>& prompting)
    {
        if (!secret_item_get_locked(item))
            return Unlock::done;
        GList* wanted = g_list_append(nullptr, item);
        GList* unlocked = nullptr;
        GError* error = nullptr;
        prompting = true;
        secret_service_unlock_sync(service, wanted, cancellable, &unlocked, &error);
        prompting = false;
        Unlock outcome = Unlock::done;
        if (!unlocked) {
            // A dismissed prompt ends without an error and without the item.
            const bool cancelled = !error || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            outcome = cancelled ? Unlock::cancelled : Unlock::failed;
        }
        clear(error);
        g_list_free_full(unlocked, g_object_unref);
        g_list_free(wanted);
        return outcome;
    }
};

} // namespace

template <class T>
QCoro::Task<T> Keychain::onQueue(std::function<T()> work)
{
    struct Handover {
        std::optional<T> value;
        std::coroutine_handle<> waiting;
    };
    // Holds a plain pointer: a temporary with a destructor inside co_await is destroyed twice by
    // some compilers. `state` below keeps the handover alive.
    struct Await {
        Handover* handover;
        bool await_ready() const noexcept { return handover->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { handover->waiting = waiting; }
        T await_resume() { return std::move(*handover->value); }
    };
    auto state = std::make_shared<Handover>();
    queue_->async([state, work = std::move(work)] {
        auto deliver = [state, value = work()]() mutable {
            state->value = std::move(value);
            if (auto waiting = std::exchange(state->waiting, {}))
                waiting.resume();
        };
        // An inline queue answers at once; a worker hands the answer to the main thread.
        if (isMainThread())
            deliver();
        else
            runOnMain(std::move(deliver));
    });
    T value = co_await Await{state.get()};
    co_return value;
}

QCoro::Task<Keychain::Found> Keychain::read(const QString& account)
{
    return onQueue<Found>([this, account] { return readNow(account); });
}

QCoro::Task<bool> Keychain::write(const QByteArray& data, const QString& account)
{
    return onQueue<bool>([this, data, account] { return writeNow(data, account); });
}

// The work is made outside co_await: some compilers destroy a lambda temporary of a co_await
// expression twice.
QCoro::Task<> Keychain::remove(const QString& account)
{
    std::function<bool()> work = [this, account] {
        removeNow(account);
        return true;
    };
    QCoro::Task<bool> done = onQueue<bool>(std::move(work));
    co_await done;
}

QCoro::Task<> Keychain::move(const QString& from, const QString& to)
{
    std::function<bool()> work = [this, from, to] {
        if (const Found found = readNow(from); found.data) {
            writeNow(*found.data, to);
            removeNow(from);
        }
        return true;
    };
    QCoro::Task<bool> done = onQueue<bool>(std::move(work));
    co_await done;
}

SecretServiceKeychain::SecretServiceKeychain()
    : Keychain(std::make_unique<ThreadQueue>(QStringLiteral("keychain"))), cancellable_(g_cancellable_new())
{
}

SecretServiceKeychain::~SecretServiceKeychain()
{
    stopQueue();
    g_object_unref(static_cast<GCancellable*>(cancellable_));
}

void SecretServiceKeychain::cancelUnlocks()
{
    // libsecret answers the cancel by asking the keyring to dismiss its prompt, from this thread.
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
    if (!prompting_)
        return;
    // The program may end right after: the request must have left the process by then. The bus
    // is the one the prompt came over, already open.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
}

Keychain::Found SecretServiceKeychain::readNow(const QString& account)
{
    auto* cancellable = static_cast<GCancellable*>(cancellable_);
    Base base(account);
    Search search(base, cancellable);
    if (search.failed)
        return {std::nullopt, true};
    if (!search.item)
        return {};
    switch (search.unlock(prompting_)) {
    case Unlock::done:
        break;
    case Unlock::cancelled:
        return {std::nullopt, true, true};
    case Unlock::failed:
        return {std::nullopt, true};
    }
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(search.item, cancellable, &error)) {
        clear(error);
        return {std::nullopt, true};
    }
    SecretValue* value = secret_item_get_secret(search.item);
    if (!value)
        return {std::nullopt, true};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray out(bytes, qsizetype(length));
    secret_value_unref(value);
    return {out, false};
}

bool SecretServiceKeychain::writeNow(const QByteArray& data, const QString& account)
{
    auto* cancellable = static_cast<GCancellable*>(cancellable_);
    Base base(account);
    GError* error = nullptr;
    {
        // An existing item gets the new secret only; its label and attributes stay.
        Search search(base, cancellable);
        if (search.failed)
            return false;
        if (search.item) {
            if (search.unlock(prompting_) != Unlock::done)
                return false;
            SecretValue* value = secret_value_new(data.constData(), data.size(), kContentType);
            const bool ok = secret_item_set_secret_sync(search.item, value, cancellable, &error);
            clear(error);
            secret_value_unref(value);
            return ok;
        }
    }
    SecretValue* value = secret_value_new(data.constData(), data.size(), kContentType);
    const QByteArray label = kLabel.toUtf8();
    // Adding to a locked collection asks for its password too.
    prompting_ = true;
    const bool ok = secret_password_storev_binary_sync(schema(), base.table(), SECRET_COLLECTION_DEFAULT,
                                                       label.constData(), value, cancellable, &error);
    prompting_ = false;
    clear(error);
    secret_value_unref(value);
    return ok;
}

void SecretServiceKeychain::removeNow(const QString& account)
{
    Base base(account);
    GError* error = nullptr;
    secret_password_clearv_sync(schema(), base.table(), static_cast<GCancellable*>(cancellable_), &error);
    clear(error);
}

MemoryKeychain::MemoryKeychain() : Keychain(std::make_unique<InlineQueue>(QStringLiteral("keychain"))) { }

Keychain::Found MemoryKeychain::readNow(const QString& account)
{
    std::lock_guard lock(mutex_);
    if (!available_)
        return {std::nullopt, true};
    if (locked_ && items_.count(account)) {
        ++prompts_;
        return {std::nullopt, true, true};
    }
    auto it = items_.find(account);
    if (it == items_.end())
        return {};
    return {it->second.data, false};
}

bool MemoryKeychain::writeNow(const QByteArray& data, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (!available_)
        return false;
    if (locked_) {
        ++prompts_;
        return false;
    }
    ++writes_;
    auto it = items_.find(account);
    if (it != items_.end())
        it->second.data = data;
    else
        items_.emplace(account, Item{data, kLabel});
    return true;
}

void MemoryKeychain::removeNow(const QString& account)
{
    std::lock_guard lock(mutex_);
    if (available_)
        items_.erase(account);
}

void MemoryKeychain::put(const QByteArray& data, const QString& account)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    if (it != items_.end())
        it->second.data = data;
    else
        items_.emplace(account, Item{data, kLabel});
}

void MemoryKeychain::erase(const QString& account)
{
    std::lock_guard lock(mutex_);
    items_.erase(account);
}

void MemoryKeychain::setAvailable(bool available)
{
    std::lock_guard lock(mutex_);
    available_ = available;
}

void MemoryKeychain::setLocked(bool locked)
{
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

int MemoryKeychain::prompts() const
{
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::optional<MemoryKeychain::Item> MemoryKeychain::item(const QString& account) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

std::map<QString, MemoryKeychain::Item> MemoryKeychain::items() const
{
    std::lock_guard lock(mutex_);
    return items_;
}

int MemoryKeychain::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

Keychain& Keychain::shared()
{
    if (auto* k = SharedSlot<Keychain>::get())
        return *k;
    // Never destroyed: at exit its worker may still wait on a prompt nobody will answer.
    static auto* system = new SecretServiceKeychain;
    return *system;
}

Keychain* Keychain::setShared(Keychain* keychain)
{
    return SharedSlot<Keychain>::set(keychain);
}

} // namespace lumaret
