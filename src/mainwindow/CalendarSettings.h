#pragma once

#include "calendar/CalendarWatcher.h"
#include "calendar/GoogleCalendar.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace lumaret {

// The calendar section of the settings page: Google Calendar (only when the build carries a
// Google client id) and this computer's calendars. It keeps no state; everything follows the
// two observed owners, and every change goes to them. Main thread only.
class CalendarSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool googleShown READ googleShown NOTIFY googleChanged)
    Q_PROPERTY(QString googleAccount READ googleAccount NOTIFY googleChanged)
    Q_PROPERTY(bool googleConnected READ googleConnected NOTIFY googleChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY googleChanged)
    Q_PROPERTY(QString googleError READ googleError NOTIFY googleChanged)
    Q_PROPERTY(bool hasGoogleError READ hasGoogleError NOTIFY googleChanged)
    Q_PROPERTY(QVariantList googleCalendars READ googleCalendars NOTIFY googleChanged)
    Q_PROPERTY(QString access READ accessName NOTIFY calendarChanged)
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY calendarChanged)
    Q_PROPERTY(bool readable READ readable NOTIFY calendarChanged)

public:
    // The settings pane where the user adds an account to this computer.
    static inline const QString kAccountsPane = QStringLiteral("InternetAccounts");
    static inline const QString kCalendarsPane = QStringLiteral("Privacy_Calendars");

    // Either owner may be missing: then its block shows as if it had nothing.
    CalendarSettings(CalendarWatcher* calendar, GoogleCalendar* google, QObject* parent = nullptr);

    // A client id is present; read afresh at every look.
    bool googleShown() const;
    QString googleAccount() const;
    bool googleConnected() const;
    bool connecting() const;
    QString googleError() const;
    bool hasGoogleError() const;
    // Maps of "id", "title" and "on", in the owner's order.
    QVariantList googleCalendars() const;
    // "notAsked", "granted" or "denied".
    QString accessName() const;
    // Maps of "id", "title" and "calendars" (maps of "id", "title" and "on"), in the owner's order.
    QVariantList accounts() const;
    // This computer's calendars could be read at the last try (a missing watcher reads nothing
    // and fails nothing).
    bool readable() const;

    Q_INVOKABLE void connectGoogle();
    Q_INVOKABLE void disconnectGoogle();
    Q_INVOKABLE void setGoogleCalendar(const QString& id, bool on);
    // "Use the calendars on this computer".
    Q_INVOKABLE void requestAccess();
    Q_INVOKABLE void setCalendar(const QString& id, bool on);
    // "Add an account to this computer": the desktop's online accounts.
    Q_INVOKABLE void addAccount();
    // "Open System Settings" where calendar access is off.
    Q_INVOKABLE void openSettings();

signals:
    void googleChanged();
    void calendarChanged();

private:
    QPointer<CalendarWatcher> calendar_;
    QPointer<GoogleCalendar> google_;
};

} // namespace lumaret
