// The main view over the real call screen and transcript drawer, the history against the
// backend's stand-in. Writes renders/main-view-call*.png beside the test program.
#include "HistoryServices.h"
#include "history/HistoryKit.h"
#include "mainwindow/MainWindowController.h"
#include "platform/WindowSystem.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"
#include "support/ScopedTimeZone.h"
#include "support/SettleWindow.h"
#include "support/Scrolling.h"

#include <QAccessible>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

class MainViewCall : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        static_cast<FakeWindowSystem&>(WindowSystem::shared()).screenList = {
            ScreenInfo{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true}};
        backend.calls = QJsonArray{row("c1"), row("c2")};
        backend.details["c1"] = detail("complete");
        backend.details["c2"] = detail("complete");
        make();
        refresh();
        MainWindowServices services;
        serveHistory(services, *history);
        controller = std::make_unique<MainWindowController>(services);
    }
    void TearDown() override
    {
        // A screen still fetching at the end would leave its request, and the task awaiting it,
        // unanswered when the backend's stand-in goes.
        if (controller && controller->view() && controller->view()->callScreen()) {
            CallScreen* screen = controller->view()->callScreen();
            EXPECT_TRUE(waitUntil([&] { return !screen->polling(); }));
        }
        controller.reset();
        QCoreApplication::processEvents();
        HistoryTest::TearDown();
    }
    QQuickItem* find(const QString& name) { return findItem(controller->window()->contentItem(), name); }
    // Whether the call page's screen has read its call and stopped asking for more.
    bool callLoaded() const
    {
        CallScreen* screen = controller->view()->callScreen();
        return screen && screen->loaded() && !screen->polling();
    }
    // Lets the window lay out and draw what the last step changed, as its next frames would.
    void settle()
    {
        settleWindow([this] { return controller->window(); }, [] {});
    }
    // Opens the window on the call's page, active, once the page has read the call.
    void openLoaded(const QString& id)
    {
        controller->show(MainWindowPage::call(id), true);
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        ASSERT_TRUE(waitUntil([&] { return callLoaded(); }));
        settle();
    }
    // A key pressed in the window, and what it changed laid out.
    void key(Qt::Key k)
    {
        QTest::keyClick(controller->window(), k);
        settle();
    }
    // The focus is on the item named so, or inside it.
    bool within(const char* name)
    {
        for (QQuickItem* item = controller->window()->activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == QLatin1String(name))
                return true;
        return false;
    }
    // Tab until the focus is within the item named so; whether it got there.
    bool tabTo(const char* name)
    {
        for (int i = 0; i < 100 && !within(name); ++i)
            key(Qt::Key_Tab);
        return within(name);
    }
    void snapshot(const QString& name)
    {
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/renders");
        controller->window()->grabWindow().save(QCoreApplication::applicationDirPath() + "/renders/main-view-" + name + ".png");
    }

    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainViewCall, TheCallPageLoadsInsideTheDrawerAndEachCallIsAFreshScreen)
{
    controller->show(MainWindowPage::call("c1"), true);
    MainViewState& view = *controller->view();
    ASSERT_TRUE(view.callScreen());
    CallScreen* first = view.callScreen();
    EXPECT_EQ(first->callId(), "c1");
    ASSERT_TRUE(waitUntil([&] { return first->loaded() && !first->polling(); }));
    QCoreApplication::processEvents();
    QQuickItem* drawer = find("transcriptDrawer");
    ASSERT_TRUE(drawer);
    QQuickItem* screen = find("callScreen");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->property("screen").value<QObject*>(), first);
    EXPECT_TRUE(view.resumeOffered() == bool(controller->model().onResume));
    snapshot("call");

    // The drawer opens at a moment and closes when the page changes.
    view.openTranscript(12);
    EXPECT_TRUE(view.showsTranscript());
    controller->model().setPage(MainWindowPage::call("c2"));
    EXPECT_FALSE(view.showsTranscript());
    ASSERT_TRUE(view.callScreen());
    EXPECT_NE(view.callScreen(), first);
    EXPECT_EQ(view.callScreen()->callId(), "c2");
    CallScreen* second = view.callScreen();
    ASSERT_TRUE(waitUntil([&] { return !second->polling(); }));

    // The screen's back goes home and drops the screen.
    view.callScreen()->back();
    EXPECT_EQ(controller->model().page(), MainWindowPage::home());
    EXPECT_FALSE(view.callScreen());
}

