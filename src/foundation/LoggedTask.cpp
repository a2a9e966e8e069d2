#include "foundation/LoggedTask.h"

#include "foundation/Log.h"

#include <exception>

namespace lumaret {

namespace {

QCoro::Task<> logged(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        Log::write(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::write(what + QStringLiteral(" failed"));
    }
}

} // namespace

void runLogged(QCoro::Task<> task, QString what)
{
    logged(std::move(task), std::move(what));
}

} // namespace lumaret
