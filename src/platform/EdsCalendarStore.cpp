// GLib names a struct member `signals`, which Qt defines as a keyword: its headers come first.
#include <libecal/libecal.h>

#include "platform/EdsCalendarStore.h"

#include "platform/Paths.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>

namespace lumaret {

namespace {

struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<gchar, GFree>;

QString text(const gchar* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

std::optional<QString> optionalText(const gchar* value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

QString errorText(const GError* error)
{
    return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

// "mailto:Jane@Acme.com" -> "jane@acme.com"; "" for anything that is not a mail address.
QString mailAddress(const QString& url)
{
    static const QString scheme = QStringLiteral("mailto:");
    if (!url.startsWith(scheme, Qt::CaseInsensitive))
        return {};
    return url.mid(scheme.size()).trimmed().toLower();
}

CalendarParticipant::Type participantType(ICalProperty* property)
{
    Ref<ICalParameter> parameter(i_cal_property_get_first_parameter(property, I_CAL_CUTYPE_PARAMETER));
    if (!parameter)
        return CalendarParticipant::Type::unknown;
    switch (i_cal_parameter_get_cutype(parameter.get())) {
    case I_CAL_CUTYPE_INDIVIDUAL:
        return CalendarParticipant::Type::person;
    case I_CAL_CUTYPE_GROUP:
        return CalendarParticipant::Type::group;
    case I_CAL_CUTYPE_RESOURCE:
        return CalendarParticipant::Type::resource;
    case I_CAL_CUTYPE_ROOM:
        return CalendarParticipant::Type::room;
    default:
        return CalendarParticipant::Type::unknown;
    }
}

CalendarParticipant::Status participantStatus(ICalProperty* property)
{
    Ref<ICalParameter> parameter(i_cal_property_get_first_parameter(property, I_CAL_PARTSTAT_PARAMETER));
    if (!parameter)
        return CalendarParticipant::Status::unknown;
    switch (i_cal_parameter_get_partstat(parameter.get())) {
    case I_CAL_PARTSTAT_NEEDSACTION:
        return CalendarParticipant::Status::pending;
    case I_CAL_PARTSTAT_ACCEPTED:
        return CalendarParticipant::Status::accepted;
    case I_CAL_PARTSTAT_DECLINED:
        return CalendarParticipant::Status::declined;
    case I_CAL_PARTSTAT_TENTATIVE:
        return CalendarParticipant::Status::tentative;
    case I_CAL_PARTSTAT_DELEGATED:
        return CalendarParticipant::Status::delegated;
    case I_CAL_PARTSTAT_COMPLETED:
        return CalendarParticipant::Status::completed;
    case I_CAL_PARTSTAT_INPROCESS:
        return CalendarParticipant::Status::inProcess;
    default:
        return CalendarParticipant::Status::unknown;
    }
}

CalendarParticipant participant(ICalProperty* property, const gchar* value, const QSet<QString>& mine)
{
    CalendarParticipant result;
    result.url = text(value).trimmed();
    Ref<ICalParameter> name(i_cal_property_get_first_parameter(property, I_CAL_CN_PARAMETER));
    if (name)
        result.name = optionalText(i_cal_parameter_get_cn(name.get()));
    result.type = participantType(property);
    result.status = participantStatus(property);
    const QString address = mailAddress(result.url);
    result.isCurrentUser = !address.isEmpty() && mine.contains(address);
    return result;
}

bool hasProperty(ICalComponent* component, ICalPropertyKind kind)
{
    return Ref<ICalProperty>(i_cal_component_get_first_property(component, kind)) != nullptr;
}

// Seconds since 1970 of a time in its own zone; a floating time is read in the local zone.
std::optional<QDateTime> utc(ICalTime* time)
{
    if (!time || i_cal_time_is_null_time(time) || !i_cal_time_is_valid_time(time))
        return std::nullopt;
    ICalTimezone* zone = nullptr;
    if (i_cal_time_is_utc(time))
        zone = i_cal_timezone_get_utc_timezone();
    else if (!(zone = i_cal_time_get_timezone(time)))
        zone = e_cal_util_get_system_timezone();
    return QDateTime::fromSecsSinceEpoch(qint64(i_cal_time_as_timet_with_zone(time, zone)), Qt::UTC);
}

QString utcStamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace

struct EdsCalendarStore::Private {
    struct Calendar {
        Private* owner = nullptr;
        QString uid;
        ECalClient* client = nullptr;
        ECalClientView* view = nullptr;
        // The calendar's own address, lower-cased; empty when the server knows none.
        QString address;
        // The view reports what it already holds as additions before it is complete.
        bool viewComplete = false;
        bool dead = false;
    };

    explicit Private(EdsCalendarStore* store, QString file)
        : owner(store)
        , grantFile(std::move(file))
    {
    }
    ~Private()
    {
        calendars.clear();
        if (registry) {
            g_signal_handlers_disconnect_by_data(registry, this);
            g_object_unref(registry);
        }
    }

    bool ensureRegistry();
    Calendar* calendar(const QString& uid);
    void openAll(const QStringList& uids);
    void drop(const QString& uid);
    QSet<QString> identities() const;
    void changed();

    static void closeCalendar(Calendar* calendar);
    static bool matters(ESource* source);
    static void onSourceChanged(ESourceRegistry*, ESource* source, gpointer self);
    static void onSourceGone(ESourceRegistry*, ESource* source, gpointer self);
    static void onObjects(ECalClientView*, gpointer, gpointer calendar);
    static void onComplete(ECalClientView*, const GError*, gpointer calendar);
    static void onBackendDied(EClient*, gpointer calendar);

    EdsCalendarStore* owner;
    QString grantFile;
    ESourceRegistry* registry = nullptr;
    bool registryFailureLogged = false;
    QSet<QString> openFailuresLogged;
    struct CalendarCloser {
        void operator()(Calendar* calendar) const { closeCalendar(calendar); }
    };
    std::map<QString, std::unique_ptr<Calendar, CalendarCloser>> calendars;
    // Changes come in bursts (one per object); observers hear of a burst once.
    QObject context;
    bool changePending = false;
};

void EdsCalendarStore::Private::closeCalendar(Calendar* calendar)
{
    if (calendar->view) {
        g_signal_handlers_disconnect_by_data(calendar->view, calendar);
        e_cal_client_view_stop(calendar->view, nullptr);
        g_object_unref(calendar->view);
    }
    if (calendar->client) {
        g_signal_handlers_disconnect_by_data(calendar->client, calendar);
        g_object_unref(calendar->client);
    }
    delete calendar;
}

bool EdsCalendarStore::Private::ensureRegistry()
{
    if (registry)
        return true;
    GError* error = nullptr;
    registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        if (!registryFailureLogged)
            SystemLog::shared().write(QStringLiteral("no calendar service: ") + errorText(error));
        registryFailureLogged = true;
        g_clear_error(&error);
        return false;
    }
    registryFailureLogged = false;
    for (const char* signal : {"source-added", "source-enabled", "source-changed"})
        g_signal_connect(registry, signal, G_CALLBACK(&Private::onSourceChanged), this);
    for (const char* signal : {"source-removed", "source-disabled"})
        g_signal_connect(registry, signal, G_CALLBACK(&Private::onSourceGone), this);
    return true;
}

// Calendars, and the mail identities that tell who the user is.
bool EdsCalendarStore::Private::matters(ESource* source)
{
    return e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)
        || e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY);
}

void EdsCalendarStore::Private::onSourceChanged(ESourceRegistry*, ESource* source, gpointer self)
{
    if (matters(source))
        static_cast<Private*>(self)->changed();
}

void EdsCalendarStore::Private::onSourceGone(ESourceRegistry*, ESource* source, gpointer self)
{
    if (!matters(source))
        return;
    auto* d = static_cast<Private*>(self);
    d->drop(text(e_source_get_uid(source)));
    d->changed();
}

void EdsCalendarStore::Private::onObjects(ECalClientView*, gpointer, gpointer calendar)
{
    auto* c = static_cast<Calendar*>(calendar);
    if (c->viewComplete)
        c->owner->changed();
}

void EdsCalendarStore::Private::onComplete(ECalClientView*, const GError*, gpointer calendar)
{
    static_cast<Calendar*>(calendar)->viewComplete = true;
}

void EdsCalendarStore::Private::onBackendDied(EClient*, gpointer calendar)
{
    // Reopened on the next read; the client cannot be released while it emits.
    auto* c = static_cast<Calendar*>(calendar);
    c->dead = true;
    c->owner->changed();
}

void EdsCalendarStore::Private::changed()
{
    if (changePending)
        return;
    changePending = true;
    QMetaObject::invokeMethod(
        &context,
        [this] {
            changePending = false;
            owner->notifyChanged();
        },
        Qt::QueuedConnection);
}

void EdsCalendarStore::Private::drop(const QString& uid)
{
    calendars.erase(uid);
}

EdsCalendarStore::Private::Calendar* EdsCalendarStore::Private::calendar(const QString& uid)
{
    auto found = calendars.find(uid);
    if (found != calendars.end()) {
        if (!found->second->dead)
            return found->second.get();
        calendars.erase(found);
    }

    Ref<ESource> source(e_source_registry_ref_source(registry, uid.toUtf8().constData()));
    if (!source || !e_source_has_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR)
        || !e_source_registry_check_enabled(registry, source.get()))
        return nullptr;