// A call page left open across midnight stops calling the call's day "Today".
TEST_F(MainViewCall, TheCallsDayIsNamedAgainAtMidnight)
{
    ScopedTimeZone utc("UTC");
    time->setWallClock(QDateTime(QDate(2026, 3, 1), QTime(23, 45), Qt::UTC));
    controller->show(MainWindowPage::call("c1"), true);
    CallScreen* screen = controller->view()->callScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->loaded() && !screen->polling(); }));
    QCoreApplication::processEvents();
    QQuickItem* when = find("when");
    ASSERT_TRUE(when);
    EXPECT_EQ(when->property("text").toString(), "Today · 10:00 – 10:30 · 30 min");

    time->advance(16 * 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(when->property("text").toString(), QLocale().toString(QDate(2026, 3, 1), "ddd d MMM") + " · 10:00 – 10:30 · 30 min");
}

// Calls whose goal runs to 5 000 characters, opened from the home page at rest, right after the
// wheel moved it, and far down it, their details loading as the page shows: the page shows from its
// top (the back link and the title) as its blocks grow, never its end under them, also without rows
// of a list, and keeps its top as the window is resized.
TEST_F(MainViewCall, ACallWithALongGoalOpensAtItsTop)
{
    QJsonArray insights;
    for (int i = 1; i <= 6; ++i)
        insights.append(QJsonObject{{"id", QStringLiteral("i%1").arg(i)}, {"kind", "finding"},
                                    {"quote", QStringLiteral("Quote %1").arg(i)},
                                    {"interpretation", QStringLiteral("Meaning %1").arg(i)}});
    QString goal;
    while (goal.size() < 5000)
        goal += QStringLiteral("Learn who signs off on the pilot, and when the budget is set. ");
    goal.truncate(5000);
    QJsonArray calls;
    for (int i = 1; i <= 60; ++i) {
        calls.append(row(QStringLiteral("c%1").arg(i)));
        // c55 has no findings: its page has no rows of a list.
        backend.details[QStringLiteral("c%1").arg(i)] = detail("complete", {{"goal", goal}}, i == 55 ? QJsonArray() : insights);
    }
    backend.calls = calls;
    refresh();
    controller->show(MainWindowPage::home(), true);
    QQuickView& window = *controller->window();
    window.resize(780, 600);
    const auto layOut = [&] {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            window.grabWindow();
        }
    };
    layOut();
    const auto inView = [&](QQuickItem* item) {
        return item && item->isVisible() && item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(QRectF(0, 0, window.width(), window.height()));
    };

    // Calls far down the list, whose details the home page has not read for their summaries.
    const struct {
        const char* id;
        int notches;
        bool moving;
        const char* how;
    } opens[] = {{"c40", 0, false, "from the home page at rest at its top"},
                 {"c50", -3, true, "while the home page moves"},
                 {"c55", -12, false, "without rows, from the home page at rest far down"}};
    for (const auto& open : opens) {
        SCOPED_TRACE(open.how);
        QQuickItem* list = find("pageScroll");
        ASSERT_TRUE(list);
        const QPointF middle(window.width() / 2.0, window.height() / 2.0);
        turnWheel(window, middle, open.notches, 30);
        if (open.moving) {
            ASSERT_TRUE(list->property("moving").toBool());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }));
        }
        const QString id = QString::fromLatin1(open.id);
        controller->model().setPage(MainWindowPage::call(id));
        CallScreen* screen = controller->view()->callScreen();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitUntil([&] { return screen->loaded() && !screen->polling(); }));
        layOut();
        ASSERT_GT(list->property("contentHeight").toDouble(), window.height()) << "the page is longer than the window";
        EXPECT_TRUE(list->property("atYBeginning").toBool());
        EXPECT_TRUE(inView(find("backLink")));
        EXPECT_TRUE(inView(find("title")));
        snapshot(QStringLiteral("call-long-goal-%1").arg(id));
        // Narrower, the texts take more lines and the rows other heights: the page keeps its top.
        window.resize(720, 600);
        layOut();
        EXPECT_TRUE(list->property("atYBeginning").toBool()) << "resized";
        EXPECT_TRUE(inView(find("backLink"))) << "resized";
        window.resize(780, 600);
        controller->model().setPage(MainWindowPage::home());
        layOut();
    }
}

