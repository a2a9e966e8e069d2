#pragma once

#include <QString>

#include <functional>

namespace lumaret {

class CallClassifier;
class MeetingContexts;

// The stores the page of one upcoming meeting reads and writes: the pre-call notes, the
// classifier (customer or not, names, company, roles) and the goal setter. Without contexts or
// classifier no meeting page is built. The program binds them to the shared instances; tests to
// their own.
struct MeetingStores {
    MeetingContexts* contexts = nullptr;
    CallClassifier* classifier = nullptr;
    std::function<void(const QString& goal, const QString& meetingKey)> setGoal;
};

} // namespace lumaret
