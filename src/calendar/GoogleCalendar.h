#pragma once

#include "calendar/CustomerCall.h"
#include "calendar/GoogleEndpoints.h"
#include "foundation/Wire.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace lumaret {

// The Google account whose calendars are read alongside this computer's, one connection per
// signed-in backend account (its label names the keyring item and the settings keys). The
// connection is made in the browser (authorization code with PKCE, back through the program's
// own URL scheme); the tokens stay in the keyring. While connected, the selected calendars are
// read every 300 s and their meetings published as customer calls. Main thread only.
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

    // The token endpoint's answer.
    struct TokenResponse {
        QString accessToken;
        std::optional<QString> refreshToken;
        std::optional<qint64> expiresIn; // seconds
        std::optional<QString> idToken;

        // The e-mail claim of the ID token, read without checking its signature: it only names
        // the account for the user.
        std::optional<QString> email() const;
        LUMARET_FIELDS(TokenResponse, accessToken, refreshToken, expiresIn, idToken)
    };

    // What the keyring item holds (plain JSON).
    struct Stored {
        QString refreshToken;
        std::optional<QString> accessToken;
        std::optional<QDateTime> expiresAt; // when the access token stops being valid

        bool operator==(const Stored&) const = default;
        LUMARET_FIELDS(Stored, refreshToken, accessToken, expiresAt)
    };

    // ---- the Calendar API's answers (keys exactly as Google writes them) ----

    struct Attendee {
        std::optional<QString> email;
        std::optional<QString> displayName;
        std::optional<bool> isSelf;
        std::optional<bool> resource;
        std::optional<QString> responseStatus;

        static constexpr qsizetype textLimit = TextBound::kName;
        static auto fields()
        {
            return std::make_tuple(json::field("email", &Attendee::email), json::field("displayName", &Attendee::displayName),
                                   json::field("self", &Attendee::isSelf), json::field("resource", &Attendee::resource),
                                   json::field("responseStatus", &Attendee::responseStatus));
        }
    };

    struct Event {
        struct Time {
            std::optional<QString> dateTime;
            std::optional<QString> date; // whole-day events carry only this
            LUMARET_FIELDS(Time, dateTime, date)
        };

        QString id;
        std::optional<QString> iCalUID;
        std::optional<QString> recurringEventId;
        std::optional<QString> status;
        std::optional<QString> eventType;
        std::optional<QString> summary;
        std::optional<QString> description;
        std::optional<Time> start;
        std::optional<Time> end;
        std::optional<std::vector<Attendee>> attendees;
        std::optional<Attendee> organizer;

        // Titles, names and identifiers as the backend's; the description is notes.
        static constexpr qsizetype textLimit = TextBound::kName;
        static auto fields()
        {
            using json::field;
            return std::make_tuple(field("id", &Event::id), field("iCalUID", &Event::iCalUID),
                                   field("recurringEventId", &Event::recurringEventId), field("status", &Event::status),
                                   field("eventType", &Event::eventType), field("summary", &Event::summary),
                                   field("description", &Event::description).bounded(TextBound::kNotes),
                                   field("start", &Event::start), field("end", &Event::end),
                                   field("attendees", &Event::attendees), field("organizer", &Event::organizer));
        }
    };

    struct CalendarList {
        struct Item {
            QString id;
            std::optional<QString> summary;
            std::optional<QString> summaryOverride;
            std::optional<bool> primary;
            LUMARET_FIELDS(Item, id, summary, summaryOverride, primary)
        };
        std::vector<Item> items;
        LUMARET_FIELDS(CalendarList, items)
    };

    struct EventList {
        std::vector<Event> items;
        LUMARET_FIELDS(EventList, items)
    };

    static constexpr double kReadInterval = 300;
    static constexpr double kRequestTimeout = 60;
    // An abandoned browser tab ends the sign-in as cancelled after this long.
    static constexpr double kConsentWait = 600;
    // An access token with this much life left, or less, is refreshed before use.
    static constexpr double kRefreshMargin = 60;
    static constexpr qint64 kDefaultLifetime = 3600;

    static inline const QString kKeychainBase = QStringLiteral("google-calendar");
    static inline const QString kAccountBase = QStringLiteral("googleCalendarAccount");
    static inline const QString kSelectionBase = QStringLiteral("googleCalendarSelection");
    static inline const QString kCalendarName = QStringLiteral("google");
    static inline const QString kReadOnlyScope = QStringLiteral("https://www.googleapis.com/auth/calendar.readonly");

    // The program's instance (made on first use), or the one a test installed.
    static GoogleCalendar& shared();
    static GoogleCalendar* setShared(GoogleCalendar* calendar);

    // Takes the owner from the sign-in session, adopts an unowned connection for it and follows
    // the session's account from then on.
    explicit GoogleCalendar(GoogleEndpoints endpoints = GoogleEndpoints(), QObject* parent = nullptr);
    ~GoogleCalendar() override;

    // ---- hooks the higher layers fill at launch; each does nothing until set ----
    // Makes the calendar watcher read again (after every complete read, a disconnect, an owner switch).
    std::function<void()> refreshWatcher;
    // The meeting ledger forgets what it judged of a calendar ("google").
    std::function<void(const QString& calendar)> forgetMeetings;
    // The meeting-record sync learns that the user disconnected a calendar ("google").
    std::function<void(const QString& calendar)> calendarDisconnected;
    // Brings the program to the front once the browser sign-in is done.
    std::function<void()> bringToFront;

    // The build's client identifier, trimmed of spaces and tabs; none when empty. Read afresh.
    std::optional<QString> clientID() const;
    // "com.googleusercontent.apps.<id without its Google suffix>:/oauth2redirect"; none without a client id.
    std::optional<QString> redirectAddress() const;
    // The scheme of the redirect address, for the desktop entry (x-scheme-handler/<scheme>).
    std::optional<QString> redirectScheme() const;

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
    // The backend account the connection belongs to; none while nobody is signed in.
    const std::optional<QString>& owner() const { return owner_; }
    const GoogleEndpoints& endpoints() const { return endpoints_; }

    // Starts a browser sign-in; returns at once. Ignored without a client id or while one runs.
    void connect();
    // Ends a waiting browser sign-in as cancelled.
    void cancelConnect();
    // Offered every address the program is opened with; true when it was the redirect of the
    // waiting sign-in and has been consumed.
    bool handle(const QUrl& url);
    // Forgets the current owner's connection, revoking its refresh token at Google.
    void disconnect(bool byUser);
    // A valid access token for the Calendar API; refreshed first when it is about to expire or
    // when `forceRefresh`. Throws GoogleError ("signed out" when the connection is gone).
    QCoro::Task<QString> accessToken(bool forceRefresh = false);

    // Makes sure the 300 s read timer runs, and reads once.
    void start();
    // Starts one read and returns at once.
    void refresh();
    // The user's choice of a calendar, kept per owner; reads again while connected.
    void setCalendar(const QString& id, bool on);

    // Publishes the connected account.
    void setAccount(const std::optional<QString>& account);

    // One event as a customer-call record, or none when it is no meeting of the user's with a guest.
    static std::optional<CustomerCall> customerCall(const Event& event, const std::optional<QString>& ownDomain,
                                                    const QSet<QString>& mine);

    // Moves a connection stored without an owner (by older versions) to `owner`, unless the
    // owner has one of its own.
    static void adoptUnowned(const QString& owner);

    // Names of the per-owner items: the base, or the base, "." and the label.
    static QString keyFor(const QString& base, const std::optional<QString>& owner);
    // The owner's calendar selection; empty when missing or not a map of Booleans.
    static QVariantMap selection(const std::optional<QString>& owner);

    // ISO 8601 with a zone offset, with or without a fraction of a second.
    static std::optional<QDateTime> parseTime(const QString& text);
    // UTC with "Z" and whole seconds.
    static QString formatTime(const QDateTime& time);

