// Local development in the status-bar menu: the switch, the two address dialogs with answers
// given by the test, the address rule, the health check, and a local session started through
// the start window's model and the router up to the coaching controller's stream.

#include "MenuFixture.h"

#include "foundation/SignOutHooks.h"
#include "peers/LocalServerPeer.h"
#include "shell/StartSessionWindowController.h"

namespace lumaret {
namespace {

using namespace lumaret::testing;

// Replaces the menu's dialogs, beep and organisation hook with recorders, so that a test can
// choose an answer beforehand and look afterwards at what was shown, refused or read again.
class LocalDevelopment : public MenuFixture {
protected:
    // The base set-up runs first, so nothing it puts into the menu's hooks can overwrite the
    // replacements made here.
    void SetUp() override
    {
        MenuFixture::SetUp();
        menu->hooks.showStartWindow = nullptr; // the menu's own start window
        Defaults::shared().set(AppSettings::kServerBaseURLKey, server.url().toString());
        // The answer is read when a dialog opens, not when this hook is set, so a test must fill
        // it in before it triggers the menu item. The call returns at once and no window waits for
        // a click.
        menu->runDialog = [this](const MenuBarController::Dialog& dialog) {
            dialogs.push_back(dialog);
            return answer;
        };
        menu->beep = [this] { ++beeps; };
        // Each call becomes one text, name and e-mails parted by a slash. A value that is absent
        // reads "nil" and an empty list reads as nothing, so no name with an empty list gives
        // "nil/", while no list at all would give "nil/nil".
        SignOutHooks::shared().setOrganization = [this](const std::optional<QString>& name,
                                                        const std::optional<QStringList>& emails) {
            organisations << name.value_or(QStringLiteral("nil")) + QLatin1Char('/')
                                 + (emails ? emails->join(QLatin1Char(',')) : QStringLiteral("nil"));
        };
    }
    // The hook lives in a shared object that outlasts the test and holds a pointer to this
    // fixture. It has to be taken out before the fixture is destroyed, or a later call would reach
    // a dead object.
    void TearDown() override
    {
        SignOutHooks::shared().setOrganization = nullptr;
        MenuFixture::TearDown();
    }

