#pragma once

// The calendar watcher's test bench: a scripted calendar store and Google reader, recording
// stand-ins for the call history and meeting preparation, the fake clock, and the analytics
// service's stand-in.

#include "calendar/CallClassifier.h"
#include "calendar/CalendarWatcher.h"
#include "calendar/GoogleMeetings.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "foundation/SignOutHooks.h"
#include "peers/PostHogPeer.h"
#include "platform/BundleInfo.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeMeetingServices.h"
#include "support/ScopedTimeZone.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace lumaret::testing {

// Meetings "read from Google", as the test sets them.
class FakeGoogle final : public GoogleMeetings {
public:
    std::vector<CustomerCall> calls() const override { return meetings; }
    std::optional<QString> account() const override { return connectedAs; }
    void start() override { ++starts; }

    std::vector<CustomerCall> meetings;
    std::optional<QString> connectedAs;
    int starts = 0;
};

inline CalendarParticipant attendee(const QString& address, const QString& name, bool mine = false)
{
    CalendarParticipant p;
    p.url = QStringLiteral("mailto:") + address;
    p.name = name;
    p.status = CalendarParticipant::Status::accepted;
    p.type = CalendarParticipant::Type::person;
    p.isCurrentUser = mine;
    return p;
}

// An event of the "work" calendar with the user and one guest: from another company (a customer
// call) unless `internal`.
inline CalendarEvent meetingEvent(const QString& id, const QDateTime& start, qint64 seconds = 1800, bool internal = false,
                                  const QString& title = QStringLiteral("Pricing"))
{
    CalendarEvent e;
    e.calendarId = QStringLiteral("work");
    e.attendees = std::vector<CalendarParticipant>{
        attendee(QStringLiteral("me@acme.com"), QStringLiteral("Max Power"), true),
        internal ? attendee(QStringLiteral("bob@acme.com"), QStringLiteral("Bob Stone"))
                 : attendee(QStringLiteral("ann@globex.com"), QStringLiteral("Ann Lee")),
    };
    e.start = start;
    e.end = start.addSecs(seconds);
    e.title = title;
    e.externalIdentifier = id;
    return e;
}

inline QString keyOf(const QString& id, const QDateTime& start)
{
    return CustomerCall::meetingKey(id, start);
}

// A meeting as the Google reader gives it.
inline CustomerCall googleCall(const QString& id, const QDateTime& start, qint64 seconds = 1800)
{
    CustomerCall call;
    call.key = keyOf(id, start);
    call.title = QStringLiteral("Google ") + id;
    call.start = start;
    call.end = start.addSecs(seconds);
    call.guests = {CustomerCall::Guest{QStringLiteral("gus@initech.com"), QStringLiteral("Gus Fring"), true, true}};
    call.participant = QStringLiteral("Gus Fring");
    call.company = QStringLiteral("Initech");
    call.isCustomer = true;
    call.series = id;
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("google");
    return call;
}

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        systemLog().clear();
        signInAs(std::nullopt);
        saved_ = BundleInfo::current();
        BundleInfo info = saved_;
        info.analyticsHost = posthog.url().toString() + QStringLiteral("/");
        info.analyticsKey = QStringLiteral("phc_watcher_tests");
        BundleInfo::setCurrent(info);
        // Events left from earlier tests are not this test's.
        for (const AnalyticsEvent& e : AnalyticsProbe::queue(Analytics::shared()))
            earlier_.insert(e.uuid);
        // Off unless a test looks at events: a batch in flight must be answered before fake time
        // runs past its time-out, so those tests step time with care.
        Analytics::shared().setEnabled(false);

        store.calendarList = {StoreCalendar{QStringLiteral("work"), QStringLiteral("Work"), StoreCalendar::Type::local,
                                            QStringLiteral("local-stub"), QStringLiteral("On This Computer")}};
        classifier = std::make_unique<CallClassifier>();
    }
    void TearDown() override
    {
        watcher.reset();
        classifier.reset();
        waitUntil([] { return !AnalyticsProbe::sending(Analytics::shared()); });
        Analytics::shared().setEnabled(true);
        BundleInfo::setCurrent(saved_);
        SignOutHooks::shared() = SignOutHooks{};
        resetDefaults();
    }

    // A new watcher over what is stored, as after a restart.
    CalendarWatcher& make()
    {
        watcher.reset();
        watcher = std::make_unique<CalendarWatcher>(store, *classifier, google);
        watcher->onCallStarting = [this](const CustomerCall& call) { offers.push_back(call.key); };
        return *watcher;
    }
    CalendarWatcher& w() { return watcher ? *watcher : make(); }

    QDateTime now() { return time->now(); }
    void add(const CalendarEvent& event) { store.eventList.push_back(event); }

    // Lets the analytics service hear about this test's events.
    void recordAnalytics() { Analytics::shared().setEnabled(true); }
    // The properties of every event of that name captured since the test began; waits for a
    // batch in flight first.
    std::vector<QJsonObject> captured(const QString& name)
    {
        EXPECT_TRUE(waitUntil([] { return !AnalyticsProbe::sending(Analytics::shared()); }));
        std::vector<QJsonObject> found;
        for (const PostHogBatch& batch : posthog.batches())
            for (const PostHogEvent& e : batch.events)
                if (e.event == name && !earlier_.contains(e.uuid))
                    found.push_back(e.properties);
        for (const AnalyticsEvent& e : AnalyticsProbe::queue(Analytics::shared()))
            if (e.event == name && !earlier_.contains(e.uuid))
                found.push_back(e.properties.toObject());
        return found;
    }

    // Local days are New York's, so a day does not end at midnight UTC.
    ScopedTimeZone zone{"America/New_York"};
    ScopedFakeTime time;
    PostHogPeer posthog;
    FakeCalendarStore store;
    FakeGoogle google;
    ScopedFakeMeetingServices services;
    std::unique_ptr<CallClassifier> classifier;
    std::unique_ptr<CalendarWatcher> watcher;
    QStringList offers;

private:
    BundleInfo saved_;
    QSet<QString> earlier_;
};

} // namespace lumaret::testing
