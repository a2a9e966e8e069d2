#pragma once

// The main window's services that read and delete past calls, bound to a test's call history.

#include "history/CallHistory.h"
#include "mainwindow/MainWindowServices.h"

namespace lumaret::testing {

// `history` outlives the window the services are given to.
inline void serveHistory(MainWindowServices& services, CallHistory& history)
{
    services.recent = [&history]() -> const auto& { return history.recent(); };
    services.summaries = [&history]() -> const auto& { return history.summaries(); };
    services.deleteCall = [&history](QString id) { return history.remove(std::move(id)); };
    services.history = &history;
}

} // namespace lumaret::testing
