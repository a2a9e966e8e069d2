/*
 * Keeps one hook for the whole process, made when shared() is first called.
 */
#include "indicator/LedgerHook.h"

namespace lumaret {

LedgerHook& LedgerHook::shared()
{
    static LedgerHook hook;
    return hook;
}

void LedgerHook::answer(const QString& key, const QString& answer) const
{
    if (answered)
        answered(key, answer);
}

} // namespace lumaret
