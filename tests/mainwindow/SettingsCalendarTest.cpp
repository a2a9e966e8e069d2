// The calendar section of the settings page over a calendar watcher of a scripted calendar store
// and the real Google connection against Google's stand-in: the Google block and its client id,
// connecting, cancelling, a refusal, an account without calendars, switching calendars and
// disconnecting; this computer's calendars in each access state, and when they cannot be read. Writes
// renders/settings-google-connected.png and settings-mac-<access>.png.
#include "SettingsKit.h"

#include "calendar/CallClassifier.h"
#include "calendar/GoogleMeetings.h"
#include "calendar/GoogleTestKit.h"
#include "platform/CalendarStore.h"
#include "platform/SettingsPanes.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"

#include <QPointer>


#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

using Authorization = CalendarStore::Authorization;

// The watcher reads no meetings from Google here: the section talks to the connection itself.
class NoGoogleMeetings final : public GoogleMeetings {
public:
    std::vector<CustomerCall> calls() const override { return {}; }
    std::optional<QString> account() const override { return std::nullopt; }
    void start() override { }
};

// Each calendar gets the type remote, so the fixtures differ only in id, title and account.
// Calendars with the same source and sourceTitle are expected under one account heading on the
// page.
StoreCalendar storeCalendar(const QString& id, const QString& title, const QString& source, const QString& sourceTitle)
{
    return StoreCalendar{id, title, StoreCalendar::Type::remote, source, sourceTitle};
}

class CalendarSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording panes are a shared object, so panes opened by an earlier test would still
        // be listed and break the exact comparisons of `opened`.
        panes().opened.clear();
        // Work is listed before Team on purpose: the page is expected to show Team first, so the
        // store's order must not pass through unchanged. The tags in Team's title must come out as
        // plain characters.
        store.calendarList = {storeCalendar("work", "Work", "acme", "ada@acme.com"),
                              storeCalendar("team", "Team <b>days</b>", "acme", "ada@acme.com"),
                              storeCalendar("home", "Home", "local", "On This Computer")};
        world.google.calendarList = QJsonArray{calendarItem("ada@acme.com", "Ada", true), calendarItem("holidays", "Holidays")};
        world.make();
    }
    // The page goes first because it was given a plain pointer to the watcher, and the watcher in
    // turn was built on the store, the classifier and the meetings, which outlive both.
    void TearDown() override
    {
        page.reset();
        watcher.reset();
    }

    // The unchecked cast relies on the test setup having installed the recording panes as the
    // shared ones.
    static RecordingSettingsPanes& panes() { return static_cast<RecordingSettingsPanes&>(SettingsPanes::shared()); }
    // Replaces the watcher and destroys the one before. A page keeps the pointer it was made with,
    // so a test that calls this calls makePage() afterwards.
    CalendarWatcher& makeWatcher()
    {
        watcher = std::make_unique<CalendarWatcher>(store, classifier, meetings);
        return *watcher;
    }
    SettingsPage& makePage()
    {
        // A test that needs a refreshed watcher makes it first, and that one is kept. Otherwise
        // the page gets a new one that has not been refreshed here.
        if (!watcher)
            makeWatcher();
        SettingsPage::Parts parts;
        parts.calendar = watcher.get();
        parts.google = world.calendar.get();
        page = std::make_unique<SettingsPage>(std::move(parts));
        return *page;
    }
    CalendarSettings& section() { return page->calendar(); }
    GoogleCalendar& google() { return *world.calendar; }

    // The order of these members matters, since they are destroyed in reverse: the world refers to
    // the keychain, the watcher to the store, classifier and meetings, and the page to the watcher
    // and the connection.
    MemoryKeychain keychain;
    GoogleWorld world{keychain};
    FakeCalendarStore store;
    CallClassifier classifier;
    NoGoogleMeetings meetings;
    std::unique_ptr<CalendarWatcher> watcher;
    std::unique_ptr<SettingsPage> page;
};

TEST_F(CalendarSettingsTest, TheGoogleBlockComesFirstOnlyWithAClientId)
{
    struct Case {
        QString clientId;
        bool shown;
    };
    // An id of blanks and tabs counts as no id, just like an empty one: both hide the Google block
    // and leave this computer's block in place.
    const Case cases[] = {{kClientID, true}, {QStringLiteral(" \t "), false}, {QString(), false}};
    for (const Case& c : cases) {
        BundleInfo info = BundleInfo::current();
        info.googleClientId = c.clientId;
        // The id is put in place before the page is made, and each case gets its own page, so none
        // depends on a page noticing a later change.
        BundleInfo::setCurrent(info);
        makePage();
        SettingsView view(*page);
        EXPECT_EQ(shown(view.find("googleBlock")), c.shown) << c.clientId.toStdString();
        EXPECT_TRUE(shown(view.find("macBlock")));
        if (c.shown) {
            // y() is measured within the parent item, so this comparison means something only
            // while both blocks share a parent.
            EXPECT_LT(view.find("googleBlock")->y(), view.find("macBlock")->y());
            EXPECT_EQ(view.find("googleBlock")->property("visible"), true);
        }
    }
}

