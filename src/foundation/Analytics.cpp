/*
 * Queues analytics events in memory and posts them in batches as JSON. capture() and identify() go
 * through enqueue(), which completes an event and then starts the flush timer or, with enough
 * events waiting, flushes at once. flush() hands the whole queue to send(), which puts the batch
 * back when a later try may succeed. sending_ keeps flush() to one request at a time, so newer
 * events wait in the queue. The timer and the request reach the instance through self_, which the
 * destructor empties first.
 */
#include "foundation/Analytics.h"

#include "foundation/AppSettings.h"
#include "foundation/HttpOnce.h"
#include "foundation/Log.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/OsInfo.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace lumaret {

namespace {

const QString kAnonIDKey = QStringLiteral("analyticsAnonID");
const QString kUserIDKey = QStringLiteral("analyticsUserID");
const QString kMergedEmailsKey = QStringLiteral("analyticsMergedEmails");
// A reference rather than a copy: binding it does not read the AppSettings string during static
// initialisation.
const QString& kOnboardingDoneKey = AppSettings::kOnboardingDoneKey;
const QString& kLocalDevelopmentKey = AppSettings::kLocalDevelopmentKey;

constexpr size_t kQueueLimit = 500;
// The number of waiting events that triggers a flush, not a cap on a batch: flush() sends the
// whole queue.
constexpr size_t kBatchSize = 20;
constexpr double kFlushDelay = 30.0;
constexpr double kRequestTimeout = 15.0;
// In milliseconds, as QTimer takes it.
constexpr int kQuitWaitMs = 2000;

// The body of a batch request.
struct AnalyticsBatch {
    QString apiKey;
    std::vector<AnalyticsEvent> batch;
    LUMARET_FIELDS(AnalyticsBatch, apiKey, batch)
};

QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Whether JSON can hold the value as it is: numbers must be finite.
bool representable(const QJsonValue& value)
{
    // Arrays and objects are checked all the way down, so one NaN deep inside refuses the whole
    // value. Strings, booleans and null pass by default.
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue& v : value.toArray())
            if (!representable(v))
                return false;
        return true;
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!representable(it.value()))
                return false;
        return true;
    }
    default:
        return true;
    }
}

