#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace lumaret {

// The kinds of update check an updater may start.
enum class UpdateCheckKind {
    user, // the user's own check, with the updater's own user interface
    scheduledBackground, // the updater's schedule, or a background check the program asks for
    informationOnly, // a look at what is offered, installing nothing
};

// Why a check may not run, as the updater reports it.
struct UpdateCheckRefusal {
    QString domain;
    int code = 0;
    QString description;
    bool operator==(const UpdateCheckRefusal&) const = default;
};

// The program's side of its updater: the three notices the updater sends, always on the main
// thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // A check is about to run: none to allow it, else why not.
    virtual std::optional<UpdateCheckRefusal> mayCheck(UpdateCheckKind kind) = 0;
    // An update was downloaded and will install when the program quits; `installNow` installs it
    // at once (and relaunches). Answering true hands the timing over to the program.
    virtual bool downloadedForQuit(const QString& displayVersion, std::function<void()> installNow) = 0;
    // An update cycle ended, whatever its outcome.
    virtual void cycleFinished() = 0;
};

// What the program asks of its updater. Main thread only. An updater that installs anything must
// first check the download's signature against a key built into the program; nothing unverified is
// ever installed.
class Updater {
public:
    virtual ~Updater() = default;
    // The user's check, with the updater's own user interface.
    virtual void checkForUpdates() = 0;
    // Whether a check can start now (the menu item's enabled state).
    virtual bool canCheckForUpdates() const = 0;
    // A check in the background, now.
    virtual void checkInBackground() = 0;
    // Whether it replaces the program's own files (so a copy it cannot write to cannot update).
    virtual bool installsInPlace() const = 0;
    // The coach service refused this version and asked for `minVersion` or later (empty when it
    // named none). An updater that fetches versions itself looks for one, as the user's check.
    virtual void newerVersionNeeded(const QString& minVersion)
    {
        Q_UNUSED(minVersion);
        checkForUpdates();
    }
};

// The updater of a copy built from its source: a pull and a new build bring new versions, so a
// check never finds one and nothing is ever downloaded or installed here. The
// schedule still asks the delegate before each background check and records when it ran; the
// user's check ends with one alert that says where updates come from, and so does the
// coach service's call for a newer version, which only a newer build can answer.
class PackageManagedUpdater final : public Updater {
public:
    static constexpr double kCheckInterval = 21600;
    // The updater's own record of its last check, in the user defaults.
    static inline const QString kLastCheckTimeKey = QStringLiteral("updaterLastCheckTime");
    static inline const QString kUpToDateText =
        QStringLiteral("Veltrana Norvane does not update itself on this computer. Update it where you got it: "
                       "pull its source and run scripts/run again.");

    // Starts the schedule at once. `alert` shows one informative alert (the program's own alerts).
    PackageManagedUpdater(UpdaterDelegate& delegate, std::function<void(const QString&)> alert);
    ~PackageManagedUpdater() override;

    void checkForUpdates() override;
    bool canCheckForUpdates() const override { return !checking_; }
    void checkInBackground() override;
    bool installsInPlace() const override { return false; }
    void newerVersionNeeded(const QString& minVersion) override;
    // The alert's text for newerVersionNeeded.
    static QString newerVersionText(const QString& minVersion);

private:
    UpdaterDelegate& delegate_;
    std::function<void(const QString&)> alert_;
    quint64 timer_ = 0;
    bool checking_ = false;
};

} // namespace lumaret
