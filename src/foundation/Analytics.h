#pragma once

#include "foundation/Wire.h"
#include "platform/Scheduler.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumaret {

// One queued analytics event, as it goes out in a batch.
struct AnalyticsEvent {
    QString event;
    QString distinctId;
    QJsonValue properties; // an object
    QString timestamp;
    QString uuid; // kept when the batch is sent again

    bool operator==(const AnalyticsEvent&) const = default;
    LUMARET_FIELDS(AnalyticsEvent, event, distinctId, properties, timestamp, uuid)
};

// Product analytics: stamps events with time, id, identity and the program's super-properties,
// holds them in memory and posts them in batches to the analytics service's "/batch/".
// Main thread only. Failures are logged or silent; callers never learn of them.
class Analytics final {
public:
    // The program's single instance, created on first use.
    static Analytics& shared();

    // Reads the stored identity from the user defaults. The program uses shared(); tests make
    // their own instances.
    Analytics();
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // Queues an event with the sender's properties plus the super-properties (the sender's
    // value wins on a clash, except "$lib" and "$lib_version").
    void capture(const QString& event, const QJsonObject& properties = {});
    // After sign-in: the backend user id becomes the identity. Nothing happens for an empty id.
    void identify(const QString& userID, const std::optional<QString>& email = std::nullopt,
                  const std::optional<QString>& name = std::nullopt);
    // At sign-out, enabled or not: a new anonymous identity.
    void reset();
    // At quit: sends what is queued, waiting at most 2 s for the answer.
    void flushBeforeQuit();

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // No anonymous id was stored yet and onboarding was not done when this instance was made.
    bool firstOpen() const { return firstOpen_; }
    QString distinctID() const { return distinctID_; }

    // The batch address: the analytics service's address with "/batch/".
    static QUrl endpoint();
    // ISO 8601 in UTC with milliseconds: "2026-03-05T14:07:09.250Z".
    static QString stamp(const QDateTime& time);
    // The super-properties, computed anew for each captured event.
    static QJsonObject context();

private:
    friend struct AnalyticsProbe; // lets tests see the queue's state

    void enqueue(const QString& event, QJsonObject properties);
    void flush();
    void schedule();
    bool timerPending() const;
    void cancelTimer();
    bool localDevelopment() const;
    std::optional<QByteArray> request(const std::vector<AnalyticsEvent>& batch) const;
    QNetworkAccessManager& network();
    QCoro::Task<> send(QNetworkReply* reply, std::vector<AnalyticsEvent> batch);

    bool enabled_ = true;
    bool firstOpen_ = false;
    QString distinctID_;
    QString anonID_;
    bool anonSaved_ = false;
    std::deque<AnalyticsEvent> queue_;
    TimerId timer_ = 0;
    // The scheduler the flush timer runs on, and a token only that scheduler holds: when it is
    // gone (replaced and destroyed), so is the timer, and its id may be handed out again there.
    Scheduler* timerScheduler_ = nullptr;
    std::weak_ptr<int> timerHeld_;
    bool sending_ = false;

    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkReply* inFlight_ = nullptr;
    // Timers and the request's task hold the instance weakly through this.
    std::shared_ptr<Analytics*> self_;
};

} // namespace lumaret
