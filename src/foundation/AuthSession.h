#pragma once

#include "foundation/CallCreation.h"
#include "foundation/LoopbackRedirect.h"
#include "foundation/OAuth.h"
#include "foundation/TokenProvider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumaret {

// The program's sign-in to the Veltrana backend: the browser sign-in (authorization code with
// PKCE, redirect to a loopback listener), the tokens of each backend in the keyring, a valid
// access token for every backend request (one refresh shared by all waiting callers), the
// account's label and organisation access, and the sign-out. Main thread only.
class AuthSession final : public QObject, public TokenProvider {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString accountLabel READ accountLabelText NOTIFY accountLabelChanged)

public:
    enum class State { signedOut, signingIn, signedIn };
    Q_ENUM(State)

    // Ahead of expiry by this much, or less, a token is refreshed before use.
    static constexpr double kRefreshMargin = 120.0;
    static constexpr double kDefaultLifetime = 3600.0;
    static constexpr double kRedirectWait = 600.0;

    // The single session; made on first use (which reads the sign-in).
    static AuthSession& shared();

    // Reads the sign-in of the current backend. The program uses shared(); tests make their own.
    AuthSession();
    ~AuthSession() override;

    State state() const { return state_; }
    const std::optional<QString>& accountLabel() const { return accountLabel_; }
    QString accountLabelText() const { return accountLabel_.value_or(QString()); }
    const std::optional<OrganisationAccess>& access() const { return access_; }

    // Opens the authorization address (by default in the user's browser, https or loopback only).
    std::function<void(const QUrl&)> openBrowser;

    // The listener of the running sign-in; cancel() on it cancels the sign-in.
    std::shared_ptr<LoopbackRedirect> redirect() const { return redirect_; }

    // The browser sign-in; returns at once when one is already running. Throws AuthError, or
    // ListenError when the listener cannot be opened.
    QCoro::Task<> signIn();
    // Local sign-out, clearing of the user's notes, then revocation at the backend. Never throws.
    QCoro::Task<> signOut();
    // A valid access token. Throws AuthError.
    QCoro::Task<QString> accessToken(bool forceRefresh) override;
    // Forgets the sign-in on this computer.
    void signedOutLocally() override;
    void userNeedsSignIn() override;
    // The user cancelled the keyring's unlock and has not asked for anything needing the
    // sign-in since: token reads fail without asking the keyring.
    bool unlockCancelled() const { return unlockCancelled_; }
    // Re-reads the sign-in of the current backend key (at creation and after the address changed).
    void readSignIn();
    // Starts the account fetch once per sign-in.
    void loadAccountLabelIfNeeded();
    // Refreshes the access level and the organisation; failures are ignored.
    QCoro::Task<> loadAccess();
    // Asks the backend for full access. Throws the backend client's error.
    QCoro::Task<> requestFullAccess();

    // The backend base URL setting as an absolute string without one trailing "/": it names the
    // keyring item, the "signIns" entry and the discovery cache. Read afresh at every use.
    static QString backendKey();

Q_SIGNALS:
    void stateChanged();
    void accountLabelChanged();
    void accessChanged();

private:
    class TokenRun;

    QCoro::Task<OAuthMetadata> oauthMetadata();
    void store(const StoredTokens& tokens);
    static QCoro::Task<> saveTokens(QByteArray data, QString key);
    // The tokens of the sign-in, from memory or the keyring. Throws AuthError::signInRequired.
    QCoro::Task<StoredTokens> loadTokens();
    static QCoro::Task<> runLoad(QPointer<AuthSession> self, std::shared_ptr<TokenRun> run);
    QCoro::Task<StoredTokens> refresh(StoredTokens tokens);
    static QCoro::Task<> runRefresh(QPointer<AuthSession> self, std::shared_ptr<TokenRun> run, StoredTokens tokens);
    static QCoro::Task<> fetchAccount(QPointer<AuthSession> self, QString key, int revision, bool needed);
    void applyAccount(const BackendAccount& account, bool needed, const QString& key, int revision);
    StoredTokens tokensFrom(const TokenResponse& answer, std::optional<QString> keptRefreshToken,
                            const QString& clientID) const;

    void setState(State state);
    void setAccountLabel(const std::optional<QString>& label);
    void setAccess(const std::optional<OrganisationAccess>& access);

    State state_ = State::signedOut;
    std::optional<QString> accountLabel_;
    std::optional<OrganisationAccess> access_;
    std::optional<StoredTokens> tokens_;
    std::shared_ptr<TokenRun> refreshTask_;
    // The keyring read of the tokens that is running.
    std::shared_ptr<TokenRun> loading_;
    std::shared_ptr<LoopbackRedirect> redirect_;
    std::optional<std::pair<QString, OAuthMetadata>> metadataCache_;
    bool askedForLabel_ = false;
    bool fetches_ = true;
    bool unlockCancelled_ = false;
    int accessRevision_ = 0;
    // Changes whenever the tokens in memory are forgotten or replaced by a new sign-in, so a
    // refresh that was running then can tell that its answer belongs to a sign-in that is gone.
    quint64 generation_ = 0;
};

} // namespace lumaret
