#pragma once

// Runs a coroutine of the program to its end from a test, pumping the Qt event loop meanwhile
// (the peers answer from that loop). Unlike QCoro::waitFor it hands a failure back as the
// exception instead of hanging, and gives up after a real-time limit.
//
//   BackendAccount me = await(client.me());
//   std::optional<BackendError> e = failure<BackendError>(client.callDetail("x"));
//
//   Pending<CallList> p(client.recentCalls(10, {}));   // started, not yet finished
//   waitUntil([&] { return peer.heldOpen() == 1; });
//   time->advance(15);                                 // fake time fires the client's time-out
//   p.wait();

#include "support/FakeTime.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace lumaret::testing {

// How long a wait goes on in real time before it fails. It only turns a hang into a failure, so
// it holds for the slowest build (sanitized) on a machine so busy that a test gets a fraction of
// a core: reading thousands of calls then took over 10 s.
inline constexpr int kAwaitLimitMs = 90000;

template <class T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task) : state_(std::make_shared<State>()), runner_(run(std::move(task), state_)) { }

    bool done() const { return state_->done; }
    // Waits (pumping events) for the end; returns the value or rethrows the failure.
    T wait(int timeoutMs = kAwaitLimitMs)
    {
        if (!waitUntil([this] { return state_->done; }, timeoutMs))
            throw std::runtime_error("the operation did not finish");
        if (state_->error)
            std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*state_->value);
    }

private:
    struct Empty { };
    struct State {
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> value;
        std::exception_ptr error;
        bool done = false;
    };
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value = co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
    std::shared_ptr<State> state_;
    QCoro::Task<> runner_;
};

template <class T>
T await(QCoro::Task<T> task, int timeoutMs = kAwaitLimitMs)
{
    Pending<T> pending(std::move(task));
    return pending.wait(timeoutMs);
}

// The failure of type E the operation ended with; absent when it succeeded. Other failures
// propagate.
template <class E, class T>
std::optional<E> failure(QCoro::Task<T> task, int timeoutMs = kAwaitLimitMs)
{
    try {
        await(std::move(task), timeoutMs);
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace lumaret::testing
