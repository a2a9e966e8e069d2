// GLib names a struct member `signals`, which Qt defines as a keyword: its headers come first.
#include <libecal/libecal.h>

#include "platform/EdsCalendarStore.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/Scheduler.h"
#include "platform/SessionBus.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

// The zone this process keeps local time in (TZ when set, as the rest of the program reads it),
// for floating times; the machine's zone where the calendar library does not know that zone.
ICalTimezone* processZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (ICalTimezone* zone = id.isEmpty() ? nullptr : i_cal_timezone_get_builtin_timezone(id.constData()))
        return zone;
    return e_cal_util_get_system_timezone();
}

// The zone's offset from UTC, in seconds, at an instant.
int offsetAt(ICalTimezone* zone, qint64 instant)
{
    Ref<ICalTime> time(i_cal_time_new_from_timet_with_zone(time_t(instant), FALSE, i_cal_timezone_get_utc_timezone()));
    int daylight = 0;
    return i_cal_timezone_get_utc_offset_of_utc_time(zone, time.get(), &daylight);
}

// The instant a wall time of a zone names, as iCalendar reads it: a time the zone skips (the
// clocks going forward) takes the offset from before the skip, so 02:30 is read as 03:30 of the
// new offset; a time the zone passes twice (the clocks going back) is its first pass. The
// library's own conversion places both an hour off. `wall` is the wall time's fields counted as
// if they were UTC.
qint64 instantOf(ICalTimezone* zone, qint64 wall)
{
    // No zone changes its offset twice within two days.
    const int before = offsetAt(zone, wall - 86400);
    const int after = offsetAt(zone, wall + 86400);
    const auto fits = [&](int offset) { return offsetAt(zone, wall - offset) == offset; };
    if (fits(after) && !(fits(before) && before > after))
        return wall - after;
    return wall - before;
}

// A time's fields counted as if they were UTC.
qint64 wallOf(ICalTime* time)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    i_cal_time_get_date(time, &year, &month, &day);
    if (!i_cal_time_is_date(time))
        i_cal_time_get_time(time, &hour, &minute, &second);
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

// The instant of a time in its own zone; a floating time is read in the process's zone.
std::optional<QDateTime> utc(ICalTime* time)
{
    if (!time || i_cal_time_is_null_time(time) || !i_cal_time_is_valid_time(time))
        return std::nullopt;
    const qint64 wall = wallOf(time);
    if (i_cal_time_is_utc(time))
        return QDateTime::fromSecsSinceEpoch(wall, Qt::UTC);
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    return QDateTime::fromSecsSinceEpoch(instantOf(zone ? zone : processZone(), wall), Qt::UTC);
}

QString utcStamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace

namespace {

// Where the store's thread notes what the log should say; it reaches the main thread later.
using Note = std::function<void(const QString& line)>;

struct InstanceReader {
    QString calendarId;
    QSet<QString> mine;
    std::vector<CalendarEvent>* out;
    const Note* note;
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
        // A start in a skipped hour moves on past the skip, which can take it beyond an end
        // written just after it: the meeting then keeps its written length.
        if (event.start && event.end && *event.end < *event.start)
            event.end = event.start->addSecs(wallOf(end) - wallOf(start));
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
        (*reader->note)(QStringLiteral("skipped a calendar event: ") + escapedForLog(QString::fromUtf8(e.what())));
    } catch (...) {
        (*reader->note)(QStringLiteral("skipped a calendar event"));
    }
    return TRUE;
}

} // namespace

// ---- on the store's own thread ----

namespace {

// What one read found: every enabled calendar, and the occurrences of the calendars asked for
// in the window asked for.
struct Snapshot {
    std::vector<StoreCalendar> calendars;
    QStringList calendarIds;
    QDateTime from;
    QDateTime to;
    std::vector<CalendarEvent> events;
};

struct Outcome {
    std::optional<Snapshot> snapshot;
    QString failure; // when there is no snapshot
};

using Cancellable = std::shared_ptr<GCancellable>;

Cancellable newCancellable()
{
    return Cancellable(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); });
}

