/*
 * Keeps the process-wide pointer to the installed notes; while none is installed, callers get a
 * shared object without notes, so the reference stays valid.
 */
#include "shell/PreCallNotes.h"

namespace lumaret {

namespace {
PreCallNotes*& installed()
{
    static PreCallNotes* notes = nullptr;
    return notes;
}
} // namespace

PreCallNotes& PreCallNotes::shared()
{
    if (PreCallNotes* notes = installed())
        return *notes;
    static NoPreCallNotes none;
    return none;
}

PreCallNotes* PreCallNotes::setShared(PreCallNotes* notes)
{
    PreCallNotes* previous = installed();
    installed() = notes;
    return previous;
}

} // namespace lumaret
