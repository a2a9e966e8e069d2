/*
 * Stands between the sign-in session and the QML account section. Signals from the session are
 * passed on as property changes, and the getters then read the session afresh; what is kept here
 * is the failure line, the pending-request flag and whether access was last known. Sign-in and
 * full-access requests run as coroutines that check whether this object still exists before
 * reporting back through `setError` and `setRequesting`, whose signals fire only on a real change.
 */
#include "mainwindow/AccountSettings.h"

#include "foundation/AuthError.h"
#include "mainwindow/MainWindowServices.h"

#include <exception>

namespace lumaret {

AccountSettings::AccountSettings(AuthSession* auth, std::function<bool()> isCoaching, QObject* parent)
    : QObject(parent)
    , auth_(auth)
    , isCoaching_(std::move(isCoaching))
{
    if (!auth_)
        return;
    hadAccess_ = auth_->access().has_value();
    connect(auth_, &AuthSession::stateChanged, this, [this] {
        // Any change of state ends the failure shown; the access level is read again.
        setError(std::nullopt);
        emit stateChanged();
        emit labelChanged();
        emit accessChanged();
        loadAccess();
    });
    connect(auth_, &AuthSession::accountLabelChanged, this, &AccountSettings::labelChanged);
    connect(auth_, &AuthSession::accessChanged, this, [this] {
        const bool has = auth_->access().has_value();
        // Only the step from a known access to none loads again: with `hadAccess_` true and the
        // session now empty, `lost` is true once, and a repeated signal finds `hadAccess_` false.
        // A value arriving merely notifies, so it does not start another load.
        const bool lost = hadAccess_ && !has;
        hadAccess_ = has;
        emit accessChanged();
        if (lost)
            loadAccess();
    });
    loadAccess();
}

AuthSession::State AccountSettings::state() const
{
    return auth_ ? auth_->state() : AuthSession::State::signedOut;
}

QString AccountSettings::stateName() const
{
    switch (state()) {
    case AuthSession::State::signedOut: return QStringLiteral("signedOut");
    case AuthSession::State::signingIn: return QStringLiteral("signingIn");
    case AuthSession::State::signedIn: return QStringLiteral("signedIn");
    }
    return {};
}

QString AccountSettings::signedInText() const
{
    const std::optional<QString> label = auth_ ? auth_->accountLabel() : std::nullopt;
    return QStringLiteral("Signed in to Veltrana as ") + label.value_or(QStringLiteral("you"));
}

bool AccountSettings::offersFullAccess() const
{
    if (!auth_ || auth_->state() != AuthSession::State::signedIn || !auth_->access())
        return false;
    return auth_->access()->access == QStringLiteral("limited");
}

bool AccountSettings::fullAccessRequested() const
{
    // `offersFullAccess()` must come first: it proves that the session exists and that `access()`
    // holds a value, which the dereferences after it rely on.
    return offersFullAccess() && auth_->access()->fullAccessRequestedAt.has_value();
}

void AccountSettings::setError(std::optional<QString> error)
{
    if (error_ == error)
        return;
    error_ = std::move(error);
    emit errorChanged();
}

void AccountSettings::setRequesting(bool requesting)
{
    if (requesting_ == requesting)
        return;
    requesting_ = requesting;
    emit requestingChanged();
}

void AccountSettings::loadAccess()
{
    if (auth_)
        launchTask(auth_->loadAccess(), "loading the access level");
}

void AccountSettings::signIn()
{
    if (!auth_)
        return;
    // The pointers are passed as parameters, not captured, because a coroutine copies its
    // parameters into its frame, while captures would die with this temporary lambda once the
    // coroutine first suspends.
    launchTask([](QPointer<AccountSettings> self, QPointer<AuthSession> auth) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            co_await auth->signIn();
        } catch (const AuthError& e) {
            if (e.kind() != AuthError::Kind::cancelled)
                failure = e.text();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // The session has returned to its earlier state by now, so this line outlives that change.
        if (failure && self)
            self->setError(failure);
    }(this, auth_), "signing in");
}

void AccountSettings::cancelSignIn()
{
    if (!auth_)
        return;
    if (const std::shared_ptr<LoopbackRedirect> redirect = auth_->redirect())
        redirect->cancel();
}

void AccountSettings::signOut()
{
    if (!auth_)
        return;
    // An empty `isCoaching_` counts as not coaching; calling it unchecked would throw.
    if (isCoaching_ && isCoaching_()) {
        setError(kStopCoachingFirst);
        return;
    }
    launchTask(auth_->signOut(), "signing out");
}

void AccountSettings::requestFullAccess()
{
    if (!auth_ || requesting_)
        return;
    setRequesting(true);
    setError(std::nullopt);
    launchTask([](QPointer<AccountSettings> self, QPointer<AuthSession> auth) -> QCoro::Task<> {
        bool failed = false;
        try {
            co_await auth->requestFullAccess();
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        // A failure caused by a sign-out meanwhile shows nothing.
        if (failed && auth && auth->state() == AuthSession::State::signedIn)
            self->setError(kRequestFailed);
        // Cleared after success and failure alike; left set, the check at the top of
        // `requestFullAccess` would turn away every later request.
        self->setRequesting(false);
    }(this, auth_), "requesting full access");
}

} // namespace lumaret