// Everything that speaks to the server. Made, used and released on the store's thread only,
// whose main context receives the registry's and the views' signals.
struct Server {
    struct Calendar {
        Server* owner = nullptr;
        QString uid;
        ECalClient* client = nullptr;
        ECalClientView* view = nullptr;
        // The calendar's own address, lower-cased; empty when the server knows none.
        QString address;
        // The view reports what it already holds as additions before it is complete.
        bool viewComplete = false;
        bool dead = false;
    };
    struct CalendarCloser {
        void operator()(Calendar* calendar) const;
    };

    // `changed` and `note` are called on this thread and must hand over to the main thread
    // themselves.
    Server(std::function<void()> changedHook, Note noteHook)
        : changed(std::move(changedHook))
        , note(std::move(noteHook))
    {
    }
    ~Server()
    {
        calendars.clear();
        if (registry) {
            g_signal_handlers_disconnect_by_data(registry, this);
            g_object_unref(registry);
        }
    }

    // None when the registry answers; else why not.
    std::optional<QString> ensureRegistry(GCancellable* cancel);
    Calendar* calendar(const QString& uid, GCancellable* cancel);
    QSet<QString> identities() const;
    std::vector<StoreCalendar> listCalendars() const;
    Outcome read(const QDateTime& from, const QDateTime& to, const QStringList& calendarIds, GCancellable* cancel);

    static bool matters(ESource* source);
    static void onSourceChanged(ESourceRegistry*, ESource* source, gpointer self);
    static void onSourceGone(ESourceRegistry*, ESource* source, gpointer self);
    static void onObjects(ECalClientView*, gpointer, gpointer calendar);
    static void onComplete(ECalClientView*, const GError*, gpointer calendar);
    static void onBackendDied(EClient*, gpointer calendar);

    std::function<void()> changed;
    Note note;
    ESourceRegistry* registry = nullptr;
    QSet<QString> openFailuresLogged;
    std::map<QString, std::unique_ptr<Calendar, CalendarCloser>> calendars;
};

void Server::CalendarCloser::operator()(Calendar* calendar) const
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

// The registry's name on the session bus, as this version of the library calls it (and the
// service file of the evolution-data-server package names it).
constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";

std::optional<QString> Server::ensureRegistry(GCancellable* cancel)
{
    if (registry)
        return std::nullopt;
    // Where nothing answers to the registry's name (the libraries without the service, or a
    // desktop that has none), the library still makes a registry, one without sources: that
    // would read as "no calendars", which no account the user adds can change.
    if (SessionBus::presence(kRegistryName, cancel) == SessionBus::Presence::absent)
        return QStringLiteral("no calendar service: nothing on the session bus answers to ") + QLatin1String(kRegistryName);
    GError* error = nullptr;
    registry = e_source_registry_new_sync(cancel, &error);
    if (!registry) {
        const QString failure = QStringLiteral("no calendar service: ") + errorText(error);
        g_clear_error(&error);
        return failure;
    }
    for (const char* signal : {"source-added", "source-enabled", "source-changed"})
        g_signal_connect(registry, signal, G_CALLBACK(&Server::onSourceChanged), this);
    for (const char* signal : {"source-removed", "source-disabled"})
        g_signal_connect(registry, signal, G_CALLBACK(&Server::onSourceGone), this);
    return std::nullopt;
}

// Calendars, and the mail identities that tell who the user is.
bool Server::matters(ESource* source)
{
    return e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)
        || e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY);
}

void Server::onSourceChanged(ESourceRegistry*, ESource* source, gpointer self)
{
    if (matters(source))
        static_cast<Server*>(self)->changed();
}

void Server::onSourceGone(ESourceRegistry*, ESource* source, gpointer self)
{
    if (!matters(source))
        return;
    auto* server = static_cast<Server*>(self);
    server->calendars.erase(text(e_source_get_uid(source)));
    server->changed();
}

void Server::onObjects(ECalClientView*, gpointer, gpointer calendar)
{
    auto* c = static_cast<Calendar*>(calendar);
    if (c->viewComplete)
        c->owner->changed();
}

