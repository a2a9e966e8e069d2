// The sign-in session against the backend stand-in, the fake browser driving the real loopback
// listener, and an in-memory keyring.
#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "foundation/SignOutHooks.h"
#include "peers/Await.h"
#include "platform/Keychain.h"

#include "SignInTestKit.h"

#include <gtest/gtest.h>

namespace lumaret {
// Lets the tests read what the sign-in told analytics.
struct AnalyticsProbe {
    // Returns a copy in queue order, so events queued later do not change what a test already
    // holds.
    static std::vector<AnalyticsEvent> queued(const Analytics& a) { return {a.queue_.begin(), a.queue_.end()}; }
};
} // namespace lumaret

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Keeps the queue's order, which lets a test take last() as the most recent event.
QStringList events()
{
    QStringList out;
    for (const auto& e : AnalyticsProbe::queued(Analytics::shared()))
        out.append(e.event);
    return out;
}

// The member order matters: world is built with the keychain, and session and time refer to
// objects that world owns. The keychain must therefore be declared first, which also makes it the
// last to be destroyed.
class AuthSessionTest : public ::testing::Test {
protected:
    MemoryKeychain keychain;
    SignInWorld world{keychain};
    AuthSession& session = *world.session;
    FakeTime& time = *world.time;

    // Tests install hooks that capture their own locals by reference. Replacing the whole set
    // drops those lambdas, so a later sign-out cannot call into a test that has ended.
    void TearDown() override { SignOutHooks::shared() = SignOutHooks{}; }

    // Needs at least one opened address; last() on an empty list is not allowed.
    const QUrl& openedLast() { return world.browser.browser.opened.last(); }
    // Whether the listener of the latest sign-in still takes connections.
    bool lastListenerOpen()
    {
        // The port is taken from the redirect address inside the URL the browser was given, so
        // this also works after the session has let go of its listener.
        return get(quint16(QUrl(queryValue(openedLast(), "redirect_uri")).port()), "/callback")->connected;
    }
    // A token request that will be answered after the test acted.
    void signedIn(std::optional<double> expiresIn = 3600)
    {
        // Must be set before the sign-in, because the token answer carries it. It stays in force
        // for later refreshes until a test changes it.
        world.oauth.expiresIn = expiresIn;
        world.signIn();
    }
};

TEST_F(AuthSessionTest, SignsInEndToEnd)
{
    signInEndToEnd(world);
    // Nothing in this test signs out itself, so the event shows that the shared helper runs
    // through the sign-out as well.
    EXPECT_TRUE(events().contains("norvane_signed_out"));
}

TEST_F(AuthSessionTest, RefreshesOnlyWithinTwoMinutesOfExpiryOrWhenForced)
{
    signedIn();
    const QString first = world.storedTokens()->accessToken;
    // After 3479 of 3600 seconds, 121 are left, one more than the two-minute limit, so the stored
    // token is returned without a request.
    time.advance(3600 - 121);
    auto early = finish(session.accessToken(false));
    EXPECT_EQ(early->value, first);
    EXPECT_EQ(world.oauth.refreshes(), 0);

    // Exactly 120 seconds are left now: the limit itself already counts as due.
    time.advance(1);
    auto due = finish(session.accessToken(false));
    ASSERT_TRUE(due->succeeded());
    EXPECT_NE(*due->value, first);
    EXPECT_EQ(world.oauth.refreshes(), 1);
    // The new lifetime is counted from the moment of the refresh, not from the first sign-in.
    EXPECT_EQ(world.storedTokens()->expiresAt, time.now().addSecs(3600));

    // A forced call joins a refresh that is running instead of starting another.
    auto running = start(session.accessToken(false));
    EXPECT_TRUE(running->done); // the token is fresh: answered at once
    // Both forced calls are started before either is waited for. The second finds the first one's
    // refresh under way, so the count goes from 1 to 2, not 3, and both receive the same token.
    auto forced = start(session.accessToken(true));
    auto joined = start(session.accessToken(true));
    ASSERT_TRUE(waitUntil([&] { return forced->done && joined->done && running->done; }));
    EXPECT_EQ(world.oauth.refreshes(), 2);
    EXPECT_EQ(forced->value, joined->value);
    EXPECT_EQ(running->value, due->value);

    // After a failure the refresh is forgotten too: the next call asks again.
    world.backend.script("POST", "/oauth/token", {PeerAnswer::status(503)});
    auto failed = finish(session.accessToken(true));
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(*failed->error, AuthError::server("token endpoint answered 503"));
    auto next = finish(session.accessToken(true));
    EXPECT_TRUE(next->succeeded());
    // One code exchange at sign-in plus four refresh requests: the due one, the one shared by the
    // forced calls, the one answered with 503 and the one after it.
    EXPECT_EQ(world.backend.count("POST", "/oauth/token"), 1 + 4);
}

