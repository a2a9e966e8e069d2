#pragma once

// A second client of a calendar of the private Evolution Data Server (PrivateEds.h): another
// program writing to it, or switching calendars on and off as the desktop's settings do.

#include <libecal/libecal.h>

#include <QString>

namespace lumaret::testing {

// A second client of the same calendar: another program writing to it.
class EdsWriter {
public:
    explicit EdsWriter(const QString& sourceUid)
    {
        GError* error = nullptr;
        registry_ = e_source_registry_new_sync(nullptr, &error);
        if (!registry_) {
            error_ = QString::fromUtf8(error->message);
            g_clear_error(&error);
            return;
        }
        ESource* source = e_source_registry_ref_source(registry_, sourceUid.toUtf8().constData());
        if (!source) {
            error_ = QStringLiteral("no source ") + sourceUid;
            return;
        }
        client_ = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error);
        g_object_unref(source);
        if (!client_) {
            error_ = QString::fromUtf8(error->message);
            g_clear_error(&error);
        }
    }
    ~EdsWriter()
    {
        if (client_)
            g_object_unref(client_);
        if (registry_)
            g_object_unref(registry_);
    }

    bool ok() const { return client_ != nullptr; }
    const QString& error() const { return error_; }

    bool create(const char* vevent)
    {
        ICalComponent* component = i_cal_component_new_from_string(vevent);
        if (!component)
            return false;
        GError* error = nullptr;
        gchar* uid = nullptr;
        const bool created = e_cal_client_create_object_sync(E_CAL_CLIENT(client_), component, E_CAL_OPERATION_FLAG_NONE,
                                                             &uid, nullptr, &error);
        if (!created)
            error_ = QString::fromUtf8(error->message);
        g_clear_error(&error);
        g_free(uid);
        g_object_unref(component);
        return created;
    }

    // Switches a calendar on or off in the registry, as the desktop's calendar settings do.
    bool setEnabled(const QString& sourceUid, bool enabled)
    {
        ESource* source = e_source_registry_ref_source(registry_, sourceUid.toUtf8().constData());
        if (!source)
            return false;
        e_source_set_enabled(source, enabled);
        GError* error = nullptr;
        const bool written = e_source_write_sync(source, nullptr, &error);
        if (!written)
            error_ = QString::fromUtf8(error->message);
        g_clear_error(&error);
        g_object_unref(source);
        return written;
    }

private:
    ESourceRegistry* registry_ = nullptr;
    EClient* client_ = nullptr;
    QString error_;
};

} // namespace lumaret::testing