// A call whose answer holds more insights and turns than a page keeps says on the page how many
// it leaves out: under the notes' lists, and where the transcript's lines end. In a window narrow
// enough for the floating "Transcript" button to reach the page's column, the page's end stays
// clear of the button.
TEST_F(MainViewCall, ACallPageSaysWhatItsListsLeaveOutAndItsEndClearsTheTranscriptButton)
{
    QJsonArray insights;
    for (int i = 0; i < 10000; ++i)
        insights.append(QJsonObject{{"id", QStringLiteral("i%1").arg(i)}, {"kind", "finding"},
                                    {"quote", QStringLiteral("Quote %1").arg(i)},
                                    {"interpretation", QStringLiteral("Meaning %1").arg(i)}});
    QJsonArray turns;
    for (qsizetype i = 0; i < CallDetail::kTurnLimit + 5; ++i)
        turns.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i)}, {"seq", double(i)}, {"start_s", i * 3.0},
                                 {"channel", i % 2 ? "you" : "them"}, {"text", QStringLiteral("Line %1").arg(i)}});
    QJsonObject big = detail("complete", {}, insights);
    big.insert("turns", turns);
    backend.details["c1"] = big;

    controller->show(MainWindowPage::call("c1"), true);
    QQuickWindow& window = *controller->window();
    window.resize(720, 640);
    CallScreen* screen = controller->view()->callScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->loaded() && !screen->polling(); }));
    QCoreApplication::processEvents();

    // Down to the end: the scroll bar's handle dragged to the end of its track, the wheel turned there.
    QQuickItem* list = find("pageScroll");
    ASSERT_TRUE(list);
    QQuickItem* bar = findItem(list, "scrollBar");
    ASSERT_TRUE(bar && bar->isVisible());
    ASSERT_TRUE(scrollToEnd(window, list, bar));
    snapshot("call-cut-lists-end");

    QQuickItem* said = find("insightsNotShown");
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->property("text").toString(), "9,500 more insights not shown");
    QQuickItem* link = find("deleteLink");
    QQuickItem* button = find("transcriptButton");
    ASSERT_TRUE(link && button);
    ASSERT_TRUE(button->isVisible());
    const QRectF buttonRect = button->mapRectToScene(button->boundingRect());
    ASSERT_GT(buttonRect.left(), said->mapToScene(QPointF(0, 0)).x()) << "the button reaches the page's column";
    for (QQuickItem* item : {said, link}) {
        const QRectF r = item->mapRectToScene(item->boundingRect());
        EXPECT_GT(r.top(), list->mapToScene(QPointF(0, 0)).y()) << "in view";
        EXPECT_LE(r.bottom(), buttonRect.top()) << item->objectName().toStdString() << " under the button";
    }

    // The transcript's lines end with what they leave out.
    QTest::mouseClick(&window, Qt::LeftButton, {}, buttonRect.center().toPoint());
    QCoreApplication::processEvents();
    QQuickItem* linesSaid = find("transcriptNotShown");
    ASSERT_TRUE(linesSaid);
    EXPECT_TRUE(linesSaid->isVisible());
    EXPECT_EQ(linesSaid->property("text").toString(), "5 more turns of the call not shown");
}

// A screen reader reads the call page's note texts by what they say (also those it can edit,
// whose prompt is only what an empty one is for), and the page's end after the lists' rows.
TEST_F(MainViewCall, AScreenReaderReadsTheNotesByTheirTextsAndTheDeleteLinkLast)
{
    QJsonArray insights;
    for (int i = 1; i <= 3; ++i)
        insights.append(QJsonObject{{"id", QStringLiteral("i%1").arg(i)}, {"kind", "finding"},
                                    {"quote", QStringLiteral("Quote %1").arg(i)},
                                    {"interpretation", QStringLiteral("Meaning %1").arg(i)}});
    backend.details["c1"] = detail("complete", {}, insights);
    QAccessible::setActive(true);
    controller->show(MainWindowPage::call("c1"), true);
    CallScreen* screen = controller->view()->callScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->loaded() && !screen->polling(); }));
    QCoreApplication::processEvents();
    controller->window()->grabWindow();

    const AccessibleNames tree = accessibleNames(*controller->window());
    const QString all = tree.shown.join(QStringLiteral(" | "));
    EXPECT_TRUE(tree.hidden.isEmpty()) << tree.hidden.join(QStringLiteral(" | ")).toStdString();
    for (const char* text : {"They want a pilot.", "Who signs off?", "Meaning 1", "Meaning 3"})
        EXPECT_TRUE(tree.shown.contains(QString::fromUtf8(text))) << text << " in " << all.toStdString();
    EXPECT_FALSE(tree.shown.contains(QStringLiteral("What it shows"))) << all.toStdString();
    const qsizetype insightsHeading = tree.shown.indexOf(QStringLiteral("Insights"));
    const qsizetype lastMeaning = tree.shown.indexOf(QStringLiteral("Meaning 3"));
    const qsizetype deleteLink = tree.shown.indexOf(QStringLiteral("Delete call…"));
    ASSERT_GE(insightsHeading, 0) << all.toStdString();
    ASSERT_GE(deleteLink, 0) << all.toStdString();
    EXPECT_LT(insightsHeading, lastMeaning) << all.toStdString();
    EXPECT_LT(lastMeaning, deleteLink) << all.toStdString();
}

