#pragma once

#include "platform/Scheduler.h"
#include "platform/WakeNotices.h"

#include <QDate>
#include <QObject>
#include <QTimeZone>

namespace lumaret {

// Notices the calendar day changing in a time zone (the system's unless told otherwise): a
// one-shot timer to the next midnight, re-armed each time, plus a date check whenever the program
// has reason to think time moved on without it (coming back to the front, waking from sleep).
// Time and timers come from the shared Clock and Scheduler. Main thread only.
class DayWatcher : public QObject {
    Q_OBJECT
public:
    explicit DayWatcher(QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~DayWatcher() override;

    // Notes today's date and arms the timer; safe to call again.
    void start();
    // Compares today's date with the one last seen: a change is reported once, and the timer is
    // re-armed for the new day.
    void check();
    // Checks the date after each wake from sleep, for as long as both exist.
    void observeWakes(WakeNotices& wakes);

    QDate day() const { return day_; }
    // Seconds from now to the first instant of the next day in the watcher's zone that exists.
    double secondsToMidnight() const;

signals:
    void dayChanged();

private:
    void arm();
    QDate today() const;

    QTimeZone zone_;
    QDate day_;
    TimerId timer_ = 0;
};

} // namespace lumaret
