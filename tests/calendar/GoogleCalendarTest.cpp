// The Google connection and reader: the real GoogleCalendar against the Google stand-in.
#include "GoogleTestKit.h"

#include "calendar/GoogleError.h"
#include "calendar/InviteGoal.h"
#include "calendar/ManyGuests.h"
#include "calendar/SignInReturn.h"
#include "platform/WindowSystem.h"
#include "platform/Defaults.h"

#include <QGuiApplication>
#include <QUrlQuery>
#include <QWindow>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Connections are stored per owner: the signed-in backend account's name is appended to a fixed
// prefix, here for the account key in Defaults and below for the keyring item. The same prefixes
// without a suffix hold a connection that belongs to no owner, which adoptUnowned moves over.
// Tests with a second owner build their keys in the same way.
const QString kAccountKey = QStringLiteral("googleCalendarAccount.") + kOwner;
const QString kItem = QStringLiteral("google-calendar.") + kOwner;

// Signs the owner in but does not make the calendar: each test calls world.make() itself, so that
// it can first put in place whatever the calendar should find at start-up, such as stored tokens,
// a selection or an unavailable keyring.
class GoogleCalendarTest : public ::testing::Test {
protected:
    void SetUp() override { signInAs(kOwner); }

    // The account's calendars: the primary one with two meetings, a team calendar not selected.
    void standardCalendars()
    {
        // The team calendar comes before the primary one on purpose: a reader that kept Google's
        // order would fail the check that the primary calendar is listed first.
        world.google.calendarList = QJsonArray{calendarItem(QStringLiteral("team@group.calendar.google.com"), QStringLiteral("Team")),
                                               calendarItem(QStringLiteral("ada@acme.com"), QStringLiteral("Ada"), true)};
        // The later meeting is given first and in another zone: 15:00+01:00 is 14:00 UTC, after
        // the 10:00 UTC one. The calls have to come out ordered by instant, not by the order of
        // the answer.
        world.google.events[QStringLiteral("ada@acme.com")] = QJsonArray{
            meeting(QStringLiteral("late"), QStringLiteral("2026-03-02T15:00:00+01:00"), QStringLiteral("2026-03-02T15:30:00+01:00"),
                    QJsonArray{attendee(QStringLiteral("bo@globex.com"), QStringLiteral("Bo Globex"))}),
            meeting(QStringLiteral("early"), QStringLiteral("2026-03-02T10:00:00Z"), QStringLiteral("2026-03-02T10:45:00Z"),
                    QJsonArray{attendee(QStringLiteral("cy@initech.com"))}),
        };
        // An empty list is an entry of its own: once a test switches the team calendar on, its
        // events request has something to answer with.
        world.google.events[QStringLiteral("team@group.calendar.google.com")] = QJsonArray{};
    }

    // Connects and waits for the first complete read.
    void connectAndRead()
    {
        // The calendar must exist before it can connect. connect() uses fatal assertions, which
        // leave just the function they are in, so the macro is needed here to stop this one too;
        // callers wrap connectAndRead() in it for the same reason.
        world.make();
        ASSERT_NO_FATAL_FAILURE(world.connect());
        ASSERT_TRUE(waitUntil([&] { return world.calendar->hasRead(); }));
    }

    // A read begins by asking for the calendar list, so this counts the reads that got as far as
    // Google. A read that fails earlier, for instance at the keyring, does not show here.
    int listReads() const { return world.google.count("GET", GooglePeer::kCalendarListPath); }

    // Declared before the world that is built on it: members are constructed in this order and
    // destroyed in reverse, so the keychain outlives the calendar that uses it.
    MemoryKeychain keychain;
    GoogleWorld world{keychain};
};

