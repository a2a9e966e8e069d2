#include "platform/DayWatcher.h"

#include "platform/Clock.h"

#include <QPointer>

#include <algorithm>

namespace lumaret {

DayWatcher::DayWatcher(QTimeZone zone, QObject* parent) : QObject(parent), zone_(std::move(zone)) { }

DayWatcher::~DayWatcher()
{
    Scheduler::shared().cancel(timer_);
}

QDate DayWatcher::today() const
{
    return Clock::shared().now().toTimeZone(zone_).date();
}

double DayWatcher::secondsToMidnight() const
{
    const QDateTime now = Clock::shared().now().toTimeZone(zone_);
    // Where the clocks go forward at midnight, the new day begins at 01:00: 00:00 does not exist.
    // Where a zone skips a whole date (Samoa's 30 December 2011), that date has no start at all:
    // the next day is the first one that has.
    QDate day = now.date().addDays(1);
    QDateTime next = day.startOfDay(zone_);
    for (int skipped = 0; !next.isValid() && skipped < 2; ++skipped) {
        day = day.addDays(1);
        next = day.startOfDay(zone_);
    }
    return std::max(0.0, now.msecsTo(next) / 1000.0);
}

void DayWatcher::start()
{
    if (!day_.isValid())
        day_ = today();
    arm();
}

void DayWatcher::arm()
{
    Scheduler::shared().cancel(timer_);
    // A little past midnight, so the new date has certainly begun when the timer fires.
    QPointer<DayWatcher> self(this);
    timer_ = Scheduler::shared().after(secondsToMidnight() + 0.5, [self] {
        if (!self)
            return;
        self->timer_ = 0;
        self->check();
    });
}

void DayWatcher::check()
{
    if (!day_.isValid()) {
        start();
        return;
    }
    const QDate now = today();
    const bool changed = now != day_;
    day_ = now;
    arm();
    if (changed)
        emit dayChanged();
}

void DayWatcher::observeWakes(WakeNotices& wakes)
{
    connect(&wakes, &WakeNotices::woke, this, &DayWatcher::check, Qt::UniqueConnection);
}

} // namespace lumaret
