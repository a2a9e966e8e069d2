#pragma once

#include "foundation/AuthSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace lumaret {

// The account section of the settings page: which of the three blocks shows for the sign-in
// session's state, the full-access offer, and the section's own failure line. It holds no sign-in
// state of its own; it follows `auth` and calls its operations. Made when the section shows.
// Main thread only.
class AccountSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString signedInText READ signedInText NOTIFY labelChanged)
    Q_PROPERTY(bool offersFullAccess READ offersFullAccess NOTIFY accessChanged)
    Q_PROPERTY(bool fullAccessRequested READ fullAccessRequested NOTIFY accessChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool requesting READ requesting NOTIFY requestingChanged)

public:
    static inline const QString kStopCoachingFirst = QStringLiteral("Stop coaching first, then sign out.");
    static inline const QString kRequestFailed =
        QStringLiteral("Your request didn’t go through. Please try again in a moment.");

    // `isCoaching` tells whether a call is being coached now. Starts loading the access level.
    AccountSettings(AuthSession* auth, std::function<bool()> isCoaching, QObject* parent = nullptr);

    AuthSession::State state() const;
    QString stateName() const;
    // "Signed in to Veltrana as " and the account's label, or "you" without one.
    QString signedInText() const;
    // Signed in, with an organisation access of exactly "limited".
    bool offersFullAccess() const;
    bool fullAccessRequested() const;
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool requesting() const { return requesting_; }

    // "Sign in to Veltrana…": a cancelled sign-in shows nothing, any other failure its text.
    Q_INVOKABLE void signIn();
    // "Cancel": ends the sign-in waiting for the browser, when there is one.
    Q_INVOKABLE void cancelSignIn();
    // "Sign out": refused with a line while a call is coached.
    Q_INVOKABLE void signOut();
    // "Request full Veltrana experience": disabled from the click until the backend answers.
    Q_INVOKABLE void requestFullAccess();

signals:
    void stateChanged();
    void labelChanged();
    void accessChanged();
    void errorChanged();
    void requestingChanged();

private:
    void setError(std::optional<QString> error);
    void setRequesting(bool requesting);
    void loadAccess();

    QPointer<AuthSession> auth_;
    std::function<bool()> isCoaching_;
    std::optional<QString> error_;
    bool requesting_ = false;
    bool hadAccess_ = false;
};

} // namespace lumaret