// One pass through a whole connection, in which later steps build on earlier ones: the
// authorization address gives the redirect, the redirect leads to the code exchange, that gives
// the stored tokens, and the tokens carry the reads. The clock is a fake one, so times can be
// compared exactly.
TEST_F(GoogleCalendarTest, ConnectsInTheBrowserKeepsTheTokensAndReadsEveryFiveMinutes)
{
    standardCalendars();
    GoogleCalendar& calendar = world.make();
    // Google's redirect scheme for an installed program is the client id with its dot-separated
    // parts in reverse order, so it is derived from the id and needs no setting of its own.
    EXPECT_EQ(calendar.redirectScheme(), QStringLiteral("com.googleusercontent.apps.123-abc"));

    calendar.connect();
    // The state is set within connect() itself, and the browser has been asked by the time it
    // returns; no waiting is needed for either check.
    EXPECT_TRUE(calendar.connecting());
    ASSERT_EQ(world.browser.opened.size(), 1);
    const QUrl authorization = world.browser.opened.first();
    EXPECT_EQ(authorization.path(), QStringLiteral("/o/oauth2/v2/auth"));
    // queryItems keeps the order and any repeated names, so the comparison of the names below
    // would also fail on an additional or doubled parameter, which looking up single values would
    // miss.
    const QList<std::pair<QString, QString>> items = QUrlQuery(authorization).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto& item : items)
        names << item.first;
    EXPECT_EQ(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "prompt"}));
    QUrlQuery query(authorization);
    // Fully decoded, because the values contain characters that are escaped in an address, such as
    // the spaces between the scopes.
    const auto value = [&](const char* name) { return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    EXPECT_EQ(value("client_id"), kClientID); // trimmed of its spaces and tabs
    EXPECT_EQ(value("redirect_uri"), QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect"));
    EXPECT_EQ(value("response_type"), QStringLiteral("code"));
    EXPECT_EQ(value("scope"), QStringLiteral("openid email https://www.googleapis.com/auth/calendar.readonly"));
    // An S256 challenge is a SHA-256 digest of 32 bytes in base64url without padding: 256 bits at
    // 6 bits a letter make 43 letters.
    EXPECT_EQ(value("code_challenge").size(), 43);
    EXPECT_EQ(value("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(value("state").size(), 22);
    // Asking for consent again makes Google hand out a refresh token even to a user who agreed
    // before. Without one the sign-in fails, as the "no refresh token" case of
    // TokenAnswersDecideTheConnection shows.
    EXPECT_EQ(value("prompt"), QStringLiteral("select_account consent"));

    // One sign-in at a time: a second connect while the browser is open is ignored.
    calendar.connect();
    // Still the one page from the first connect; a second page would carry another state, and the
    // redirect of the first would no longer match.
    EXPECT_EQ(world.browser.opened.size(), 1);

    // handle() returning true says that the redirect was taken, not that the sign-in succeeded.
    // The code exchange runs afterwards, so the outcome may be looked at once connecting() has
    // turned false.
    const QUrl redirect = world.google.consent(authorization);
    ASSERT_TRUE(calendar.handle(redirect));
    ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
    EXPECT_FALSE(calendar.error());
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));

    // The code went back with the verifier whose S256 is the challenge; no client secret.
    EXPECT_EQ(world.google.codeExchanges(), 1);
    // The peer compares the verifier sent with the code against the challenge from the
    // authorization address; a mismatch is counted there instead of showing up here as a failed
    // sign-in.
    EXPECT_EQ(world.google.verifierMismatches(), 0);
    const PeerRequest exchange = world.google.requests("POST", GooglePeer::kTokenPath).first();
    EXPECT_EQ(exchange.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The form comes back as a map, so the field names below are in alphabetical order, whatever
    // their order in the body was.
    const auto form = BackendOAuthRoutes::form(exchange.body);
    QStringList fields;
    for (const auto& [name, v] : form)
        fields << name;
    EXPECT_EQ(fields, QStringList({"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
    // 43 characters is the shortest verifier that PKCE permits.
    EXPECT_EQ(form.at(QStringLiteral("code_verifier")).size(), 43);

    // The keyring holds the tokens as plain JSON under the owner's item; the account is stored.
    const auto stored = keychain.item(kItem);
    ASSERT_TRUE(stored);
    // Decoding the item with the type the calendar uses proves that a later start could read it
    // back; the check on the raw bytes further down proves that the field names are stored
    // readably.
    const auto record = Plain::decode<GoogleCalendar::Stored>(stored->data);
    EXPECT_EQ(record.refreshToken, world.google.refreshTokens().first());
    EXPECT_EQ(record.accessToken, world.google.accessTokens().first());
    // The lifetime of 3600 s is counted from the fake clock, which has not moved since the
    // exchange, so exact equality holds.
    EXPECT_EQ(record.expiresAt, world.time->now().addSecs(3600));
    EXPECT_TRUE(stored->data.contains("\"refreshToken\""));
    EXPECT_EQ(Defaults::shared().string(kAccountKey), QStringLiteral("ada@acme.com"));

    // Published: the program comes forward, the event goes out, the log says so.
    EXPECT_EQ(world.fronts, 1);
    const auto events = world.analyticsEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, QStringLiteral("norvane_calendar_connected"));
    EXPECT_EQ(events[0].properties.toObject().value(QStringLiteral("calendar")).toString(), QStringLiteral("google"));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("google calendar: connected")));

    // The first read: primary first, the unselected team calendar listed but not read.
    ASSERT_TRUE(waitUntil([&] { return calendar.hasRead(); }));
    // The fields are identifier, title, primary and on. With no stored selection a calendar is on
    // exactly when it is the primary one, hence true, true and false, false.
    EXPECT_EQ(calendar.calendars(),
              (std::vector<GoogleCalendar::Calendar>{{QStringLiteral("ada@acme.com"), QStringLiteral("Ada"), true, true},
                                                      {QStringLiteral("team@group.calendar.google.com"), QStringLiteral("Team"), false, false}}));
    EXPECT_EQ(world.google.eventCalendars(), QStringList({"ada@acme.com"}));
    // Both calls come from the primary calendar, now in order of their start: "early" first
    // although it came second in the answer.
    ASSERT_EQ(calendar.calls().size(), 2u);
    // A call's key is its series, a bar and the start in whole seconds since the epoch, so two
    // occurrences of a repeating meeting get different keys.
    EXPECT_EQ(calendar.calls()[0].key, QStringLiteral("early|") + QString::number(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()));
    // 15:00+01:00 in the answer, held as 14:00 UTC.
    EXPECT_EQ(calendar.calls()[1].start, QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC));
    EXPECT_EQ(calendar.calls()[1].company, QStringLiteral("Globex"));
    EXPECT_EQ(calendar.fetchedAt(), world.time->now());
    // A lower bound: what matters is that the watcher was told of the new calls, not how many
    // times it was asked to look again.
    EXPECT_GE(world.watcherRefreshes, 1);

    // The events request: the window from 3 hours back to 7 days ahead, in UTC with "Z".
    const PeerRequest events0 = world.google.requests("GET", GooglePeer::kEventsPath).first();
    // With the clock at 09:00 UTC on 2 March, 3 hours back is 06:00 the same day and 7 days ahead
    // is 09:00 on 9 March. singleEvents makes Google expand repeating meetings into occurrences,
    // and ordering by start time is accepted only together with it.
    EXPECT_EQ(events0.target, QByteArray("/calendar/v3/calendars/ada@acme.com/events?timeMin=2026-03-02T06:00:00Z"
                                         "&timeMax=2026-03-09T09:00:00Z&singleEvents=true&orderBy=startTime&maxResults=250"));
    EXPECT_EQ(events0.header("Authorization"), "Bearer " + world.google.accessTokens().first().toUtf8());

    // Every 300 s another read.
    world.google.events[QStringLiteral("ada@acme.com")] = QJsonArray{};
    // One second short of the interval nothing may have been sent; the next second makes it 300.
    // The emptied calendar gives the second read a visible result to wait for.
    world.time->advance(299);
    EXPECT_EQ(listReads(), 1);
    world.time->advance(1);
    ASSERT_TRUE(waitUntil([&] { return calendar.calls().empty(); }));
    EXPECT_EQ(listReads(), 2);
    // A third read shows that the timer repeats and does not fire just once after connecting.
    world.time->advance(300);
    ASSERT_TRUE(waitUntil([&] { return listReads() == 3; }));

    // No token, code or verifier in any log line.
    QStringList secrets = world.google.accessTokens() + world.google.refreshTokens();
    // The secrets are gathered at the end, after three reads, so the whole log of the test is
    // searched for them, the lines of the sign-in included.
    secrets << form.at(QStringLiteral("code")) << form.at(QStringLiteral("code_verifier")) << value("state");
    for (const QString& line : systemLog().lines())
        for (const QString& secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// Two questions are kept apart: whether an address is the redirect at all (handle() returns false
// if not, and the caller may use it otherwise), and whether its state belongs to the waiting
// sign-in (handle() returns true, but a foreign state ends nothing).
TEST_F(GoogleCalendarTest, RedirectsAreTakenOnlyWhenTheyBelongToTheWaitingSignIn)
{
    GoogleCalendar& calendar = world.make();
    // The address exists while a client id is set, as it is derived from it; the blank id tried
    // further down takes it away again.
    const QString prefix = *calendar.redirectAddress();

    // Nothing waiting: not ours.
    EXPECT_FALSE(calendar.handle(QUrl(prefix + QStringLiteral("?code=c&state=s"))));

    // How a redirect ends the waiting sign-in: taken (connected or failed with `error`), or
    // ignored because its state is not the waiting one, so the genuine redirect still connects.
    enum class Outcome { taken, ignored };
    // One way a redirect can look. The function gets the authorization address and its state, and
    // is called twice per taken or ignored case, the second time to see that nothing is waiting
    // any more. `connected` and `error` are the state at the very end, for ignored cases after the
    // genuine redirect has followed.
    struct Case {
        const char* what;
        std::function<QUrl(const QUrl& authorization, const QString& state)> redirect;
        Outcome outcome;
        bool connected;
        std::optional<QString> error;
    };
    // Declining at Google is the user's choice and ends without an error; another error from
    // Google, or a redirect that has the right state but no code, ends with a message.
    const std::vector<Case> cases = {
        {"code and its state", [&](const QUrl& a, const QString&) { return world.google.consent(a); }, Outcome::taken, true,
         std::nullopt},
        {"declined at Google", [&](const QUrl& a, const QString&) { return world.google.deny(a); }, Outcome::taken, false,
         std::nullopt},
        {"another error", [&](const QUrl& a, const QString&) { return world.google.deny(a, QStringLiteral("server_error")); },
         Outcome::taken, false, QStringLiteral("Google sign-in failed")},
        {"no code", [&](const QUrl&, const QString& s) { return QUrl(prefix + QStringLiteral("?state=") + s); }, Outcome::taken,
         false, QStringLiteral("Google sign-in failed")},
        {"the first of repeated items counts",
         [&](const QUrl& a, const QString&) {
             // The genuine state comes first and a forged one is appended: the first counts, so
             // this connects. The last case turns the order round and is ignored.
             QUrl good = world.google.consent(a);
             QUrl repeated(good.toString() + QStringLiteral("&state=forged"));
             return repeated;
         },
         Outcome::taken, true, std::nullopt},
        {"another state", [&](const QUrl&, const QString&) { return QUrl(prefix + QStringLiteral("?code=c&state=forged")); },
         Outcome::ignored, true, std::nullopt},
        {"no state", [&](const QUrl&, const QString&) { return QUrl(prefix + QStringLiteral("?code=c")); }, Outcome::ignored,
         true, std::nullopt},
        {"declined with another state",
         [&](const QUrl&, const QString&) { return QUrl(prefix + QStringLiteral("?error=access_denied&state=forged")); },
         Outcome::ignored, true, std::nullopt},
        {"the first of repeated items counts (a forged one first)",
         [&](const QUrl& a, const QString&) {
             // The genuine code and state are both present here, but behind a forged state, so the
             // redirect counts as one for another sign-in.
             const QUrl good = world.google.consent(a);
             return QUrl(prefix + QStringLiteral("?state=forged&") + good.query());
         },
         Outcome::ignored, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the connection the previous case may have left, so that an account found at the
        // end was connected by this case. In the first round there is nothing to drop.
        calendar.disconnect(false);
        calendar.connect();
        // The browser's list grows by one page with each case; the last one belongs to the sign-in
        // now waiting, and its state differs from those before.
        const QUrl authorization = world.browser.opened.last();
        const QString state = QUrlQuery(authorization).queryItemValue(QStringLiteral("state"));

        // Not the redirect, or no client id: left alone, the sign-in keeps waiting. An address
        // that only begins like the redirect, or names a host, is not the redirect either.
        const QString scheme = *calendar.redirectScheme();
        // The state is the right one in all four, so the address alone decides. Comparing just the
        // beginning of the address would let the second and third through, and comparing just
        // scheme and path would let through the one with a host.
        for (const QString& other : {QStringLiteral("com.example.other:/oauth2redirect?code=c&state=") + state,
                                     prefix + QStringLiteral("-more?code=c&state=") + state,
                                     prefix + QStringLiteral("/more?code=c&state=") + state,
                                     scheme + QStringLiteral("://evil/oauth2redirect?code=c&state=") + state})
            EXPECT_FALSE(calendar.handle(QUrl(other))) << other.toStdString();
        // The bundle information is shared by the whole process. The id is put back right after
        // the check, because the sign-in still waiting needs it for its code exchange.
        BundleInfo info = BundleInfo::current();
        const QString id = info.googleClientId;
        // Spaces and tabs are trimmed from the id, so this one is as good as none, and without an
        // id there is no redirect address to compare with.
        info.googleClientId = QStringLiteral(" \t ");
        BundleInfo::setCurrent(info);
        EXPECT_FALSE(calendar.handle(QUrl(prefix + QStringLiteral("?code=c&state=") + state)));
        info.googleClientId = id;
        BundleInfo::setCurrent(info);
        EXPECT_TRUE(calendar.connecting());

        const QString ignoredLine = QStringLiteral("google calendar: ignored a sign-in redirect");
        // The log runs on through the cases, so the line is counted before and after; looking for
        // its presence would pass on a line from an earlier case.
        const qsizetype ignoredBefore = systemLog().lines().filter(ignoredLine).size();
        // True for ignored redirects as well: the address was the program's own, so the caller
        // must not pass it on, even though the sign-in did not take it.
        EXPECT_TRUE(calendar.handle(c.redirect(authorization, state)));
        if (c.outcome == Outcome::ignored) {
            EXPECT_EQ(systemLog().lines().filter(ignoredLine).size(), ignoredBefore + 1);
            // Lets queued work run first. If the foreign redirect had started an exchange or a
            // cancellation, connecting() could still be true just because that had not been
            // carried out yet.
            QCoreApplication::processEvents();
            EXPECT_TRUE(calendar.connecting());
            EXPECT_EQ(calendar.error(), std::nullopt);
            // The genuine redirect that follows still connects.
            EXPECT_TRUE(calendar.handle(world.google.consent(authorization)));
        }
        // Taken: the same redirect a second time is no longer ours.
        EXPECT_FALSE(calendar.handle(c.redirect(authorization, state)));
        // The check before this runs while the exchange may still be under way: a sign-in stops
        // waiting for a redirect as soon as one is taken, not when it has finished.
        ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
        EXPECT_EQ(calendar.account().has_value(), c.connected);
        EXPECT_EQ(calendar.error(), c.error);
    }
}

// returnToSignInWindow remembers the window that has the focus when a sign-in starts and activates
// it once the connection is made, provided that it is still open. The test plays the browser with
// a second window that takes the focus in between.
TEST_F(GoogleCalendarTest, TheWindowTheSignInStartedFromComesBackToTheFront)
{
    GoogleCalendar& calendar = world.make();
    returnToSignInWindow(calendar);
    // Records the requests to activate a window as text in place of carrying them out, so the test
    // can compare the window asked for with the one the sign-in started from.
    FakeWindowSystem windows;
    WindowSystem* previous = WindowSystem::setShared(&windows);

    // The user clicks "Connect" in the settings window; the browser then takes the focus.
    QWindow settings;
    QWindow other;
    for (QWindow* window : {&settings, &other})
        window->resize(200, 100);
    settings.show();
    settings.requestActivate();
    // Focus arrives through the event loop. Connecting before it has arrived would start the
    // sign-in with no window, or the wrong one, in front.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &settings; }));
    calendar.connect();
    other.show();
    other.requestActivate();
    // The other window must really have the focus before the redirect arrives; otherwise taking
    // the window focused at the end, and not the one at the start, would pass too.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));

    ASSERT_TRUE(calendar.handle(world.google.consent(world.browser.opened.last())));
    ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
    ASSERT_TRUE(calendar.account());
    // Exactly one request, for the settings window; the window that has the focus now is left out.
    EXPECT_EQ(windows.calls, QStringList({QStringLiteral("activate %1").arg(settings.winId())}));

    // A sign-in started from a window that has closed meanwhile brings nothing forward.
    calendar.disconnect(true);
    // The settings window needs the focus again, since the sign-in that follows has to start from
    // it for its closing to matter.
    settings.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &settings; }));
    calendar.connect();
    settings.close();
    // Cleared between the closing and the redirect, so the activation of the first sign-in is not
    // mistaken for one made by the second.
    windows.calls.clear();
    ASSERT_TRUE(calendar.handle(world.google.consent(world.browser.opened.last())));
    ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
    EXPECT_TRUE(windows.calls.isEmpty());
    WindowSystem::setShared(previous);
}

// What Google's token endpoint answers settles the sign-in: a refused code or an answer without a
// refresh token fails it, while a missing ID token or e-mail merely costs the account its name,
// and a missing lifetime is replaced by an hour.
TEST_F(GoogleCalendarTest, TokenAnswersDecideTheConnection)
{
    // `script` changes the peer before the sign-in begins. No account means that the sign-in
    // failed with `error`; with an account, `lifetime` is the number of seconds the stored access
    // token must be good for.
    struct Case {
        const char* what;
        std::function<void(GooglePeer&)> script;
        std::optional<QString> account;
        std::optional<QString> error;
        qint64 lifetime = 3600;
    };
    // Both 400 and 401 read as "signed out", other statuses are named with their number. Where no
    // address can be learnt, the account is simply called "Google", so that there is still
    // something to show as connected.
    const std::vector<Case> cases = {
        {"400", [](GooglePeer& g) { g.script("POST", GooglePeer::kTokenPath, {PeerAnswer::json(400, QByteArray(R"({"error":"invalid_grant"})"))}); },
         std::nullopt, QStringLiteral("signed out")},
        {"401", [](GooglePeer& g) { g.script("POST", GooglePeer::kTokenPath, {PeerAnswer::status(401)}); },
         std::nullopt, QStringLiteral("signed out")},
        {"500", [](GooglePeer& g) { g.script("POST", GooglePeer::kTokenPath, {PeerAnswer::status(500)}); },
         std::nullopt, QStringLiteral("Google sign-in failed (500)")},
        {"no refresh token", [](GooglePeer& g) { g.lastingSignIn = false; }, std::nullopt,
         QStringLiteral("Google didn't return a lasting sign-in")},
        {"no ID token", [](GooglePeer& g) { g.idToken = false; }, QStringLiteral("Google"), std::nullopt},
        {"an ID token without e-mail", [](GooglePeer& g) { g.email.reset(); }, QStringLiteral("Google"), std::nullopt},
        {"no expires_in", [](GooglePeer& g) { g.expiresIn.reset(); }, QStringLiteral("ada@acme.com"), std::nullopt, 3600},
        {"expires_in 120", [](GooglePeer& g) { g.expiresIn = 120; }, QStringLiteral("ada@acme.com"), std::nullopt, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A world of its own for each case, so that scripted answers and counted events do not
        // carry over. The owner signs in after it is made, the same order as in the fixture, whose
        // SetUp runs once its members exist.
        GoogleWorld local(keychain);
        signInAs(kOwner);
        local.google.calendarList = QJsonArray{};
        c.script(local.google);
        GoogleCalendar& calendar = local.make();
        // Returns when the sign-in has ended, whichever way, so the account and the error can be
        // read without waiting again.
        ASSERT_NO_FATAL_FAILURE(local.connect());
        EXPECT_EQ(calendar.account(), c.account);
        EXPECT_EQ(calendar.error(), c.error);
        if (c.account) {
            const auto record = Plain::decode<GoogleCalendar::Stored>(keychain.item(kItem)->data);
            // For "expires_in 120" this is now plus 120 s; without expires_in it is now plus 3600
            // s.
            EXPECT_EQ(record.expiresAt, local.time->now().addSecs(c.lifetime));
        } else {
            // A failed sign-in leaves no trace: no keyring item, no stored account and no event
            // sent.
            EXPECT_FALSE(keychain.item(kItem));
            EXPECT_FALSE(Defaults::shared().contains(kAccountKey));
            EXPECT_TRUE(local.analyticsEvents().empty());
        }
        // The keychain is shared by the cases, unlike the world. A record left by a connected case
        // would otherwise be found by the one after it.
        keychain.erase(kItem);
    }

    // An answer that is not the token record fails with the decoder's text.
    GoogleWorld local(keychain);
    signInAs(kOwner);
    // The status is fine but access_token is a number where a string belongs. The decoder's
    // message names the field as the record calls it, accessToken, not as it is spelt on the wire.
    local.google.script("POST", GooglePeer::kTokenPath, {PeerAnswer::json(200, QByteArray(R"({"access_token":5})"))});
    GoogleCalendar& calendar = local.make();
    ASSERT_NO_FATAL_FAILURE(local.connect());
    EXPECT_FALSE(calendar.account());
    ASSERT_TRUE(calendar.error());
    EXPECT_TRUE(calendar.error()->contains(QStringLiteral("accessToken"))) << calendar.error()->toStdString();
}

TEST_F(GoogleCalendarTest, AFailedKeyringWriteFailsTheConnection)
{
    // Unavailable before the sign-in begins, so the exchange with Google succeeds and saving the
    // tokens is the step that fails.
    keychain.setAvailable(false);
    GoogleCalendar& calendar = world.make();
    ASSERT_NO_FATAL_FAILURE(world.connect());
    EXPECT_EQ(calendar.error(), QStringLiteral("Couldn't save the Google sign-in"));
    EXPECT_FALSE(calendar.account());
    // Nothing is published before the tokens are saved. If the account were stored first, the next
    // start would show a connection whose tokens do not exist.
    EXPECT_FALSE(Defaults::shared().contains(kAccountKey));
    EXPECT_TRUE(world.analyticsEvents().empty());
    EXPECT_EQ(world.fronts, 0);
    EXPECT_EQ(listReads(), 0);
}

// The user may simply close the browser page, of which the program hears nothing. The time limit
// ends the sign-in, and as nobody did anything wrong there is no error to show.
TEST_F(GoogleCalendarTest, AnAbandonedConsentEndsAsCancelledAfterTenMinutes)
{
    GoogleCalendar& calendar = world.make();
    calendar.connect();
    // 599 s and then 1 s: the limit of 600 s is met exactly, not a second earlier.
    world.time->advance(599);
    EXPECT_TRUE(calendar.connecting());
    world.time->advance(1);
    ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
    EXPECT_FALSE(calendar.error());
    // The consent came too late: nothing waits for it any more, so the redirect is refused in the
    // same way as one that was never asked for.
    EXPECT_FALSE(calendar.handle(world.google.consent(world.browser.opened.last())));

    // Connecting works again; cancelling it ends it the same way.
    calendar.connect();
    EXPECT_EQ(world.browser.opened.size(), 2);
    // Cancelling by hand must leave the calendar ready for another sign-in, which the connection
    // at the end of the test proves.
    calendar.cancelConnect();
    ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
    EXPECT_FALSE(calendar.error());
    calendar.cancelConnect(); // nothing waiting: nothing happens
    ASSERT_NO_FATAL_FAILURE(world.connect());
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
}

// accessToken() answers with the stored token while more than 60 s are left, and otherwise
// refreshes it and stores the result first. The margin keeps a token from running out between
// being handed over and reaching Google.
TEST_F(GoogleCalendarTest, AccessTokensAreRefreshedWithAMinuteOrLessLeft)
{
    GoogleCalendar& calendar = world.make();
    // With no calendars listed, the read that follows the connection asks for no events and stays
    // out of the way of the token requests counted here.
    world.google.calendarList = QJsonArray{};
    ASSERT_NO_FATAL_FAILURE(world.connect());
    const QString refresh = world.google.refreshTokens().first();
    // Either side of the limit and past it: 61 s left keeps the token, 60 s already refreshes it,
    // and -5 is a token that ran out five seconds ago.
    for (const int left : {61, 60, -5}) {
        SCOPED_TRACE(left);
        // The refresh token is the one the peer issued, so that it accepts the refresh; "kept" is
        // a word it did not issue, which makes it plain whether the stored token or a new one came
        // back.
        const GoogleCalendar::Stored stored{refresh, QStringLiteral("kept"), world.time->now().addSecs(left)};
        keychain.put(Plain::encode(stored), kItem);
        const int before = world.google.refreshes();
        const QString token = await(calendar.accessToken());
        const auto after = Plain::decode<GoogleCalendar::Stored>(keychain.item(kItem)->data);
        if (left > 60) {
            EXPECT_EQ(token, QStringLiteral("kept"));
            // With time enough left the record is not written again either.
            EXPECT_EQ(after, stored);
        } else {
            EXPECT_EQ(world.google.refreshes(), before + 1);
            EXPECT_EQ(token, world.google.accessTokens().last());
            // A refresh normally brings a new access token alone. The refresh token has to be
            // carried over into the new record, or the next refresh would have nothing to send.
            EXPECT_EQ(after.refreshToken, refresh); // kept
            EXPECT_EQ(after.accessToken, token);
            EXPECT_EQ(after.expiresAt, world.time->now().addSecs(3600));
        }
    }
    const auto form = BackendOAuthRoutes::form(world.google.requests("POST", GooglePeer::kTokenPath).last().body);
    // Comparing the whole map also shows that nothing else is sent, a client secret for instance.
    EXPECT_EQ(form, (std::map<QString, QString>{{"client_id", kClientID}, {"grant_type", "refresh_token"}, {"refresh_token", refresh}}));

    // No record, or no client id: signed out.
    BundleInfo info = BundleInfo::current();
    info.googleClientId.clear();
    BundleInfo::setCurrent(info);
    // The record in the keyring is still good here; the missing client id alone is enough to count
    // as signed out, since a refresh cannot be asked for without it.
    auto failed = failure<GoogleError>(calendar.accessToken());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), QStringLiteral("signed out"));
    // The id is put back before the record is erased, so that the second failure can come from the
    // missing record and from nothing else.
    info.googleClientId = kClientID;
    BundleInfo::setCurrent(info);
    keychain.erase(kItem);
    failed = failure<GoogleError>(calendar.accessToken());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->signedOut());
}

