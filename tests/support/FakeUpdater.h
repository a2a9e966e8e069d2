#pragma once

// An updater for tests: records what the program asks of it and sends the notices a real updater
// would (a scheduled check, a download, the end of a cycle). Header-only.

#include "platform/Updater.h"

#include <QStringList>

namespace lumaret::testing {

class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(UpdaterDelegate& delegate) : delegate_(delegate) { }

    // "check" for the user's check, "background" for a background check.
    void checkForUpdates() override { requests << QStringLiteral("check"); }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkInBackground() override { requests << QStringLiteral("background"); }
    bool installsInPlace() const override { return inPlace; }

    std::optional<UpdateCheckRefusal> askCheck(UpdateCheckKind kind) { return delegate_.mayCheck(kind); }
    // An update of `version` was downloaded; its install action counts in `installs`.
    bool download(const QString& version)
    {
        return delegate_.downloadedForQuit(version, [this, version] { installed << version; });
    }
    void finishCycle() { delegate_.cycleFinished(); }

    QStringList requests;
    QStringList installed;
    bool canCheck = true;
    bool inPlace = false;

private:
    UpdaterDelegate& delegate_;
};

} // namespace lumaret::testing
