#include "session/TimedWait.h"

#include <utility>

namespace lumaret {

void TimedWait::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    TimedWait& wait = *wait_;
    wait.waiting_ = handle;
    wait.scheduler_ = &Scheduler::shared();
    // The timer holds the wait weakly: the waiting coroutine owns it.
    std::weak_ptr<TimedWait> weak = wait_;
    wait.timer_ = wait.scheduler_->after(seconds_, [weak] {
        if (auto w = weak.lock())
            w->end();
    });
}

void TimedWait::end()
{
    if (ended_)
        return;
    ended_ = true;
    if (timer_ != 0)
        scheduler_->cancel(std::exchange(timer_, 0));
    // The coroutine may finish and let this object go while it runs.
    auto keep = shared_from_this();
    if (auto handle = std::exchange(waiting_, {}))
        handle.resume();
}

} // namespace lumaret