// A 401 from the calendar interface can mean a token ended early or a connection withdrawn. One
// refresh and one repeat tell the two apart: if the repeat succeeds the read goes on, if it is
// refused as well the connection is dropped.
TEST_F(GoogleCalendarTest, ARefusedAccessTokenIsRefreshedOnceAndTheReadGoesOn)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    GoogleCalendar& calendar = *world.calendar;

    // Google stops taking the access token before its time: one refresh, the read completes.
    world.google.expireAccessTokens();
    // Emptied so that the end of the read can be seen: the calls are replaced once the repeated
    // request has gone through.
    world.google.events[QStringLiteral("ada@acme.com")] = QJsonArray{};
    world.time->advance(300);
    ASSERT_TRUE(waitUntil([&] { return calendar.calls().empty(); }));
    EXPECT_EQ(world.google.refreshes(), 1);
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
    const auto record = Plain::decode<GoogleCalendar::Stored>(keychain.item(kItem)->data);
    // The new token must be stored too. Otherwise the next read would begin with the refused one
    // again and need another refresh.
    EXPECT_EQ(record.accessToken, world.google.accessTokens().last());

    // A 401 again after a good refresh: Google no longer takes the connection, which is dropped
    // as when a refresh is refused.
    const QString refresh = world.google.refreshTokens().first();
    // Two refusals in a row: the first for the token in hand, the second for the one the refresh
    // brings.
    world.google.script("GET", GooglePeer::kCalendarListPath, {PeerAnswer::status(401), PeerAnswer::status(401)});
    world.time->advance(300);
    ASSERT_TRUE(waitUntil([&] { return !calendar.account(); }));
    // One refresh from the first part of the test and one from this read. A third would mean that
    // the reader goes on refreshing for as long as Google refuses.
    EXPECT_EQ(world.google.refreshes(), 2);
    EXPECT_EQ(calendar.error(), QStringLiteral("Google asked to connect again."));
    EXPECT_TRUE(calendar.calls().empty());
    EXPECT_FALSE(keychain.item(kItem));
    // A connection lost without the user's doing is reported as forgotten; "disconnected" is
    // reported when the user ends it, as DisconnectRevokesInTheBodyAndForgetsTheOwnersConnection
    // shows.
    EXPECT_EQ(world.forgotten, QStringList({"google"}));
    EXPECT_TRUE(world.disconnected.isEmpty());
    // Dropping the connection is an outcome of its own and is not logged as a failed read, which
    // would suggest that the next read might succeed.
    EXPECT_FALSE(systemLog().contains(QStringLiteral("google calendar: refresh failed")));
    // The revocation is sent after the connection has been dropped here, so it has to be waited
    // for, while the checks above hold without it.
    ASSERT_TRUE(waitUntil([&] { return world.google.revoked() == QStringList({refresh}); }));
}