// "Delete this call?" asked from the keyboard holds the keys and the pointer until answered: Tab
// and Shift+Tab go round its two buttons only, each ringed; the page and the sidebar behind take
// no key, click or wheel; a page opened from elsewhere (the tray, a shortcut) cancels it; Escape
// cancels and gives the focus back to "Delete call…". It opens on "Cancel": Return, Return from
// the link deletes nothing, and "Delete" is reached by Tab.
TEST_F(MainViewCall, TheDeleteAlertHoldsTheKeysAndThePointerUntilAnswered)
{
    controller->show(MainWindowPage::call("c1"), true);
    QQuickView& window = *controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MainViewState& view = *controller->view();
    const auto loaded = [&] {
        CallScreen* screen = view.callScreen();
        return screen && screen->loaded() && !screen->polling();
    };
    QObject* alert = findPopup(window.contentItem(), "deleteAlert");
    ASSERT_TRUE(alert);
    const auto alertShown = [&] { return alert->property("visible").toBool(); };
    const auto within = [](QQuickItem* item, const char* name) {
        for (; item; item = item->parentItem())
            if (item->objectName() == QLatin1String(name))
                return true;
        return false;
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&window, k, modifiers);
        QCoreApplication::processEvents();
    };
    // Tab to "Delete call…" and press it.
    const auto askFromKeys = [&] {
        for (int i = 0; i < 100 && !within(window.activeFocusItem(), "deleteLink"); ++i)
            key(Qt::Key_Tab);
        EXPECT_TRUE(within(window.activeFocusItem(), "deleteLink"));
        key(Qt::Key_Return);
        return alertShown();
    };
    ASSERT_TRUE(waitUntil(loaded));
    ASSERT_TRUE(askFromKeys());
    QQuickItem* box = popupContent(alert);
    ASSERT_TRUE(box);
    const auto inAlert = [&] {
        QQuickItem* focused = window.activeFocusItem();
        return focused == box || box->isAncestorOf(focused);
    };
    EXPECT_TRUE(inAlert());

    QStringList stops;
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        for (int i = 0; i < 3; ++i) {
            key(Qt::Key_Tab, modifiers);
            QQuickItem* focused = window.activeFocusItem();
            ASSERT_TRUE(focused && inAlert()) << stops.join(", ").toStdString();
            stops << focused->objectName();
            window.grabWindow();
            EXPECT_TRUE(shown(findItem(focused, "focusRing"))) << stops.back().toStdString();
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(focused);
            ASSERT_TRUE(node);
            EXPECT_EQ(node->role(), QAccessible::Button);
            EXPECT_TRUE(node->state().focused) << stops.back().toStdString();
        }
    }
    EXPECT_EQ(stops, (QStringList{"alertConfirm", "alertCancel", "alertConfirm", "alertCancel", "alertConfirm", "alertCancel"}));

    // Behind it nothing moves: the page's keys, the wheel over the page, a click on the sidebar.
    QQuickItem* scroller = find("pageScroll");
    ASSERT_TRUE(scroller);
    const qreal top = scroller->property("contentY").toReal();
    for (const Qt::Key k : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_Down})
        key(k);
    const QPointF overPage = scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2));
    turnWheel(window, overPage, -5);
    EXPECT_EQ(scroller->property("contentY").toReal(), top);
    QQuickItem* home = find("homeItem");
    ASSERT_TRUE(home);
    QTest::mouseClick(&window, Qt::LeftButton, {}, home->mapToScene(QPointF(home->width() / 2, home->height() / 2)).toPoint());
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->model().page(), MainWindowPage::call("c1"));
    EXPECT_TRUE(alertShown());
    EXPECT_TRUE(inAlert());

    // Another call's page opened from elsewhere: the question about the first call goes unanswered.
    controller->show(MainWindowPage::call("c2"), true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isDeleting());
    EXPECT_FALSE(alertShown());
    ASSERT_TRUE(waitUntil(loaded));

    // Escape cancels; the focus is back on the link, ringed.
    ASSERT_TRUE(askFromKeys());
    key(Qt::Key_Escape);
    EXPECT_FALSE(alertShown());
    EXPECT_FALSE(view.isDeleting());
    ASSERT_TRUE(within(window.activeFocusItem(), "deleteLink"));
    window.grabWindow();
    EXPECT_TRUE(shown(findItem(window.activeFocusItem(), "focusRing")));

    // Return, Return from the link: the second answers "Cancel", which the alert opened on, and
    // the keys are back on the link.
    key(Qt::Key_Return);
    ASSERT_TRUE(alertShown());
    ASSERT_EQ(window.activeFocusItem()->objectName(), "alertCancel");
    key(Qt::Key_Return);
    EXPECT_FALSE(alertShown());
    EXPECT_FALSE(view.isDeleting());
    ASSERT_TRUE(within(window.activeFocusItem(), "deleteLink"));
    // Enter likewise.
    key(Qt::Key_Return);
    ASSERT_TRUE(alertShown());
    key(Qt::Key_Enter);
    EXPECT_FALSE(alertShown());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(backend.deletedCalls.isEmpty());
    EXPECT_EQ(controller->model().page(), MainWindowPage::call("c2"));

    // "Delete", reached by Tab, deletes on Return; once the call is gone the keys go to the home
    // page's first stop, told last.
    key(Qt::Key_Return);
    ASSERT_TRUE(alertShown());
    key(Qt::Key_Tab);
    ASSERT_EQ(window.activeFocusItem()->objectName(), "alertConfirm");
    HeardEvents heard;
    key(Qt::Key_Return);
    EXPECT_FALSE(alertShown());
    ASSERT_TRUE(waitUntil([&] { return controller->model().page() == MainWindowPage::home(); }));
    EXPECT_EQ(backend.deletedCalls, QSet<QString>{"c2"});
    for (int i = 0; i < 5; ++i)
        settle();
    QQuickItem* focused = window.activeFocusItem();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(find("homePage") && find("pageScroll")->isAncestorOf(focused));
    const HeardEvent* last = heard.lastFocus();
    EXPECT_TRUE(last && last->object == focused) << "heard " << heard.focusTold().toStdString();
}

