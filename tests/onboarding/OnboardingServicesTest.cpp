// The onboarding screens over the program's own services (OnboardingServices::program()): the
// real sign-in session against the backend's stand-in with the fake browser, and the real Google
// connection against Google's stand-in, offscreen on the fake clock.

#include "../indicator/ViewHarness.h"
#include "OnboardingKit.h"

#include "calendar/GoogleTestKit.h"
#include "foundation/SignInTestKit.h"

#include <QQuickItem>

using namespace lumaret;
using namespace lumaret::testing;
using Step = OnboardingFlow::Step;

namespace {

class ProgramServicesTest : public OnboardingTest {
protected:
    void TearDown() override
    {
        closeScreen();
        OnboardingTest::TearDown();
    }

    // The model as the window makes it, on the onboarding view.
    void show(Step step)
    {
        closeScreen();
        model = std::make_unique<OnboardingModel>(step, true, OnboardingServices::program());
        model->onBringToFront = [this] { ++fronts; };
        view = std::make_unique<ViewHarness>();
        ASSERT_TRUE(view->load(QStringLiteral("import Lumaret.Onboarding\nOnboardingView { }"),
                               {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(420, 440)));
        turn();
    }
    void closeScreen()
    {
        if (view) {
            EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join('\n').toStdString();
        }
        view.reset();
        model.reset();
    }
    QQuickItem* find(const char* name) const { return view->find(QLatin1String(name)); }
    bool shows(const char* name) const
    {
        QQuickItem* item = find(name);
        for (QQuickItem* i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() <= 0)
                return false;
        return item != nullptr;
    }
    void click(const char* name)
    {
        ASSERT_TRUE(shows(name)) << name;
        view->click(find(name));
        turn();
    }
    // The red line under the sign-in button or the calendar rows: shown, plain text, and its text.
    void expectErrorLine(const char* name, const QString& text)
    {
        ASSERT_EQ(shows(name), !text.isEmpty()) << name;
        if (text.isEmpty())
            return;
        EXPECT_EQ(find(name)->property("text").toString(), text);
        EXPECT_EQ(find(name)->property("textFormat").toInt(), int(Qt::PlainText));
    }

    std::unique_ptr<OnboardingModel> model;
    std::unique_ptr<ViewHarness> view;
};

// The program's session, the one OnboardingServices binds, signs in against the stand-in.
class SignInStepTest : public ProgramServicesTest {
protected:
    void SetUp() override
    {
        ProgramServicesTest::SetUp();
        world = std::make_unique<SignInWorld>(keychain);
        // The account fetch after the sign-in asks the program's session for its token.
        NorvaneClient::setTokenProvider(&AuthSession::shared());
        AuthSession::shared().readSignIn();
        // The user takes their time in the browser until the test plays them.
        world->browser.browser.play = [](const QUrl&) { };
    }
    void TearDown() override
    {
        closeScreen();
        // The account fetch that follows a sign-in may still be on its way.
        requestsSettled();
        world.reset();
        AuthSession::shared().readSignIn();
        ProgramServicesTest::TearDown();
    }

    FakeBrowser& browser() { return world->browser.browser; }
    // Presses "Sign in with Veltrana" and waits until the browser has the authorization address.
    QUrl startSignIn()
    {
        const qsizetype before = browser().opened.size();
        click("signIn");
        const bool opened = waitUntil([&] { return browser().opened.size() > before && AuthSession::shared().redirect(); });
        EXPECT_TRUE(opened);
        turn();
        return opened ? browser().opened.last() : QUrl();
    }