TEST_F(GoogleCalendarTest, ARefusedRefreshDisconnects)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    GoogleCalendar& calendar = *world.calendar;
    const QString refresh = world.google.refreshTokens().first();
    world.google.expireAccessTokens();
    // The access token is refused, and then the refresh meant to replace it is refused too: the
    // user has withdrawn the access, and just a new sign-in can help.
    world.google.script("POST", GooglePeer::kTokenPath, {PeerAnswer::json(400, QByteArray(R"({"error":"invalid_grant"})"))});
    // Taken before the read so that the check below sees whether the watcher was told that the
    // calls have gone; otherwise it would go on showing them.
    const int refreshesBefore = world.watcherRefreshes;
    world.time->advance(300);
    ASSERT_TRUE(waitUntil([&] { return !calendar.account(); }));
    EXPECT_EQ(calendar.error(), QStringLiteral("Google asked to connect again."));
    EXPECT_TRUE(calendar.calls().empty());
    EXPECT_TRUE(calendar.calendars().empty());
    // Back to the state before the first read, so that an empty list of calls is not taken for a
    // calendar known to be empty.
    EXPECT_FALSE(calendar.hasRead());
    EXPECT_FALSE(keychain.item(kItem));
    EXPECT_FALSE(Defaults::shared().contains(kAccountKey));
    EXPECT_EQ(world.forgotten, QStringList({"google"}));
    EXPECT_TRUE(world.disconnected.isEmpty());
    EXPECT_GT(world.watcherRefreshes, refreshesBefore);
    ASSERT_TRUE(waitUntil([&] { return world.google.revoked() == QStringList({refresh}); }));
    const auto events = world.analyticsEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, QStringLiteral("norvane_calendar_disconnected"));
    // The event tells a loss like this apart from the user pressing "disconnect", which sends
    // true.
    EXPECT_EQ(events.back().properties.toObject().value(QStringLiteral("by_user")), QJsonValue(false));

    // The timer is gone with the connection.
    const int reads = listReads();
    // Three intervals of 300 s. A timer still running would have sent requests, and the event loop
    // is then given a turn so that they could arrive and be counted.
    world.time->advance(900);
    QCoreApplication::processEvents();
    EXPECT_EQ(listReads(), reads);
}

// A record that is missing from a keyring that answers is taken as final, in contrast to a keyring
// that does not answer, which AKeyringThatCannotBeReadFailsTheReadAndKeepsTheConnection covers.
TEST_F(GoogleCalendarTest, ALostKeyringRecordDisconnectsAtTheNextRead)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    keychain.erase(kItem);
    world.time->advance(300);
    // No waiting: the missing record is noticed before a request is sent, so the connection has
    // gone by the time the clock has been moved. The count of list requests below is still that of
    // the first read.
    EXPECT_FALSE(world.calendar->account());
    EXPECT_EQ(world.calendar->error(), QStringLiteral("Google asked to connect again."));
    EXPECT_EQ(world.forgotten, QStringList({"google"}));
    EXPECT_EQ(listReads(), 1);
    EXPECT_TRUE(world.google.revoked().isEmpty()); // nothing left to revoke
}

// What keeps the connection here is that "cannot say" and "not there" are different answers from
// the keyring. Treating them alike would throw away a working connection whenever the keyring is
// locked.
TEST_F(GoogleCalendarTest, AKeyringThatCannotBeReadFailsTheReadAndKeepsTheConnection)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    GoogleCalendar& calendar = *world.calendar;
    const std::vector<CustomerCall> read = calendar.calls();

    // Locked and its unlock cancelled, or no Secret Service: a failed read, not a lost record.
    keychain.setAvailable(false);
    // Cleared so that the line waited for below comes from the read that has yet to start.
    systemLog().clear();
    world.time->advance(300);
    ASSERT_TRUE(GoogleWorld::logged(QStringLiteral("google calendar: refresh failed: ")));
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
    EXPECT_FALSE(calendar.error());
    EXPECT_EQ(calendar.calls(), read);
    EXPECT_TRUE(world.forgotten.isEmpty());
    EXPECT_TRUE(keychain.item(kItem));
    // Still the one request from connecting: without a token the read ends before it asks Google
    // for anything.
    EXPECT_EQ(listReads(), 1);

    // The next read asks the keyring again.
    keychain.setAvailable(true);
    // A failed read does not stop the timer, so the next interval is enough to recover; the user
    // has nothing to do.
    world.time->advance(300);
    ASSERT_TRUE(waitUntil([&] { return listReads() == 2; }));
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
}

