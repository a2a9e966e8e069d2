/*
 * Turns the two calendar owners into values QML can show and passes the user's changes back to
 * them. Each owner's signals are folded into one, `googleChanged` or `calendarChanged`, on which
 * QML reads that block's properties again straight from the owner. The setters emit nothing
 * themselves, so a change shows only once the owner signals it. Both owners are held weakly, and
 * one that was never given or has since been destroyed gives the same fallback values.
 */
#include "mainwindow/CalendarSettings.h"

#include "audio/AudioPermission.h"
#include "mainwindow/MainWindowServices.h"
#include "platform/SettingsPanes.h"

#include <QVariantMap>

namespace lumaret {

CalendarSettings::CalendarSettings(CalendarWatcher* calendar, GoogleCalendar* google, QObject* parent)
    : QObject(parent)
    , calendar_(calendar)
    , google_(google)
{
    if (google_) {
        // The braced list compiles only because all four signals have the same member-pointer
        // type; one with other parameters needs a `connect` of its own.
        for (auto signal : {&GoogleCalendar::accountChanged, &GoogleCalendar::calendarsChanged,
                            &GoogleCalendar::connectingChanged, &GoogleCalendar::errorChanged})
            connect(google_, signal, this, &CalendarSettings::googleChanged);
    }
    if (calendar_) {
        connect(calendar_, &CalendarWatcher::accessChanged, this, &CalendarSettings::calendarChanged);
        connect(calendar_, &CalendarWatcher::accountsChanged, this, &CalendarSettings::calendarChanged);
        connect(calendar_, &CalendarWatcher::readableChanged, this, &CalendarSettings::calendarChanged);
    }
}

bool CalendarSettings::readable() const
{
    return !calendar_ || calendar_->readable();
}

bool CalendarSettings::googleShown() const
{
    return google_ && google_->clientID().has_value();
}

QString CalendarSettings::googleAccount() const
{
    return google_ ? google_->accountText() : QString();
}

bool CalendarSettings::googleConnected() const
{
    return google_ && google_->account().has_value();
}

bool CalendarSettings::connecting() const
{
    return google_ && google_->connecting();
}

QString CalendarSettings::googleError() const
{
    return google_ ? google_->errorText() : QString();
}

bool CalendarSettings::hasGoogleError() const
{
    return google_ && google_->error().has_value();
}

QVariantList CalendarSettings::googleCalendars() const
{
    QVariantList rows;
    if (!google_)
        return rows;
    for (const GoogleCalendar::Calendar& c : google_->calendars())
        rows.append(QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("title"), c.title}, {QStringLiteral("on"), c.on}});
    return rows;
}

QString CalendarSettings::accessName() const
{
    // Without a watcher the name is "notAsked", the same as before the user was asked.
    switch (calendar_ ? calendar_->access() : CalendarWatcher::Access::notAsked) {
    case CalendarWatcher::Access::notAsked: return QStringLiteral("notAsked");
    case CalendarWatcher::Access::granted: return QStringLiteral("granted");
    case CalendarWatcher::Access::denied: return QStringLiteral("denied");
    }
    // Reached only by a value outside the three enumerators; with no default case, the compiler
    // can warn when one is added.
    return {};
}

QVariantList CalendarSettings::accounts() const
{
    QVariantList out;
    if (!calendar_)
        return out;
    // An account with two calendars becomes one map whose "calendars" holds two maps; an account
    // with none still gets its row, with an empty list.
    for (const CalendarAccount& account : calendar_->accounts()) {
        QVariantList calendars;
        for (const CalendarAccount::Calendar& c : account.calendars)
            calendars.append(QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("title"), c.title}, {QStringLiteral("on"), c.on}});
        out.append(QVariantMap{{QStringLiteral("id"), account.id},
                               {QStringLiteral("title"), account.title},
                               {QStringLiteral("calendars"), calendars}});
    }
    return out;
}

void CalendarSettings::connectGoogle()
{
    // This is GoogleCalendar's own `connect()`, not the signal connection of QObject, which has no
    // form without arguments.
    if (google_)
        google_->connect();
}

void CalendarSettings::disconnectGoogle()
{
    if (google_)
        google_->disconnect(true);
}

void CalendarSettings::setGoogleCalendar(const QString& id, bool on)
{
    if (google_)
        google_->setCalendar(id, on);
}

void CalendarSettings::requestAccess()
{
    if (calendar_)
        launchTask(calendar_->requestAccess(), "asking for calendar access");
}

void CalendarSettings::setCalendar(const QString& id, bool on)
{
    if (calendar_)
        calendar_->setCalendar(id, on);
}

void CalendarSettings::addAccount()
{
    // Needs neither owner, so it works even when both are missing.
    SettingsPanes::shared().open(kAccountsPane);
}

void CalendarSettings::openSettings()
{
    AudioPermission::openSettings(kCalendarsPane);
}

} // namespace lumaret