    MemoryKeychain keychain;
    std::unique_ptr<SignInWorld> world;
};

TEST_F(SignInStepTest, SigningInInTheBrowserMovesTheWelcomeOnToTheCalendar)
{
    show(Step::welcome());
    const QUrl authorization = startSignIn();
    EXPECT_EQ(authorization.adjusted(QUrl::RemoveQuery), world->oauth.authorizationEndpoint());
    EXPECT_EQ(queryValue(authorization, "client_id"), "veltrana-norvane");
    EXPECT_TRUE(model->signingIn());
    EXPECT_EQ(find("signIn")->property("text").toString(), "Waiting for your browser…");
    EXPECT_FALSE(find("signIn")->isEnabled());
    EXPECT_TRUE(shows("cancelSignIn"));
    EXPECT_EQ(model->stepName(), "welcome");

    // The browser follows the redirect to the listener: the code is exchanged, and the screen
    // moves on, coming to the front.
    browser().visit(FakeBrowser::redirectFrom(authorization));
    ASSERT_TRUE(waitUntil([&] { return model->stepName() == "calendar"; }));
    EXPECT_EQ(AuthSession::shared().state(), AuthSession::State::signedIn);
    EXPECT_EQ(world->oauth.codeExchanges(), 1);
    EXPECT_EQ(fronts, 1);
    EXPECT_FALSE(model->signInError());
    turn();
    // The calendar screen eases in on the sign-in world's clock.
    world->time->advance(0.2);
    EXPECT_TRUE(shows("macRow"));
    // The account's label identifies the user to analytics, which sends the queue at once.
    ASSERT_TRUE(waitUntil([] { return AuthSession::shared().accountLabel() == QStringLiteral("ada@example.com"); }));
    ASSERT_TRUE(waitUntil([] { return !AnalyticsProbe::sending(Analytics::shared()); }));
    EXPECT_EQ(steps(), (QStringList{"welcome", "calendar"}));
}

TEST_F(SignInStepTest, ARefusedCodeExchangeShowsTheBackendsWordsAndACancelNothing)
{
    struct Case {
        const char* name;
        std::function<void(const QUrl& authorization)> end;
        QString error; // empty: no line
    };
    const QString words = QStringLiteral("<b>code</b> already used");
    const Case cases[] = {
        {"refused",
         [&](const QUrl& authorization) {
             world->backend.script("POST", "/oauth/token",
                                   {PeerAnswer::json(400, QJsonObject{{"error", "invalid_grant"}, {"error_description", words}})});
             browser().visit(FakeBrowser::redirectFrom(authorization));
         },
         AuthError::denied(words).text()},
        {"cancelled", [&](const QUrl&) { click("cancelSignIn"); }, {}},
    };
    for (const Case& c : cases) {
        show(Step::welcome());
        const QUrl authorization = startSignIn();
        ASSERT_TRUE(model->signingIn()) << c.name;
        c.end(authorization);
        ASSERT_TRUE(waitUntil([] { return AuthSession::shared().state() == AuthSession::State::signedOut
                                          && !AuthSession::shared().redirect(); }))
            << c.name;
        ASSERT_TRUE(waitUntil([&] { return model->signInErrorText() == c.error; })) << c.name;
        turn();
        expectErrorLine("signInError", c.error);
        EXPECT_EQ(model->stepName(), "welcome") << c.name;
        EXPECT_FALSE(model->signingIn()) << c.name;
        EXPECT_TRUE(find("signIn")->isEnabled()) << c.name;
        EXPECT_EQ(find("signIn")->property("text").toString(), "Sign in with Veltrana") << c.name;
    }
    EXPECT_EQ(world->oauth.codeExchanges(), 0);
    EXPECT_EQ(fronts, 0);
}

// The program's Google connection, on Google's stand-in, for a signed-in user.
class GoogleStepTest : public ProgramServicesTest {
protected:
    void SetUp() override
    {
        ProgramServicesTest::SetUp();
        world = std::make_unique<GoogleWorld>(keychain);
        signInAs(kOwner);
        world->google.calendarList = QJsonArray{calendarItem("ada@acme.com", "Ada", true)};
        world->google.events[QStringLiteral("ada@acme.com")] =
            QJsonArray{meeting("m1", "2026-03-02T14:00:00Z", "2026-03-02T14:30:00Z",
                               QJsonArray{attendee("ana@globex.com", "Ana Lee")})};
        world->make();
    }
    void TearDown() override
    {
        closeScreen();
        world.reset();
        ProgramServicesTest::TearDown();
    }