// A read is published whole or not at all. Whatever fails on the way, be it a status, a body that
// is not JSON or a record of the wrong shape, the earlier calls stay, the connection stays, and no
// error is shown to the user.
TEST_F(GoogleCalendarTest, FailedReadsAreLoggedAndKeepTheCallsRead)
{
    standardCalendars();
    // A second calendar that is read, so that a read can fail halfway, after one calendar's events
    // have already come in. Not being the primary one, it has to be switched on in the stored
    // selection.
    world.google.calendarList.append(calendarItem(QStringLiteral("b/slash"), QStringLiteral("B")));
    world.google.events[QStringLiteral("b/slash")] = QJsonArray{
        meeting(QStringLiteral("b1"), QStringLiteral("2026-03-03T10:00:00Z"), QStringLiteral("2026-03-03T11:00:00Z"),
                QJsonArray{attendee(QStringLiteral("dee@umbrella.com"))})};
    Defaults::shared().set(QStringLiteral("googleCalendarSelection.") + kOwner, QVariantMap{{QStringLiteral("b/slash"), true}});
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    GoogleCalendar& calendar = *world.calendar;
    // Two meetings from the primary calendar and one from the second; the team calendar is off and
    // adds none.
    ASSERT_EQ(calendar.calls().size(), 3u);
    const std::vector<CustomerCall> read = calendar.calls();
    // A "/" in a calendar identifier stays within its path segment.
    EXPECT_TRUE(world.google.requests("GET", GooglePeer::kEventsPath).last().target.startsWith("/calendar/v3/calendars/b%2Fslash/events?"));

    // The answers are given in turn to the requests that match `pattern`. `logged` is a part of
    // the line that must tell the maintainer what went wrong.
    struct Case {
        const char* what;
        const char* pattern;
        std::vector<PeerAnswer> answers;
        QString logged;
    };
    // In the second case the primary calendar answers with no events before the other one fails.
    // Publishing calendar by calendar would lose two calls there. In the last case a missing
    // "items" is an error and not an empty calendar, which would clear the calls just as wrongly.
    const std::vector<Case> cases = {
        {"403 on the list", GooglePeer::kCalendarListPath, {PeerAnswer::status(403)}, "Google Calendar answered 403"},
        {"500 on one calendar's events", GooglePeer::kEventsPath, {PeerAnswer::json(200, QJsonObject{{"items", QJsonArray{}}}), PeerAnswer::status(500)},
         "Google Calendar answered 500"},
        {"a list that is not JSON", GooglePeer::kCalendarListPath, {PeerAnswer::text(200, "<html>")}, "google calendar: refresh failed: "},
        {"a mistyped event", GooglePeer::kEventsPath, {PeerAnswer::json(200, QByteArray(R"({"items":[{"id":7}]})"))}, "items[0].id"},
        {"events without items", GooglePeer::kEventsPath, {PeerAnswer::json(200, QByteArray(R"({"kind":"calendar#events"})"))}, "items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The failure line begins alike in every case, so an old one would satisfy the wait below
        // at once.
        systemLog().clear();
        world.google.script("GET", c.pattern, c.answers);
        world.time->advance(300);
        ASSERT_TRUE(GoogleWorld::logged(QStringLiteral("google calendar: refresh failed: ")));
        EXPECT_TRUE(systemLog().contains(c.logged)) << systemLog().lines().join('\n').toStdString();
        // Compared with the calls from before the loop: none of the failures so far may have
        // changed them, not just the present one.
        EXPECT_EQ(calendar.calls(), read);
        EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
        EXPECT_FALSE(calendar.error());
    }
}

TEST_F(GoogleCalendarTest, ARequestGoogleDoesNotAnswerEndsTheReadAfterAMinute)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    const std::vector<CustomerCall> read = world.calendar->calls();
    world.google.script("GET", GooglePeer::kEventsPath, {PeerAnswer::never()});
    world.time->advance(300);
    // The clock may move once the request has arrived at the peer and is being held. Moved
    // earlier, the seconds could pass before the request's own time limit had begun.
    ASSERT_TRUE(waitUntil([&] { return world.google.heldOpen() == 1; }));
    // 59 s and then 1 s, to meet the limit of one minute exactly. Without a limit a silent server
    // would leave the read unfinished for good.
    world.time->advance(59);
    QCoreApplication::processEvents();
    EXPECT_FALSE(systemLog().contains(QStringLiteral("refresh failed")));
    world.time->advance(1);
    ASSERT_TRUE(GoogleWorld::logged(QStringLiteral("google calendar: refresh failed: The request timed out.")));
    EXPECT_EQ(world.calendar->calls(), read);
    EXPECT_EQ(world.calendar->account(), QStringLiteral("ada@acme.com"));
}

// The answer to a request can arrive when its owner is no longer the current one. The test
// switches owners inside the peer's handler, the one moment that is certain to lie between request
// and answer.
TEST_F(GoogleCalendarTest, AnOwnerSwitchDuringAReadPublishesNothing)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    GoogleCalendar& calendar = *world.calendar;
    // A copy of the calls at every publication. It is connected after the first read, so that read
    // is not among them.
    std::vector<std::vector<CustomerCall>> published;
    QObject::connect(&calendar, &GoogleCalendar::callsChanged, [&] { published.push_back(calendar.calls()); });

    // Another backend account with a Google connection of its own (here the same Google
    // account, whose calendar by then holds another meeting).
    const QString grace = QStringLiteral("grace@veltrana.com");
    // The second owner gets the stored account and, below, a record with an hour left, so the
    // switch finds a finished connection and can read without a sign-in or a refresh.
    Defaults::shared().set(QStringLiteral("googleCalendarAccount.") + grace, QStringLiteral("ada@acme.com"));
    const GoogleCalendar::Stored graceTokens{world.google.refreshTokens().first(), world.google.accessTokens().last(),
                                             world.time->now().addSecs(3600)};
    keychain.put(Plain::encode(graceTokens), QStringLiteral("google-calendar.") + grace);
    const QJsonArray next{meeting(QStringLiteral("next"), QStringLiteral("2026-03-04T10:00:00Z"), QStringLiteral("2026-03-04T11:00:00Z"),
                                  QJsonArray{attendee(QStringLiteral("cy@initech.com"))})};

    // The backend account changes while Google answers the events request of a read.
    bool switched = false;
    // Replaces the peer's own answer for events requests. In a path such as
    // /calendar/v3/calendars/ID/events the segments count from 0, so number 3 is the calendar's
    // identifier, still percent-encoded.
    world.google.route("GET", GooglePeer::kEventsPath, [&](const PeerRequest& request) {
        // Fetched before the switch below changes the list: the first answer still carries the
        // previous owner's meetings, so publishing it by mistake would be visible.
        const QJsonArray items = world.google.events.at(QUrl::fromPercentEncoding(request.segment(3)));
        // The switch happens on the first request alone; the new owner's read passes through the
        // same handler and must simply be answered.
        if (!switched) {
            switched = true;
            world.forgotten.clear();
            signInAs(grace);
            world.google.events[QStringLiteral("ada@acme.com")] = next;
        }
        return PeerAnswer::json(200, QJsonObject{{"items", items}});
    });
    world.time->advance(300);
    ASSERT_TRUE(waitUntil([&] { return switched; }));
    EXPECT_EQ(calendar.owner(), grace);
    // The list was cleared just before the switch, so this entry was made by the switch itself.
    EXPECT_EQ(world.forgotten, QStringList({"google"}));

    // The answer for the previous owner is dropped; the new owner's own read is published.
    ASSERT_TRUE(waitUntil([&] { return calendar.hasRead(); }));
    // One publication clears the previous owner's calls and one brings the new owner's. If the
    // late answer had been let through there would be a third, holding the old meetings.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published[0].empty());
    ASSERT_EQ(published[1].size(), 1u);
    EXPECT_EQ(published[1][0].series, QStringLiteral("next"));
    // Changing owners is not disconnecting: the previous owner's tokens must still work when that
    // account signs in again.
    EXPECT_TRUE(world.google.revoked().isEmpty());
}

TEST_F(GoogleCalendarTest, EachBackendAccountHasItsOwnConnection)
{
    standardCalendars();
    GoogleCalendar& calendar = world.make();

    // The backend account changes while the browser is open: the connection is kept for the
    // account that started it, nothing is published for the new one.
    calendar.connect();
    // The switch comes between opening the browser and the redirect. The sign-in therefore has to
    // remember its owner from the start and not look up the current one at the end.
    signInAs(QStringLiteral("grace@veltrana.com"));
    ASSERT_TRUE(calendar.handle(world.google.consent(world.browser.opened.last())));
    ASSERT_TRUE(waitUntil([&] { return !calendar.connecting(); }));
    EXPECT_FALSE(calendar.account());
    // Stored under the name of the account that started the sign-in; under the new one's name, one
    // user's calendar would be shown to another.
    EXPECT_TRUE(keychain.item(kItem));
    EXPECT_EQ(Defaults::shared().string(kAccountKey), QStringLiteral("ada@acme.com"));
    EXPECT_TRUE(world.analyticsEvents().empty());
    EXPECT_EQ(listReads(), 0);

    // Back to that account: connected, and read at once.
    signInAs(kOwner);
    // The stored account is taken up within the switch itself, whereas the calls need a read and
    // so have to be waited for.
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
    ASSERT_TRUE(waitUntil([&] { return calendar.hasRead(); }));

    // Signing out of the backend switches to the unowned keys, without revoking anything.
    signInAs(std::nullopt);
    // With nobody signed in there is no owner, and the calendar looks at the keys without a
    // suffix, where nothing is stored in this test.
    EXPECT_FALSE(calendar.owner());
    EXPECT_FALSE(calendar.account());
    EXPECT_TRUE(calendar.calls().empty());
    EXPECT_FALSE(calendar.hasRead());
    EXPECT_TRUE(keychain.item(kItem));
    // Gives a revocation wrongly sent on signing out the chance to arrive before the check that
    // there was none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.google.revoked().isEmpty());
    signInAs(kOwner);
    EXPECT_EQ(calendar.account(), QStringLiteral("ada@acme.com"));
}

TEST_F(GoogleCalendarTest, AnUnownedConnectionIsAdoptedByTheFirstAccountWithoutOne)
{
    Defaults& defaults = Defaults::shared();
    // Puts down a connection that belongs to nobody: tokens, account and selection under the keys
    // without a suffix. It is called twice, since an adoption takes these entries away.
    const auto unowned = [&] {
        // Not a token record at all: adoption moves the bytes as they are and does not decode
        // them, and equal bytes at the other end prove it.
        keychain.put("unowned tokens", QStringLiteral("google-calendar"));
        defaults.set(QStringLiteral("googleCalendarAccount"), QStringLiteral("old@acme.com"));
        defaults.set(QStringLiteral("googleCalendarSelection"), QVariantMap{{QStringLiteral("x"), true}});
    };

    // An account with a connection of its own leaves the unowned one alone.
    unowned();
    defaults.set(kAccountKey, QStringLiteral("mine@acme.com"));
    GoogleCalendar::adoptUnowned(kOwner);
    // The stored account alone marks the owner as connected; there is no keyring item for it here,
    // and the unowned one is left alone all the same.
    EXPECT_EQ(keychain.item(QStringLiteral("google-calendar"))->data, QByteArray("unowned tokens"));
    EXPECT_EQ(defaults.string(QStringLiteral("googleCalendarAccount")), QStringLiteral("old@acme.com"));
    // Removed so that the owner has no connection when the calendar is made, which is the
    // condition for adopting.
    defaults.remove(kAccountKey);

    // At start-up the signed-in account adopts it: tokens, account and selection move.
    GoogleCalendar& calendar = world.make();
    EXPECT_EQ(calendar.account(), QStringLiteral("old@acme.com"));
    // Moved, not copied. If the unowned item stayed behind, the next account to sign in would
    // adopt the same connection.
    EXPECT_FALSE(keychain.item(QStringLiteral("google-calendar")));
    EXPECT_EQ(keychain.item(kItem)->data, QByteArray("unowned tokens"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("googleCalendarAccount")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("googleCalendarSelection")));
    EXPECT_EQ(defaults.map(QStringLiteral("googleCalendarSelection.") + kOwner), (QVariantMap{{QStringLiteral("x"), true}}));

    // On a switch to another account, that one adopts a newer unowned connection (without a
    // client id, so that nothing is read with these tokens).
    BundleInfo info = BundleInfo::current();
    info.googleClientId.clear();
    BundleInfo::setCurrent(info);
    unowned();
    // This account has nothing stored, so the switch adopts for it in the same way as the start
    // did for the first one.
    signInAs(QStringLiteral("grace@veltrana.com"));
    EXPECT_EQ(calendar.account(), QStringLiteral("old@acme.com"));
    EXPECT_EQ(keychain.item(QStringLiteral("google-calendar.grace@veltrana.com"))->data, QByteArray("unowned tokens"));
    EXPECT_FALSE(keychain.item(QStringLiteral("google-calendar")));
}

TEST_F(GoogleCalendarTest, DisconnectRevokesInTheBodyAndForgetsTheOwnersConnection)
{
    standardCalendars();
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    GoogleCalendar& calendar = *world.calendar;
    const QString refresh = world.google.refreshTokens().first();
    // Stores a selection, so that the check below has something to find: the choice of calendars
    // outlives the connection and applies again after the next one.
    calendar.setCalendar(QStringLiteral("team@group.calendar.google.com"), true);
    // Counted after the selection was changed, so that the single refresh expected below comes
    // from disconnecting.
    const int refreshes = world.watcherRefreshes;

    // Everything local is gone when this returns; the request to Google follows on its own, so a
    // slow or missing network does not hold up the user.
    calendar.disconnect(true);
    EXPECT_FALSE(calendar.account());
    EXPECT_TRUE(calendar.calls().empty());
    EXPECT_TRUE(calendar.calendars().empty());
    EXPECT_FALSE(calendar.fetchedAt());
    EXPECT_FALSE(calendar.hasRead());
    EXPECT_FALSE(keychain.item(kItem));
    EXPECT_FALSE(Defaults::shared().contains(kAccountKey));
    EXPECT_TRUE(Defaults::shared().contains(QStringLiteral("googleCalendarSelection.") + kOwner)); // kept
    // Ended by the user, hence "disconnected" and nothing among the forgotten ones, the reverse of
    // a connection that Google refused.
    EXPECT_EQ(world.disconnected, QStringList({"google"}));
    EXPECT_TRUE(world.forgotten.isEmpty());
    EXPECT_EQ(world.watcherRefreshes, refreshes + 1);
    const auto events = world.analyticsEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, QStringLiteral("norvane_calendar_disconnected"));
    EXPECT_EQ(events.back().properties.toObject().value(QStringLiteral("by_user")), QJsonValue(true));
    EXPECT_EQ(events.back().properties.toObject().value(QStringLiteral("calendar")), QJsonValue(QStringLiteral("google")));

    // The refresh token travels form-encoded in the body, never in the address.
    ASSERT_TRUE(waitUntil([&] { return world.google.count("POST", GooglePeer::kRevokePath) == 1; }));
    const PeerRequest revocation = world.google.requests("POST", GooglePeer::kRevokePath).first();
    EXPECT_EQ(revocation.target, QByteArray("/revoke"));
    // Encoded because refresh tokens can contain slashes: "1//left-over", used below, becomes
    // "1%2F%2Fleft-over" in a form.
    EXPECT_EQ(revocation.body, "token=" + QUrl::toPercentEncoding(refresh));
    EXPECT_EQ(revocation.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(world.google.revoked(), QStringList({refresh}));

    // Without a published account a stored record is still revoked and deleted, quietly.
    const size_t eventsBefore = world.analyticsEvents().size();
    // A record with a refresh token and nothing more, while no account is shown as connected. The
    // refresh token is what a revocation needs, so the missing access token does not matter.
    keychain.put(Plain::encode(GoogleCalendar::Stored{QStringLiteral("1//left-over"), std::nullopt, std::nullopt}), kItem);
    calendar.disconnect(true);
    EXPECT_FALSE(keychain.item(kItem));
    EXPECT_EQ(world.analyticsEvents().size(), eventsBefore);
    // Still the single entry from the first disconnect: nobody saw this leftover as a connection,
    // so nobody is told that it ended. The watcher is refreshed once more nevertheless.
    EXPECT_EQ(world.disconnected, QStringList({"google"}));
    EXPECT_EQ(world.watcherRefreshes, refreshes + 2);
    ASSERT_TRUE(waitUntil([&] { return world.google.revoked().size() == 2; }));
    EXPECT_EQ(world.google.revoked().last(), QStringLiteral("1//left-over"));
}

TEST_F(GoogleCalendarTest, TheSelectionIsKeptPerOwnerAndReadsAgain)
{
    standardCalendars();
    GoogleCalendar& calendar = world.make();

    // Not connected: the choice is stored and shown, nothing is read.
    calendar.setCalendar(QStringLiteral("team@group.calendar.google.com"), true);
    // The selection holds the calendars the user has decided about; the others follow the rule
    // that the primary one is on.
    EXPECT_EQ(GoogleCalendar::selection(kOwner), (QVariantMap{{QStringLiteral("team@group.calendar.google.com"), true}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(listReads(), 0);
    // Leaves an explicit "off" in the selection, which has the same effect on the first read as
    // having no entry.
    calendar.setCalendar(QStringLiteral("team@group.calendar.google.com"), false);

    ASSERT_NO_FATAL_FAILURE(world.connect());
    ASSERT_TRUE(waitUntil([&] { return calendar.hasRead(); }));
    EXPECT_EQ(world.google.eventCalendars(), QStringList({"ada@acme.com"}));

    // Switching the team calendar on stores it, shows it and reads again.
    calendar.setCalendar(QStringLiteral("team@group.calendar.google.com"), true);
    // The switch shows at once, before the read it starts has come back. Index 1 is the team
    // calendar, as the primary one is listed first.
    EXPECT_TRUE(calendar.calendars()[1].on);
    // One events request from the first read and two from this one make three. Waiting for the
    // list alone would look at the event requests too early.
    ASSERT_TRUE(waitUntil([&] { return listReads() == 2 && world.google.eventCalendars().size() == 3; }));
    // The first entry belongs to the read made on connecting and is skipped.
    EXPECT_EQ(world.google.eventCalendars().mid(1), QStringList({"ada@acme.com", "team@group.calendar.google.com"}));
    // The primary calendar switched off is no longer read.
    calendar.setCalendar(QStringLiteral("ada@acme.com"), false);
    // The fourth request is the only new one: with the primary calendar off, the read asks for the
    // team calendar alone. An explicit "off" thus overrides the rule for the primary one.
    ASSERT_TRUE(waitUntil([&] { return world.google.eventCalendars().size() == 4; }));
    EXPECT_EQ(world.google.eventCalendars().last(), QStringLiteral("team@group.calendar.google.com"));

    // A stored selection that is not a map of Booleans counts as empty.
    Defaults::shared().set(QStringLiteral("googleCalendarSelection.") + kOwner, QVariantMap{{QStringLiteral("x"), 1}});
    // The number 1 is not read as true. Nothing of such a map is used, so the calendars fall back
    // to the rule for unselected ones.
    EXPECT_TRUE(GoogleCalendar::selection(kOwner).isEmpty());
}

TEST_F(GoogleCalendarTest, CalendarsAreListedPrimaryFirstThenByTitle)
{
    // A title is the user's own name for the calendar if there is one, else its summary, else its
    // identifier. The list is out of order so that sorting shows.
    world.google.calendarList = QJsonArray{
        QJsonObject{{"id", "z-id"}},
        QJsonObject{{"id", "b"}, {"summary", "beta"}},
        QJsonObject{{"id", "o"}, {"summary", "hidden"}, {"summaryOverride", "Alpha"}},
        QJsonObject{{"id", "p"}, {"summary", "zeta"}, {"primary", true}},
        QJsonObject{{"id", "n"}, {"summary", "Beta"}, {"primary", false}},
    };
    // The primary calendar is the one that is on, so it alone needs events to answer with.
    world.google.events["p"] = QJsonArray{};
    ASSERT_NO_FATAL_FAILURE(connectAndRead());
    QStringList titles;
    for (const auto& c : world.calendar->calendars())
        titles << c.title;
    // "zeta" leads because it is primary. "Alpha" stands second by its override; as "hidden" it
    // would have come after both betas. "Beta" precedes "beta" although the list has them the
    // other way round, and "z-id" is sorted by the identifier that serves as its title.
    EXPECT_EQ(titles, QStringList({"zeta", "Alpha", "Beta", "beta", "z-id"}));
    EXPECT_EQ(world.google.eventCalendars(), QStringList({"p"}));
}

// ---- one event to one customer call ----

GoogleCalendar::Event event(const QByteArray& json)
{
    // Events are written as Google sends them, so a field that a test leaves out is absent in the
    // same way as in a real answer.
    return Plain::decode<GoogleCalendar::Event>(json);
}

// An invitation of thousands: what the guests decide is decided over all of them, the outside ones
// are kept first, the names count every guest, and the cut is logged once per meeting.
TEST(GoogleEventMapping, AnInvitationWithThousandsOfGuestsDecidesOverAllAndKeepsTheOtherSide)
{
    // Each entry ends with a comma, so another attendee has to follow the list for the JSON to be
    // valid; the callers append the customer or the user.
    const auto guests = [](int count, const char* domain) {
        QByteArray list;
        for (int i = 0; i < count; ++i)
            list += "{\"email\":\"guest" + QByteArray::number(i) + "@" + domain + "\"},";
        return list;
    };
    // The event has no end and no organizer. The user's own entry among the attendees is therefore
    // what makes the meeting one of theirs.
    const auto invitation = [](const QByteArray& id, const QByteArray& attendees) {
        return event(R"({"id":")" + id + R"(","summary":"All hands","start":{"dateTime":"2026-03-02T10:00:00Z"},"attendees":[)"
                     + attendees + "]}");
    };
    // Marked by "self"; the set of own addresses passed in these calls is empty, so this mark
    // alone identifies the user.
    const QByteArray me = R"({"email":"ada@acme.com","self":true})";
    const std::optional<QString> ownDomain = QStringLiteral("acme.com");
    const int limit = int(CustomerCall::kGuestLimit);

    // The user, 250 colleagues, then one customer.
    systemLog().clear();
    // 251 guests, as the user is not counted. The customer is the very last, so keeping simply the
    // first 200 would lose the one guest who makes this a customer call.
    expectCustomerAfterColleagues(GoogleCalendar::customerCall(
        invitation("e1", me + "," + guests(250, "acme.com") + R"({"email":"ann.lee@globex.com","displayName":"Ann Lee"})"),
        ownDomain, {}));

    // 5000 guests of one customer, the user last.
    const GoogleCalendar::Event thousands = invitation("e2", guests(5000, "globex.com") + me);
    // Here the user's entry comes after the 5000 guests. Stopping at the limit would miss it, and
    // the event would look like somebody else's.
    expectThousandsCounted(GoogleCalendar::customerCall(thousands, ownDomain, {}));

    // Read again: not logged again.
    GoogleCalendar::customerCall(thousands, ownDomain, {});
    // Three conversions but two lines, since the repeated one is silent; a meeting is read again
    // every five minutes and would fill the log. The sums: 251 - 200 = 51 and 5000 - 200 = 4800.
    EXPECT_EQ(systemLog().lines().filter(QStringLiteral("guests")),
              (QStringList{QStringLiteral("calendar event: 251 guests sent, kept 200, dropped 51"),
                           QStringLiteral("calendar event: 5000 guests sent, kept 200, dropped 4800")}));

    systemLog().clear();
    // As many guests as may be kept, plus the user, who takes no place among them: nothing is
    // dropped and nothing logged. One guest more would be cut.
    const auto atBound = GoogleCalendar::customerCall(invitation("e3", guests(limit, "globex.com") + me), ownDomain, {});
    EXPECT_EQ(atBound->guests.size(), CustomerCall::kGuestLimit);
    EXPECT_TRUE(systemLog().lines().filter(QStringLiteral("guests")).isEmpty());
}

TEST(GoogleEventMapping, EventsOfTheUserWithGuestsBecomeCustomerCalls)
{
    // The user's addresses, among them an alias, which must not turn up as a guest when a meeting
    // was sent to it.
    const QSet<QString> mine{QStringLiteral("ada@acme.com"), QStringLiteral("ada.alias@acme.com")};
    const std::optional<QString> ownDomain = QStringLiteral("acme.com");
    // The name has blanks around it, which have to be gone from the call's selfName below.
    const QByteArray me = R"({"email":"ada@acme.com","self":true,"displayName":" Ada Lovelace\t"})";
    // Mixed case and no name: the address is to be lower-cased and a name made from it.
    const QByteArray guest = R"({"email":"Bo.Globex@Globex.com"})";
    // Builds a meeting that would be read, so that each case changes one thing. `extra` is added
    // as further fields of the event; `attendees` replaces the whole list, brackets included.
    const auto with = [&](const QByteArray& extra, const QByteArray& attendees = {}) {
        const QByteArray list = attendees.isEmpty() ? "[" + me + "," + guest + "]" : attendees;
        return event(R"({"id":"e1","summary":"Pricing","start":{"dateTime":"2026-03-02T10:00:00+01:00"},"attendees":)" + list
                     + (extra.isEmpty() ? QByteArray() : "," + extra) + "}");
    };

    // `read` says whether the event becomes a customer call at all; the fields of a call are
    // checked after the loop.
    struct Case {
        const char* what;
        GoogleCalendar::Event event;
        bool read;
    };
    // In the case with rooms each attendee but the user drops out for a different reason: marked
    // as a resource, an own address in other letters, a resource calendar's domain, an address
    // without a domain, no address at all. If one of them were kept the event would be read. A
    // start without a zone is refused and not guessed to be local time.
    const std::vector<Case> cases = {
        {"a meeting", with({}), true},
        {"cancelled", with(R"("status":"cancelled")"), false},
        {"confirmed", with(R"("status":"confirmed")"), true},
        {"focus time", with(R"("eventType":"focusTime")"), false},
        {"eventType default", with(R"("eventType":"default")"), true},
        {"whole day", event(R"({"id":"d","start":{"date":"2026-03-02"},"attendees":[)" + me + "," + guest + "]}"), false},
        {"declined by the user", with({}, "[" + QByteArray(R"({"email":"ada@acme.com","self":true,"responseStatus":"declined"})") + "," + guest + "]"), false},
        {"declined by a guest only", with({}, "[" + me + R"(,{"email":"bo@globex.com","responseStatus":"declined"}])"), true},
        {"neither attending nor organising", with({}, "[" + guest + "]"), false},
        {"organising without attending", with(R"("organizer":{"email":"ada@acme.com","self":true})", "[" + guest + "]"), true},
        {"only rooms, own addresses and resource calendars",
         with({}, "[" + me + R"(,{"email":"room@acme.com","resource":true},{"email":"ADA.alias@acme.com"},)"
                      R"({"email":"c_123@resource.calendar.google.com"},{"email":"nodomain"},{"displayName":"No Mail"}])"),
         false},
        {"a start that does not parse", event(R"({"id":"x","start":{"dateTime":"2026-03-02 10:00"},"attendees":[)" + me + "," + guest + "]}"), false},
        {"a start without a zone", event(R"({"id":"x","start":{"dateTime":"2026-03-02T10:00:00"},"attendees":[)" + me + "," + guest + "]}"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GoogleCalendar::customerCall(c.event, ownDomain, mine).has_value(), c.read);
    }

    // The record of a plain meeting.
    const auto call = GoogleCalendar::customerCall(with(R"("iCalUID":"uid@google.com","description":"Agree on pricing for the rollout","recurringEventId":"r1")"),
                                                   ownDomain, mine);
    ASSERT_TRUE(call);
    // 10:00+01:00 in the event is 09:00 UTC.
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    EXPECT_EQ(call->key, QStringLiteral("uid@google.com|") + QString::number(start.toSecsSinceEpoch()));
    // The iCalUID is preferred to the event's own id, since it is common to the occurrences of a
    // repeating meeting; the id stands in where there is none.
    EXPECT_EQ(call->series, QStringLiteral("uid@google.com"));
    EXPECT_EQ(call->title, QStringLiteral("Pricing"));
    EXPECT_EQ(call->start, start);
    EXPECT_EQ(call->end, start.addSecs(1800)); // no end: half an hour
    ASSERT_EQ(call->guests.size(), 1u);
    // "bo.globex" before the @ becomes "Bo Globex". The last flag marks the guest as outside,
    // because globex.com is not the user's domain.
    EXPECT_EQ(call->guests[0], (CustomerCall::Guest{QStringLiteral("bo.globex@globex.com"), QStringLiteral("Bo Globex"), false, true}));
    EXPECT_EQ(call->participant, QStringLiteral("Bo Globex"));
    EXPECT_EQ(call->company, QStringLiteral("Globex"));
    EXPECT_EQ(call->ownCompany, QStringLiteral("Acme"));
    EXPECT_EQ(call->selfName, QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(call->isCustomer);
    // From the recurringEventId, which Google sets on the occurrences of a repeating meeting; the
    // same event without it does not repeat, as checked below.
    EXPECT_TRUE(call->repeats);
    EXPECT_EQ(call->notes, QStringLiteral("Agree on pricing for the rollout"));
    // The goal hears every attendee's name, the user's own included.
    EXPECT_EQ(call->goal, InviteGoal::goal(QStringLiteral("Pricing"), QStringLiteral("Agree on pricing for the rollout"),
                                           QStringLiteral("Globex"), {QStringLiteral("Ada Lovelace"), QStringLiteral("Bo Globex")}));
    // The reader leaves these empty: nothing in the event supplies them, and they must not look as
    // if they had been filled in.
    EXPECT_FALSE(call->app);
    EXPECT_FALSE(call->goalNote);
    EXPECT_FALSE(call->goalSource);
    EXPECT_EQ(call->customerSource, QStringLiteral("rule"));
    EXPECT_EQ(call->calendar, QStringLiteral("google"));
    EXPECT_EQ(GoogleCalendar::customerCall(with({}), ownDomain, mine)->key,
              QStringLiteral("e1|") + QString::number(start.toSecsSinceEpoch())); // no iCalUID: the id
    EXPECT_FALSE(GoogleCalendar::customerCall(with({}), ownDomain, mine)->repeats);

    // Times: a fraction parses, an end is used as given.
    const auto timed = GoogleCalendar::customerCall(
        event(R"({"id":"t","start":{"dateTime":"2026-03-02T10:00:00.250Z"},"end":{"dateTime":"2026-03-02T10:20:00-02:00"},"attendees":[)" + me + "," + guest + "]}"),
        ownDomain, mine);
    ASSERT_TRUE(timed);
    // The fraction of a second stays in the start, but the key below is made of whole seconds.
    EXPECT_EQ(timed->start, QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(timed->key, QStringLiteral("t|") + QString::number(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()));
    // 10:20 at two hours behind UTC is 12:20 UTC. Start and end may name different zones, so each
    // is converted on its own.
    EXPECT_EQ(timed->end, QDateTime(QDate(2026, 3, 2), QTime(12, 20), Qt::UTC));
}

// The user's domain is looked for in this order: the user's own attendee entry, the organizer's
// address, the domain of the account. The first event is tried with other.com as the account's
// domain and still counts acme.com as inside; in the second the organizer's globex.com wins, which
// makes the guest from acme.com an outside one.
TEST(GoogleEventMapping, TheOwnDomainDecidesWhoIsOutside)
{
    // Reduces a call to names and outside flags. An event that is not read gives an empty list,
    // which is how the last case below shows that it was skipped.
    const auto guests = [](const QByteArray& json, const std::optional<QString>& ownDomain) {
        const auto call = GoogleCalendar::customerCall(event(json), ownDomain, {});
        std::vector<std::pair<QString, bool>> out;
        if (call)
            for (const auto& g : call->guests)
                out.emplace_back(g.name, g.outside);
        return out;
    };
    using Guests = std::vector<std::pair<QString, bool>>;
    const QByteArray start = R"("start":{"dateTime":"2026-03-02T10:00:00Z"})";

    // From the user's own entry.
    EXPECT_EQ(guests(R"({"id":"a",)" + start + R"(,"attendees":[{"email":"me@acme.com","self":true},{"email":"jo-ann_smith.x@acme.com"},{"email":"pat@gmail.com","displayName":"pat@gmail.com"},{"email":"lee@globex.com","displayName":"  Lee  "}]})",
                     QStringLiteral("other.com")),
              (Guests{{"Jo Ann Smith X", false}, {"Pat", true}, {"Lee", true}}));
    // Own entry without an e-mail: the organizer's.
    EXPECT_EQ(guests(R"({"id":"a",)" + start + R"(,"organizer":{"email":"boss@globex.com"},"attendees":[{"self":true},{"email":"lee@globex.com"},{"email":"jo@acme.com"}]})",
                     QStringLiteral("acme.com")),
              (Guests{{"Lee", false}, {"Jo", true}}));
    // Neither: the account's domain; none at all: skipped.
    const QByteArray bare = R"({"id":"a",)" + start + R"(,"attendees":[{"self":true},{"email":"jo@acme.com"}]})";
    EXPECT_EQ(guests(bare, QStringLiteral("acme.com")), (Guests{{"Jo", false}}));
    // Without a domain nobody can be called inside or outside, so the event is left out, although
    // it has the user and a guest.
    EXPECT_TRUE(guests(bare, std::nullopt).empty());
    // The selfName comes from the organizer when the user only organises.
    const auto organised = GoogleCalendar::customerCall(
        event(R"({"id":"a",)" + start + R"(,"organizer":{"email":"me@acme.com","self":true,"displayName":"Me Myself"},"attendees":[{"email":"lee@globex.com"}]})"),
        std::nullopt, {});
    // No account domain is given and the user is not among the attendees, so both the name and the
    // company are taken from the organizer's entry.
    ASSERT_TRUE(organised);
    EXPECT_EQ(organised->selfName, QStringLiteral("Me Myself"));
    EXPECT_EQ(organised->ownCompany, QStringLiteral("Acme"));
}

TEST(GoogleTimes, IsoTimesInAndOut)
{
    // The fraction is cut off, not rounded: 5.900 s is written as 05, and the time stays in the
    // second it lies in.
    EXPECT_EQ(GoogleCalendar::formatTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 5, 900), Qt::UTC)), QStringLiteral("2026-03-02T09:00:05Z"));
    EXPECT_EQ(GoogleCalendar::parseTime(QStringLiteral("2026-03-02T10:00:00+01:00")), QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    // Compared in whole seconds, because a QDateTime holds milliseconds and cannot keep the six
    // digits given.
    EXPECT_EQ(GoogleCalendar::parseTime(QStringLiteral("2026-03-02T10:00:00.123456Z"))->toSecsSinceEpoch(),
              QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    // In turn: no time of day, no zone, a thirteenth month, nothing at all, and a word. They give
    // no value, so an event with such a start is left out instead of being placed at a wrong time.
    for (const char* bad : {"2026-03-02", "2026-03-02T10:00:00", "2026-13-02T10:00:00Z", "", "tomorrow"})
        EXPECT_FALSE(GoogleCalendar::parseTime(QString::fromLatin1(bad))) << bad;
}

TEST(GoogleIdToken, TheAccountIsTheEmailClaim)
{
    // Wraps the token in a response, since the address is taken from the answer to the code
    // exchange and not from a token on its own.
    const auto email = [](const std::optional<QString>& idToken) {
        GoogleCalendar::TokenResponse response;
        response.idToken = idToken;
        return response.email();
    };
    // The pieces of an ID token are base64url without the closing "=" signs; the test has to leave
    // them off for the decoding to be tried on the real form.
    const auto part = [](const QByteArray& json) {
        return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // The pieces are header, claims and signature, separated by dots, and the address is in the
    // second. In the next check the surplus dots make empty pieces, which are not counted, so the
    // claims are still the second one.
    EXPECT_EQ(email(QStringLiteral("h.") + part(R"({"email":"ada@acme.com"})") + QStringLiteral(".s")), QStringLiteral("ada@acme.com"));
    // Padding is put back; "-" and "_" are the base64url letters.
    EXPECT_EQ(email(QStringLiteral("..h..") + part(R"({"email":"a>b?@x.io"})")), QStringLiteral("a>b?@x.io"));
    // The rest give no address and no failure: no token, too few pieces, a piece that is not
    // base64url, claims that are a list, and an address that is a number. The sign-in then goes on
    // under the name "Google".
    EXPECT_FALSE(email(std::nullopt));
    EXPECT_FALSE(email(QStringLiteral("only-one-piece")));
    EXPECT_FALSE(email(QStringLiteral("h.!!!.s")));
    EXPECT_FALSE(email(QStringLiteral("h.") + part("[1]") + QStringLiteral(".s")));
    EXPECT_FALSE(email(QStringLiteral("h.") + part(R"({"email":5})") + QStringLiteral(".s")));
}

} // namespace
