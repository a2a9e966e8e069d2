/*
 * Builds the log line for a shortened list; `sent` must be at least `kept`, because the unsigned
 * subtraction would wrap.
 */
#include "foundation/ListBound.h"

#include "foundation/Log.h"

namespace lumaret {

void logListCut(const QString& where, const QString& what, std::size_t sent, std::size_t kept)
{
    Log::write(QStringLiteral("%1: %2 %3 sent, kept %4, dropped %5")
                   .arg(where, QString::number(sent), what, QString::number(kept), QString::number(sent - kept)));
}

} // namespace lumaret