// Trims only spaces and tabs, as e-mail addresses come from the account.
QString trimBlanks(const QString& text)
{
    // The two ends move towards each other and stop when they meet, so a text of blanks only
    // becomes empty. Blanks inside the text stay.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

Analytics& Analytics::shared()
{
    // Lives until the process ends: never destroyed after the event loop and scheduler are gone.
    static Analytics* instance = new Analytics();
    return *instance;
}

Analytics::Analytics()
    : self_(std::make_shared<Analytics*>(this))
{
    Defaults& defaults = Defaults::shared();
    if (auto stored = defaults.string(kAnonIDKey)) {
        anonID_ = *stored;
        anonSaved_ = true;
        firstOpen_ = false;
    } else {
        // The new id is only held in memory here; enqueue() saves it with the first event, or
        // reset() replaces it.
        anonID_ = newID();
        anonSaved_ = false;
        // A missing id alone does not prove a first open, because none is saved until an event is
        // queued. Finished onboarding rules it out as well.
        firstOpen_ = !defaults.boolean(kOnboardingDoneKey).value_or(false);
    }
    // Until a user has been identified, events go out under the anonymous id.
    distinctID_ = defaults.string(kUserIDKey).value_or(anonID_);
}

Analytics::~Analytics()
{
    // Whatever still runs for this instance (timer, request task) finds it gone.
    self_.reset();
    cancelTimer();
    // Aborting can finish the reply at once and resume send(). Because self_ is already empty,
    // send() then stops before it touches a member.
    if (inFlight_)
        inFlight_->abort();
}

QUrl Analytics::endpoint()
{
    // All trailing slashes go, so that exactly one stands before "batch" however the host was
    // written.
    QString base = BundleInfo::current().analyticsHost;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/batch/"));
}

QString Analytics::stamp(const QDateTime& time)
{
    // The Z in the format is plain text and converts nothing, hence toUTC() first: 14:00 at two
    // hours ahead of UTC is written as 12:00:00.000Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QJsonObject Analytics::context()
{
    const OsInfo os = OsInfo::current();
    // Only the host decides the environment below: "staging" anywhere in it counts, and any other
    // host, an empty one too, is production.
    const QString host = AppSettings::url(AppSettings::kBackendBaseURLKey, AppSettings::kDefaultBackendURL).host();
    return QJsonObject{
        {QStringLiteral("veltrana_surface"), QStringLiteral("norvane_mac")},
        {QStringLiteral("$app_name"), QStringLiteral("Norvane")},
        {QStringLiteral("$app_version"), AppSettings::appVersion()},
        {QStringLiteral("$app_build"), BundleInfo::current().buildNumber},
        {QStringLiteral("$os"), os.name},
        {QStringLiteral("$os_version"), os.version},
        {QStringLiteral("environment"),
         host.contains(QLatin1String("staging")) ? QStringLiteral("staging") : QStringLiteral("production")},
    };
}

bool Analytics::localDevelopment() const
{
    return Defaults::shared().boolean(kLocalDevelopmentKey).value_or(false);
}

void Analytics::capture(const QString& event, const QJsonObject& properties)
{
    if (!enabled_ || localDevelopment())
        return;
    // The event's own properties win; the context fills in only the keys that are absent.
    QJsonObject merged = properties;
    const QJsonObject superProperties = context();
    for (auto it = superProperties.begin(); it != superProperties.end(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    enqueue(event, std::move(merged));
}

// Does not look at enabled_ or local development itself: capture() and identify() check both
// before they call it.
void Analytics::enqueue(const QString& event, QJsonObject properties)
{
    // A value JSON cannot hold would make the whole batch unsendable; only this event is lost.
    if (!representable(properties)) {
        Log::write(QStringLiteral("analytics: an event couldn't be encoded; dropped"));
        return;
    }
    if (!anonSaved_) {
        Defaults::shared().set(kAnonIDKey, anonID_);
        anonSaved_ = true;
    }
    // Set after the caller's properties, so these two replace any value passed under the same
    // names.
    properties.insert(QStringLiteral("$lib"), QStringLiteral("norvane-mac"));
    properties.insert(QStringLiteral("$lib_version"), AppSettings::appVersion());
    // The user id, time and event id are fixed now, not when sending. A later change of user
    // leaves waiting events alone, and a batch sent again carries the same event ids.
    queue_.push_back(AnalyticsEvent{event, distinctID_, properties, stamp(Clock::shared().now()), newID()});
    // The oldest events give way, so a long time offline cannot grow the queue without end.
    while (queue_.size() > kQueueLimit)
        queue_.pop_front();
    if (queue_.size() < kBatchSize)
        schedule();
    else
        flush();
}

void Analytics::schedule()
{
    if (timerPending())
        return;
    std::weak_ptr<Analytics*> weak = self_;
    // The callback owns this token and timerHeld_ only watches it. If a scheduler goes away with
    // its callbacks, the token expires and timerPending() turns false; timer_ alone would stay set
    // and keep schedule() from ever starting another timer.
    auto held = std::make_shared<int>(0);
    timerHeld_ = held;
    timerScheduler_ = &Scheduler::shared();
    timer_ = timerScheduler_->after(kFlushDelay, [weak, held] {
        auto self = weak.lock();
        // Only the current timer flushes; one from a replaced scheduler is no longer it.
        if (!self || (*self)->timerHeld_.lock() != held)
            return;
        (*self)->timer_ = 0;
        (*self)->timerHeld_.reset();
        (*self)->flush();
    });
}

bool Analytics::timerPending() const
{
    return timer_ != 0 && !timerHeld_.expired();
}

void Analytics::cancelTimer()
{
    // Cancelled only on the scheduler that still holds it: another one may use the same id.
    if (timerPending())
        timerScheduler_->cancel(timer_);
    timer_ = 0;
    timerHeld_.reset();
    timerScheduler_ = nullptr;
}

std::optional<QByteArray> Analytics::request(const std::vector<AnalyticsEvent>& batch) const
{
    const QString key = BundleInfo::current().analyticsKey;
    // Without a project key this build sends nothing.
    if (key.isEmpty())
        return std::nullopt;
    return Wire::encode(AnalyticsBatch{key, batch});
}

QNetworkAccessManager& Analytics::network()
{
    // Created on the first request, so an instance that sends nothing never needs one.
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    return *network_;
}

void Analytics::flush()
{
    // The timer can go even when a request is still running, because send() schedules again at its
    // end if events are waiting.
    cancelTimer();
    if (sending_ || queue_.empty())
        return;
    std::vector<AnalyticsEvent> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    // Emptied before the body is built, so without a project key the events are dropped here
    // instead of piling up.
    queue_.clear();
    const std::optional<QByteArray> body = request(batch);
    if (!body)
        return;
    QNetworkRequest req(endpoint());
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    sending_ = true;
    inFlight_ = HttpOnce::send(network(), req, QByteArrayLiteral("POST"), *body);
    // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
    // The batch moves into it, ready to be queued again.
    send(inFlight_, std::move(batch));
}

QCoro::Task<> Analytics::send(QNetworkReply* reply, std::vector<AnalyticsEvent> batch)
{
    // Taken before the wait, because the instance may be destroyed during it; after the wait,
    // members are used only through the locked pointer.
    std::weak_ptr<Analytics*> weak = self_;
    QPointer<QNetworkReply> guarded(reply);
    // The time-out runs on the program's scheduler, so it is the same clock as the flush timer.
    const HttpOnce::End end = co_await HttpOnce::finish(reply, kRequestTimeout);
    if (guarded)
        guarded->deleteLater();
    auto self = weak.lock();
    if (!self)
        co_return;
    Analytics& a = **self;
    a.inFlight_ = nullptr;

    // An answer too large to read counts as one that is not HTTP.
    const QVariant status = guarded && end != HttpOnce::End::tooLarge
        ? guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute)
        : QVariant();
    // No status and a network error, or a reply that is already gone, means the batch may not have
    // arrived. An answer too large to read is left out, so it is not sent again.
    const bool transportError = !guarded
        || (end != HttpOnce::End::tooLarge && !status.isValid() && guarded->error() != QNetworkReply::NoError);
    bool requeue = false;
    if (status.isValid()) {
        const int code = status.toInt();
        // Too many requests (429) and server errors such as 503 may pass, so the batch is kept.
        // Another 4xx such as 400 would fail the same way again, so it is dropped; a status below
        // 400 counts as sent.
        if (code == 429 || code >= 500) {
            requeue = true;
        } else if (code >= 400) {
            Log::write(QStringLiteral("analytics: PostHog refused a batch (%1); dropped").arg(code));
        }
    } else if (transportError) {
        requeue = true;
    }
    // Otherwise an answer that is not HTTP: taken as sent.

    if (requeue) {
        // The batch goes back in front of what was queued meanwhile; the newest records stay.
        a.queue_.insert(a.queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        // With a batch of 20 put back before 490 newer events, 510 are waiting and the 10 oldest
        // go, all of them from the batch.
        while (a.queue_.size() > kQueueLimit)
            a.queue_.pop_front();
    }
    // Cleared before scheduling, as flush() does nothing while it is set. A retry waits for the
    // timer here, so a failing server is not asked again in a tight loop.
    a.sending_ = false;
    if (!a.queue_.empty())
        a.schedule();
}

void Analytics::identify(const QString& userID, const std::optional<QString>& email, const std::optional<QString>& name)
{
    if (!enabled_ || localDevelopment() || userID.isEmpty())
        return;
    const QString previous = distinctID_;
    // Changed before enqueue(), which copies the current id into the event, so the identify event
    // already carries the user's id.
    distinctID_ = userID;
    Defaults::shared().set(kUserIDKey, userID);

    // Trimmed and lower-cased so that one address in different spellings makes the same pair
    // below.
    const QString normalised = trimBlanks(email.value_or(QString())).toLower();
    QJsonObject set{{QStringLiteral("norvane_app_version"), AppSettings::appVersion()}};
    if (!normalised.isEmpty()) {
        set.insert(QStringLiteral("email"), normalised);
        set.insert(QStringLiteral("name"), normalised);
    }
    if (name && !name->isEmpty())
        set.insert(QStringLiteral("full_name"), *name);

    // At the first sign-in the previous id is the anonymous one. When the same user is identified
    // again it equals the user id, which would link the id to itself, so the anonymous id is sent
    // instead.
    enqueue(QStringLiteral("$identify"),
            QJsonObject{
                {QStringLiteral("$anon_distinct_id"), previous == userID ? anonID_ : previous},
                {QStringLiteral("$set"), set},
                {QStringLiteral("$set_once"),
                 QJsonObject{{QStringLiteral("norvane_first_seen"), stamp(Clock::shared().now())}}},
            });

    if (!normalised.isEmpty()) {
        // Rebuilt from the stored list without duplicates or entries that are not text.
        QStringList merged;
        for (const QVariant& v : Defaults::shared().list(kMergedEmailsKey).value_or(QVariantList()))
            if (v.typeId() == QMetaType::QString && !merged.contains(v.toString()))
                merged << v.toString();
        // The user id is part of the pair, so the same address under another user counts as new
        // and is merged for that user too.
        const QString pair = userID + QLatin1Char(' ') + normalised;
        if (!merged.contains(pair)) {
            merged << pair;
            enqueue(QStringLiteral("$merge_dangerously"), QJsonObject{{QStringLiteral("alias"), normalised}});
            Defaults::shared().set(kMergedEmailsKey, QVariant(merged));
        }
    }
    // Sent now instead of waiting for the timer; if a request is running, the events stay queued
    // until it ends.
    flush();
}

void Analytics::reset()
{
    // Events already queued keep the id they were given; only later ones use the new one.
    anonID_ = newID();
    Defaults::shared().set(kAnonIDKey, anonID_);
    anonSaved_ = true;
    // With the stored user id gone, the next launch falls back to the anonymous id saved above.
    Defaults::shared().remove(kUserIDKey);
    distinctID_ = anonID_;
}

void Analytics::flushBeforeQuit()
{
    if (!enabled_ || localDevelopment() || queue_.empty())
        return;
    // Copied, not moved, so the queue stays whole if there is no body to send. A request already
    // running is not waited for; only what is still queued goes out here.
    const std::vector<AnalyticsEvent> batch(queue_.begin(), queue_.end());
    const std::optional<QByteArray> body = request(batch);
    if (!body)
        return;
    queue_.clear();
    QNetworkRequest req(endpoint());
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = HttpOnce::send(network(), req, QByteArrayLiteral("POST"), *body);
    // The program is quitting: wait for the answer, but never longer than the bound. The answer
    // itself does not matter.
    if (!reply->isFinished()) {
        // Whichever comes first, the answer or the time limit, ends the loop. The loop is also the
        // timer's context object, so a timer still pending when the loop is destroyed never fires.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kQuitWaitMs, &loop, &QEventLoop::quit);
        // User input is held back, so no click or key is handled while the program waits to quit.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

} // namespace lumaret