TEST_F(AuthSessionTest, AnswerWithoutLifetimeLastsAnHour)
{
    signedIn(std::nullopt);
    // A token answer that names no lifetime is treated as if it had said 3600 seconds.
    EXPECT_EQ(world.storedTokens()->expiresAt, time.now().addSecs(3600));
}

TEST_F(AuthSessionTest, AnyLifetimeTheServerNamesGivesAUsableExpiry)
{
    // A lifetime far beyond any date: the token is simply not due for a refresh.
    signedIn(1e300);
    const auto huge = world.storedTokens();
    ASSERT_TRUE(huge);
    // Adding 1e300 seconds to a date as it stands would leave the range QDateTime can hold. The
    // stored expiry must still be a valid date, because an invalid one could not be compared with
    // the clock.
    EXPECT_TRUE(huge->expiresAt.isValid());
    EXPECT_GT(huge->expiresAt, time.now().addYears(50));
    auto kept = finish(session.accessToken(false));
    EXPECT_EQ(kept->value, huge->accessToken);
    EXPECT_EQ(world.oauth.refreshes(), 0);

    // A lifetime already over: refreshed at the next use.
    world.oauth.expiresIn = -1e300;
    // Forced, because the current token is not due for decades. The answer brings the lifetime of
    // -1e300, which must also end up as a valid date, this time in the past.
    auto renewed = finish(session.accessToken(true));
    ASSERT_TRUE(renewed->succeeded());
    EXPECT_TRUE(world.storedTokens()->expiresAt.isValid());
    EXPECT_LT(world.storedTokens()->expiresAt, time.now());
    world.oauth.expiresIn = 3600;
    // Not forced: the expiry in the past is enough to start the second refresh.
    auto due = finish(session.accessToken(false));
    ASSERT_TRUE(due->succeeded());
    EXPECT_NE(*due->value, *renewed->value);
    EXPECT_EQ(world.oauth.refreshes(), 2);
}

TEST_F(AuthSessionTest, RefusedRefreshSignsOutOtherFailuresKeepTheSignIn)
{
    signedIn();
    const auto tokens = world.storedTokens();

    // No answer: offline, everything stays, and the refresh token went out once.
    world.backend.script("POST", "/oauth/token", {PeerAnswer::drop()});
    // Counted just before the call, so that exactly one more request proves the dropped one was
    // not sent again. The server may have acted on a request whose answer got lost.
    const int tokenRequests = world.backend.count("POST", "/oauth/token");
    auto offline = finish(session.accessToken(true));
    ASSERT_TRUE(offline->error);
    EXPECT_EQ(world.backend.count("POST", "/oauth/token"), tokenRequests + 1);
    // A lost connection says nothing about the refresh token, so the state and the stored tokens
    // stay as they were.
    EXPECT_EQ(offline->error->kind(), AuthError::Kind::offline);
    EXPECT_EQ(session.state(), AuthSession::State::signedIn);
    EXPECT_EQ(world.storedTokens(), tokens);

    // Refused: signed out, and the text asks to sign in.
    world.backend.script("POST", "/oauth/token",
                         {PeerAnswer::json(400, QByteArray(R"({"error":"invalid_grant"})"))});
    // An invalid_grant answer is final, unlike the 503 or the dropped connection in these tests:
    // the session removes the tokens and the sign-in record and changes its state.
    auto refused = finish(session.accessToken(true));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->text(), "Sign in to Veltrana first.");
    EXPECT_TRUE(systemLog().contains("refresh token refused; signed out"));
    EXPECT_EQ(session.state(), AuthSession::State::signedOut);
    EXPECT_FALSE(world.storedTokens());
    // The record has to go along with the tokens, since a session created later starts as signed
    // in when it finds one.
    EXPECT_FALSE(SignInRecords::label(AuthSession::backendKey()));
    auto after = finish(session.accessToken(false));
    EXPECT_EQ(after->error, AuthError::signInRequired());
}

