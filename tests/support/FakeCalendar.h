#pragma once

// A calendar whose lists and look-up answers the test sets. Header-only, so only the tests that
// use it link the calendar library.

#include "calendar/CalendarReader.h"

#include <QStringList>

#include <map>

namespace lumaret::testing {

class FakeCalendar final : public CalendarReader {
public:
    std::vector<CustomerCall> upcomingCalls;
    std::vector<CustomerCall> endedCalls;
    // Answers of meetingsAround by the text asked; any other text finds nothing.
    std::map<QString, std::vector<CustomerCall>> around;
    // Every text meetingsAround was asked with, in order.
    mutable QStringList asked;

    std::vector<CustomerCall> upcoming() const override { return upcomingCalls; }
    std::vector<CustomerCall> ended() const override { return endedCalls; }
    std::vector<CustomerCall> meetingsAround(const QString& matching) const override
    {
        asked << matching;
        const auto it = around.find(matching);
        return it == around.end() ? std::vector<CustomerCall>{} : it->second;
    }

    // Replaces both lists and tells the observers, as the watcher does after a refresh.
    void publish(std::vector<CustomerCall> upcoming, std::vector<CustomerCall> ended)
    {
        upcomingCalls = std::move(upcoming);
        endedCalls = std::move(ended);
        emit listsChanged();
    }
};

// Installs a FakeCalendar as the shared calendar reader for its lifetime.
class ScopedFakeCalendar {
public:
    ScopedFakeCalendar() : previous_(CalendarReader::setShared(&calendar_)) { }
    ~ScopedFakeCalendar() { CalendarReader::setShared(previous_); }
    FakeCalendar& operator*() { return calendar_; }
    FakeCalendar* operator->() { return &calendar_; }

private:
    FakeCalendar calendar_;
    CalendarReader* previous_;
};

} // namespace lumaret::testing
