// GIO before any Qt header: GLib names struct members "signals".
#include <gio/gio.h>

#include "platform/SessionBus.h"

namespace lumaret {

namespace {

void closed(GDBusConnection*, gboolean, GError*, gpointer lost)
{
    (*static_cast<std::function<void()>*>(lost))();
}

void connected(GObject*, GAsyncResult* result, gpointer lost)
{
    auto* callback = static_cast<std::function<void()>*>(lost);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        // No session bus at all: nothing to lose; the keyring and calendar calls fail on their own.
        g_clear_error(&error);
        delete callback;
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // The connection and the callback stay for the life of the program.
    g_signal_connect(bus, "closed", G_CALLBACK(closed), callback);
}

// Calls a method of the bus itself; null when it failed or was cancelled.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* answer, GCancellable* cancel)
{
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                       arguments, G_VARIANT_TYPE(answer), G_DBUS_CALL_FLAGS_NONE, -1, cancel, nullptr);
}

} // namespace

SessionBus::Presence SessionBus::presence(const char* name, GCancellable* cancel)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, nullptr);
    if (!bus)
        return Presence::unknown;
    Presence result = Presence::unknown;
    if (GVariant* owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)", cancel)) {
        gboolean hasOwner = FALSE;
        g_variant_get(owned, "(b)", &hasOwner);
        g_variant_unref(owned);
        if (hasOwner) {
            result = Presence::present;
        } else if (GVariant* startable = askBus(bus, "ListActivatableNames", nullptr, "(as)", cancel)) {
            result = Presence::absent;
            GVariantIter* names = nullptr;
            g_variant_get(startable, "(as)", &names);
            const gchar* each = nullptr;
            while (result == Presence::absent && g_variant_iter_loop(names, "&s", &each))
                if (g_strcmp0(each, name) == 0)
                    result = Presence::present;
            g_variant_iter_free(names);
            g_variant_unref(startable);
        }
    }
    g_object_unref(bus);
    return result;
}

void SessionBus::watch(std::function<void()> lost)
{
    // Asynchronous, so the launch does not wait on the bus; the shared connection is made here,
    // on the main thread, at once.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, connected, new std::function<void()>(std::move(lost)));
}

} // namespace lumaret