TEST_F(AuthSessionTest, RefreshEndingAfterSignOutOrBackendChangeIsDiscarded)
{
    signedIn();
    // Signed out while the refresh is on its way: its answer brings nothing back.
    auto pending = start(session.accessToken(true));
    // Runs while the answer is still outstanding. If the refresh stored its tokens on arrival, the
    // user would be signed in again without having asked for it.
    session.signedOutLocally();
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(pending->error, AuthError::signInRequired());
    // The server did answer the refresh, so its result was thrown away, not merely never
    // requested.
    EXPECT_EQ(world.oauth.refreshes(), 1);
    EXPECT_FALSE(world.storedTokens());
    EXPECT_TRUE(keychain.items().empty());
    EXPECT_EQ(session.state(), AuthSession::State::signedOut);
    EXPECT_FALSE(finish(session.accessToken(false))->succeeded());

    // The backend address changes while the refresh is on its way: nothing is filed under the
    // new backend's key, and the old backend's sign-in is left as it was.
    signedIn();
    // The key follows the configured backend address, so it is kept here; after the change below,
    // backendKey() names the other backend's entry.
    const QString oldKey = AuthSession::backendKey();
    const auto oldTokens = world.storedTokens();
    HttpPeer other;
    auto changing = start(session.accessToken(true));
    Defaults::shared().set(QStringLiteral("backendBaseURL"), other.url().toString());
    // Makes the session take up the new address. There is no sign-in filed for it, so the state
    // becomes signed out while the old refresh is still running.
    session.readSignIn();
    ASSERT_TRUE(waitUntil([&] { return changing->done; }));
    EXPECT_EQ(changing->error, AuthError::signInRequired());
    EXPECT_FALSE(keychain.item(AuthSession::backendKey()));
    EXPECT_EQ(Plain::decode<StoredTokens>(keychain.item(oldKey)->data), *oldTokens);
    EXPECT_EQ(session.state(), AuthSession::State::signedOut);
    // The other backend received no request at all, so the old backend's refresh token was not
    // sent to it.
    EXPECT_EQ(other.count(), 0);
}

TEST_F(AuthSessionTest, SecondSignInReturnsAtOnceAndCancelRestoresTheState)
{
    world.browser.browser.play = [](const QUrl&) { }; // the user does nothing yet
    auto first = start(session.signIn());
    // Waits for both the listener and the opened address, so that the second call really meets a
    // sign-in in progress and the port can be read below.
    ASSERT_TRUE(waitUntil([&] { return session.redirect() != nullptr && world.browser.browser.opened.size() == 1; }));
    // Success here only means that the call returned: it opens nothing, and the first sign-in goes
    // on waiting for its redirect.
    auto second = finish(session.signIn());
    EXPECT_TRUE(second->succeeded());
    EXPECT_FALSE(first->done);
    EXPECT_EQ(session.state(), AuthSession::State::signingIn);

    // Copied now, because redirect() is null once the sign-in has ended.
    const quint16 port = session.redirect()->port();
    session.redirect()->cancel();
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_EQ(first->error, AuthError::cancelled());
    EXPECT_EQ(session.state(), AuthSession::State::signedOut);
    EXPECT_FALSE(session.redirect());
    // Cancelling is the user's choice and not a failure, so no failure line is logged.
    EXPECT_FALSE(systemLog().contains("sign-in failed"));
    EXPECT_FALSE(get(port, "/callback")->connected);
}

