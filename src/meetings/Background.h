#pragma once

#include "foundation/LoggedTask.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>

namespace lumaret::background {

// A time before any other: what has never been tried is due at once.
inline const QDateTime kDistantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);

// Starts `task` in the background; whatever it throws is logged as "<what> stopped: <why>".
inline void start(QCoro::Task<> task, QString what)
{
    runLogged(std::move(task), std::move(what), QStringLiteral("stopped"));
}

// Waits `seconds` on the shared Scheduler, so tests drive the wait with fake time.
struct Delay {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        Scheduler::shared().after(seconds, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace lumaret::background
