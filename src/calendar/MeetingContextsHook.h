#pragma once

#include "calendar/CustomerCall.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

// What the calendar side asks of the pre-call contexts, which meeting preparation installs at
// launch. Until then there are none. Main thread only.
class MeetingContextsHook {
public:
    virtual ~MeetingContextsHook() = default;

    // Fetches in the background the contexts of the upcoming meetings that are due. Returns at once.
    virtual void fetchDue(const std::vector<CustomerCall>& upcoming, const QDateTime& now) = 0;
    // The trimmed goal of the meeting's stored context; none when there is none or it is empty.
    virtual std::optional<QString> goal(const QString& meetingKey) const = 0;

    // Run when a meeting's goal changed.
    std::function<void()> onChange;

    static MeetingContextsHook& shared();
    // Installs `contexts` (not owned); nullptr returns to one without contexts.
    static MeetingContextsHook* setShared(MeetingContextsHook* contexts);
};

class NoMeetingContexts final : public MeetingContextsHook {
public:
    void fetchDue(const std::vector<CustomerCall>&, const QDateTime&) override { }
    std::optional<QString> goal(const QString&) const override { return std::nullopt; }
};

} // namespace lumaret
