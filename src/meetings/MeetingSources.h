#pragma once

#include "calendar/CustomerCall.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

// What the meeting ledger and the meeting-record sync read of the calendars and the sign-in, each
// asked at the moment of use. The program's reads the calendar watcher, the Google connection
// and the sign-in session; tests set their own. Main thread only.
struct MeetingSources {
    // The watcher's upcoming meetings, in its order.
    std::function<std::vector<CustomerCall>()> upcoming;
    // This computer's calendars may be read.
    std::function<bool()> macGranted;
    // A Google account is connected.
    std::function<bool()> googleConnected;
    // Google's events were read at least once since its account was connected.
    std::function<bool()> googleHasRead;
    // The backend session is signed in.
    std::function<bool()> signedIn;
    // The signed-in account's label; none until known and after a sign-out.
    std::function<std::optional<QString>()> accountLabel;

    static MeetingSources program();

    // Whether the meetings of a calendar ("google" or this computer's) are read at all: Google
    // connected, or access to this computer's calendars granted.
    bool connected(const QString& calendar) const;
    // Whether a calendar has delivered its meetings, so that one missing from it is really gone:
    // Google read since connecting; this computer's granted while an account is signed in.
    bool delivered(const QString& calendar) const;
};

} // namespace lumaret