TEST_F(AuthSessionTest, FailedSignInsLeaveNothingBehind)
{
    // A signed-in user whose new sign-in fails stays signed in, with the same tokens.
    signedIn();
    // Kept to compare after three different failures: a denial in the browser, a timeout and a
    // refused code.
    const auto tokens = world.storedTokens();
    const auto entry = SignInRecords::label(AuthSession::backendKey());

    world.oauth.denyWith = QStringLiteral("access_denied");
    auto denied = finish(session.signIn());
    EXPECT_EQ(denied->error, AuthError::denied("access_denied"));
    EXPECT_TRUE(systemLog().contains("sign-in failed: Veltrana didn't sign you in (access_denied)."));
    EXPECT_FALSE(lastListenerOpen());
    world.oauth.denyWith.reset();

    // No redirect within ten minutes.
    world.browser.browser.play = [](const QUrl&) { };
    auto late = start(session.signIn());
    ASSERT_TRUE(waitUntil([&] { return session.redirect() != nullptr; }));
    // Moves the fake clock by the full ten minutes, without real waiting. The redirect has to
    // exist first, so that the sign-in is already waiting when the time passes.
    time.advance(600);
    ASSERT_TRUE(waitUntil([&] { return late->done; }));
    EXPECT_EQ(late->error, AuthError::timedOut());
    EXPECT_TRUE(systemLog().contains("sign-in failed: Sign-in timed out. Try again."));
    EXPECT_FALSE(lastListenerOpen());

    // A token endpoint that refuses the code.
    world.browser.browser.play = {};
    // The body carries no error name, so the status takes its place as the reason: "HTTP 401".
    world.backend.script("POST", "/oauth/token", {PeerAnswer::json(401, QByteArray("{}"))});
    auto refused = finish(session.signIn());
    EXPECT_EQ(refused->error, AuthError::denied("HTTP 401"));
    EXPECT_FALSE(lastListenerOpen());

    // The state passes through signingIn during the attempts and must return to what it was
    // before, here signedIn.
    EXPECT_EQ(session.state(), AuthSession::State::signedIn);
    EXPECT_EQ(world.storedTokens(), tokens);
    EXPECT_EQ(SignInRecords::label(AuthSession::backendKey()), entry);
    EXPECT_FALSE(session.redirect());
}

TEST_F(AuthSessionTest, ServerWordsCannotForgeLogLines)
{
    // Looks like a log line with its own timestamp. Placed after a line break in the server's
    // text, it would start a line of its own if the log wrote that text unchanged.
    const QString forged = QStringLiteral("2026-03-02T09:00:00.000Z signed in to Veltrana");
    // From the redirect's error_description...
    world.oauth.denyWith = QStringLiteral("access_denied\n") + forged;
    auto denied = finish(session.signIn());
    // The error keeps the server's text with its line break; the escaping concerns the log alone.
    EXPECT_EQ(denied->error, AuthError::denied(QStringLiteral("access_denied\n") + forged));
    world.oauth.denyWith.reset();
    // ...and from the token endpoint's.
    world.backend.script("POST", "/oauth/token",
                         {PeerAnswer::json(400, QByteArray(R"({"error":"invalid_grant","error_description":"bad\r\n)")
                                                    + forged.toUtf8() + QByteArray(R"("})"))});
    // The raw literal sends the JSON escapes \r\n, which become real control characters when the
    // answer is parsed. This text therefore holds an actual carriage return and line feed.
    auto refused = finish(session.signIn());
    EXPECT_EQ(refused->error, AuthError::denied(QStringLiteral("bad\r\n") + forged));

    const QStringList lines = systemLog().lines();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("2026-"))) << line.toStdString();
    }
    // The line break appears as a backslash and an n, so the forged text stays in the middle of
    // the entry it belongs to.
    EXPECT_TRUE(lines.contains(QStringLiteral("sign-in failed: Veltrana didn't sign you in (access_denied\\n") + forged
                               + QStringLiteral(").")));
    EXPECT_TRUE(lines.contains(QStringLiteral("sign-in failed: Veltrana didn't sign you in (bad\\r\\n") + forged
                               + QStringLiteral(").")));
}