void Server::onComplete(ECalClientView*, const GError*, gpointer calendar)
{
    static_cast<Calendar*>(calendar)->viewComplete = true;
}

void Server::onBackendDied(EClient*, gpointer calendar)
{
    // Reopened on the next read; the client cannot be released while it emits.
    auto* c = static_cast<Calendar*>(calendar);
    c->dead = true;
    c->owner->changed();
}

Server::Calendar* Server::calendar(const QString& uid, GCancellable* cancel)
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
    EClient* client = e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), cancel, &error);
    if (!client) {
        if (!g_cancellable_is_cancelled(cancel) && !openFailuresLogged.contains(uid)) {
            note(QStringLiteral("could not open calendar %1: %2").arg(escapedForLog(uid), escapedForLog(errorText(error))));
            openFailuresLogged.insert(uid);
        }
        g_clear_error(&error);
        return nullptr;
    }
    openFailuresLogged.remove(uid);

    auto* c = new Calendar;
    c->owner = this;
    c->uid = uid;
    c->client = E_CAL_CLIENT(client);
    // The server attaches this zone to floating times.
    e_cal_client_set_default_timezone(c->client, processZone());
    g_signal_connect(client, "backend-died", G_CALLBACK(&Server::onBackendDied), c);
    calendars[uid].reset(c);

    gchar* address = nullptr;
    if (e_client_get_backend_property_sync(client, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address, cancel, nullptr))
        c->address = text(address).trimmed().toLower();
    g_free(address);

    ECalClientView* view = nullptr;
    if (e_cal_client_get_view_sync(c->client, "#t", &view, cancel, &error)) {
        c->view = view;
        // Only that something changed matters; the events are read again on demand.
        GSList* fields = g_slist_append(nullptr, const_cast<char*>("UID"));
        e_cal_client_view_set_fields_of_interest(view, fields, nullptr);
        g_slist_free(fields);
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view, signal, G_CALLBACK(&Server::onObjects), c);
        g_signal_connect(view, "complete", G_CALLBACK(&Server::onComplete), c);
        e_cal_client_view_start(view, &error);
    }
    if (error) {
        if (!g_cancellable_is_cancelled(cancel))
            note(QStringLiteral("calendar %1 is not watched for changes: %2").arg(escapedForLog(uid), escapedForLog(errorText(error))));
        g_clear_error(&error);
    }
    // Cut short: opened again, whole, at the next read.
    if (g_cancellable_is_cancelled(cancel)) {
        calendars.erase(uid);
        return nullptr;
    }
    return c;
}

QSet<QString> Server::identities() const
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

