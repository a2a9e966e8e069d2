#pragma once

#include "mainwindow/AccountSettings.h"
#include "mainwindow/CalendarSettings.h"
#include "mainwindow/CoachingSettings.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lumaret {

// What the settings page shows, made when the page is opened and dropped when it is left, so
// that the sections start afresh each time: the calendar, coaching and account sections.
// Main thread only.
class SettingsPage final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* calendar READ calendarObject CONSTANT)
    Q_PROPERTY(QObject* coaching READ coachingObject CONSTANT)
    Q_PROPERTY(QObject* account READ accountObject CONSTANT)

public:
    struct Parts {
        CalendarWatcher* calendar = nullptr;
        GoogleCalendar* google = nullptr;
        SpeakerNames::State speakers = SpeakerNames::State::off;
        std::function<void()> openSpeakers;
        std::function<void()> speakersChanged;
        AuthSession* auth = nullptr;
        std::function<bool()> isCoaching;
    };

    explicit SettingsPage(Parts parts, QObject* parent = nullptr);
    ~SettingsPage() override;

    CalendarSettings& calendar() { return *calendar_; }
    CoachingSettings& coaching() { return *coaching_; }
    AccountSettings& account() { return *account_; }
    QObject* calendarObject() const { return calendar_.get(); }
    QObject* coachingObject() const { return coaching_.get(); }
    QObject* accountObject() const { return account_.get(); }

private:
    std::unique_ptr<CalendarSettings> calendar_;
    std::unique_ptr<CoachingSettings> coaching_;
    std::unique_ptr<AccountSettings> account_;
};

} // namespace lumaret