TEST_F(AuthSessionTest, BackendChangeDuringTheCodeExchangeCancels)
{
    HttpPeer other;
    // The address changes while the token endpoint has the code.
    QObject::connect(&world.backend, &HttpPeer::requestReceived, &world.backend, [&] {
        // The handler runs when the request arrives, before the session can have its answer. That
        // puts the change between sending the code and storing the tokens.
        if (world.backend.last().path() == "/oauth/token")
            Defaults::shared().set(QStringLiteral("backendBaseURL"), other.url().toString());
    });
    auto signIn = finish(session.signIn());
    // The tokens belong to a backend that is no longer configured, so the sign-in ends as
    // cancelled. The exchange did take place, as the count below shows, but neither the keyring
    // nor the sign-in records keep a trace of it.
    EXPECT_EQ(signIn->error, AuthError::cancelled());
    EXPECT_EQ(world.oauth.codeExchanges(), 1);
    EXPECT_TRUE(keychain.items().empty());
    EXPECT_FALSE(Defaults::shared().contains(SignInRecords::kKey));
    EXPECT_FALSE(systemLog().contains("sign-in failed"));
}

TEST_F(AuthSessionTest, DiscoveryFailureIsNotCachedAndSuccessIs)
{
    // The 404 is used up by the first request; the next one reaches the normal route again.
    world.backend.script("GET", "/.well-known/oauth-authorization-server", {PeerAnswer::status(404)});
    auto failed = finish(session.signIn());
    EXPECT_EQ(failed->error, AuthError::server("no sign-in server at 127.0.0.1 (HTTP 404)"));
    EXPECT_EQ(session.state(), AuthSession::State::signedOut);
    signedIn();
    auto forced = finish(session.accessToken(true));
    EXPECT_TRUE(forced->succeeded());
    // One request for the failed try and one for the sign-in after it. The forced refresh in
    // between found the token endpoint in the cache; without the cache the count would be 3.
    EXPECT_EQ(world.backend.count("GET", "/.well-known/oauth-authorization-server"), 2);
    EXPECT_FALSE(lastListenerOpen()); // closed after a sign-in that succeeded, too

    // The cache belongs to one backend: another address asks its own server.
    HttpPeer other;
    BackendOAuthRoutes otherOAuth(other);
    Defaults::shared().set(QStringLiteral("backendBaseURL"), other.url().toString());
    auto elsewhere = finish(session.signIn());
    EXPECT_TRUE(elsewhere->succeeded());
    EXPECT_EQ(other.count("GET", "/.well-known/oauth-authorization-server"), 1);
    EXPECT_EQ(otherOAuth.codeExchanges(), 1);
    // Still 2: the sign-in at the other address asked nothing of the first backend.
    EXPECT_EQ(world.backend.count("GET", "/.well-known/oauth-authorization-server"), 2);
}

TEST_F(AuthSessionTest, UnsafeAuthorizationAddressIsRefused)
{
    // Only the authorization address is unacceptable, plain http to a host that is not the local
    // machine. The token endpoint stays the working one, so the refusal can have no other cause.
    world.backend.route("GET", "/.well-known/oauth-authorization-server", [&](const PeerRequest&) {
        return PeerAnswer::json(200, QJsonObject{{"authorization_endpoint", "http://login.example.com/authorize"},
                                                 {"token_endpoint", world.oauth.tokenEndpoint().toString()}});
    });
    auto failed = finish(session.signIn());
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->kind(), AuthError::Kind::server);
    // The refusal comes before the browser is used, so the user never sees the address.
    EXPECT_TRUE(world.browser.browser.opened.isEmpty());
}

TEST_F(AuthSessionTest, KeyringUnavailableKeepsTheSignInForThisRunOnly)
{
    // Set before the sign-in so that saving the tokens fails. The session then answers from
    // memory, which is why the token request below still succeeds.
    keychain.setAvailable(false);
    signedIn();
    EXPECT_TRUE(systemLog().contains("could not save the sign-in to the Keychain; it lasts until the app quits"));
    auto token = finish(session.accessToken(false));
    EXPECT_TRUE(token->succeeded());

    // After a restart the entry says signed in, but the keyring, readable again, has no tokens.
    keychain.setAvailable(true);
    // A second session stands for the restart: it shares the stored settings and the keyring but
    // not the first session's memory.
    AuthSession restarted;
    EXPECT_EQ(restarted.state(), AuthSession::State::signedIn);
    auto none = finish(restarted.accessToken(false));
    EXPECT_EQ(none->error, AuthError::signInRequired());
    // A keyring that can be read and holds no tokens is proof that the sign-in is gone, so the
    // state changes. An unreadable keyring, as in the next test, proves nothing and leaves the
    // state alone.
    EXPECT_EQ(restarted.state(), AuthSession::State::signedOut);
}