// A delete the backend does not answer: "Delete" closes the question at once and gives the keys
// back to "Delete call…"; the delete under way says so at the page's foot and is told to a screen
// reader, while the window takes keys and clicks as ever: Return on "Delete call…" says again
// that the call is being deleted instead of asking, Tab goes on. When the request times out, the
// line goes and "Couldn’t delete the call" says why.
TEST_F(MainViewCall, ADeleteUnderWaySaysSoAndLeavesTheWindowToTheUser)
{
    backend.script("DELETE", "/v1/norvane/calls/*", {PeerAnswer::never()});
    ASSERT_NO_FATAL_FAILURE(openLoaded("c1"));
    QQuickView& window = *controller->window();
    MainViewState& view = *controller->view();
    ASSERT_TRUE(tabTo("deleteLink"));
    QObject* alert = findPopup(window.contentItem(), "deleteAlert");
    QObject* error = findPopup(window.contentItem(), "deleteErrorAlert");
    QQuickItem* line = find("deletingLine");
    ASSERT_TRUE(alert && error && line);
    EXPECT_FALSE(line->isVisible());
    HeardEvents heard;
    const auto told = [&] { return heard.notified(); };
    const QStringList deleting{QStringLiteral("Deleting the call…")};

    key(Qt::Key_Return);
    ASSERT_TRUE(alert->property("visible").toBool());
    key(Qt::Key_Tab);
    ASSERT_EQ(window.activeFocusItem()->objectName(), "alertConfirm");
    heard.clear();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return backend.heldOpen() == 1; }));
    EXPECT_FALSE(alert->property("visible").toBool());
    EXPECT_FALSE(view.isDeleting());
    EXPECT_TRUE(view.isRemoving(QStringLiteral("c1")));
    EXPECT_TRUE(within("deleteLink"));
    const HeardEvent* back = heard.lastFocus();
    EXPECT_TRUE(back && back->object == window.activeFocusItem()) << "heard " << heard.focusTold().toStdString();
    EXPECT_EQ(told(), deleting);
    EXPECT_TRUE(shown(line));
    EXPECT_EQ(find("deletingText")->property("text").toString(), deleting.first());

    // The link asked again: said again, no question.
    heard.clear();
    key(Qt::Key_Return);
    EXPECT_FALSE(alert->property("visible").toBool());
    EXPECT_EQ(told(), deleting);
    EXPECT_EQ(heard.focusTold(), QString());
    // Tab goes on from it, told.
    QQuickItem* link = window.activeFocusItem();
    key(Qt::Key_Tab);
    EXPECT_NE(window.activeFocusItem(), link);
    EXPECT_TRUE(heard.lastFocus() && heard.lastFocus()->object == window.activeFocusItem());

    // The request times out: the line goes, the failure says why.
    time->advance(16); // past the client's 15 s
    ASSERT_TRUE(waitUntil([&] { return error->property("visible").toBool(); }));
    settle();
    EXPECT_FALSE(view.isRemoving());
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(view.deleteErrorText().contains(QStringLiteral("timed out"))) << view.deleteErrorText().toStdString();
    EXPECT_EQ(controller->model().page(), MainWindowPage::call("c1"));
}

