#pragma once

// The main window's test bench: fake time, the in-memory user defaults, recording analytics
// through the analytics service's stand-in, scripted stores behind the window's services, fake
// screens, and a microphone and accessibility answer chosen by the test.

#include "audio/MicCapture.h"
#include "foundation/Analytics.h"
#include "mainwindow/MainWindowModel.h"
#include "peers/PostHogPeer.h"
#include "platform/Accessibility.h"
#include "platform/BundleInfo.h"
#include "platform/WindowSystem.h"
#include "support/AnalyticsProbe.h"
#include "support/CapturedEvents.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

namespace lumaret::testing {

// What the window's services answer and how often they were asked.
struct ScriptedStores {
    std::vector<CustomerCall> upcoming;
    std::vector<CustomerCall> ended;
    std::map<QString, QString> notesSources;
    std::vector<CallList::Call> recent;
    CallHistory::Summaries summaries;
    int calendarStarts = 0;
    int refreshes = 0;
    QStringList deleted;
    // Who listens to the calendar's lists, while their context lives.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> calendarWatchers;

    MainWindowServices services()
    {
        MainWindowServices s;
        s.upcoming = [this] { return upcoming; };
        s.ended = [this] { return ended; };
        s.startCalendar = [this] { ++calendarStarts; };
        s.notesSource = [this](const QString& key) -> std::optional<QString> {
            const auto it = notesSources.find(key);
            return it == notesSources.end() ? std::nullopt : std::optional(it->second);
        };
        s.recent = [this]() -> const auto& { return recent; };
        s.summaries = [this]() -> const auto& { return summaries; };
        s.refreshHistory = [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        s.deleteCall = [this](QString id) -> QCoro::Task<> {
            deleted << id;
            co_return;
        };
        s.watchCalendar = [this](QObject* context, std::function<void()> changed) {
            calendarWatchers.emplace_back(context, std::move(changed));
        };
        return s;
    }
    // The calendar published its lists.
    void publishCalendar()
    {
        const auto watchers = calendarWatchers;
        for (const auto& [context, changed] : watchers)
            if (context)
                changed();
    }
};

inline CustomerCall meetingOf(const QString& key, bool customer = true, std::optional<QString> goal = std::nullopt)
{
    CustomerCall c;
    c.key = key;
    c.title = QStringLiteral("Pricing");
    c.isCustomer = customer;
    c.goal = std::move(goal);
    return c;
}

inline CallList::Call rowOf(const QString& id, const QString& state = QStringLiteral("complete"))
{
    CallList::Call c;
    c.callId = id;
    c.state = state;
    return c;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        saved_ = BundleInfo::current();
        BundleInfo info = saved_;
        info.analyticsHost = posthog.url().toString() + QStringLiteral("/");
        info.analyticsKey = QStringLiteral("phc_mainwindow_tests");
        BundleInfo::setCurrent(info);
        AnalyticsProbe::clear(Analytics::shared());
        Analytics::shared().setEnabled(true);
        savedMic_ = MicCapture::authorizationStatus();
        MicCapture::authorizationStatus() = [this] { return microphone; };
        accessibility().trusted = false;
        windows().screenList = {ScreenInfo{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true}};
        windows().calls.clear();
    }
    void TearDown() override
    {
        MicCapture::authorizationStatus() = savedMic_;
        // A batch still in flight would be answered after the stand-in and the fake time are gone.
        waitUntil([] { return !AnalyticsProbe::sending(Analytics::shared()); });
        AnalyticsProbe::clear(Analytics::shared());
        Analytics::shared().setEnabled(false);
        BundleInfo::setCurrent(saved_);
        accessibility().trusted = false;
        resetDefaults();
    }

    static FakeAccessibility& accessibility() { return static_cast<FakeAccessibility&>(Accessibility::shared()); }
    static FakeWindowSystem& windows() { return static_cast<FakeWindowSystem&>(WindowSystem::shared()); }

    // Every analytics event of a name, by its properties, oldest first.
    std::vector<QJsonObject> events(const QString& name) const
    {
        return capturedEvents(posthog, Analytics::shared(), name);
    }
    size_t pageViews() const { return events(QStringLiteral("norvane_page_viewed")).size(); }
    void clearEvents() { AnalyticsProbe::clear(Analytics::shared()); }

    ScopedFakeTime time;
    PostHogPeer posthog;
    ScriptedStores stores;
    MicCapture::Authorization microphone = MicCapture::Authorization::authorized;

private:
    BundleInfo saved_;
    std::function<MicCapture::Authorization()> savedMic_;
};

} // namespace lumaret::testing
