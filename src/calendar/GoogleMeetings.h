#pragma once

#include "calendar/CustomerCall.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// What the calendar watcher takes from the Google Calendar reader: the meetings it has read,
// the connected account, and its start. The program passes GoogleCalendarMeetings; tests pass
// meetings of their own.
class GoogleMeetings {
public:
    virtual ~GoogleMeetings() = default;
    // Meetings read from Google, sorted by start.
    virtual std::vector<CustomerCall> calls() const = 0;
    // The connected Google account; none without one.
    virtual std::optional<QString> account() const = 0;
    // Starts reading while an account is connected.
    virtual void start() = 0;
};

// The shared Google Calendar reader.
class GoogleCalendarMeetings final : public GoogleMeetings {
public:
    std::vector<CustomerCall> calls() const override;
    std::optional<QString> account() const override;
    void start() override;

    static GoogleCalendarMeetings& shared();
};

} // namespace lumaret