    GError* error = nullptr;
    // -1: do not wait for an online state, which a local calendar never reports.
    EClient* client = e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error);
    if (!client) {
        if (!openFailuresLogged.contains(uid))
            SystemLog::shared().write(QStringLiteral("could not open calendar %1: %2").arg(uid, errorText(error)));
        openFailuresLogged.insert(uid);
        g_clear_error(&error);
        return nullptr;
    }
    openFailuresLogged.remove(uid);

    auto* c = new Calendar;
    c->owner = this;
    c->uid = uid;
    c->client = E_CAL_CLIENT(client);
    e_cal_client_set_default_timezone(c->client, e_cal_util_get_system_timezone());
    g_signal_connect(client, "backend-died", G_CALLBACK(&Private::onBackendDied), c);

    gchar* address = nullptr;
    if (e_client_get_backend_property_sync(client, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address, nullptr, nullptr))
        c->address = text(address).trimmed().toLower();
    g_free(address);

    ECalClientView* view = nullptr;
    if (e_cal_client_get_view_sync(c->client, "#t", &view, nullptr, &error)) {
        c->view = view;
        // Only that something changed matters; the events are read again on demand.
        GSList* fields = g_slist_append(nullptr, const_cast<char*>("UID"));
        e_cal_client_view_set_fields_of_interest(view, fields, nullptr);
        g_slist_free(fields);
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view, signal, G_CALLBACK(&Private::onObjects), c);
        g_signal_connect(view, "complete", G_CALLBACK(&Private::onComplete), c);
        e_cal_client_view_start(view, &error);
    }
    if (error) {
        SystemLog::shared().write(QStringLiteral("calendar %1 is not watched for changes: %2").arg(uid, errorText(error)));
        g_clear_error(&error);
    }

    calendars[uid].reset(c);
    return c;
}

