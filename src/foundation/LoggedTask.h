#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace lumaret {

// Runs a started task to its end on its own. Whatever it throws is logged as
// "<what> <outcome>: <why>" (the reason escaped, as it may carry a server's words), so nothing
// escapes into the event loop.
void runLogged(QCoro::Task<> task, QString what, QString outcome = QStringLiteral("failed"));

} // namespace lumaret