// Wherever the keys are when what holds them goes, they land on a named control, ringed and told
// to a screen reader: Escape in the transcript's lines gives them to "Transcript"; "Couldn't
// delete the call" gives them back to "Delete call…"; another page opened from elsewhere (Ctrl+,)
// starts them at its first stop.
TEST_F(MainViewCall, TheKeysLandOnANamedControlWhenWhatHeldThemGoes)
{
    QJsonObject call = detail("complete");
    QJsonArray turns;
    for (int i = 1; i <= 3; ++i)
        turns.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i)}, {"seq", i}, {"start_s", i * 60.0},
                                 {"channel", i % 2 ? "them" : "you"}, {"text", QStringLiteral("Line %1").arg(i)}});
    call.insert("turns", turns);
    backend.details["c1"] = call;
    ASSERT_NO_FATAL_FAILURE(openLoaded("c1"));
    QQuickView& window = *controller->window();
    MainViewState& view = *controller->view();
    HeardEvents heard;
    const auto expectOn = [&](QAccessible::Role role, const QString& name) {
        const FocusedControl focused = focusedControl(window);
        EXPECT_EQ(focused.role, role) << name.toStdString();
        EXPECT_EQ(focused.name, name);
        EXPECT_TRUE(focused.focusable && focused.focused) << name.toStdString();
        QQuickItem* ring = window.activeFocusItem() ? findItem(window.activeFocusItem(), "focusRing") : nullptr;
        EXPECT_TRUE(ring && shown(ring)) << name.toStdString() << " ringed";
        const HeardEvent* told = heard.lastFocus();
        EXPECT_TRUE(told && told->object == window.activeFocusItem() && told->name == name)
            << name.toStdString() << "; heard " << heard.focusNames().join(" | ").toStdString();
        heard.clear();
    };

    // Escape while a line of the transcript has the keys.
    ASSERT_TRUE(tabTo("transcriptButton"));
    key(Qt::Key_Return);
    ASSERT_TRUE(view.showsTranscript());
    ASSERT_EQ(window.activeFocusItem()->objectName(), "line");
    key(Qt::Key_Down);
    heard.clear();
    key(Qt::Key_Escape);
    EXPECT_FALSE(view.showsTranscript());
    expectOn(QAccessible::Button, QStringLiteral("Transcript"));

    // The delete refused: back on "Delete call…" once its alert is answered.
    backend.script("DELETE", "/v1/norvane/calls/*", {PeerAnswer::json(500, QByteArray(R"({"detail":"down"})"))});
    ASSERT_TRUE(tabTo("deleteLink"));
    key(Qt::Key_Return);
    QObject* alert = findPopup(window.contentItem(), "deleteAlert");
    QObject* error = findPopup(window.contentItem(), "deleteErrorAlert");
    ASSERT_TRUE(alert && error);
    ASSERT_TRUE(alert->property("visible").toBool());
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return error->property("visible").toBool(); }));
    settle();
    key(Qt::Key_Return);
    EXPECT_FALSE(error->property("visible").toBool());
    EXPECT_TRUE(within("deleteLink"));
    expectOn(QAccessible::Button, QStringLiteral("Delete call…"));

    // Another page opened from elsewhere while the keys are on the page: its first stop.
    controller->show(MainWindowPage::settings(), true);
    settle();
    ASSERT_TRUE(controller->view()->settingsPage());
    QQuickItem* page = find("settingsPage");
    ASSERT_TRUE(page && window.activeFocusItem());
    EXPECT_TRUE(page->isAncestorOf(window.activeFocusItem()));
    QQuickItem* first = find("pageScroll")->nextItemInFocusChain(true);
    EXPECT_EQ(window.activeFocusItem(), first);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(first);
    ASSERT_TRUE(node);
    expectOn(node->role(), node->text(QAccessible::Name));
}

