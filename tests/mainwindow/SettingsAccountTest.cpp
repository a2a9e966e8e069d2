// The account section of the settings page with the real sign-in session against the backend's
// stand-in and a fake browser: signing in, cancelling, a refusal and a time-out, signing out,
// and the full-access request. Writes renders/settings-signed-out.png, settings-signing-in.png
// and settings-signed-in-full-access.png.
#include "SettingsKit.h"

#include "foundation/SignInTestKit.h"
#include "platform/Keychain.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"


#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

using State = AuthSession::State;

class AccountSettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsPage> makePage()
    {
        SettingsPage::Parts parts;
        parts.auth = &auth;
        parts.isCoaching = [this] { return coaching; };
        return std::make_unique<SettingsPage>(std::move(parts));
    }
    void TearDown() override
    {
        // Nothing of the session may still be on its way when the world goes.
        waitUntil([this] { return !section().requesting(); });
        requestsSettled(); // the session's own account read too
    }
    AccountSettings& section() { return page->account(); }
    int meRequests() const { return world.backend.count("GET", "/v1/norvane/me"); }
    // Holds the browser: the sign-in waits for it until the test plays it.
    void holdBrowser() { world.browser.browser.play = [](const QUrl&) { }; }
    // Clicks "Sign in to Veltrana…" and waits until the browser has the address.
    void startSignIn(SettingsView& view)
    {
        const qsizetype before = world.browser.browser.opened.size();
        view.click("signInButton");
        ASSERT_EQ(auth.state(), State::signingIn);
        ASSERT_TRUE(waitUntil([&] { return world.browser.browser.opened.size() > before && auth.redirect(); }));
    }
    void playBrowser()
    {
        FakeBrowser& browser = world.browser.browser;
        browser.visit(FakeBrowser::redirectFrom(browser.opened.last()));
    }

    MemoryKeychain keychain;
    SignInWorld world{keychain};
    AuthSession& auth = *world.session;
    bool coaching = false;
    std::unique_ptr<SettingsPage> page = makePage();
};

TEST_F(AccountSettingsTest, SigningInShowsEachBlockInTurn)
{
    SettingsView view(*page);
    EXPECT_TRUE(shown(view.find("signedOutBlock")));
    EXPECT_EQ(view.texts("accountBody"),
              QStringList({"Sign in to save your calls, notes and boards in Veltrana.", "Sign in to Veltrana…"}));
    view.render("signed-out");

    holdBrowser();
    startSignIn(view);
    EXPECT_EQ(view.texts("accountBody"), QStringList({"Finish signing in in your browser…", "Cancel"}));
    view.render("signing-in");

    playBrowser();
    ASSERT_TRUE(waitUntil([&] { return auth.accountLabel().has_value(); }));
    EXPECT_EQ(view.texts("accountBody"), QStringList({"Signed in to Veltrana as ada@example.com", "Sign out"}));
    EXPECT_FALSE(section().hasError());
}

TEST_F(AccountSettingsTest, SignedInWithoutALabelReadsYou)
{
    world.backend.script("GET", "/v1/norvane/me", {PeerAnswer::status(500), PeerAnswer::status(500)});
    auto signIn = finish(auth.signIn());
    ASSERT_TRUE(signIn->succeeded());
    EXPECT_EQ(section().signedInText(), "Signed in to Veltrana as you");
}

TEST_F(AccountSettingsTest, AFailedSignInShowsWhyUntilTheNextChangeAndACancelledOneNothing)
{
    struct Case {
        const char* name;
        std::function<void(SettingsView&)> end;
        QString error; // empty: no line
    };
    const QString denied = AuthError::denied(QStringLiteral("access_denied")).text();
    const Case cases[] = {
        {"cancelled here", [](SettingsView& view) { view.click("cancelSignIn"); }, {}},
        {"refused",
         [this](SettingsView&) {
             world.oauth.denyWith = QStringLiteral("access_denied");
             playBrowser();
         },
         denied},
        {"timed out", [this](SettingsView&) { world.time->advance(AuthSession::kRedirectWait); },
         QStringLiteral("Sign-in timed out. Try again.")},
    };
    for (const Case& c : cases) {
        world.oauth.denyWith.reset();
        page = makePage();
        SettingsView view(*page);
        holdBrowser();
        startSignIn(view);
        c.end(view);
        ASSERT_TRUE(waitUntil([&] { return auth.state() == State::signedOut && !auth.redirect(); })) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(section().errorText(), c.error) << c.name;
        EXPECT_EQ(shown(view.find("accountError")), !c.error.isEmpty()) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(view.find("accountError")->property("text").toString(), c.error) << c.name;
        }
        EXPECT_TRUE(shown(view.find("signedOutBlock"))) << c.name;

        // The next change of state clears the line.
        startSignIn(view);
        EXPECT_FALSE(section().hasError()) << c.name;
        view.click("cancelSignIn");
        ASSERT_TRUE(waitUntil([&] { return auth.state() == State::signedOut && !auth.redirect(); }));
    }
}

