#pragma once

#include <QString>

#include <functional>

namespace lumaret {

// Where the call prompt's answers reach the meeting ledger, which is built above this folder: the
// ledger fills `answered` at launch. Until then an answer goes nowhere.
struct LedgerHook {
    // The meeting key and the answer: "coach", "skip" or "expired".
    std::function<void(const QString& key, const QString& answer)> answered;

    static LedgerHook& shared();
    // Calls the hook, or does nothing while it is unset.
    void answer(const QString& key, const QString& answer) const;
};

} // namespace lumaret