// Return on a past call from the keys opens its page, which loads first, its details answered at
// once or a while later: as it comes, its first stop takes the keys, ringed and told to a screen
// reader, once and on nothing else, not on the rows built as the details come. Its "Back to Home"
// from the keys likewise moves the focus once, to a named control of the home page.
TEST_F(MainViewCall, APastCallOpenedFromTheKeysStartsThemAtItsPagesFirstStop)
{
    // The late one has findings: its page has rows of a list, built once the details come.
    QJsonArray insights;
    for (int i = 1; i <= 3; ++i)
        insights.append(QJsonObject{{"id", QStringLiteral("i%1").arg(i)}, {"kind", "finding"},
                                    {"quote", QStringLiteral("Quote %1").arg(i)},
                                    {"interpretation", QStringLiteral("Meaning %1").arg(i)}});
    backend.details["c2"] = detail("complete", {}, insights);
    controller->show(MainWindowPage::home(), true);
    QQuickView& window = *controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    const struct {
        const char* id;
        int answeredAfterMs;
    } opens[] = {{"c1", 0}, {"c2", 600}};
    for (const auto& open : opens) {
        SCOPED_TRACE(open.id);
        const QString id = QString::fromLatin1(open.id);
        backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::json(200, backend.detailOf(id)).after(open.answeredAfterMs)});
        const auto onRow = [&] {
            QQuickItem* item = window.activeFocusItem();
            return item && item->objectName() == "callRow" && item->property("callId").toString() == id;
        };
        for (int i = 0; i < 60 && !onRow(); ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            settle();
        }
        ASSERT_TRUE(onRow());
        HeardEvents heard;
        QTest::keyClick(&window, Qt::Key_Return);
        ASSERT_EQ(controller->model().page(), MainWindowPage::call(id));
        CallScreen* screen = controller->view()->callScreen();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitUntil([&] { return screen->loaded() && !screen->polling(); }));
        settle();
        QQuickItem* page = find("callScreen");
        QQuickItem* focused = window.activeFocusItem();
        ASSERT_TRUE(page && focused);
        EXPECT_TRUE(page->isAncestorOf(focused)) << focused->metaObject()->className();
        EXPECT_EQ(focused, find("pageScroll")->nextItemInFocusChain(true)) << "the page's first stop";
        const FocusedControl control = focusedControl(window);
        EXPECT_FALSE(control.name.isEmpty());
        EXPECT_TRUE(control.focusable && control.focused);
        QQuickItem* ring = findItem(focused, "focusRing");
        EXPECT_TRUE(ring && shown(ring)) << "ringed";
        EXPECT_TRUE(heard.focusMovedOnceTo(focused)) << "heard " << heard.focusTold().toStdString();

        // Back home from the keys: the focus moves once more, to a named control of the home page
        // that stays, and nothing on the way is told.
        ASSERT_EQ(focused, find("backLink"));
        heard.clear();
        QTest::keyClick(&window, Qt::Key_Return);
        ASSERT_EQ(controller->model().page(), MainWindowPage::home());
        for (int i = 0; i < 5; ++i)
            settle();
        focused = window.activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(find("homePage") && find("pageScroll")->isAncestorOf(focused)) << focused->metaObject()->className();
        EXPECT_FALSE(focusedControl(window).name.isEmpty());
        EXPECT_TRUE(heard.focusMovedOnceTo(focused)) << "heard " << heard.focusTold().toStdString();
    }
}

