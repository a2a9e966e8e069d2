#pragma once

#include <QString>

namespace lumaret {

// What the calendar side asks of the meeting-record upload, which meeting preparation installs
// at launch. Until then nothing is uploaded. Main thread only.
class MeetingSyncHook {
public:
    virtual ~MeetingSyncHook() = default;

    // Uploads the changed records of the upcoming meetings in the background. Returns at once.
    virtual void sync() = 0;
    // Uploads a little later, once a burst of the user's edits is over.
    virtual void syncSoon() = 0;
    // The user disconnected a calendar source ("mac" or "google"): its meetings go.
    virtual void calendarDisconnected(const QString& calendar) = 0;

    static MeetingSyncHook& shared();
    // Installs `sync` (not owned); nullptr returns to one that uploads nothing.
    static MeetingSyncHook* setShared(MeetingSyncHook* sync);
};

class NoMeetingSync final : public MeetingSyncHook {
public:
    void sync() override { }
    void syncSoon() override { }
    void calendarDisconnected(const QString&) override { }
};

} // namespace lumaret
