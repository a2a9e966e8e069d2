#pragma once

#include <algorithm>

namespace lumaret {

// The height a home row reports to the main view, to place the goal tip beside it. Starts at 0;
// of several reports the largest wins.
struct RowHeightKey {
    static constexpr double defaultValue = 0;
    static double reduce(double value, double next) { return std::max(value, next); }
};

} // namespace lumaret
