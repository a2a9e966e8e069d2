#include "platform/SystemLog.h"

#include "platform/Shared.h"

#include <syslog.h>

namespace lumaret {

void Syslog::write(const QString& text)
{
    syslog(LOG_NOTICE, "Lumaret: %s", text.toUtf8().constData());
}

SystemLog& SystemLog::shared()
{
    if (auto* l = SharedSlot<SystemLog>::get())
        return *l;
    static Syslog system;
    return system;
}

SystemLog* SystemLog::setShared(SystemLog* log)
{
    return SharedSlot<SystemLog>::set(log);
}

} // namespace lumaret
