/*
 * Builds the real window model, view state and home state over scripted stores, so a test drives
 * the page by changing plain fields. A test fills the stores and picks the sign-in, make() then
 * creates the three objects in order of dependence, and publish() tells a page already built that
 * the stores changed. The stores' callbacks read the fields at the time of the call, so both sides
 * share one state. Set-up fixes zone and clock, and tear-down undoes page, sign-in, reports and
 * zone.
 */
#pragma once

// The home page's bench: the main window's bench with a calendar that can be connected, a call
// history that records the summaries asked for, the classifier's answers recorded, Berlin time
// and sign-in chosen by the test.

#include "MainWindowKit.h"

#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "mainwindow/HomeState.h"
#include "mainwindow/MainViewState.h"
#include "platform/Defaults.h"

#include <ctime>

namespace lumaret::testing {

struct HomeStores : ScriptedStores {
    bool connected = false;
    bool loaded = true;
    QStringList wanted;
    std::vector<std::pair<QString, bool>> marked;
    std::function<void()> changed;

    MainWindowServices services()
    {
        // Keeps the base's callbacks and replaces the ones the home page needs. They capture this,
        // so the stores have to stay in place and outlive the model built on them.
        MainWindowServices s = ScriptedStores::services();
        s.connected = [this] { return connected; };
        s.customerCalls = [this] {
            std::vector<CustomerCall> out;
            for (const CustomerCall& c : upcoming)
                if (c.isCustomer)
                    out.push_back(c);
            return out;
        };
        s.historyLoaded = [this] { return loaded; };
        s.wantSummary = [this](const CallList::Call& call) { wanted << call.callId; };
        s.markCustomer = [this](const CustomerCall& call, bool customer) { marked.emplace_back(call.key, customer); };
        // Holds one callback: a later watcher replaces the earlier one.
        s.watchHome = [this](QObject*, std::function<void()> f) { changed = std::move(f); };
        return s;
    }
    // The calendar or the history published.
    void publish()
    {
        if (changed)
            changed();
    }
};

class HomeTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A null array means TZ was not set at all, which lets TearDown tell that from a TZ set to
        // an empty text.
        savedTz_ = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        MainWindowTest::SetUp();
        HomeState::resetReports();
        // 2026-03-02 09:00 UTC is 10:00 on a Monday in Berlin.
        time->setWallClock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    }
    void TearDown() override
    {
        // Reverse of make(): home refers to the view and the view to the model.
        home.reset();
        view.reset();
        model.reset();
        signIn(false);
        HomeState::resetReports();
        MainWindowTest::TearDown();
        if (savedTz_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz_);
        ::tzset();
    }

    static void signIn(bool in)
    {
        SignInRecords::set(in ? std::optional<QString>(QStringLiteral("ann@example.com")) : std::nullopt,
                           AuthSession::backendKey());
        // The shared session is told to read the record again, so the change counts for a page
        // already built too.
        AuthSession::shared().readSignIn();
    }
    // Everything set up: signed in, calendar connected, permissions granted, names not offered.
    void finished()
    {
        signIn(true);
        stores.connected = true;
        AppSettingsOff();
    }
    static void AppSettingsOff() { Defaults::shared().set(QStringLiteral("speakerNames"), false); }

    void make()
    {
        model = std::make_unique<MainWindowModel>(stores.services());
        view = std::make_unique<MainViewState>(*model, &AuthSession::shared(), true);
        home = std::make_unique<HomeState>(*view);
    }

    QDateTime at(int day, int hour, int minute = 0) const
    {
        // Local time is Berlin's, so at(2, 9, 5) is 08:05 UTC.
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime);
    }
    CustomerCall meeting(const QString& id, const QDateTime& start, bool customer = true,
                         std::optional<QString> goal = std::nullopt)
    {
        // The key comes from id and start together; equal arguments give equal keys.
        CustomerCall c = meetingOf(CustomerCall::meetingKey(id, start), customer, std::move(goal));
        c.title = id;
        c.participant = QStringLiteral("Dana Reyes");
        c.company = QStringLiteral("Acme");
        c.start = start;
        c.end = start.addSecs(1800);
        return c;
    }
    static CustomerCall noticed(const QString& app, const QDateTime& since)
    {
        return CustomerCall::detected(app, since);
    }

    HomeStores stores;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<MainViewState> view;
    std::unique_ptr<HomeState> home;

private:
    QByteArray savedTz_;
};

} // namespace lumaret::testing
