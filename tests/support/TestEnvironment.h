#pragma once

#include "platform/Defaults.h"
#include "platform/SystemLog.h"
#include "support/FakeTime.h"

namespace lumaret::testing {

// The system log every test program installs (see TestMain).
inline RecordingSystemLog& systemLog()
{
    return static_cast<RecordingSystemLog&>(SystemLog::shared());
}

// Empties the shared in-memory user defaults.
inline void resetDefaults()
{
    Defaults::shared().removeAll();
}

} // namespace lumaret::testing
