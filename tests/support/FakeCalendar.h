#pragma once

// A calendar whose lists and look-up answers the test sets. Header-only, so only the tests that
// use it link the calendar library.

#include "calendar/CalendarReader.h"

#include <QSet>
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
    // The meeting happening now.
    std::optional<CustomerCall> now;

    std::vector<CustomerCall> upcoming() const override { return upcomingCalls; }
    std::vector<CustomerCall> ended() const override { return endedCalls; }
    std::vector<CustomerCall> meetingsAround(const QString& matching) const override
    {
        asked << matching;
        const auto it = around.find(matching);
        return it == around.end() ? std::vector<CustomerCall>{} : it->second;
    }
    std::optional<CustomerCall> meetingNow() const override { return now; }

    // The user's stores as a new call's brief reads them.
    std::map<QString, QString> userGoals;   // by meeting key
    std::map<QString, PersonRole> roles;     // by address
    QSet<QString> ownSide;                   // teammates and colleagues
    QSet<QString> typedNames;                // addresses whose name the user typed

    std::optional<QString> userGoal(const QString& meetingKey) const override
    {
        const auto it = userGoals.find(meetingKey);
        return it == userGoals.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<PersonRole> guestRole(const QString& email) const override
    {
        const auto it = roles.find(email);
        return it == roles.end() ? std::nullopt : std::optional<PersonRole>(it->second);
    }
    bool isTeammateOrColleague(const QString& email) const override { return ownSide.contains(email); }
    bool nameIsGuessed(const CustomerCall::Guest& guest) const override
    {
        return !guest.named && !typedNames.contains(guest.email);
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