Q_SIGNALS:
    void accountChanged();
    void calendarsChanged();
    void connectingChanged();
    void errorChanged();
    void callsChanged();
    void fetchedAtChanged();

private:
    class SignInWait;
    struct Read;

    // A browser sign-in in progress: the state sent to Google, the PKCE verifier and the
    // suspended connection waiting for the code.
    struct Pending {
        QString state;
        QString verifier;
        std::shared_ptr<SignInWait> wait;
    };

    QCoro::Task<> runConnect(QString clientID, QString redirect, std::optional<QString> owner);
    QCoro::Task<> runRead(std::optional<QString> owner);
    template <class T>
    QCoro::Task<T> get(QUrl url, Read& read);
    QCoro::Task<std::vector<CustomerCall>> events(QString id, QDateTime from, QDateTime to, Read& read);
    // Revokes the refresh token of the record once it is read; failures are ignored.
    static QCoro::Task<> revokeWhenRead(QCoro::Task<std::optional<Stored>> stored, QUrl endpoint);

    // The owner's record; none when there is no item or it does not decode. Throws GoogleError
    // when the keyring cannot be read. The read reaches the keyring when this is called.
    static QCoro::Task<std::optional<Stored>> load(std::optional<QString> owner);
    void belong(const std::optional<QString>& label);
    static void resume(const Pending& pending, std::optional<QString> code, std::exception_ptr failure);
    void stopTimer();

    void setCalendars(std::vector<Calendar> calendars);
    void setConnecting(bool connecting);
    void setError(const std::optional<QString>& error);
    void setCalls(std::vector<CustomerCall> calls);
    void setFetchedAt(const std::optional<QDateTime>& fetchedAt);

    GoogleEndpoints endpoints_;
    std::optional<QString> account_;
    std::vector<Calendar> calendars_;
    bool connecting_ = false;
    std::optional<QString> error_;
    std::vector<CustomerCall> calls_;
    std::optional<QDateTime> fetchedAt_;
    bool hasRead_ = false;
    std::optional<Pending> pending_;
    TimerId timer_ = 0;
    // The scheduler the read timer runs on, and a token only that scheduler holds: when it is
    // gone, so is the timer.
    Scheduler* timerScheduler_ = nullptr;
    std::weak_ptr<int> timerHeld_;
    // Label of the backend account the connection belongs to; absent while nobody is signed in.
    std::optional<QString> owner_;
    QMetaObject::Connection ownerWatch_;
    // Running sign-ins, reads and timers hold the instance weakly through this.
    std::shared_ptr<GoogleCalendar*> self_;
};

} // namespace lumaret