TEST_F(AuthSessionTest, AKeyringThatCannotBeReadAtLaunchIsNoSignOut)
{
    signedIn();
    const std::optional<StoredTokens> tokens = world.storedTokens();
    ASSERT_TRUE(tokens);

    // The next launch finds the keyring unreadable (its unlock cancelled): requests fail as
    // without a token, the sign-in and its item stay.
    keychain.setAvailable(false);
    AuthSession launched;
    // The client takes its tokens from this provider, so the call to me() below goes through the
    // launched session and not the fixture's.
    NorvaneClient::setTokenProvider(&launched);
    auto refused = finish(launched.accessToken(false));
    EXPECT_EQ(refused->error, AuthError::signInRequired());
    const std::optional<BackendError> backend = failure<BackendError>(NorvaneClient::backend().me());
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->kind(), BackendError::Kind::signInRequired);
    // Only the requests failed. The record and the keyring item have to survive, or a passing
    // keyring problem would cost the user the sign-in.
    EXPECT_EQ(launched.state(), AuthSession::State::signedIn);
    EXPECT_TRUE(SignInRecords::label(AuthSession::backendKey()));
    ASSERT_TRUE(keychain.item(AuthSession::backendKey()));
    EXPECT_EQ(Plain::decode<StoredTokens>(keychain.item(AuthSession::backendKey())->data), *tokens);

    // The next use asks the keyring again.
    keychain.setAvailable(true);
    auto token = finish(launched.accessToken(false));
    EXPECT_EQ(token->value, tokens->accessToken);
    // The provider was given by address, so it has to be switched back before the launched session
    // is destroyed at the end of the test.
    NorvaneClient::setTokenProvider(&session);
}

// The user cancels the keyring's unlock: the program's own uses of the sign-in (the call history
// refreshed whenever a window comes to the front, timers) fail as without a token and do not ask
// again; the user's next start, refresh or sign-in does.
TEST_F(AuthSessionTest, ACancelledUnlockAsksAgainOnlyWhenTheUserNeedsTheSignIn)
{
    signedIn();
    const std::optional<StoredTokens> tokens = world.storedTokens();
    ASSERT_TRUE(tokens);
    // The two kinds of user action that allow another unlock prompt. The same sequence runs for
    // both, with a new session each time.
    const struct {
        const char* name;
        std::function<void(AuthSession&)> act;
    } actions[] = {
        {"a start or a refresh", [](AuthSession&) { NorvaneClient::userNeedsSignIn(); }},
        {"a sign-in", [this](AuthSession& launched) {
             auto signedInAgain = finish(launched.signIn());
             EXPECT_TRUE(signedInAgain->succeeded());
         }},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.name);
        // Puts the original tokens back, whatever the round before left in the keyring.
        keychain.put(Plain::encode(*tokens), AuthSession::backendKey());
        keychain.setLocked(true);
        AuthSession launched;
        NorvaneClient::setTokenProvider(&launched);
        const int before = keychain.prompts();

        auto cancelled = finish(launched.accessToken(false));
        EXPECT_EQ(cancelled->error, AuthError::signInRequired());
        // The first use without a token in memory asks once, and the cancelled prompt is
        // remembered in the session.
        EXPECT_EQ(keychain.prompts(), before + 1);
        EXPECT_TRUE(launched.unlockCancelled());
        EXPECT_TRUE(systemLog().contains(QStringLiteral("keyring unlock cancelled; asking again at the next start or sign-in")));
        // Three background uses fail without a prompt: the count stays at before + 1, where asking
        // every time would have made it before + 4.
        for (int use = 0; use < 3; ++use) {
            const std::optional<BackendError> backend = failure<BackendError>(NorvaneClient::backend().me());
            ASSERT_TRUE(backend);
            EXPECT_EQ(backend->kind(), BackendError::Kind::signInRequired);
        }
        EXPECT_EQ(keychain.prompts(), before + 1);
        EXPECT_EQ(launched.state(), AuthSession::State::signedIn);
        EXPECT_TRUE(keychain.item(AuthSession::backendKey()));

        // The user acts, and this time unlocks.
        keychain.setLocked(false);
        // The first action ignores its argument and reaches the session through the token provider
        // set above; the second signs in on the session directly. Both have to clear the
        // remembered cancellation.
        action.act(launched);
        EXPECT_FALSE(launched.unlockCancelled());
        auto token = finish(launched.accessToken(false));
        EXPECT_TRUE(token->succeeded());
        // Needed in each round, because the launched session goes out of scope here while the
        // client still holds its address.
        NorvaneClient::setTokenProvider(&session);
    }
}

