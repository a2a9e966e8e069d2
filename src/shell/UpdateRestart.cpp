/*
 * Carries a small record across a restart made to install an update, samples whether the moment
 * suits such a restart, and tells why a copy cannot update in place. save() writes the record to
 * the defaults store before the restart and takeRestart() reads it back at the next launch, so the
 * two must agree on keys and formats. The restart time acts as the marker: without a recent one
 * the other stored values are ignored. Nothing is held in memory between calls.
 */
#include "shell/UpdateRestart.h"

#include "foundation/AppSettings.h"

#include "audio/AudioProcesses.h"
#include "calendar/CalendarWatcher.h"
#include "platform/Defaults.h"

#include <QGuiApplication>
#include <QWindow>

namespace lumaret {

QString UpdateRestart::caseName(CannotUpdate reason)
{
    return reason == CannotUpdate::translocated ? QStringLiteral("translocated") : QStringLiteral("diskImage");
}

std::optional<UpdateRestart::Situation> UpdateRestart::sample(const SituationSources& sources)
{
    // Unreadable idle time counts as input just now: no idle restart on a guess.
    const double idle = sources.idleSeconds().value_or(0);
    // Ends before the other sources are asked. An idle time of 89.9 s gives none; exactly 90 s
    // goes on.
    if (idle < kSampleAfterIdle)
        return std::nullopt;
    Situation s;
    s.idle = idle;
    s.coaching = sources.coaching();
    s.onMicrophone = sources.onMicrophone();
    s.meetingSoon = sources.meetingSoon();
    // Onboarding counts as done only when the stored flag says so and its window is closed; a flag
    // never stored reads as not done.
    s.onboardingDone = Defaults::shared().boolean(AppSettings::kOnboardingDoneKey).value_or(false) && !sources.onboardingVisible();
    s.startOpen = sources.startOpen();
    s.displayHeldAwake = sources.displayHeldAwake();
    s.panelOpen = sources.panelOpen();
    s.windowOpen = sources.windowOpen();
    return s;
}

bool UpdateRestart::onMicrophoneNow()
{
    return !AudioProcessList::callAudio().onMicrophone.isEmpty();
}

bool UpdateRestart::meetingNow()
{
    return CalendarWatcher::shared().meetingNow().has_value();
}

void UpdateRestart::checkFeedIfNewVersion(const QString& buildNumber, Defaults& defaults)
{
    if (buildNumber.isEmpty())
        return;
    // A build never stored compares unequal, so a first launch takes the path of a new build. The
    // test is for equality alone: going back to an older build counts as new too.
    if (defaults.string(kLastLaunchedVersionKey) == buildNumber)
        return;
    defaults.set(kLastLaunchedVersionKey, buildNumber);
    defaults.remove(QStringLiteral("updaterLastCheckTime"));
}

void UpdateRestart::save(const Record& record, const QDateTime& now, Defaults& defaults)
{
    defaults.set(kRestartKey, now);
    defaults.set(kWindowOpenKey, record.windowOpen);
    // Without a front app the key is removed, or the next launch would read the one left by an
    // earlier restart.
    if (record.front)
        defaults.set(kFrontKey, *record.front);
    else
        defaults.remove(kFrontKey);
    // Every page encodes; the store keeps the JSON as data.
    defaults.set(kPageKey, record.page.toJsonText());
}

std::optional<UpdateRestart::Record> UpdateRestart::takeRestart(Defaults& defaults, const QDateTime& now)
{
    const std::optional<QDateTime> at = defaults.date(kRestartKey);
    // Removed before the age is tested, so that a record is offered to one launch only, even when
    // it turns out too old.
    defaults.remove(kRestartKey);
    // The limit is 120 * 1000 = 120000 ms: a restart 119999 ms ago is restored, one 120000 ms ago
    // is not.
    if (!at || at->msecsTo(now) >= qint64(kRestoreWithin * 1000))
        return std::nullopt;
    Record record;
    // A missing or unreadable page does not lose the rest of the record.
    if (const std::optional<QByteArray> page = defaults.data(kPageKey))
        record.page = MainWindowPage::read(*page).value_or(MainWindowPage::home());
    record.windowOpen = defaults.boolean(kWindowOpenKey).value_or(false);
    record.front = defaults.string(kFrontKey);
    return record;
}

bool UpdateRestart::countsAsOpen(const QWindow& window)
{
    const Qt::WindowType type = window.type();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    if (window.flags().testFlag(Qt::WindowStaysOnTopHint))
        return false;
    return window.isVisible() || window.windowStates().testFlag(Qt::WindowMinimized);
}

bool UpdateRestart::windowOpen()
{
    for (const QWindow* w : QGuiApplication::topLevelWindows())
        if (countsAsOpen(*w))
            return true;
    return false;
}

std::optional<UpdateRestart::CannotUpdate> UpdateRestart::cannotUpdate(
    const QString& programPath, const std::function<std::optional<bool>(const QString&)>& readOnly)
{
    // Tested before the mount, because macOS runs a translocated copy from a read-only mount as
    // well and it would pass for a disk image.
    if (programPath.contains(QLatin1String("/AppTranslocation/")))
        return CannotUpdate::translocated;
    if (readOnly && readOnly(programPath).value_or(false))
        return CannotUpdate::diskImage;
    return std::nullopt;
}

QString UpdateRestart::cannotUpdateText(CannotUpdate reason)
{
    if (reason == CannotUpdate::translocated)
        return QStringLiteral("Norvane was opened where it was downloaded. Move it to your Applications folder and open it from there.");
    return QStringLiteral("Norvane is running from its disk image. Drag it to your Applications folder and open it from there.");
}

} // namespace lumaret
