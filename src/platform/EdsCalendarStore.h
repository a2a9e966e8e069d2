#pragma once

#include "platform/CalendarStore.h"

#include <functional>
#include <memory>

namespace lumaret {

// The calendars of Evolution Data Server: the registry's enabled sources with a Calendar
// extension, each read through one client kept open, occurrences expanded by the server.
//
// The server is a set of other processes, any of which may hang: every call to it runs on a
// thread of this store's own, and the main thread answers from the last good read. A look at
// the calendars or events starts a new read when the last one is more than 30 s old, does not
// cover what was asked, or the server told of a change; observers hear when a read brought
// something new. A read that has no answer after 10 s (on the Scheduler) has failed: it is
// cancelled, its late answer is dropped, and the last good read stays.
//
// iCalendar has no "this is you" flag: a participant is the user when its address is the
// calendar's own (set for online accounts) or, for a calendar without one, an address of one of
// the registry's mail identities. A calendar with neither marks nobody.
//
// There is no permission database either: access is "not determined" until requestAccess()
// keeps a grant in `grantFile`. A server that cannot be reached, or that is not installed at
// all, is not a refusal: the calendars cannot be read for now (readFailure()).
//
// What the store has to say (why the calendars cannot be read, a calendar that does not open)
// goes to `notice`, on the main thread, one line each; by default to the system log.
//
// Going away does not wait for a server that hangs: the read under way is cancelled, and a call
// that cannot be cancelled is left to its thread for the rest of the process (kStopWait).
class EdsCalendarStore final : public CalendarStore {
public:
    static constexpr double kReadTimeout = 10;
    static constexpr qint64 kFreshFor = 30;
    // How long going away waits, at most, for the store's thread to release the server.
    static constexpr double kStopWait = 1;
    using Notice = std::function<void(const QString& line)>;

    // `grantFile` empty: "calendar-access" in the program's config folder.
    explicit EdsCalendarStore(QString grantFile = {}, Notice notice = {});
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    Authorization authorization() override;
    QCoro::Task<bool> requestAccess() override;
    // Both from the last good read, starting a new one when due.
    std::vector<StoreCalendar> calendars() override;
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to,
                                      const QStringList& calendarIds) override;
    std::optional<QString> readFailure() const override;

    // A read is under way and has not yet answered or timed out.
    bool reading() const;
    // Threads of stores that went while the server hung, still waiting on it; each ends once
    // the server answers, or with the process.
    static int threadsLeft();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace lumaret
