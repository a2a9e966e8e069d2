// libsecret (through GLib) must come before any Qt header: GLib names struct members "signals".
#include <libsecret/secret.h>

#include "platform/Keychain.h"

#include "platform/Shared.h"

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

enum class UpdateResult { updated, notFound, failed };

// Replaces the secret of the existing item, leaving its label and attributes as they are.
UpdateResult update(const Base& base, const QByteArray& data)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        clear(error);
        return UpdateResult::failed;
    }
    GList* items = secret_service_search_sync(service, schema(), base.table(), SECRET_SEARCH_UNLOCK,
                                              nullptr, &error);
    UpdateResult result = UpdateResult::notFound;
    if (error) {
        clear(error);
        result = UpdateResult::failed;
    } else if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        SecretValue* value = secret_value_new(data.constData(), data.size(), kContentType);
        result = secret_item_set_secret_sync(item, value, nullptr, &error) ? UpdateResult::updated
                                                                            : UpdateResult::failed;
        clear(error);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return result;
}

} // namespace

std::optional<QByteArray> SecretServiceKeychain::read(const QString& account)
{
    Base base(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), base.table(), nullptr, &error);
    clear(error);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray out(bytes, qsizetype(length));
    secret_value_unref(value);
    return out;
}

bool SecretServiceKeychain::write(const QByteArray& data, const QString& account)
{
    Base base(account);
    switch (update(base, data)) {
    case UpdateResult::updated: return true;
    case UpdateResult::failed: return false;
    case UpdateResult::notFound: break;
    }
    GError* error = nullptr;
    SecretValue* value = secret_value_new(data.constData(), data.size(), kContentType);
    const QByteArray label = kLabel.toUtf8();
    const bool ok = secret_password_storev_binary_sync(schema(), base.table(), SECRET_COLLECTION_DEFAULT,
                                                       label.constData(), value, nullptr, &error);
    clear(error);
    secret_value_unref(value);
    return ok;
}

void SecretServiceKeychain::remove(const QString& account)
{
    Base base(account);
    GError* error = nullptr;
    secret_password_clearv_sync(schema(), base.table(), nullptr, &error);
    clear(error);
}

std::optional<QByteArray> MemoryKeychain::read(const QString& account)
{
    std::lock_guard lock(mutex_);
    if (!available_)
        return std::nullopt;
    auto it = items_.find(account);
    if (it == items_.end())
        return std::nullopt;
    return it->second.data;
}

bool MemoryKeychain::write(const QByteArray& data, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (!available_)
        return false;
    ++writes_;
    auto it = items_.find(account);
    if (it != items_.end())
        it->second.data = data;
    else
        items_.emplace(account, Item{data, kLabel});
    return true;
}

void MemoryKeychain::remove(const QString& account)
{
    std::lock_guard lock(mutex_);
    if (available_)
        items_.erase(account);
}

void MemoryKeychain::setAvailable(bool available)
{
    std::lock_guard lock(mutex_);
    available_ = available;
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
    static SecretServiceKeychain system;
    return system;
}

Keychain* Keychain::setShared(Keychain* keychain)
{
    return SharedSlot<Keychain>::set(keychain);
}

} // namespace lumaret
