#include "calendar/GoalWriterHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

using Installed = InstalledHook<GoalWriterHook, NoGoalWriter>;

GoalWriterHook& GoalWriterHook::shared()
{
    return Installed::get();
}

GoalWriterHook* GoalWriterHook::setShared(GoalWriterHook* writer)
{
    return Installed::set(writer);
}

} // namespace lumaret
