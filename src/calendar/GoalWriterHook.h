#pragma once

#include "calendar/CustomerCall.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

// What the calendar side asks of the goal writer (the coach service writing one goal per
// meeting), which meeting preparation installs at launch. Until then nothing is written. Main
// thread only.
class GoalWriterHook {
public:
    // A goal the service wrote, with the note shown beside it.
    struct Written {
        QString goal;
        QString note;
        bool operator==(const Written&) const = default;
    };

    virtual ~GoalWriterHook() = default;

    // Has goals written for the upcoming meetings whose inputs changed. Returns at once.
    virtual void write(const std::vector<CustomerCall>& upcoming) = 0;
    // The non-empty goal written for the meeting's key, or none.
    virtual std::optional<Written> goal(const CustomerCall& meeting) const = 0;

    // Run when written goals changed.
    std::function<void()> onChange;

    static GoalWriterHook& shared();
    // Installs `writer` (not owned); nullptr returns to one that writes nothing.
    static GoalWriterHook* setShared(GoalWriterHook* writer);
};

class NoGoalWriter final : public GoalWriterHook {
public:
    void write(const std::vector<CustomerCall>&) override { }
    std::optional<Written> goal(const CustomerCall&) const override { return std::nullopt; }
};

} // namespace lumaret
