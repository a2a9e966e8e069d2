/*
 * Puts a MenuBarController on top of ControllerFixture and turns what it asks of its surroundings
 * into strings and values a test can compare. SetUp() makes the screens, panel and auth session
 * before makeMenu(), because the menu is given a reference or pointer to them; TearDown() drops
 * the menu first for the same reason. Hook calls, alerts and quick-start requests each go to a
 * list of their own, so order can be checked within one list but not across them. Answers such as
 * modifiers or meetingNow are read through lambdas when asked, so a test may change them at any
 * time.
 */
#pragma once

// The status-bar menu and call router over a real coaching controller (fake sound server, coach
// stream and backend stand-ins, fake time), a real indicator panel hosting a stand-in card on
// fake screens, a recording tray item and a recording quick-start panel.

#include "foundation/AuthSession.h"
#include "indicator/DemoMode.h"
#include "indicator/IndicatorPanel.h"
#include "platform/StatusItem.h"
#include "platform/UrlOpener.h"
#include "platform/WindowSystem.h"
#include "session/ControllerFixture.h"
#include "shell/MenuBarController.h"

#include <QAction>
#include <QMenu>
#include <QQuickWindow>

namespace lumaret::testing {

// Records what the router asks of the quick-start panel; the test decides whether it is starting.
class RecordingQuickStart final : public QuickStartRoute {
public:
    // Kept apart from the route because the menu takes the route as a unique_ptr. Through the
    // shared pointer the test can still read calls and set starting or open, whatever happens to
    // the route.
    struct State {
        QStringList calls;
        bool starting = false;
        bool open = false;
        StartSessionModel::Started onStarted;
        std::function<std::optional<QRect>()> anchor;
    };
    explicit RecordingQuickStart(std::shared_ptr<State> state) : state_(std::move(state)) { }
    void show(const std::optional<CustomerCall>& call, bool autoStart, bool activate) override
    {
        // A call with key evt|1, autoStart and activate gives "show evt|1 auto activate"; no call
        // and both flags false gives "show none".
        state_->calls << QStringLiteral("show %1%2%3")
                             .arg(call ? call->key : QStringLiteral("none"),
                                  autoStart ? QStringLiteral(" auto") : QString(),
                                  activate ? QStringLiteral(" activate") : QString());
    }
    void startQuietly(const CustomerCall& call, bool byPointer) override
    {
        state_->calls << QStringLiteral("quiet ") + call.key + (byPointer ? QStringLiteral(" pointer") : QString());
    }
    bool isStarting() const override { return state_->starting; }
    bool holdsPanel() const override { return state_->open; }
    void keepClear() override { state_->calls << QStringLiteral("keepClear"); }

private:
    std::shared_ptr<State> state_;
};

// Keeps the addresses it was asked to open (after the opener's own check).
class RecordingOpener final : public UrlOpener {
public:
    // Installed for exactly its own lifetime. Two recorders must end in reverse order, or the
    // destructor puts back a pointer to one that is already gone.
    RecordingOpener() : previous_(UrlOpener::setShared(this)) { }
    ~RecordingOpener() override { UrlOpener::setShared(previous_); }
    QList<QUrl> opened;

protected:
    bool openChecked(const QUrl& url) override
    {
        opened << url;
        return true;
    }

private:
    UrlOpener* previous_;
};

inline const QByteArray kStandInCard = R"(
import QtQuick
Rectangle { property var model; implicitWidth: 200; implicitHeight: 60; color: "#1D1F24" }
)";

inline CustomerCall calendarCall(const QString& key = QStringLiteral("evt|1"))
{
    CustomerCall call;
    call.key = key;
    call.title = QStringLiteral("Renewal");
    call.participant = QStringLiteral("Dana Reyes");
    return call;
}

