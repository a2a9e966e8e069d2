#pragma once

#include "platform/Scheduler.h"
#include "platform/Updater.h"
#include "shell/MainWindowPage.h"
#include "shell/UpdateRestart.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace lumaret {

class WakeNotices;

// The updater's delegate: keeps scheduled checks and restarts away from coached calls, and
// installs a downloaded update only when the user asks or when the computer has been left alone.
// Main thread only.
class UpdateTiming final : public UpdaterDelegate {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.veltrana.norvane");
    static inline const QString kRefusalText = QStringLiteral("A call is being coached; the update can wait.");
    static constexpr double kWatchWhileWaiting = 30;
    static constexpr double kWatchAfterInstall = 600;

    UpdateTiming();
    ~UpdateTiming() override;
    UpdateTiming(const UpdateTiming&) = delete;
    UpdateTiming& operator=(const UpdateTiming&) = delete;

    // Filled at launch. Until then: not coaching, no situation (so no idle restart), home.
    std::function<bool()> isCoaching = [] { return false; };
    std::function<std::optional<UpdateRestart::Situation>()> situation = [] { return std::nullopt; };
    std::function<MainWindowPage()> page = [] { return MainWindowPage::home(); };
    // Whether a window of the program is open (for the page of an asked install).
    std::function<bool()> windowOpen = [] { return UpdateRestart::windowOpen(); };
    // The app in front, for the restart record; the window system's by default.
    std::function<std::optional<QString>()> frontApp;
    // Product analytics; the shared instance by default.
    std::function<void(const QString&, const QJsonObject&)> capture;

    // Each wake from sleep is noted as the last wake.
    void observeWakes(WakeNotices& notices);

    // The updater's notices.
    std::optional<UpdateCheckRefusal> mayCheck(UpdateCheckKind kind) override;
    bool downloadedForQuit(const QString& displayVersion, std::function<void()> installNow) override;
    void cycleFinished() override;

    // The user asked for the waiting update: false when none waits (the caller starts an ordinary
    // check); otherwise it installs now, or after the call that is being coached.
    bool installDownloaded();
    // Runs restartIfIdle() every `seconds` from now on, instead of any earlier watch.
    void watch(double seconds);
    void restartIfIdle();
    void run(const QString& source);
    void installNow(const QString& source);

    bool updateWaits() const { return bool(install_); }
    const QString& version() const { return version_; }
    bool watching() const { return timer_ != 0; }
    QDateTime downloadedAt() const { return downloadedAt_; }
    QDateTime lastWake() const { return lastWake_; }

    bool checkRefused = false;
    bool restartAsked = false;

private:
    void noteWake();
    void saveRecord(bool windowOpen, std::optional<QString> front);
    void send(const QString& event, const QJsonObject& properties);

    std::function<void()> install_;
    QString version_;
    TimerId timer_ = 0;
    QDateTime downloadedAt_;
    QDateTime lastWake_;
    QObject wakeContext_;
};

} // namespace lumaret