TEST_F(AuthSessionTest, SignOutClearsInOrderAndRevokes)
{
    // Without a refresh token the revocation has to fall back on the access token, which is
    // checked further down.
    world.oauth.issueRefreshTokens = false;
    signedIn();
    const QString access = world.storedTokens()->accessToken;
    auto& defaults = Defaults::shared();
    defaults.set("meetingNotes", QVariantMap{{"m1", "mine"}});
    defaults.set("meetingNotesReset", QVariantMap{{"m1", "theirs"}});
    QStringList journal;
    // The hooks write down not only that they ran but what had already happened by then, so that
    // the journal shows the order of the steps. A missing name or list is written as "-".
    SignOutHooks::shared().setOrganization = [&](const std::optional<QString>& name, const std::optional<QStringList>& emails) {
        journal.append(QStringLiteral("organization:%1:%2").arg(name.value_or("-")).arg(emails ? emails->join(",") : "-"));
    };
    SignOutHooks::shared().forgetMeetingContexts = [&] {
        journal.append(QStringLiteral("contexts:%1:%2").arg(defaults.contains("meetingNotes")).arg(systemLog().contains("signed out")));
    };
    SignOutHooks::shared().clearSentMeetingNotes = [&] {
        journal.append(QStringLiteral("sent:%1").arg(events().contains("norvane_signed_out")));
    };
    // Read before the sign-out, because the sign-out replaces it.
    const QString identity = Analytics::shared().distinctID();

    auto signOut = finish(session.signOut());
    ASSERT_TRUE(signOut->succeeded());
    // The organization is cleared first, with no name and an empty list. At "contexts:0:0" the
    // meeting notes are already removed but the sign-out is not yet logged, and "sent:0" shows
    // that the event is queued only after the hooks.
    EXPECT_EQ(journal, QStringList({"organization:-:", "contexts:0:0", "sent:0"}));
    EXPECT_TRUE(systemLog().contains("signed out of Veltrana"));
    EXPECT_EQ(events().last(), "norvane_signed_out");
    // The sign-out event still belongs to the old identity; resetting first would have filed it
    // under the new one.
    EXPECT_EQ(AnalyticsProbe::queued(Analytics::shared()).back().distinctId, identity);
    EXPECT_NE(Analytics::shared().distinctID(), identity); // reset after the event

    // Without a refresh token the access token is revoked.
    const auto revocations = world.backend.requests("POST", "/oauth/revoke");
    ASSERT_EQ(revocations.size(), 1);
    EXPECT_EQ(revocations[0].body, "client_id=veltrana-norvane&client_secret=&token=" + access.toUtf8()
                                       + "&token_type_hint=access_token");

    // Signed out already: everything is cleared again, no revocation.
    journal.clear();
    defaults.set("meetingNotes", QVariantMap{{"m2", "x"}});
    // The local clearing does not depend on being signed in: the three hooks run again, the new
    // note is removed and a second event is queued. Only the revocation is left out, as there is
    // no token to revoke.
    auto again = finish(session.signOut());
    EXPECT_TRUE(again->succeeded());
    EXPECT_EQ(journal.size(), 3);
    EXPECT_FALSE(defaults.contains("meetingNotes"));
    EXPECT_EQ(world.backend.count("POST", "/oauth/revoke"), 1);
    EXPECT_EQ(events().count("norvane_signed_out"), 2);
}