QSet<QString> EdsCalendarStore::Private::identities() const
{
    QSet<QString> result;
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* item = sources; item; item = item->next) {
        auto* extension = static_cast<ESourceMailIdentity*>(
            e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        const QString address = text(e_source_mail_identity_get_address(extension)).trimmed().toLower();
        if (address.contains(QLatin1Char('@')))
            result.insert(address);
    }
    g_list_free_full(sources, g_object_unref);
    return result;
}

EdsCalendarStore::EdsCalendarStore(QString grantFile)
    : d_(std::make_unique<Private>(
        this, grantFile.isEmpty() ? Paths::shared().configDir() + QStringLiteral("/calendar-access") : std::move(grantFile)))
{
}

EdsCalendarStore::~EdsCalendarStore() = default;

CalendarStore::Authorization EdsCalendarStore::authorization()
{
    if (!d_->ensureRegistry())
        return Authorization::denied;
    return QFileInfo::exists(d_->grantFile) ? Authorization::fullAccess : Authorization::notDetermined;
}

QCoro::Task<bool> EdsCalendarStore::requestAccess()
{
    if (!d_->ensureRegistry())
        co_return false;
    if (QFileInfo::exists(d_->grantFile))
        co_return true;
    QDir().mkpath(QFileInfo(d_->grantFile).absolutePath());
    QSaveFile file(d_->grantFile);
    if (!file.open(QIODevice::WriteOnly) || file.write("granted\n") < 0 || !file.commit()) {
        SystemLog::shared().write(QStringLiteral("could not keep the calendar grant in ") + d_->grantFile);
        co_return false;
    }
    co_return true;
}

std::vector<StoreCalendar> EdsCalendarStore::calendars()
{
    if (authorization() != Authorization::fullAccess)
        return {};
    std::vector<StoreCalendar> result;
    GList* sources = e_source_registry_list_enabled(d_->registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item; item = item->next) {
        ESource* source = E_SOURCE(item->data);
        StoreCalendar calendar;
        calendar.id = text(e_source_get_uid(source));
        calendar.title = text(e_source_get_display_name(source));
        auto* extension = static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        const QString backend = text(e_source_backend_get_backend_name(extension));
        if (backend == QLatin1String("webcal"))
            calendar.type = StoreCalendar::Type::subscription;
        else if (backend == QLatin1String("contacts"))
            calendar.type = StoreCalendar::Type::birthday;
        else if (backend == QLatin1String("local"))
            calendar.type = StoreCalendar::Type::local;
        else
            calendar.type = StoreCalendar::Type::remote;
        const QString parentId = text(e_source_get_parent(source));
        if (!parentId.isEmpty()) {
            Ref<ESource> parent(e_source_registry_ref_source(d_->registry, parentId.toUtf8().constData()));
            if (parent) {
                calendar.sourceId = parentId;
                calendar.sourceTitle = text(e_source_get_display_name(parent.get()));
            }
        }
        result.push_back(std::move(calendar));
    }
    g_list_free_full(sources, g_object_unref);
    return result;
}