// An alert tells a screen reader it is there as it opens, once: "Delete this call?" asked from
// the keys puts the focus on "Cancel", its default as a destructive alert's, and "Couldn’t delete
// the call" after a delete the backend refused on "OK" (after the keys went back to "Delete
// call…" as the question closed), each ringed, the last focus event heard that button's, inside
// a dialog named by the alert's title and described by its message, never the "Delete call…"
// under it. "Delete" reached by Tab is heard with the same description. Space
// presses the focused button: "Cancel", "Delete", then "OK", which is heard once more only on
// "Delete call…".
TEST_F(MainViewCall, EachDeleteAlertAnnouncesItselfAsItOpens)
{
    backend.script("DELETE", "/v1/norvane/calls/*", {PeerAnswer::json(500, QByteArray(R"({"detail":"Server error"})"))});
    controller->show(MainWindowPage::call("c1"), true);
    QQuickView& window = *controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MainViewState& view = *controller->view();
    ASSERT_TRUE(waitUntil([&] { return callLoaded(); }));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&window, k, modifiers);
        QCoreApplication::processEvents();
    };
    QQuickItem* link = find("deleteLink");
    ASSERT_TRUE(link);
    const auto onLink = [&] { return link == window.activeFocusItem() || link->isAncestorOf(window.activeFocusItem()); };
    for (int i = 0; i < 100 && !onLink(); ++i)
        key(Qt::Key_Tab);
    ASSERT_TRUE(onLink());

    HeardEvents heard;
    // What a screen reader was told since the last key: one focus event, on the alert's button
    // `button`, in its named dialog.
    const auto expectAnnounced = [&](const char* alertName, const char* button, const QString& title, const QString& message,
                                     const QStringList& before = {}) {
        QObject* alert = findPopup(window.contentItem(), alertName);
        ASSERT_TRUE(alert && alert->property("visible").toBool()) << alertName;
        QQuickItem* expected = findItem(popupContent(alert), button);
        ASSERT_TRUE(expected) << button;
        EXPECT_EQ(window.activeFocusItem(), expected) << alertName;
        if (before.isEmpty())
            EXPECT_TRUE(heard.focusMovedOnceTo(expected)) << alertName << ": heard " << heard.focusTold().toStdString();
        else
            EXPECT_EQ(heard.focusNames(), before + QStringList{expected->property("text").toString()}) << alertName;
        const HeardEvent* last = heard.lastFocus();
        ASSERT_TRUE(last) << alertName << ": no focus event";
        EXPECT_EQ(last->role, QAccessible::Button) << alertName;
        // Read as a screen reader reads it, once told.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(last->object);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->text(QAccessible::Description).toStdString(), message.toStdString()) << alertName;
        for (; node && node->role() != QAccessible::Dialog; node = node->parent()) { }
        ASSERT_TRUE(node) << alertName << ": in no dialog";
        EXPECT_EQ(node->text(QAccessible::Name).toStdString(), title.toStdString()) << alertName;
        const FocusedControl focused = focusedControl(window);
        EXPECT_TRUE(focused.focused) << alertName;
        window.grabWindow();
        EXPECT_TRUE(shown(findItem(expected, "focusRing"))) << alertName;
        heard.clear();
    };
    const QString question = QStringLiteral("Its notes, insights and board in Veltrana are deleted too. This can’t be undone.");

    key(Qt::Key_Return);
    expectAnnounced("deleteAlert", "alertCancel", QStringLiteral("Delete this call?"), question);
    key(Qt::Key_Space);
    EXPECT_FALSE(view.isDeleting());
    EXPECT_TRUE(onLink());
    EXPECT_TRUE(heard.focusMovedOnceTo(window.activeFocusItem())) << "heard " << heard.focusTold().toStdString();
    heard.clear();

    key(Qt::Key_Return);
    expectAnnounced("deleteAlert", "alertCancel", QStringLiteral("Delete this call?"), question);
    key(Qt::Key_Tab);
    expectAnnounced("deleteAlert", "alertConfirm", QStringLiteral("Delete this call?"), question);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view.hasDeleteError(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.deletedCalls.isEmpty());
    // The question closed as the delete started, the keys back on the link, before the failure
    // took them.
    expectAnnounced("deleteErrorAlert", "alertCancel", QStringLiteral("Couldn’t delete the call"), view.deleteErrorText(),
                    {QStringLiteral("Delete call…")});
    key(Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.hasDeleteError());
    EXPECT_EQ(controller->model().page(), MainWindowPage::call("c1"));
    EXPECT_TRUE(onLink());
    EXPECT_TRUE(heard.focusMovedOnceTo(window.activeFocusItem())) << "heard " << heard.focusTold().toStdString();
}

TEST_F(MainViewCall, NoResumeWhileABackendCallIsCoached)
{
    controller->model().onResume = [](ResumableCall) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    controller->show(MainWindowPage::call("c1"), true);
    MainViewState& view = *controller->view();
    EXPECT_TRUE(view.resumeOffered());
    controller->model().setCoachedCall(QStringLiteral("c1"));
    EXPECT_FALSE(view.resumeOffered());
    ASSERT_TRUE(view.callScreen());
    EXPECT_EQ(view.callScreen()->callId(), "c1");

    // The screen's delete asks about the listed row.
    view.callScreen()->deleteCall();
    ASSERT_TRUE(view.deleting());
    EXPECT_EQ(view.deleting()->callId, "c1");
    EXPECT_EQ(view.deleting()->state, "complete");
}

} // namespace
} // namespace lumaret::testing