    LocalServerPeer server;
    std::vector<MenuBarController::Dialog> dialogs;
    // Button index and the typed texts, one for each field. Index 1 is "Cancel" in the address
    // dialogs, so a test that sets no answer changes no address.
    std::pair<int, QStringList> answer{1, {}};
    int beeps = 0;
    QStringList organisations;
};

TEST_F(LocalDevelopment, WebAddressesAreHttpsOrLoopbackHttp)
{
    struct Case {
        QString text;
        std::optional<QString> url;
    };
    // Surrounding blanks are trimmed, https is taken for any named host, and http only for this
    // computer: "localhost", "[::1]" or an address such as 127.8.0.1. The host is judged as a
    // whole, so 127.0.0.1.example.com is refused although it begins like a loopback address. The
    // scheme must be in small letters, which is why the second row fails in spite of its host.
    const Case cases[] = {
        {QStringLiteral(" https://a.example \n"), QStringLiteral("https://a.example")},
        {QStringLiteral("HTTP://127.0.0.1"), std::nullopt},
        {QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("http://127.0.0.1:9000")},
        {QStringLiteral("http://127.8.0.1"), QStringLiteral("http://127.8.0.1")},
        {QStringLiteral("http://[::1]:8000"), QStringLiteral("http://[::1]:8000")},
        {QStringLiteral("http://localhost"), QStringLiteral("http://localhost")},
        {QStringLiteral("http://api.example.com"), std::nullopt},
        {QStringLiteral("http://127.0.0.1.example.com"), std::nullopt},
        {QStringLiteral("ftp://a.example"), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
        {QStringLiteral("not a url"), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = MenuBarController::webURL(c.text);
        // Turned into optional text, so that a refusal and a wrong address are caught by one
        // comparison.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url) << c.text.toStdString();
    }
}

TEST_F(LocalDevelopment, TheSwitchWorksOnlyWhileIdleAndResetsWhatDependsOnIt)
{
    menu->startCoaching(); // outside local development: the quick start
    EXPECT_EQ(quick->calls.size(), 1);
    EXPECT_FALSE(menu->startIsOpen());

    // A notice and an offline reading are planted first; otherwise the checks after the switch
    // would pass without anything having been reset.
    model.setNotice(Notice::callSaved());
    menu->setIdleServerOnline(false);
    menu->items().localDevelopment->trigger();
    EXPECT_TRUE(Defaults::shared().boolean(StartSessionModel::kLocalDevelopmentKey).value_or(false));
    EXPECT_FALSE(model.notice());
    // The reading is optional, and this checks that it holds no value: unknown again, which is not
    // the same as offline.
    EXPECT_FALSE(menu->idleServerOnline());
    EXPECT_TRUE(menu->items().localDevelopment->isChecked());

    menu->startCoaching();
    EXPECT_TRUE(menu->startIsOpen());
    // Switching the mode off also closes the start window that was opened under it.
    menu->toggleLocalDevelopment();
    EXPECT_FALSE(menu->startIsOpen());
    // The fallback is true, so a key that was merely removed would fail here: the switch has to
    // store false.
    EXPECT_FALSE(Defaults::shared().boolean(StartSessionModel::kLocalDevelopmentKey).value_or(true));

    startLocal();
    menu->toggleLocalDevelopment();
    EXPECT_FALSE(Defaults::shared().boolean(StartSessionModel::kLocalDevelopmentKey).value_or(false));
}

TEST_F(LocalDevelopment, TheCoachServerDialogStoresWhatParses)
{
    setLocalDevelopment(true);
    struct Case {
        int button;
        QString typed;
        std::optional<QString> stored;
        int beeps;
    };
    // Button 0 stores the trimmed text or beeps, 1 and -1 store nothing, and 2 ignores the text
    // and writes the default address out in full. Unlike webURL(), this dialog takes http for a
    // host outside this computer, as the first row shows; capital letters in the scheme and other
    // schemes are still refused.
    const Case cases[] = {
        {0, QStringLiteral("  http://coach.example:8765 \n"), QStringLiteral("http://coach.example:8765"), 0},
        {0, QStringLiteral("http://127.0.0.1:8765"), QStringLiteral("http://127.0.0.1:8765"), 0}, // also the default
        {0, QStringLiteral("HTTP://coach.example"), std::nullopt, 1},
        {0, QStringLiteral("ftp://coach.example"), std::nullopt, 1},
        {1, QStringLiteral("http://other.example"), std::nullopt, 0},
        {-1, QStringLiteral("http://other.example"), std::nullopt, 0},
        {2, QStringLiteral("http://other.example"), QStringLiteral("http://127.0.0.1:8765"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // With the key removed before every row, an expected nullopt means that nothing was
        // stored.
        Defaults::shared().remove(AppSettings::kServerBaseURLKey);
        menu->setIdleServerOnline(false);
        beeps = 0;
        answer = {c.button, {c.typed}};
        menu->items().server->trigger();
        EXPECT_EQ(Defaults::shared().string(AppSettings::kServerBaseURLKey), c.stored);
        EXPECT_EQ(beeps, c.beeps);
        // In each row, the cancelled and refused ones included, the planted offline reading must
        // be gone once the dialog has closed.
        EXPECT_FALSE(menu->idleServerOnline());
    }
    ASSERT_FALSE(dialogs.empty());
    const MenuBarController::Dialog& dialog = dialogs.back();
    EXPECT_EQ(dialog.message, QStringLiteral("Coach server URL"));
    EXPECT_EQ(dialog.informative, QStringLiteral("Base URL of the Lumaret server. Default: http://127.0.0.1:8765"));
    EXPECT_EQ(dialog.buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Reset to default")}));
    ASSERT_EQ(dialog.fields.size(), 1u);
    // The last row opened its dialog with no stored address, so the field was filled with the
    // default.
    EXPECT_EQ(dialog.fields[0].second, QStringLiteral("http://127.0.0.1:8765"));
}

TEST_F(LocalDevelopment, TheTwoAddressDialogStoresBothOrNeither)
{
    const QString backendNow = backend.url().toString();
    struct Case {
        int button;
        QStringList typed;
        std::optional<QString> backendKey, serviceKey;
        int beeps;
        bool reread;
    };
    const QString service = QStringLiteral("https://coach.example");
    // One bad address spoils both: in the second row the backend would pass, but http to
    // coach.example is refused, so neither key changes and the beep sounds once. Addresses equal
    // to the defaults are stored as no key at all, and so is a reset, while the coach server
    // dialog writes its default out.
    const Case cases[] = {
        {0, {QStringLiteral(" https://api.example \n"), service}, QStringLiteral("https://api.example"), service, 0, true},
        {0, {QStringLiteral("https://api.example"), QStringLiteral("http://coach.example")}, backendNow, std::nullopt, 1, false},
        {0, {AppSettings::kDefaultBackendURL, AppSettings::kDefaultNorvaneServiceURL}, std::nullopt, std::nullopt, 0, true},
        {0, {backendNow, service}, backendNow, service, 0, false},
        {1, {QStringLiteral("https://api.example"), service}, backendNow, std::nullopt, 0, false},
        {2, {QStringLiteral("https://api.example"), service}, std::nullopt, std::nullopt, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(QLatin1Char(' ')).toStdString());
        // Every row starts from the test's own backend and no service key. The fourth row types
        // that same backend with a new service: both are stored, but the organisation is not read
        // again, because only a change of backend calls for it.
        Defaults::shared().set(AppSettings::kBackendBaseURLKey, backendNow);
        Defaults::shared().remove(AppSettings::kNorvaneServiceURLKey);
        beeps = 0;
        organisations.clear();
        answer = {c.button, c.typed};
        // Local development is not switched on in this test, so the command opens the dialog with
        // two fields.
        menu->editServerURL();
        EXPECT_EQ(Defaults::shared().string(AppSettings::kBackendBaseURLKey), c.backendKey);
        EXPECT_EQ(Defaults::shared().string(AppSettings::kNorvaneServiceURLKey), c.serviceKey);
        EXPECT_EQ(beeps, c.beeps);
        EXPECT_EQ(organisations, c.reread ? QStringList{QStringLiteral("nil/")} : QStringList());
    }
    const MenuBarController::Dialog& dialog = dialogs.back();
    EXPECT_EQ(dialog.message, QStringLiteral("Veltrana URLs"));
    EXPECT_TRUE(dialog.informative.endsWith(QStringLiteral("Defaults:\n") + AppSettings::kDefaultBackendURL
                                            + QLatin1Char('\n') + AppSettings::kDefaultNorvaneServiceURL));
    EXPECT_EQ(dialog.buttons.last(), QStringLiteral("Reset to defaults"));
    ASSERT_EQ(dialog.fields.size(), 2u);
    // The first field shows what was stored when the dialog opened, not the outcome of the reset
    // that closed it.
    EXPECT_EQ(dialog.fields[0], std::make_pair(QStringLiteral("Backend"), backendNow));
    EXPECT_EQ(dialog.fields[1].first, QStringLiteral("Norvane service"));
}

TEST_F(LocalDevelopment, OpeningTheMenuAsksTheServerForItsHealth)
{
    setLocalDevelopment(true);
    // The signal is emitted directly, so the check runs without a menu on the screen.
    emit menu->menu().aboutToShow();
    ASSERT_TRUE(waitUntil([&] { return menu->idleServerOnline() == true; }));
    EXPECT_EQ(server.count("GET", "/v1/health"), 1);
    server.stop();
    emit menu->menu().aboutToShow();
    // The reading was true a moment ago, so a change to false can only come from the second
    // opening's own check. The answer arrives later through the event loop, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return menu->idleServerOnline() == false; }));
    EXPECT_EQ(menu->items().statusLine->text(), QStringLiteral("Server offline"));
    server.resume();
}

TEST_F(LocalDevelopment, ALocalSessionStartsThroughTheStartWindowAndTheRouter)
{
    setLocalDevelopment(true);
    // The stream address and the briefs must be in place before the window opens, because the
    // window's model reads the briefs from the server on its own.
    server.streamUrl = coach.url().toString();
    server.briefs = {LocalServerPeer::brief("b1", "Acme discovery")};
    menu->startCoaching();
    ASSERT_TRUE(menu->startIsOpen());
    StartSessionModel* start = menu->startWindow().model();
    ASSERT_TRUE(start);
    // Starting becomes possible only after the model's reads have finished, so the request has to
    // wait for it.
    ASSERT_TRUE(waitUntil([&] { return start->canStart(); }));
    start->requestStart();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() != CoachController::Phase::idle; }));
    track();
    EXPECT_FALSE(menu->startIsOpen());
    ASSERT_TRUE(controller->target() && controller->target()->localSession());
    // The address handed to the controller is the one the server named, unchanged.
    EXPECT_EQ(controller->target()->localSession()->wsUrl, coach.url().toString());
    ASSERT_TRUE(openLink());
    // The quotation marks belong to the pattern: only a JSON string "hello" fails, not the word
    // inside a longer text.
    for (const QByteArray& text : coach.texts(1))
        EXPECT_FALSE(text.contains("\"hello\"")) << text.toStdString();
}

} // namespace
} // namespace lumaret