    GoogleCalendar& google() { return *world->calendar; }
    QUrl connectFromThePicker()
    {
        const qsizetype before = world->browser.opened.size();
        click("googleRow");
        EXPECT_EQ(world->browser.opened.size(), before + 1);
        return world->browser.opened.size() > before ? world->browser.opened.last() : QUrl();
    }

    MemoryKeychain keychain;
    std::unique_ptr<GoogleWorld> world;
};

TEST_F(GoogleStepTest, ConnectingGoogleMovesOnAndOnlyItsFirstReadEndsTheFinding)
{
    // The first read fails: the account is there, but nothing was fetched yet.
    world->google.script("GET", GooglePeer::kCalendarListPath, {PeerAnswer::status(500)});
    show(Step::calendar());
    EXPECT_EQ(model->stepName(), "calendar"); // nothing connected: the picker stays
    const QUrl authorization = connectFromThePicker();
    EXPECT_TRUE(model->googleConnecting());
    EXPECT_EQ(find("googleRow")->property("title").toString(), "Waiting for Google…");
    EXPECT_FALSE(find("macRow")->isEnabled());
    EXPECT_EQ(find("notNow")->property("text").toString(), "Cancel");

    ASSERT_TRUE(google().handle(world->google.consent(authorization)));
    ASSERT_TRUE(waitUntil([&] { return model->stepName() == "finding_calls"; }));
    EXPECT_FALSE(model->googleConnecting());
    EXPECT_EQ(google().account(), "ada@acme.com");
    EXPECT_EQ(fronts, 1);
    ASSERT_TRUE(GoogleWorld::logged("google calendar: refresh failed"));

    // This computer's calendars are not readable here, so only Google's fetch can end the wait.
    world->time->advance(2.0);
    EXPECT_EQ(model->stepName(), "finding_calls");
    google().refresh();
    ASSERT_TRUE(waitUntil([&] { return google().fetchedAt().has_value(); }));
    EXPECT_EQ(google().calls().size(), 1u);
    EXPECT_EQ(model->stepName(), "finding_calls"); // seen at the next tick
    world->time->advance(0.2);
    EXPECT_EQ(model->stepName(), "calendar_found");
    EXPECT_FALSE(model->findingRuns());
    EXPECT_EQ(steps(), (QStringList{"calendar", "finding_calls", "calendar_found"}));
    EXPECT_EQ(fronts, 1);
}

TEST_F(GoogleStepTest, ACancelShowsNothingAndARefusalGooglesErrorOnThePicker)
{
    show(Step::calendar());
    connectFromThePicker();
    click("notNow"); // "Cancel" while connecting: the picker stays
    ASSERT_TRUE(waitUntil([&] { return !model->googleConnecting(); }));
    turn();
    EXPECT_EQ(model->stepName(), "calendar");
    expectErrorLine("googleError", {});
    EXPECT_EQ(find("notNow")->property("text").toString(), "Not now");

    world->google.script("POST", GooglePeer::kTokenPath, {PeerAnswer::json(400, QJsonObject{{"error", "invalid_grant"}})});
    const QUrl authorization = connectFromThePicker();
    ASSERT_TRUE(google().handle(world->google.consent(authorization)));
    ASSERT_TRUE(waitUntil([&] { return !model->googleConnecting(); }));
    turn();
    ASSERT_TRUE(google().error());
    EXPECT_EQ(model->googleError(), *google().error());
    expectErrorLine("googleError", *google().error());
    EXPECT_EQ(model->stepName(), "calendar");
    EXPECT_FALSE(google().account());
    EXPECT_TRUE(find("googleRow")->isEnabled());
    EXPECT_EQ(find("googleRow")->property("title").toString(), "Google Calendar");
    EXPECT_EQ(fronts, 0);
}

} // namespace