// Plays the whole connection by hand: the click opens an address in the recording browser,
// consent() turns that address into Google's answer, and handle() passes the answer to the
// connection.
TEST_F(CalendarSettingsTest, ConnectingWaitsForGoogleThenShowsTheAccountAndItsCalendars)
{
    makePage();
    SettingsView view(*page);
    EXPECT_EQ(view.texts("googleBlock"), QStringList({"Google Calendar", "Connect Google Calendar"}));

    view.click("connectGoogle");
    // Stops the test here if nothing was opened, because last() below needs an entry.
    ASSERT_EQ(world.browser.opened.size(), 1);
    EXPECT_EQ(view.find("connectGoogle")->property("text").toString(), "Waiting for Google…");
    EXPECT_FALSE(view.find("connectGoogle")->isEnabled());
    view.click("connectGoogle"); // disabled: nothing starts
    EXPECT_EQ(world.browser.opened.size(), 1);

    ASSERT_TRUE(google().handle(world.google.consent(world.browser.opened.last())));
    // Both conditions are needed: the checks below read the end of the connecting state as well as
    // the two calendars.
    ASSERT_TRUE(waitUntil([&] { return !google().connecting() && google().calendars().size() == 2; }));
    // Gives queued events a turn, so that the view has taken up what the connection published
    // before its texts are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(view.find("connectGoogle")));
    EXPECT_EQ(view.texts("googleBox"), QStringList({"ada@acme.com", "Disconnect", "Ada", "Holidays"}));
    view.render("google-connected");

    // A switch hands the change to the connection, and shows what it then publishes.
    QQuickItem* holidays = view.find("googleCalendar:holidays", "calendarSwitch");
    // The starting state is read rather than assumed, so the checks hold either way: if Holidays
    // starts on, false must be stored, and if it starts off, true.
    const bool wasOn = holidays->property("checked").toBool();
    view.click(holidays);
    // Read straight after the click without waiting, so the choice must be stored at once. Only
    // the published list may follow later. The selection is kept per owner.
    EXPECT_EQ(GoogleCalendar::selection(google().owner()).value("holidays"), QVariant(!wasOn));
    // back() is Holidays, the second of the two calendars, in the same order as the texts above.
    ASSERT_TRUE(waitUntil([&] { return google().calendars().back().on == !wasOn; }));
    QCoreApplication::processEvents();
    // The row is looked up again because a new list may build new rows, which would leave
    // `holidays` pointing at an item that is gone.
    EXPECT_EQ(view.find("googleCalendar:holidays", "calendarSwitch")->property("checked").toBool(), !wasOn);

    // "Disconnect" asks nothing: the box goes and the connect button comes back.
    view.click("disconnectGoogle");
    // The account must be gone as soon as the click returns, while the revocation reaches Google
    // later and is waited for at the end.
    EXPECT_FALSE(google().account());
    EXPECT_FALSE(shown(view.find("googleBox")));
    EXPECT_EQ(view.find("connectGoogle")->property("text").toString(), "Connect Google Calendar");
    ASSERT_TRUE(waitUntil([&] { return world.google.revoked().size() == 1; }));
}

TEST_F(CalendarSettingsTest, AnAccountWithoutCalendarsShowsItsHeaderAlone)
{
    // SetUp has already made the connection, but the list is emptied before connect(), which is
    // early enough for the connection to find no calendars.
    world.google.calendarList = QJsonArray{};
    makePage();
    world.connect();
    SettingsView view(*page);
    EXPECT_EQ(view.texts("googleBox"), QStringList({"ada@acme.com", "Disconnect"}));
    QQuickItem* box = view.find("googleBox");
    // The account label lies inside the header, so its parent is what gets measured. A header 40
    // high must give a box 64 high; the half pixel allows for fractional layout.
    QQuickItem* header = view.find("googleAccount");
    // Padded 12 above and below the header, nothing under it.
    EXPECT_NEAR(box->height(), header->parentItem()->height() + 24, 0.5);
}

