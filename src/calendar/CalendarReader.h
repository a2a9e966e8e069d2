#pragma once

#include "calendar/CustomerCall.h"

#include <QObject>
#include <QString>

#include <vector>

namespace lumaret {

// What the live session and the indicator read of the calendar watcher: its published lists and
// the meeting look-up. Main thread only. The calendar watcher implements it and installs itself
// as the shared reader; until then the shared reader knows no meetings.
class CalendarReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Upcoming calendar calls.
    virtual std::vector<CustomerCall> upcoming() const = 0;
    // Calls that already ended.
    virtual std::vector<CustomerCall> ended() const = 0;
    // Today's calls around now (the last two started, then the first two to come) whose title,
    // participant or a guest's name contains the typed text (trimmed of spaces and tabs,
    // compared case-insensitively); empty when the trimmed text is empty or no calendar is
    // connected.
    virtual std::vector<CustomerCall> meetingsAround(const QString& matching) const = 0;

    // The installed reader (one that knows no meetings unless another was installed).
    static CalendarReader& shared();
    // Installs `reader` (not owned); nullptr returns to the empty one. Returns the previous one.
    static CalendarReader* setShared(CalendarReader* reader);

signals:
    // `upcoming` or `ended` changed.
    void listsChanged();
};

// The reader before any calendar is connected: no meetings at all.
class NoCalendar final : public CalendarReader {
    Q_OBJECT
public:
    using CalendarReader::CalendarReader;
    std::vector<CustomerCall> upcoming() const override { return {}; }
    std::vector<CustomerCall> ended() const override { return {}; }
    std::vector<CustomerCall> meetingsAround(const QString&) const override { return {}; }
};

} // namespace lumaret
