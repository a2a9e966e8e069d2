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

} // namespace

void SessionBus::watch(std::function<void()> lost)
{
    // Asynchronous, so the launch does not wait on the bus; the shared connection is made here,
    // on the main thread, at once.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, connected, new std::function<void()>(std::move(lost)));
}

} // namespace lumaret