namespace {

struct InstanceReader {
    QString calendarId;
    QSet<QString> mine;
    std::vector<CalendarEvent>* out;
};

CalendarEvent readInstance(ICalComponent* component, ICalTime* start, ICalTime* end, const InstanceReader& reader)
{
    CalendarEvent event;
    event.calendarId = reader.calendarId;

    Ref<ICalTime> declaredStart(hasProperty(component, I_CAL_DTSTART_PROPERTY) ? i_cal_component_get_dtstart(component) : nullptr);
    if (declaredStart) {
        event.allDay = i_cal_time_is_date(declaredStart.get()) || (start && i_cal_time_is_date(start));
        event.start = utc(start);
        if (hasProperty(component, I_CAL_DTEND_PROPERTY) || hasProperty(component, I_CAL_DURATION_PROPERTY))
            event.end = utc(end);
    }

    event.title = optionalText(i_cal_component_get_summary(component));
    event.notes = optionalText(i_cal_component_get_description(component));

    const bool isInstance = hasProperty(component, I_CAL_RECURRENCEID_PROPERTY);
    event.hasRecurrenceRules = isInstance || hasProperty(component, I_CAL_RRULE_PROPERTY)
        || hasProperty(component, I_CAL_RDATE_PROPERTY);

    const QString uid = text(i_cal_component_get_uid(component));
    if (!uid.isEmpty()) {
        event.externalIdentifier = uid;
        QString occurrence;
        if (isInstance) {
            Ref<ICalProperty> rid(i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY));
            occurrence = text(GText(i_cal_property_get_value_as_string(rid.get())).get());
        } else if (event.hasRecurrenceRules && event.start) {
            occurrence = utcStamp(*event.start);
        }
        event.eventIdentifier = occurrence.isEmpty() ? uid : uid + QLatin1Char('/') + occurrence;
    }
    event.calendarItemIdentifier = reader.calendarId + QLatin1Char('/') + uid;

    std::vector<CalendarParticipant> attendees;
    for (Ref<ICalProperty> property(i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY)); property;
         property.reset(i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY)))
        attendees.push_back(participant(property.get(), i_cal_property_get_attendee(property.get()), reader.mine));
    if (!attendees.empty())
        event.attendees = std::move(attendees);

    Ref<ICalProperty> organizer(i_cal_component_get_first_property(component, I_CAL_ORGANIZER_PROPERTY));
    if (organizer)
        event.organizer = participant(organizer.get(), i_cal_property_get_organizer(organizer.get()), reader.mine);
    return event;
}

gboolean onInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**)
{
    const auto* reader = static_cast<const InstanceReader*>(data);
    try {
        reader->out->push_back(readInstance(component, start, end, *reader));
    } catch (const std::exception& e) {
        // One unreadable event costs only itself.
        SystemLog::shared().write(QStringLiteral("skipped a calendar event: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        SystemLog::shared().write(QStringLiteral("skipped a calendar event"));
    }
    return TRUE;
}

} // namespace

std::vector<CalendarEvent> EdsCalendarStore::events(const QDateTime& from, const QDateTime& to,
                                                    const QStringList& calendarIds)
{
    // The server reads no time before 1970.
    const qint64 start = std::max<qint64>(from.toSecsSinceEpoch(), 0);
    const qint64 end = to.toSecsSinceEpoch();
    if (end <= start || authorization() != Authorization::fullAccess)
        return {};
    std::vector<CalendarEvent> result;
    const QSet<QString> identities = d_->identities();
    for (const QString& id : calendarIds) {
        Private::Calendar* calendar = d_->calendar(id);
        if (!calendar)
            continue;
        InstanceReader reader;
        reader.calendarId = id;
        reader.mine = calendar->address.contains(QLatin1Char('@')) ? QSet<QString>{calendar->address} : identities;
        reader.out = &result;
        e_cal_client_generate_instances_sync(calendar->client, time_t(start), time_t(end), nullptr, &onInstance, &reader);
    }
    return result;
}

} // namespace lumaret