TEST_F(AccountSettingsTest, SigningOutWaitsUntilNoCallIsCoached)
{
    world.signIn();
    SettingsView view(*page);
    coaching = true;
    view.click("signOut");
    EXPECT_EQ(section().errorText(), AccountSettings::kStopCoachingFirst);
    EXPECT_TRUE(shown(view.find("accountError")));
    EXPECT_EQ(auth.state(), State::signedIn);
    EXPECT_TRUE(world.oauth.revoked().isEmpty());

    coaching = false;
    view.click("signOut");
    ASSERT_TRUE(waitUntil([&] { return auth.state() == State::signedOut && !world.oauth.revoked().isEmpty(); }));
    EXPECT_FALSE(section().hasError());
    EXPECT_TRUE(shown(view.find("signedOutBlock")));
}

// Return on "Sign out", reached by Tab: once signed out, the focus is on "Sign in to Veltrana…"
// shown in its place, ringed and told to a screen reader, not on nothing.
TEST_F(AccountSettingsTest, SigningOutFromTheKeysLeavesTheFocusOnSignIn)
{
    world.signIn();
    SettingsView view(*page, 560, true);
    QQuickWindow& window = view.window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto settle = [&] { view.settle(); };
    settle();
    const auto focusedName = [&] { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); };
    for (int i = 0; i < 40 && focusedName() != "signOut"; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(focusedName(), "signOut");
    HeardEvents heard;
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return auth.state() == State::signedOut && !world.oauth.revoked().isEmpty(); }));
    settle();
    ASSERT_TRUE(shown(view.find("signedOutBlock")));
    QQuickItem* signIn = view.find("signInButton");
    EXPECT_EQ(window.activeFocusItem(), signIn);
    const FocusedControl focused = focusedControl(window);
    EXPECT_EQ(focused.role, QAccessible::Button);
    EXPECT_EQ(focused.name, QStringLiteral("Sign in to Veltrana…"));
    EXPECT_TRUE(focused.focusable && focused.focused);
    EXPECT_TRUE(shown(findItem(signIn, "focusRing")));
    const HeardEvent* told = heard.lastFocus();
    EXPECT_TRUE(told && told->object == signIn) << "heard " << heard.focusNames().join(" | ").toStdString();
}

// In a window too short for the whole page (a 1440x900 screen at 2x), Return on "Sign out" and
// then on "Sign in to Veltrana…", each reached by Tab: the button shown in its place takes the
// focus, heard once, ringed, and the page moves to show it whole, with room round it.
TEST_F(AccountSettingsTest, SigningOutAndInFromTheKeysShowsTheButtonThatTookTheFocus)
{
    world.signIn();
    SettingsView view(*page, 560, true, 420);
    QQuickWindow& window = view.window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QQuickItem* list = view.root.get();
    const auto settle = [&] { view.settle(); };
    settle();
    const auto focusedName = [&] { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); };
    const auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 40 && focusedName() != name; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            settle();
        }
        return focusedName() == name;
    };
    // What the window shows of an item: it lies whole within the list, 8 clear of its edges.
    const auto inView = [&](QQuickItem* item) {
        const QRectF at = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return at.top() >= 8 - 0.5 && at.bottom() <= list->height() - 8 + 0.5;
    };
    struct Step {
        const char* press;
        std::function<void()> answer;
        const char* takes;
        QString name;
    };
    const Step steps[] = {
        {"signOut", [&] { ASSERT_TRUE(waitUntil([&] { return auth.state() == State::signedOut && !world.oauth.revoked().isEmpty(); })); },
         "signInButton", QStringLiteral("Sign in to Veltrana…")},
        // The browser comes back with the sign-in: "Cancel" shown meanwhile, then "Sign out".
        {"signInButton", [&] { ASSERT_TRUE(waitUntil([&] { return auth.state() == State::signedIn && auth.accountLabel().has_value(); })); },
         "signOut", QStringLiteral("Sign out")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.press);
        ASSERT_TRUE(tabTo(step.press));
        // Tab left it in view; the page is at its top no more.
        ASSERT_TRUE(inView(window.activeFocusItem()));
        ASSERT_GT(list->property("contentY").toReal(), list->property("originY").toReal());
        HeardEvents heard;
        QTest::keyClick(&window, Qt::Key_Return);
        step.answer();
        for (int i = 0; i < 3; ++i)
            settle();
        QQuickItem* taker = view.find(step.takes);
        ASSERT_TRUE(taker && shown(taker));
        EXPECT_EQ(window.activeFocusItem(), taker) << "on " << focusedName().toStdString();
        EXPECT_TRUE(inView(taker)) << "at " << taker->mapRectToItem(list, QRectF(0, 0, taker->width(), taker->height())).y()
                                   << " in a list " << list->height() << " high";
        EXPECT_TRUE(shown(findItem(taker, "focusRing")));
        const FocusedControl focused = focusedControl(window);
        EXPECT_EQ(focused.name, step.name);
        EXPECT_TRUE(focused.focusable && focused.focused);
        const HeardEvent* told = heard.lastFocus();
        EXPECT_TRUE(told && told->object == taker) << "heard " << heard.focusTold().toStdString();
    }
}

