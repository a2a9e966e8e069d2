#pragma once

#include "foundation/Log.h"
#include "platform/Scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>

namespace lumaret::background {

// Runs a started task to its end; whatever it throws is logged, so nothing escapes into the
// event loop. `what` names the work in the log line.
inline QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        Log::write(what + QStringLiteral(" stopped: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::write(what + QStringLiteral(" stopped"));
    }
}

// Starts `task` in the background; see guarded().
inline void start(QCoro::Task<> task, QString what)
{
    guarded(std::move(task), std::move(what));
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