class MenuFixture : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // The second rectangle starts 25 lower and is 25 shorter, so both end at the same bottom
        // edge: 25 + 1055 = 1080.
        windows.screenList = {ScreenInfo{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true}};
        panel = std::make_unique<IndicatorPanelController>(model, windows, kStandInCard);
        auth = std::make_unique<AuthSession>();
        makeMenu();
    }
    void TearDown() override
    {
        menu.reset();
        panel.reset();
        auth.reset();
        ControllerFixture::TearDown();
    }

    void makeMenu()
    {
        // The old menu goes before the new one is built, so two menus never share the tray item
        // and the quick-start state.
        menu.reset();
        MenuBarController::Options options;
        options.auth = auth.get();
        options.analytics = analytics.get();
        options.demo = demo;
        options.statusItem = &tray;
        options.modifiers = [this] { return modifiers; };
        options.quickStart = [this](StartSessionModel::Started onStarted, std::function<std::optional<QRect>()> anchor) {
            // Kept so that a test can play the panel's part: calling quick->onStarted reports a
            // start to the menu. Both may refer to the menu, so call them only while it lives.
            quick->onStarted = std::move(onStarted);
            quick->anchor = std::move(anchor);
            return std::make_unique<RecordingQuickStart>(quick);
        };
        options.hooks.closeOnboarding = [this] { hookCalls << QStringLiteral("close onboarding"); };
        options.hooks.showStartWindow = [this](const std::optional<CustomerCall>& call) {
            hookCalls << QStringLiteral("start window ") + (call ? call->key : QStringLiteral("none"));
        };
        options.hooks.coachedCall = [this] { return coachedCall; };
        options.hooks.setCoachedCall = [this](const std::optional<QString>& id) {
            // Stored as well as logged, so the coachedCall getter above returns the new value on
            // the next read. A cleared value is logged as "coachedCall nil".
            coachedCall = id;
            hookCalls << QStringLiteral("coachedCall ") + id.value_or(QStringLiteral("nil"));
        };
        options.hooks.setEndedCall = [this](const std::optional<QString>& id) {
            hookCalls << QStringLiteral("endedCall ") + id.value_or(QStringLiteral("nil"));
        };
        options.hooks.coachedKey = [this] { return coachedKey; };
        options.hooks.setCoachedKey = [this](const std::optional<QString>& key) {
            coachedKey = key;
            hookCalls << QStringLiteral("coachedKey ") + key.value_or(QStringLiteral("nil"));
        };
        options.hooks.coached = [this](const QString& key, const QString& callId) {
            hookCalls << QStringLiteral("ledger ") + key + QLatin1Char(' ') + callId;
        };
        options.hooks.meetingNow = [this] { return meetingNow; };
        menu = std::make_unique<MenuBarController>(*controller, *panel, std::move(options));
        menu->showAlert = [this](const QString& message, const QString& informative) {
            alerts << message + QStringLiteral(" | ") + informative;
        };
        // Drops what the constructor reported, and on a second makeMenu() the earlier hook calls
        // too. The alerts and quick->calls are not cleared.
        hookCalls.clear();
    }

    // The session the router started: its socket ends on this thread at the end of the test.
    void track()
    {
        runTapWork();
        // A missing socket is skipped, and one already in the list is not added twice, so track()
        // may be called repeatedly in a test.
        if (auto socket = probe().socket(); socket && std::find(sockets.begin(), sockets.end(), socket) == sockets.end())
            sockets.push_back(socket);
    }

    bool panelVisible() const { return panel->panel().isVisible(); }
    void setLocalDevelopment(bool on) { Defaults::shared().set(StartSessionModel::kLocalDevelopmentKey, on); }

    FakeWindowSystem windows;
    FakeStatusItem tray;
    DemoMode* demo = nullptr; // set before makeMenu() for demo mode
    std::unique_ptr<IndicatorPanelController> panel;
    std::unique_ptr<AuthSession> auth;
    std::shared_ptr<RecordingQuickStart::State> quick = std::make_shared<RecordingQuickStart::State>();
    std::unique_ptr<MenuBarController> menu;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::optional<CustomerCall> meetingNow;
    std::optional<QString> coachedCall;
    std::optional<QString> coachedKey;
    QStringList hookCalls;
    QStringList alerts;
};

} // namespace lumaret::testing