TEST_F(AccountSettingsTest, TheFullAccessOfferShowsOnlyForLimitedAccess)
{
    struct Case {
        QJsonValue access; // undefined: left out
        std::optional<QString> requestedAt;
        bool offer;
        bool requested;
    };
    const Case cases[] = {
        {"limited", {}, true, false},
        {"limited", QStringLiteral("2026-03-01T10:00:00Z"), true, true},
        {"full", {}, false, false},
        {"Limited", {}, false, false},
        {QJsonValue(QJsonValue::Undefined), {}, false, false},
    };
    world.signIn();
    for (const Case& c : cases) {
        world.backend.account.remove("access");
        world.backend.account.remove("full_access_requested_at");
        if (!c.access.isUndefined())
            world.backend.account.insert("access", c.access);
        if (c.requestedAt)
            world.backend.account.insert("full_access_requested_at", *c.requestedAt);
        // Made while signed in, the section reads the access level at once.
        const int before = meRequests();
        page = makePage();
        ASSERT_TRUE(waitUntil([&] { return meRequests() == before + 1; }));
        requestsSettled(); // the answer has been read, whatever it offers
        SettingsView view(*page);
        EXPECT_EQ(shown(view.find("fullAccessBlock")), c.offer) << c.access.toString().toStdString();
        EXPECT_EQ(shown(view.find("fullAccessRequested")), c.requested);
        EXPECT_EQ(shown(view.find("requestFullAccess")), c.offer && !c.requested);
    }
}

TEST_F(AccountSettingsTest, RequestingFullAccessDisablesTheButtonUntilTheAnswer)
{
    world.backend.account.insert("access", "limited");
    world.signIn();
    ASSERT_TRUE(waitUntil([&] { return section().offersFullAccess(); }));
    SettingsView view(*page);
    view.render("signed-in-full-access");
    EXPECT_EQ(view.texts("signedInBlock"),
              QStringList({"Signed in to Veltrana as ada@example.com",
                           "Norvane and your call notes. The full Veltrana adds digital twins, research and surveys for your team.",
                           "Request full Veltrana experience", "Sign out"}));

    // A failure, answered late: the button stays disabled until then, and the line follows.
    PeerAnswer slow = PeerAnswer::status(500);
    slow.delayMs = 200;
    world.backend.script("POST", "/v1/norvane/full-access-request", {slow});
    view.click("requestFullAccess");
    EXPECT_TRUE(section().requesting());
    ASSERT_TRUE(waitUntil([&] { return world.backend.count("POST", "/v1/norvane/full-access-request") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(section().requesting());
    EXPECT_FALSE(view.find("requestFullAccess")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !section().requesting(); }));
    EXPECT_TRUE(view.find("requestFullAccess")->isEnabled());
    EXPECT_EQ(section().errorText(), AccountSettings::kRequestFailed);

    // Asking again clears the line; the answer switches the offer to the requested line.
    view.click("requestFullAccess");
    EXPECT_FALSE(section().hasError());
    ASSERT_TRUE(waitUntil([&] { return section().fullAccessRequested(); }));
    EXPECT_FALSE(section().requesting());
    EXPECT_FALSE(shown(view.find("requestFullAccess")));
    EXPECT_EQ(view.find("fullAccessRequested")->property("text").toString(), "Full Veltrana requested. We’ll be in touch.");
    EXPECT_FALSE(section().hasError());
}

TEST_F(AccountSettingsTest, AFullAccessFailureAfterASignOutShowsNothing)
{
    world.backend.account.insert("access", "limited");
    world.signIn();
    ASSERT_TRUE(waitUntil([&] { return section().offersFullAccess(); }));
    PeerAnswer slow = PeerAnswer::status(500);
    slow.delayMs = 200;
    world.backend.script("POST", "/v1/norvane/full-access-request", {slow});
    section().requestFullAccess();
    ASSERT_TRUE(waitUntil([&] { return world.backend.count("POST", "/v1/norvane/full-access-request") == 1; }));
    ASSERT_TRUE(finish(auth.signOut())->succeeded());
    ASSERT_TRUE(waitUntil([&] { return !section().requesting(); }));
    EXPECT_FALSE(section().hasError());
}

TEST_F(AccountSettingsTest, TheAccessLevelIsReadAgainAtEachChangeOfState)
{
    world.signIn();
    ASSERT_TRUE(waitUntil([&] { return meRequests() >= 2; })); // the label, then the section's read
    const int signedInReads = meRequests();
    ASSERT_TRUE(finish(auth.signOut())->succeeded());
    // Signed out, the session reads nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(meRequests(), signedInReads);
    world.backend.account.insert("access", "limited");
    world.signIn();
    ASSERT_TRUE(waitUntil([&] { return section().offersFullAccess(); }));
}

} // namespace
} // namespace lumaret::testing
