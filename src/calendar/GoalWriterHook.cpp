/*
 * Routes both accessors through InstalledHook, which pairs GoalWriterHook with NoGoalWriter as the
 * fallback that writes nothing.
 */
#include "calendar/GoalWriterHook.h"

#include "calendar/InstalledHook.h"

namespace lumaret {

GoalWriterHook& GoalWriterHook::shared()
{
    return InstalledHook<GoalWriterHook, NoGoalWriter>::get();
}

GoalWriterHook* GoalWriterHook::setShared(GoalWriterHook* writer)
{
    return InstalledHook<GoalWriterHook, NoGoalWriter>::set(writer);
}

} // namespace lumaret