std::vector<StoreCalendar> Server::listCalendars() const
{
    std::vector<StoreCalendar> result;
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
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
            Ref<ESource> parent(e_source_registry_ref_source(registry, parentId.toUtf8().constData()));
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

Outcome Server::read(const QDateTime& from, const QDateTime& to, const QStringList& calendarIds, GCancellable* cancel)
{
    if (const std::optional<QString> failure = ensureRegistry(cancel))
        return {std::nullopt, *failure};
    Snapshot snapshot;
    snapshot.calendars = listCalendars();
    snapshot.calendarIds = calendarIds;
    snapshot.from = from;
    snapshot.to = to;
    // The server reads no time before 1970.
    const qint64 start = std::max<qint64>(from.toSecsSinceEpoch(), 0);
    const qint64 end = to.toSecsSinceEpoch();
    const QSet<QString> mine = end > start ? identities() : QSet<QString>();
    for (const QString& id : calendarIds) {
        if (end <= start)
            break;
        Calendar* calendar = this->calendar(id, cancel);
        if (calendar) {
            InstanceReader reader;
            reader.calendarId = id;
            reader.mine = calendar->address.contains(QLatin1Char('@')) ? QSet<QString>{calendar->address} : mine;
            reader.out = &snapshot.events;
            reader.note = &note;
            e_cal_client_generate_instances_sync(calendar->client, time_t(start), time_t(end), cancel, &onInstance, &reader);
        }
        if (g_cancellable_is_cancelled(cancel))
            return {std::nullopt, QStringLiteral("the read was cancelled")};
    }
    return {std::move(snapshot), {}};
}

// The way back from the store's thread to the main thread. Closed when the store goes: what the
// thread hands over after that is dropped, so a thread that outlives its store never reaches it.
class HandOver {
public:
    explicit HandOver(QObject* receiver)
        : receiver_(receiver)
    {
    }

    // Runs `work` on the main thread, in the receiver's context, unless closed.
    void post(std::function<void()> work)
    {
        const std::lock_guard lock(mutex_);
        if (receiver_)
            QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
    }
    // On the main thread, before the receiver is destroyed (which drops what was posted to it).
    void close()
    {
        const std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* receiver_;
};

// Threads of stores gone while the server hung, still waiting on it.
std::atomic<int> threadsLeftBehind = 0;

// A thread of the store's own. Its GLib main context is its thread default, so that what the
// server's objects signal is dispatched there. Jobs are not sources of that context: the
// server's blocking calls iterate it, and a job must never start inside another.
//
// What the thread uses is its own (shared with this object, never the store's): a call to the
// server that cannot be cancelled (a view stopped, a read the server never answers) may hold it
// for minutes, and the store does not wait for it when it goes (see stop()).
class ServerThread {
public:
    // A job gets the thread's server, which the first job makes.
    using Job = std::function<void(std::unique_ptr<Server>& server)>;

    ServerThread()
        : state_(std::make_shared<State>())
        , thread_([state = state_] { state->run(); })
    {
    }
    ~ServerThread()
    {
        if (thread_.joinable())
            stop(std::chrono::milliseconds(0));
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs `job` on the thread after the jobs posted before it; ignored once stopping.
    void post(Job job)
    {
        {
            const std::lock_guard lock(state_->mutex);
            if (state_->stopping)
                return;
            state_->jobs.push_back(std::move(job));
        }
        g_main_context_wakeup(state_->context);
    }

    // Runs the jobs posted so far, releases the server and ends the thread. Waits `bound` for
    // that at most: true when it has ended; otherwise the thread is left to end on its own,
    // with what it uses, and hands nothing over any more once the store has closed its hand-over.
    bool stop(std::chrono::milliseconds bound)
    {
        {
            const std::lock_guard lock(state_->mutex);
            state_->jobs.push_back([](std::unique_ptr<Server>& server) { server.reset(); });
            state_->stopping = true;
        }
        g_main_context_wakeup(state_->context);
        bool ended = false;
        {
            std::unique_lock lock(state_->mutex);
            ended = state_->done.wait_for(lock, bound, [this] { return state_->ended; });
            if (!ended) {
                state_->leftBehind = true;
                ++threadsLeftBehind;
            }
        }
        if (ended)
            thread_.join();
        else
            thread_.detach();
        return ended;
    }

private:
    struct State {
        State()
            : context(g_main_context_new())
        {
        }
        ~State() { g_main_context_unref(context); }

        void run()
        {
            g_main_context_push_thread_default(context);
            for (;;) {
                Job job;
                bool last = false;
                {
                    const std::lock_guard lock(mutex);
                    if (!jobs.empty()) {
                        job = std::move(jobs.front());
                        jobs.pop_front();
                        last = stopping && jobs.empty();
                    }
                }
                if (job) {
                    job(server);
                    if (last)
                        break;
                    continue;
                }
                // Waits for the server's signals or the next job's wake-up.
                g_main_context_iteration(context, TRUE);
            }
            g_main_context_pop_thread_default(context);
            const std::lock_guard lock(mutex);
            ended = true;
            if (leftBehind)
                --threadsLeftBehind;
            done.notify_all();
        }

        GMainContext* context;
        std::mutex mutex;
        std::condition_variable done;
        std::deque<Job> jobs;
        bool stopping = false;
        bool ended = false;
        // The store went without waiting for the end.
        bool leftBehind = false;
        // Only on the thread.
        std::unique_ptr<Server> server;
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace

// ---- on the main thread ----

struct EdsCalendarStore::Private {
    // What a look asked for: occurrences of these calendars in this window.
    struct Want {
        QDateTime from;
        QDateTime to;
        QStringList calendarIds;

        bool covers(const Want& other) const
        {
            return from <= other.from && other.to <= to
                && std::all_of(other.calendarIds.begin(), other.calendarIds.end(),
                               [this](const QString& id) { return calendarIds.contains(id); });
        }
    };
    struct InFlight {
        quint64 id = 0;
        Cancellable cancel;
        Want want;
        QDateTime startedAt;
    };

    Private(EdsCalendarStore* store, QString file, Notice noticeHook)
        : owner(store)
        , grantFile(std::move(file))
        , note(std::move(noticeHook))
    {
    }
    ~Private()
    {
        alive.reset();
        handOver->close();
        // The read under way ends at once; a call that cannot be cancelled (stopping a view)
        // may still wait minutes on a server that hangs, and quitting does not wait for it.
        if (inFlight)
            g_cancellable_cancel(inFlight->cancel.get());
        thread.stop(std::chrono::milliseconds(qint64(kStopWait * 1000)));
    }

    // A look at the calendars (`asked` none) or at events: reads again when that is due.
    void look(const std::optional<Want>& asked);
    // What the next read covers: the last look at events, else the calendars alone.
    Want current() const;
    void start(const Want& want);
    void answered(quint64 id, Outcome outcome);
    void timedOut(quint64 id);
    void ended(bool news);
    // True when the failure changed.
    bool setFailure(const std::optional<QString>& failure);
    // A change the server told of.
    void notice();

    EdsCalendarStore* owner;
    QString grantFile;
    Notice note;
    // Receives on the main thread what the store's thread hands over; gone with the store.
    QObject context;
    std::shared_ptr<HandOver> handOver = std::make_shared<HandOver>(&context);
    // Timers of the Scheduler that outlive the store find this gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    std::optional<Snapshot> last;
    std::optional<QDateTime> lastReadAt;
    // What the last look at events asked for.
    std::optional<Want> wanted;
    // The server told of a change since the last read began.
    bool dirty = false;
    std::optional<InFlight> inFlight;
    // Another read is due once this one has ended.
    bool again = false;
    quint64 reads = 0;
    std::optional<QString> failure;

    ServerThread thread;
};

void EdsCalendarStore::Private::look(const std::optional<Want>& asked)
{
    const QDateTime now = Clock::shared().now();
    if (asked) {
        // A wide window, so the watcher's different windows all fall in one read.
        Want want = *asked;
        want.from = std::min(asked->from, now.addDays(-2));
        want.to = std::max(asked->to, now.addDays(8));
        wanted = std::move(want);
    }
    if (inFlight) {
        if (dirty || (asked && !inFlight->want.covers(*asked)))
            again = true;
        return;
    }
    const bool covered = last && (!asked || Want{last->from, last->to, last->calendarIds}.covers(*asked));
    const bool fresh = lastReadAt && *lastReadAt <= now && lastReadAt->secsTo(now) < kFreshFor;
    if (covered && fresh && !dirty)
        return;
    start(current());
}

EdsCalendarStore::Private::Want EdsCalendarStore::Private::current() const
{
    const QDateTime now = Clock::shared().now();
    return wanted.value_or(Want{now.addDays(-2), now.addDays(8), {}});
}

void EdsCalendarStore::Private::start(const Want& want)
{
    dirty = false;
    const quint64 id = ++reads;
    const Cancellable cancel = newCancellable();
    inFlight = InFlight{id, cancel, want, Clock::shared().now()};
    // The job may run after the store has gone: it holds the hand-over, and reaches the store
    // (`self`) only through it, on the main thread.
    thread.post([self = this, hand = handOver, id, cancel, want](std::unique_ptr<Server>& server) {
        if (!server)
            server = std::make_unique<Server>([self, hand] { hand->post([self] { self->notice(); }); },
                                              [self, hand](const QString& line) { hand->post([self, line] { self->note(line); }); });
        Outcome outcome = server->read(want.from, want.to, want.calendarIds, cancel.get());
        hand->post([self, id, outcome = std::move(outcome)]() mutable { self->answered(id, std::move(outcome)); });
    });
    Scheduler::shared().after(kReadTimeout, [this, id, guard = std::weak_ptr<int>(alive)] {
        if (!guard.expired())
            timedOut(id);
    });
}

void EdsCalendarStore::Private::answered(quint64 id, Outcome outcome)
{
    // An abandoned read's late answer is dropped.
    if (!inFlight || inFlight->id != id)
        return;
    const QDateTime startedAt = inFlight->startedAt;
    inFlight.reset();
    if (!outcome.snapshot) {
        ended(setFailure(outcome.failure));
        return;
    }
    const bool different = !last || last->calendars != outcome.snapshot->calendars || last->events != outcome.snapshot->events;
    last = std::move(outcome.snapshot);
    lastReadAt = startedAt;
    const bool readable = setFailure(std::nullopt);
    ended(different || readable);
}

void EdsCalendarStore::Private::timedOut(quint64 id)
{
    if (!inFlight || inFlight->id != id)
        return;
    // Ends the server calls it waits in, so the next read is not queued behind them for minutes.
    g_cancellable_cancel(inFlight->cancel.get());
    inFlight.reset();
    ended(setFailure(QStringLiteral("the calendar service did not answer in %1 s").arg(kReadTimeout)));
}

void EdsCalendarStore::Private::ended(bool news)
{
    if (std::exchange(again, false) && owner->authorization() == Authorization::fullAccess)
        start(current());
    if (news)
        owner->notifyChanged();
}

bool EdsCalendarStore::Private::setFailure(const std::optional<QString>& now)
{
    if (failure == now)
        return false;
    failure = now;
    if (failure)
        note(QStringLiteral("could not read the calendars on this computer: ") + escapedForLog(*failure));
    else
        note(QStringLiteral("the calendars on this computer can be read"));
    return true;
}

void EdsCalendarStore::Private::notice()
{
    dirty = true;
    if (owner->authorization() == Authorization::fullAccess && (last || wanted))
        look(std::nullopt);
}

EdsCalendarStore::EdsCalendarStore(QString grantFile, Notice notice)
    : d_(std::make_unique<Private>(
        this, grantFile.isEmpty() ? Paths::shared().configDir() + QStringLiteral("/calendar-access") : std::move(grantFile),
        notice ? std::move(notice) : Notice([](const QString& line) { SystemLog::shared().write(line); })))
{
}

EdsCalendarStore::~EdsCalendarStore() = default;

CalendarStore::Authorization EdsCalendarStore::authorization()
{
    return QFileInfo::exists(d_->grantFile) ? Authorization::fullAccess : Authorization::notDetermined;
}

QCoro::Task<bool> EdsCalendarStore::requestAccess()
{
    if (QFileInfo::exists(d_->grantFile))
        co_return true;
    // Kept only when every byte reached the file (the disk may be full).
    QString why;
    if (!PrivateFiles::save(d_->grantFile, QByteArrayLiteral("granted\n"), &why)) {
        d_->note(QStringLiteral("could not keep the calendar grant in %1 (%2)").arg(d_->grantFile, why));
        co_return false;
    }
    co_return true;
}

std::vector<StoreCalendar> EdsCalendarStore::calendars()
{
    if (authorization() != Authorization::fullAccess)
        return {};
    d_->look(std::nullopt);
    return d_->last ? d_->last->calendars : std::vector<StoreCalendar>();
}

std::vector<CalendarEvent> EdsCalendarStore::events(const QDateTime& from, const QDateTime& to,
                                                    const QStringList& calendarIds)
{
    if (to <= from || authorization() != Authorization::fullAccess)
        return {};
    d_->look(Private::Want{from, to, calendarIds});
    std::vector<CalendarEvent> result;
    if (!d_->last)
        return result;
    for (const CalendarEvent& event : d_->last->events)
        if (calendarIds.contains(event.calendarId) && event.overlaps(from, to))
            result.push_back(event);
    return result;
}

std::optional<QString> EdsCalendarStore::readFailure() const
{
    return d_->failure;
}

bool EdsCalendarStore::reading() const
{
    return d_->inFlight.has_value();
}

int EdsCalendarStore::threadsLeft()
{
    return threadsLeftBehind;
}

} // namespace lumaret