TEST(SignOutStandInsTest, ChangeTheStoresDefaultsWhileNoStoreIsThere)
{
    // This test has no fixture, so it clears the store itself at both ends. It also relies on no
    // hooks being installed, which the fixture's TearDown sees to after the tests above.
    resetDefaults();
    auto& defaults = Defaults::shared();
    defaults.set("meetingContexts", QByteArray("{}"));
    defaults.set("meetingRecordsSent",
                 QByteArray(R"({"k1":{"title":"A","notes":"n","notesSource":"user"},"k2":{"title":"B"}})"));
    defaults.set("calendarOrganization", "Example");
    SignOutHooks::shared().meetingContexts();
    SignOutHooks::shared().sentMeetingNotes();
    SignOutHooks::shared().organization(std::nullopt, QStringList{});
    EXPECT_FALSE(defaults.contains("meetingContexts"));
    // Only the notes and their source are taken out of k1. Both records remain with their titles,
    // so it is still known which meetings were sent.
    EXPECT_EQ(*defaults.data("meetingRecordsSent"), QByteArray(R"({"k1":{"title":"A"},"k2":{"title":"B"}})"));
    EXPECT_FALSE(defaults.contains("calendarOrganization"));
    // The empty list is stored as a list, while the missing name removes its key.
    EXPECT_EQ(defaults.list("calendarColleagues"), QVariantList());

    SignOutHooks::shared().organization(QStringLiteral(" Acme \n"), QStringList{" Bo@Acme.com ", "nobody", "bo@acme.com"});
    EXPECT_EQ(defaults.string("calendarOrganization"), "Acme");
    EXPECT_EQ(defaults.list("calendarColleagues"), QVariantList({"bo@acme.com"}));
    SignOutHooks::shared().organization(std::nullopt, std::nullopt); // no list: nothing changes
    EXPECT_EQ(defaults.string("calendarOrganization"), "Acme");
    resetDefaults();
}

TEST_F(AuthSessionTest, AccountLabelAndAccess)
{
    // The email is empty, not missing, and must still be passed over, so the name becomes the
    // label.
    world.backend.account = QJsonObject{{"email", ""}, {"name", "Grace"}, {"access", "limited"},
                                        {"organization_name", "Navy"}, {"organization_emails", QJsonArray{"a@navy.mil"}}};
    QStringList organization;
    SignOutHooks::shared().setOrganization = [&](const std::optional<QString>& name, const std::optional<QStringList>& emails) {
        organization.append(name.value_or("-") + ":" + (emails ? emails->join(",") : "-"));
    };
    signedIn();
    EXPECT_TRUE(events().contains("norvane_signed_in"));
    EXPECT_EQ(session.accountLabel(), "Grace");
    EXPECT_EQ(SignInRecords::label(AuthSession::backendKey()), "Grace");
    EXPECT_EQ(session.access()->access, "limited");
    EXPECT_EQ(organization.last(), "Navy:a@navy.mil");
    EXPECT_FALSE(Defaults::shared().contains("analyticsUserID")); // no uid, no identity

    // A full-access request granted while an account answer is on its way keeps its answer.
    world.backend.script("GET", "/v1/norvane/me", {PeerAnswer::json(200, QJsonObject{{"access", "limited"}}).after(50)});
    // Started first, but its "limited" answer is held back, so the full-access request finishes
    // while this one is still waiting.
    auto loading = start(session.loadAccess());
    auto granted = finish(session.requestFullAccess());
    ASSERT_TRUE(granted->succeeded());
    // Taken after the grant and before the late answer. If that answer were applied on arrival, it
    // would put the older access back and the comparison below would fail.
    const auto access = session.access();
    ASSERT_TRUE(waitUntil([&] { return loading->done; }));
    EXPECT_EQ(session.access(), access);
    EXPECT_TRUE(events().contains("norvane_full_access_requested"));
}

} // namespace
