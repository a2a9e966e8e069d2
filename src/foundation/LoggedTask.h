#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace lumaret {

// Runs a started task to its end on its own. Whatever it throws is logged as "<what> failed: <why>",
// so nothing escapes into the event loop.
void runLogged(QCoro::Task<> task, QString what);

} // namespace lumaret
