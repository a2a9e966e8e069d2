#pragma once

// The call history's test bench: the real backend client against the backend's stand-in, fake
// time, the in-memory user defaults, a sign-in chosen by the test, a fake calendar and the
// analytics service's stand-in.

#include "calendar/CallClassifier.h"
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/NorvaneClient.h"
#include "foundation/OAuth.h"
#include "foundation/SignOutHooks.h"
#include "foundation/TokenProvider.h"
#include "history/CallHistory.h"
#include "history/CallScreen.h"
#include "peers/Await.h"
#include "peers/BackendPeer.h"
#include "peers/PostHogPeer.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "support/AnalyticsProbe.h"
#include "support/CapturedEvents.h"
#include "support/FakeCalendar.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace lumaret::testing {

// Hands out one token; a sign-in the backend refuses twice signs the session out, as the real
// session does.
class SessionTokens final : public TokenProvider {
public:
    SessionTokens() : previous_(NorvaneClient::tokenProvider()) { NorvaneClient::setTokenProvider(this); }
    ~SessionTokens() override { NorvaneClient::setTokenProvider(previous_); }
    QCoro::Task<QString> accessToken(bool) override { co_return QStringLiteral("token-1"); }
    void signedOutLocally() override { AuthSession::shared().signedOutLocally(); }

private:
    TokenProvider* previous_;
};

inline const QString kAda = QStringLiteral("ada@example.com");

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDefaults();
        systemLog().clear();
        Defaults::shared().set(QStringLiteral("backendBaseURL"), backend.url().toString());
        signInAs(kAda);
        saved_ = BundleInfo::current();
        BundleInfo info = saved_;
        info.analyticsHost = posthog.url().toString() + QStringLiteral("/");
        info.analyticsKey = QStringLiteral("phc_history_tests");
        BundleInfo::setCurrent(info);
        AnalyticsProbe::clear(Analytics::shared());
        Analytics::shared().setEnabled(true);
        classifier = std::make_unique<CallClassifier>();
    }
    void TearDown() override
    {
        history.reset();
        classifier.reset();
        waitUntil([] { return !AnalyticsProbe::sending(Analytics::shared()); });
        AnalyticsProbe::clear(Analytics::shared());
        BundleInfo::setCurrent(saved_);
        SignOutHooks::shared() = SignOutHooks{};
        signInAs(std::nullopt);
        resetDefaults();
    }

    // The store as the program makes it at launch, from what is stored now.
    CallHistory& make()
    {
        history = std::make_unique<CallHistory>(*classifier);
        return *history;
    }

    void refresh() { await(history->refresh()); }

    // Waits until no note upload is in flight.
    bool uploadsDone() const
    {
        return waitUntil([this] { return history->sending().isEmpty(); });
    }

    // Every analytics event of a name, sent or queued, by its properties.
    std::vector<QJsonObject> events(const QString& name) const
    {
        return capturedEvents(posthog, Analytics::shared(), name);
    }

    bool logged(const QString& line) const { return systemLog().lines().contains(line); }

    // A finished call's detail as the backend answers it.
    static QJsonObject detail(const QString& state, const QJsonObject& extra = {}, const QJsonArray& insights = {})
    {
        QJsonObject call{{"state", state},
                         {"title", "Pricing"},
                         {"goal", "Learn what they need"},
                         {"visibility", "only_me"},
                         {"note", QJsonObject{{"summary", "They want a pilot."},
                                              {"next_call_question", "Who signs off?"}}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            call.insert(it.key(), it.value());
        return QJsonObject{{"call", call}, {"insights", insights}};
    }

    static QJsonObject row(const QString& id, const QString& state = QStringLiteral("complete"))
    {
        QJsonObject r = BackendPeer::call(id, QStringLiteral("2026-03-01T10:00:00.000Z"));
        r.insert("state", state);
        return r;
    }

    static NoteEdit summaryEdit(const QString& text)
    {
        NoteEdit e;
        e.summary = text;
        return e;
    }

    int detailReads() const { return backend.count("GET", "/v1/norvane/calls/*"); }
    int uploads() const { return backend.count("PATCH", "/v1/norvane/calls/*/note"); }

    ScopedFakeTime time;
    BackendPeer backend;
    PostHogPeer posthog;
    SessionTokens tokens;
    ScopedFakeCalendar calendar;
    std::unique_ptr<CallClassifier> classifier;
    std::unique_ptr<CallHistory> history;

private:
    BundleInfo saved_;
};

// The screen of one past call over the history, with no calls listed at first; counts the
// screen's asks to go back and to delete, and its page changes.
class CallScreenFixture : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        backend.calls = QJsonArray{};
        make();
    }
    void TearDown() override
    {
        screen.reset();
        HistoryTest::TearDown();
    }

    // The screen of a call as the router makes it, not yet on screen.
    CallScreen& create(const QString& id, std::optional<CallList::Call> row, CallScreen::ResumeAction resume = {})
    {
        screen = std::make_unique<CallScreen>(
            *history, id, std::move(row), [this] { ++backs; }, [this] { ++deletes; }, std::move(resume));
        QObject::connect(screen.get(), &CallScreen::pageChanged, [this] { ++changes; });
        return *screen;
    }

    std::unique_ptr<CallScreen> screen;
    int changes = 0;
    int backs = 0;
    int deletes = 0;
};

} // namespace lumaret::testing
