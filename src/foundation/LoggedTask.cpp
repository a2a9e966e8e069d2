/*
 * A wrapper coroutine awaits the task and turns an exception into one log line.
 */
#include "foundation/LoggedTask.h"

#include "foundation/BackendError.h"
#include "foundation/Log.h"

#include <exception>

namespace lumaret {

namespace {

// The arguments are taken by value, so the coroutine's frame owns them while it is suspended.
QCoro::Task<> logged(QCoro::Task<> task, QString what, QString outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        Log::write(what + QLatin1Char(' ') + outcome + QStringLiteral(": ")
                   + Log::outside(failureText(std::current_exception())));
    }
}

} // namespace

void runLogged(QCoro::Task<> task, QString what, QString outcome)
{
    logged(std::move(task), std::move(what), std::move(outcome));
}

} // namespace lumaret
