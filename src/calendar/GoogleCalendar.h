#pragma once

#include "calendar/CustomerCall.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// The Google account whose calendars are read alongside this computer's, one connection per
// signed-in backend account. Main thread only.
//
// So far it holds the connection's state only: nothing connects and nothing is read yet, so the
// account stays absent and the lists empty.
class GoogleCalendar final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString account READ accountText NOTIFY accountChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    // One calendar of the connected account.
    struct Calendar {
        QString id;
        QString title;
        bool primary = false;
        bool on = false; // selected for reading

        bool operator==(const Calendar&) const = default;
    };

    static GoogleCalendar& shared();

    // E-mail of the connected account ("Google" when the sign-in named none); absent without one.
    const std::optional<QString>& account() const { return account_; }
    QString accountText() const { return account_.value_or(QString()); }
    const std::vector<Calendar>& calendars() const { return calendars_; }
    bool connecting() const { return connecting_; }
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    // Meetings read from Google, sorted by start.
    const std::vector<CustomerCall>& calls() const { return calls_; }
    const std::optional<QDateTime>& fetchedAt() const { return fetchedAt_; }
    // A complete read happened since the last connect, owner change or disconnect.
    bool hasRead() const { return hasRead_; }

    // Starts reading while an account is connected.
    void start();

    // Publishes the connected account.
    void setAccount(const std::optional<QString>& account);

Q_SIGNALS:
    void accountChanged();
    void calendarsChanged();
    void connectingChanged();
    void errorChanged();
    void callsChanged();
    void fetchedAtChanged();

private:
    // A browser sign-in in progress: the state sent to Google and the PKCE verifier.
    struct Pending {
        QString state;
        QString verifier;
    };

    std::optional<QString> account_;
    std::vector<Calendar> calendars_;
    bool connecting_ = false;
    std::optional<QString> error_;
    std::vector<CustomerCall> calls_;
    std::optional<QDateTime> fetchedAt_;
    bool hasRead_ = false;
    std::optional<Pending> pending_;
    TimerId timer_ = 0;
    // Label of the backend account the connection belongs to; absent while nobody is signed in.
    std::optional<QString> owner_;
    QMetaObject::Connection ownerWatch_;
};

} // namespace lumaret