TEST_F(CalendarSettingsTest, ACancelledConnectionShowsNoErrorAndARefusalShowsGooglesWords)
{
    makePage();
    SettingsView view(*page);
    view.click("connectGoogle");
    // Cancels on the connection itself, since the page's button is disabled while it waits.
    google().cancelConnect();
    ASSERT_TRUE(waitUntil([&] { return !google().connecting(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.find("connectGoogle")->property("text").toString(), "Connect Google Calendar");
    EXPECT_TRUE(view.find("connectGoogle")->isEnabled());
    EXPECT_FALSE(shown(view.find("googleError")));

    // The second attempt on the same page also shows that cancelling left the button usable.
    view.click("connectGoogle");
    // The first address belongs to the cancelled attempt, so the refusal must answer the last one.
    // handle() returns true here too: it says that the answer was taken, not that the connection
    // succeeded.
    ASSERT_TRUE(google().handle(world.google.deny(world.browser.opened.last(), QStringLiteral("<b>access_denied</b>"))));
    ASSERT_TRUE(waitUntil([&] { return !google().connecting(); }));
    QCoreApplication::processEvents();
    // Must hold before the error is dereferenced below.
    ASSERT_TRUE(google().error());
    QQuickItem* error = view.find("googleError");
    EXPECT_TRUE(shown(error));
    EXPECT_EQ(error->property("text").toString(), *google().error());
    // Google's words come from outside and carry tags here. As plain text they appear character by
    // character instead of being styled.
    EXPECT_EQ(error->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(shown(view.find("connectGoogle")));
    view.render("google-error");
}

TEST_F(CalendarSettingsTest, ThisComputersCalendarsFollowTheirAccess)
{
    struct Case {
        // Names the case in a failure and also its picture: "granted" ends up in
        // settings-mac-granted.png.
        const char* name;
        Authorization access;
        bool withCalendars;
        QStringList texts;
        // The calendar service cannot be reached: no refusal, and no link that cannot help.
        std::optional<QString> failure = std::nullopt;
    };
    // The texts are compared whole and in order, so an extra link fails as well as a missing one.
    // "granted" expects Team before Work under their shared account. "unreadable" has full access,
    // yet the failure decides what is shown, and the store's own message does not appear.
    const Case cases[] = {
        {"not-asked", Authorization::notDetermined, true, {"Calendars on this computer", "Use the calendars on this computer"}},
        {"granted", Authorization::fullAccess, true,
         {"Calendars on this computer", "ada@acme.com", "Team <b>days</b>", "Work", "On This Computer", "Home",
          "Add an account to this computer"}},
        {"granted-empty", Authorization::fullAccess, false, {"Calendars on this computer", "Add an account to this computer"}},
        {"denied", Authorization::denied, true,
         {"Calendars on this computer", "Calendar access is off for Norvane.", "Open System Settings"}},
        {"unreadable", Authorization::fullAccess, false,
         {"Calendars on this computer", "The calendars on this computer can't be read right now."},
         QStringLiteral("no calendar service: The name is not activatable")},
    };
    for (const Case& c : cases) {
        store.access = c.access;
        // Assigned in each round, so a case without a failure also clears one left by the case
        // before.
        store.failure = c.failure;
        if (!c.withCalendars)
            store.calendarList.clear();
        // The watcher reads the changed store before the page is made, so the page starts from the
        // state under test.
        makeWatcher().refresh();
        makePage();
        SettingsView view(*page);
        EXPECT_EQ(view.texts("macBlock"), c.texts) << c.name;
        view.render(QStringLiteral("mac-") + c.name);
    }
}

TEST_F(CalendarSettingsTest, TheMacLinksAskForAccessAddAccountsAndOpenTheSettings)
{
    store.access = Authorization::notDetermined;
    makePage();
    SettingsView view(*page);
    view.click("useMacCalendars");
    // Access is granted some time after the click, so the test waits for the watcher to report it
    // before looking at the rows.
    ASSERT_TRUE(waitUntil([&] { return watcher->access() == CalendarWatcher::Access::granted; }));
    EXPECT_EQ(store.requests, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(view.find("macAccounts")));
    EXPECT_TRUE(shown(view.find("macCalendar:work")));

    // Switching a calendar off: the watcher stores it and publishes the row off.
    QQuickItem* work = view.find("macCalendar:work", "calendarSwitch");
    // The click merely flips the switch, so the false expected below needs it to be on first.
    ASSERT_TRUE(work->property("checked").toBool());
    view.click(work);
    // The selection is read from the class, not from this watcher, so the choice does not belong
    // to one instance.
    EXPECT_EQ(CalendarWatcher::selection().value("work"), QVariant(false));
    QCoreApplication::processEvents();
    // Looked up again, because the section builds its rows anew after a change.
    EXPECT_FALSE(view.find("macCalendar:work", "calendarSwitch")->property("checked").toBool());

    view.click("addMacAccount");
    EXPECT_EQ(panes().opened, QStringList{"InternetAccounts"});

    store.access = Authorization::denied;
    makeWatcher().refresh();
    // The first page was made with the previous watcher, so the denied state needs a page of its
    // own.
    makePage();
    SettingsView denied(*page);
    denied.click("openCalendarSettings");
    // The list grows over the whole test, so the first pane is still in it. The exact match shows
    // that each click opened one pane.
    EXPECT_EQ(panes().opened, QStringList({"InternetAccounts", "Privacy_Calendars"}));
    // The button in the calendar settings has no fixed width: its title padded 18 a side.
    QQuickItem* button = denied.find("openCalendarSettings");
    // With a title 100 wide the button must be 136 wide.
    EXPECT_DOUBLE_EQ(button->width(), findItem(button, "primaryTitle")->implicitWidth() + 36);
}

// Space on a calendar's check box, reached by Tab, switches it, told once; the section builds its
// rows anew, and the focus stays on the same check box, ringed and told to a screen reader, so the next Tab
// goes on to the calendar after it.
TEST_F(CalendarSettingsTest, SpaceOnACalendarKeepsTheFocusOnItsCheckBox)
{
    store.access = Authorization::fullAccess;
    makeWatcher().refresh();
    makePage();
    SettingsView view(*page, 560, true);
    QQuickWindow& window = view.window;
    // Key presses and the active focus item depend on the window being active, so there is no
    // point in going on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto settle = [&] { view.settle(); };
    settle();
    HeardEvents heard;
    // Finds the row by name on each call and asks whether it holds the focused switch. Comparing
    // with a kept pointer would fail as soon as the rows are rebuilt.
    const auto on = [&](const char* row) {
        QQuickItem* focused = window.activeFocusItem();
        QQuickItem* holder = view.find(QString::fromLatin1(row));
        return focused && holder && focused->objectName() == "calendarSwitch" && holder->isAncestorOf(focused);
    };
    // Checks the same focus from several sides: the item in the window, the role, name and state
    // offered to a screen reader, the visible ring, and the last focus event heard.
    const auto expectOn = [&](const char* row, const QString& name, bool checked) {
        EXPECT_TRUE(on(row)) << row;
        const FocusedControl focused = focusedControl(window);
        EXPECT_EQ(focused.role, QAccessible::CheckBox) << row;
        EXPECT_EQ(focused.name, name);
        EXPECT_TRUE(focused.focusable && focused.focused) << row;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window.activeFocusItem());
        EXPECT_TRUE(node && node->state().checked == checked) << row;
        EXPECT_TRUE(shown(findItem(window.activeFocusItem(), "focusRing"))) << row;
        // The event must be about the item focused now. One that was told for the row before the
        // rebuild would have the right name but the wrong object.
        const HeardEvent* told = heard.lastFocus();
        EXPECT_TRUE(told && told->object == window.activeFocusItem() && told->name == name)
            << row << "; heard " << heard.focusNames().join(" | ").toStdString();
    };

    // The limit of 40 keeps the test from looping forever when the check box cannot be reached;
    // the assertion after the loop then fails.
    for (int i = 0; i < 40 && !on("macCalendar:work"); ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        settle();
    }
    ASSERT_TRUE(on("macCalendar:work"));
    // A QPointer turns null when its item is deleted, so the check below accepts both a deleted
    // row and one merely taken out of the window.
    QPointer<QQuickItem> before = window.activeFocusItem();
    // Drops what was heard while tabbing, so that the count below covers the Space key alone.
    heard.clear();
    QTest::keyClick(&window, Qt::Key_Space);
    settle();
    EXPECT_EQ(CalendarWatcher::selection().value("work"), QVariant(false));
    EXPECT_FALSE(before && before->window()) << "the row was built anew";
    expectOn("macCalendar:work", "Work", false);
    // One change told, not the switch's own, its undoing and the stored one in turn.
    EXPECT_EQ(std::count_if(heard.all().begin(), heard.all().end(),
                            [](const HeardEvent& e) { return e.type == QAccessible::StateChanged && e.changed.checked && e.name == "Work"; }),
              1);

    // A second Space without any Tab shows that the rebuilt check box really receives keys and
    // does not just look focused.
    heard.clear();
    QTest::keyClick(&window, Qt::Key_Space);
    settle();
    EXPECT_EQ(CalendarWatcher::selection().value("work"), QVariant(true));
    expectOn("macCalendar:work", "Work", true);

    // Work is the last calendar of its account, so the next stop is Home in the following one. Had
    // the rebuild lost the focus, Tab would set out from somewhere else.
    QTest::keyClick(&window, Qt::Key_Tab);
    settle();
    expectOn("macCalendar:home", "Home", true);
}

} // namespace
} // namespace lumaret::testing
