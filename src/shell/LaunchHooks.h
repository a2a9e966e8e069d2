#pragma once

// What the launch reaches above the shell: the main window, onboarding, the calendar side and the
// meeting ledger. The launch fills them with the real ones where they exist; until then each is a
// stand-in that does nothing (no main window or onboarding window opens, the onboarding walk has
// no steps, the onboarding gallery writes no file) and reads as empty. Tests fill them with
// recording fakes.

#include "calendar/CustomerCall.h"
#include "session/ResumableCall.h"
#include "shell/MainWindowPage.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

// The main-window model's callbacks, which the launch sets.
struct MainWindowCallbacks {
    std::function<void(const CustomerCall&)> onStart;
    std::function<void(const CustomerCall&)> onSwitch;
    std::function<void(const QString& step)> onSetup;
    std::function<void(const CustomerCall&)> onStartLive;
    std::function<void()> onOpenStart;
    std::function<void(const CustomerCall&)> onPrepare;
    std::function<void()> onStopCoaching;
    std::function<QCoro::Task<std::optional<QString>>(ResumableCall)> onResume;
    std::function<bool()> isCoaching;
};

struct MainWindowHooks {
    // What the main-window model keeps until a main window is installed.
    struct Kept {
        std::optional<CustomerCall> liveCall;
        std::optional<QString> coachedCall;
        std::optional<QString> endedCall;
        std::optional<QString> coachedKey;
    };
    std::shared_ptr<Kept> kept = std::make_shared<Kept>();

    // Opens the main window (on `page`, else its current one) or brings it up; activating or not.
    std::function<void(const std::optional<MainWindowPage>& page, bool activating)> show =
        [](const std::optional<MainWindowPage>&, bool) { };
    std::function<void(double width, double height)> makeRoom = [](double, double) { };
    std::function<MainWindowPage()> page = [] { return MainWindowPage::home(); };
    // Whether the main window is on screen: shown and not minimised (a second launch brings up one
    // that is not).
    std::function<bool()> visible = [] { return false; };
    // The guided tour: whether the model has one; starting one from onboarding (practice page).
    std::function<bool()> hasTour = [] { return false; };
    std::function<void()> startTour = [] { };
    std::function<std::optional<CustomerCall>()> liveCall = [k = kept] { return k->liveCall; };
    std::function<void(const std::optional<CustomerCall>&)> setLiveCall = [k = kept](const std::optional<CustomerCall>& c) {
        k->liveCall = c;
    };
    // The backend call being coached, the one whose coaching just ended, the coached meeting's key.
    std::function<std::optional<QString>()> coachedCall = [k = kept] { return k->coachedCall; };
    std::function<void(const std::optional<QString>&)> setCoachedCall = [k = kept](const std::optional<QString>& v) {
        k->coachedCall = v;
    };
    std::function<void(const std::optional<QString>&)> setEndedCall = [k = kept](const std::optional<QString>& v) {
        k->endedCall = v;
    };
    std::function<std::optional<QString>()> coachedKey = [k = kept] { return k->coachedKey; };
    std::function<void(const std::optional<QString>&)> setCoachedKey = [k = kept](const std::optional<QString>& v) {
        k->coachedKey = v;
    };
    std::function<void(MainWindowCallbacks)> setCallbacks = [](MainWindowCallbacks) { };
};

struct OnboardingHooks {
    // Opens onboarding at a step, or with none at its natural first one.
    std::function<void(const std::optional<QString>& step)> show = [](const std::optional<QString>&) { };
    // Writes one image per step named from `prefix`, then runs `done`.
    std::function<void(const QString& prefix, std::function<void()> done)> walkThrough =
        [](const QString&, std::function<void()> done) { done(); };
    // The onboarding gallery into one PNG.
    std::function<void(const QString& path)> writeSnapshot = [](const QString&) { };
    std::function<void(std::function<void()>)> setOnTour = [](std::function<void()>) { };
    // Taken and run on the next turn once the window closes.
    std::function<void(std::function<void()>)> setOnClose = [](std::function<void()>) { };
    std::function<bool()> visible = [] { return false; };
    std::function<void()> close = [] { };
};

struct CalendarHooks {
    std::function<void(std::function<void(const CustomerCall&)>)> setOnCallStarting = [](std::function<void(const CustomerCall&)>) { };
    std::function<void()> start = [] { };
    std::function<std::optional<CustomerCall>()> meetingNow = [] { return std::optional<CustomerCall>(); };
    std::function<bool(const CustomerCall&)> offerOnce = [](const CustomerCall&) { return true; };
    // The Google sign-in's redirect: true when it took the link.
    std::function<bool(const QUrl&)> handleLink = [](const QUrl&) { return false; };
};

struct LedgerHooks {
    std::function<void(std::function<bool()>)> setIsCoaching = [](std::function<bool()>) { };
    std::function<void(std::function<void()>)> setOnChange = [](std::function<void()>) { };
    std::function<void(const CustomerCall&, const QString& via)> offered = [](const CustomerCall&, const QString&) { };
    // The meeting-record upload.
    std::function<void()> sync = [] { };
};

struct LaunchHooks {
    MainWindowHooks mainWindow;
    OnboardingHooks onboarding;
    CalendarHooks calendar;
    LedgerHooks ledger;
};

} // namespace lumaret
