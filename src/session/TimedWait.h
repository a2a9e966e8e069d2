#pragma once

// A pause of some seconds for a coroutine of the main thread, timed by the program's Scheduler
// (so tests drive it with fake time). Whoever holds the wait can end it early; the coroutine then
// goes straight on, as when the time is up. One wait per object.
//
//   auto wait = std::make_shared<TimedWait>();
//   co_await wait->forSeconds(4);      // elsewhere, to cut it short: wait->end();

#include "platform/Scheduler.h"

#include <coroutine>
#include <memory>

namespace lumaret {

class TimedWait : public std::enable_shared_from_this<TimedWait> {
public:
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<TimedWait> wait, double seconds) : wait_(std::move(wait)), seconds_(seconds) { }
        bool await_ready() const noexcept { return wait_->ended_; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept { }

    private:
        std::shared_ptr<TimedWait> wait_; // kept by the waiting coroutine while it waits
        double seconds_;
    };

    Awaiter forSeconds(double seconds) { return Awaiter(shared_from_this(), seconds); }
    // Resumes the waiting coroutine now (on this thread); later the wait is over at once.
    void end();
    // A coroutine is suspended in the wait.
    bool pending() const { return bool(waiting_); }
    bool ended() const { return ended_; }

private:
    std::coroutine_handle<> waiting_;
    Scheduler* scheduler_ = nullptr; // the one the timer was made on
    TimerId timer_ = 0;
    bool ended_ = false;
};

} // namespace lumaret
