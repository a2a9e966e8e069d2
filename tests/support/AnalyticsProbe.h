#pragma once

// A look at an Analytics instance's queue, for tests. Header-only.

#include "foundation/Analytics.h"

#include <vector>

namespace lumaret {

struct AnalyticsProbe {
    static bool sending(const Analytics& a) { return a.sending_; }
    static size_t queued(const Analytics& a) { return a.queue_.size(); }
    // The events waiting for the next batch, oldest first.
    static std::vector<AnalyticsEvent> queue(const Analytics& a) { return {a.queue_.begin(), a.queue_.end()}; }
    // Drops the waiting events, so that a test starts with none.
    static void clear(Analytics& a) { a.queue_.clear(); }
};

} // namespace lumaret
