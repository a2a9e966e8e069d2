// The main window from the keyboard alone while a screen reader listens, over the real call
// history and pre-call notes against the backend's stand-in: Tab walks the home, meeting, call and
// settings pages, and wherever it stops a screen reader meets the control itself, by its role, its
// name and its state, focused; Return opens the next page.
#include "HistoryServices.h"
#include "history/HistoryKit.h"
#include "mainwindow/MainWindowController.h"
#include "meetings/MeetingContexts.h"
#include "meetings/MeetingsKit.h"
#include "platform/WindowSystem.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"
#include "support/SettleWindow.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonObject>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMeetingsViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// One place Tab stopped, as a screen reader hears it: role, name, whether checked.
struct Stop {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    bool checked = false;
    // The role of what holds it in the tree.
    QAccessible::Role holder = QAccessible::NoRole;

    QString said() const { return roleName(role) + QStringLiteral(" \"") + name + QStringLiteral("\"") + (checked ? QStringLiteral(" checked") : QString()); }
};

class TabStops : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        static_cast<FakeWindowSystem&>(WindowSystem::shared()).screenList = {
            ScreenInfo{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true}};
        // A screen reader is there from the start, as the accessibility bus tells the program.
        QAccessible::setActive(true);

        meeting = meetingAt(QStringLiteral("ev"), time->now().addSecs(600));
        meeting.isCustomer = true;
        meeting.company = QStringLiteral("Acme");
        meeting.guests = {{"ann@client.test", "Ann Lee", true, true}};
        backend.contexts = QJsonArray{context(meeting.key, "ready", serviceNotes("# Plan\nAsk who signs", "2026-03-02T08:00:00Z"))};

        // One past call with every control its page has: time links into a transcript, the
        // type question, sharing, resuming, the board and deleting.
        QJsonObject listed = row(QStringLiteral("c1"));
        listed.insert("board_url", "https://app.veltrana.test/b/c1");
        backend.calls = QJsonArray{listed};
        const QJsonArray insights{
            QJsonObject{{"id", "f1"}, {"kind", "finding"}, {"quote", "We need SSO"}, {"interpretation", "They need it"},
                        {"turn_ids", QJsonArray{"t2"}}, {"details", QJsonObject{{"minute", 1}, {"key", true}}}},
            QJsonObject{{"id", "b1"}, {"kind", "feedback"}, {"interpretation", "Exports crash"},
                        {"details", QJsonObject{{"type", "bug"}, {"minute", 2}}}, {"turn_ids", QJsonArray{"t3"}}},
            QJsonObject{{"id", "ch1"}, {"kind", "chapter"}, {"interpretation", "Pricing"}, {"details", QJsonObject{{"start_s", 30}}}},
            QJsonObject{{"id", "s1"}, {"kind", "next_step"}, {"interpretation", "Send the deck"},
                        {"details", QJsonObject{{"owner", "you"}, {"minute", 2}}}, {"turn_ids", QJsonArray{"t3"}}}};
        QJsonObject call = detail("complete",
                                  {{"type_question", QJsonObject{{"state", "open"}, {"before", "customer"}}},
                                   {"note", QJsonObject{{"summary", "They want a pilot."},
                                                        {"biggest_missed_thread", "The budget"},
                                                        {"next_call_question", "Who signs off?"},
                                                        {"call_type", "Demo"}}}},
                                  insights);
        QJsonArray turns;
        for (int i = 1; i <= 3; ++i)
            turns.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i)}, {"seq", i}, {"start_s", i * 60.0},
                                     {"channel", i % 2 ? "them" : "you"}, {"text", QStringLiteral("Line %1").arg(i)}});
        call.insert("turns", turns);
        backend.details["c1"] = call;
        make();
        refresh();
        contexts = std::make_unique<MeetingContexts>(Defaults::shared());

        MainWindowServices services;
        services.upcoming = [this] { return std::vector<CustomerCall>{meeting}; };
        services.customerCalls = [this] { return std::vector<CustomerCall>{meeting}; };
        services.connected = [] { return true; };
        services.historyLoaded = [] { return true; };
        serveHistory(services, *history);
        services.meetingStores = [this] {
            MeetingStores stores;
            stores.contexts = contexts.get();
            stores.classifier = classifier.get();
            stores.setGoal = [this](const QString& goal, const QString&) { meeting.goal = goal; };
            return stores;
        };
        controller = std::make_unique<MainWindowController>(services, &AuthSession::shared());
        controller->model().onResume = [](ResumableCall) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    }
    void TearDown() override
    {
        if (controller && controller->view() && controller->view()->callScreen()) {
            CallScreen* screen = controller->view()->callScreen();
            EXPECT_TRUE(waitUntil([&] { return !screen->polling(); }));
        }
        controller.reset();
        QCoreApplication::processEvents();
        requestsSettled();
        contexts.reset();
        QAccessible::setActive(false);
        HistoryTest::TearDown();
    }

    QQuickView& window() { return *controller->window(); }
    QQuickItem* find(const QString& name) { return findItem(window().contentItem(), name); }
    // What is due runs and the window lays itself out, as its next frames would.
    void settle()
    {
        settleWindow([this]() -> QQuickWindow* { return controller->window(); }, [this] { time->advance(0); });
    }

    // The place the keyboard's focus is, as a screen reader meets it; a failure says where and why.
    Stop stop()
    {
        Stop out;
        QQuickItem* item = window().activeFocusItem();
        if (!item) {
            ADD_FAILURE() << "no item holds the focus";
            return out;
        }
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        if (!node || !node->isValid()) {
            ADD_FAILURE() << "no accessible object for " << item->metaObject()->className();
            return out;
        }
        out.role = node->role();
        out.name = node->text(QAccessible::Name);
        out.description = node->text(QAccessible::Description);
        out.checked = node->state().checked;
        const std::string at = out.said().toStdString() + " (" + item->metaObject()->className() + " "
                               + item->objectName().toStdString() + ")";

        // What the window and the application hand a screen reader is this control itself.
        EXPECT_EQ(QGuiApplication::focusObject(), item) << at;
        EXPECT_EQ(node->object(), item) << at;
        static const QList<QAccessible::Role> controls{QAccessible::Button, QAccessible::ButtonMenu, QAccessible::CheckBox,
                                                        QAccessible::RadioButton, QAccessible::EditableText};
        EXPECT_TRUE(controls.contains(out.role)) << "not a control: " << at;
        EXPECT_FALSE(out.name.trimmed().isEmpty()) << "unnamed: " << at;
        const QAccessible::State state = node->state();
        EXPECT_TRUE(state.focused) << "not focused: " << at;
        EXPECT_TRUE(state.focusable) << "not focusable: " << at;
        EXPECT_FALSE(state.invisible) << at;
        if (out.role == QAccessible::RadioButton || out.role == QAccessible::CheckBox) {
            EXPECT_TRUE(state.checkable) << at;
        }
        // It is in the tree a screen reader walks: its parent lists it among its children.
        QAccessibleInterface* parent = node->parent();
        EXPECT_TRUE(parent && parent->indexOfChild(node) >= 0) << "out of the tree: " << at;
        if (parent)
            out.holder = parent->role();

        // It shows, ringed: one ring, round it.
        for (QQuickItem* up = item; up; up = up->parentItem())
            EXPECT_TRUE(up->isVisible() && up->opacity() > 0) << "hidden: " << at;
        const QList<QQuickItem*> rings = findAll(window().contentItem(), QStringLiteral("focusRing"));
        QList<QQuickItem*> ringed;
        for (QQuickItem* ring : rings)
            if (ring->isVisible())
                ringed << ring->property("control").value<QQuickItem*>();
        // Text fields show the focus by their caret.
        if (out.role != QAccessible::EditableText) {
            EXPECT_EQ(ringed.size(), 1) << at;
        }
        EXPECT_LE(ringed.size(), 1) << at;
        if (ringed.size() == 1) {
            EXPECT_TRUE(ringed[0] == item || (ringed[0] && ringed[0]->isAncestorOf(item))) << "ring elsewhere: " << at;
        }
        return out;
    }

    // Tab from where the focus is until it comes round again: every stop on the way.
    std::vector<Stop> walk()
    {
        std::vector<Stop> stops;
        QQuickItem* first = nullptr;
        for (int i = 0; i < 120; ++i) {
            QTest::keyClick(&window(), Qt::Key_Tab);
            settle();
            QQuickItem* item = window().activeFocusItem();
            if (item && item == first)
                return stops;
            if (!first)
                first = item;
            stops.push_back(stop());
        }
        ADD_FAILURE() << "Tab never came round";
        return stops;
    }
    // Tab until the stop heard is one `wanted` picks; whether it came.
    bool tabTo(const std::function<bool(const Stop&)>& wanted)
    {
        for (int i = 0; i < 120; ++i) {
            QTest::keyClick(&window(), Qt::Key_Tab);
            settle();
            if (wanted(stop()))
                return true;
        }
        return false;
    }
    static QStringList said(const std::vector<Stop>& stops)
    {
        QStringList out;
        for (const Stop& s : stops)
            out << s.said();
        return out;
    }

    CustomerCall meeting;
    std::unique_ptr<MeetingContexts> contexts;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(TabStops, EveryStopOfEveryPageIsTheNamedControlFocused)
{
    controller->show(MainWindowPage::home(), true);
    settle();
    ASSERT_TRUE(waitUntil([&] { return find("homePage") && find("homePage")->isVisible(); }));
    settle();

    // Home: the sidebar, the account, the coach button, the filter, the meeting (read as the row
    // shows it, from its time) and the past call.
    std::vector<Stop> home = walk();
    QStringList heard = said(home);
    const std::string homeSaid = heard.join(QStringLiteral(" | ")).toStdString();
    for (const QString& control : {QStringLiteral("Button \"Home\" checked"), QStringLiteral("Button \"Settings\""),
                                   QStringLiteral("ButtonMenu \"%1\"").arg(kAda), QStringLiteral("Button \"Start coaching\""),
                                   QStringLiteral("Button \"09:10, Meeting ev, Ann Lee, Acme\"")})
        EXPECT_TRUE(heard.contains(control)) << control.toStdString() << " in " << homeSaid;
    EXPECT_TRUE(std::any_of(home.begin(), home.end(), [](const Stop& s) { return s.role == QAccessible::ButtonMenu && s.name != kAda; }))
        << "the filter menu in " << homeSaid;

    // Return on the meeting opens its page.
    ASSERT_TRUE(tabTo([](const Stop& s) { return s.name.contains("Meeting ev"); }));
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return controller->view()->meetingScreen() && contexts->entries().count(meeting.key) > 0; }));
    settle();
    std::vector<Stop> page = walk();
    heard = said(page);
    const std::string meetingSaid = heard.join(QStringLiteral(" | ")).toStdString();
    // The switch's choice is heard from the start, without a change.
    for (const QString& control : {QStringLiteral("Button \"Back to Home\""), QStringLiteral("RadioButton \"Customer call\" checked"),
                                   QStringLiteral("RadioButton \"Other\""), QStringLiteral("Button \"Edit notes\""),
                                   QStringLiteral("EditableText \"Company\""), QStringLiteral("EditableText \"Name of ann@client.test\""),
                                   QStringLiteral("ButtonMenu \"Role of ann@client.test: Customer\"")})
        EXPECT_TRUE(heard.contains(control)) << control.toStdString() << " in " << meetingSaid;
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const Stop& s) { return s.description == "Goal for this call"; }))
        << meetingSaid;
    for (const Stop& s : page)
        if (s.role == QAccessible::RadioButton) {
            EXPECT_EQ(s.holder, QAccessible::Grouping) << s.said().toStdString();
        }

    // Back home by its link: the focus moves once, to a named control of the home page that stays,
    // none of the rows built and dropped on the way told to a screen reader. On to the past call.
    ASSERT_TRUE(tabTo([](const Stop& s) { return s.name == "Back to Home" && s.role == QAccessible::Button; }));
    {
        HeardEvents heard;
        QTest::keyClick(&window(), Qt::Key_Return);
        settle();
        ASSERT_TRUE(controller->model().page() == MainWindowPage::home());
        EXPECT_FALSE(focusedControl(window()).name.isEmpty());
        EXPECT_TRUE(heard.focusMovedOnceTo(window().activeFocusItem())) << "heard " << heard.focusTold().toStdString();
    }
    ASSERT_TRUE(tabTo([](const Stop& s) { return s.name.startsWith("Call c1"); }));
    QTest::keyClick(&window(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        CallScreen* screen = controller->view()->callScreen();
        return screen && screen->loaded() && !screen->polling();
    }));
    settle();
    page = walk();
    heard = said(page);
    const std::string callSaid = heard.join(QStringLiteral(" | ")).toStdString();
    for (const QString& control : {QStringLiteral("Button \"Back to Home\""), QStringLiteral("EditableText \"Demo\""),
                                   QStringLiteral("Button \"Resume call\""), QStringLiteral("Button \"Share with team\""),
                                   QStringLiteral("Button \"Customer call\""), QStringLiteral("Button \"Other\""),
                                   QStringLiteral("Button \"Open in Veltrana ›\""), QStringLiteral("Button \"“We need SSO”  min 1\""),
                                   QStringLiteral("Button \"min 2\""), QStringLiteral("Button \"0:30 Pricing\""),
                                   QStringLiteral("Button \"Delete call…\"")})
        EXPECT_TRUE(heard.contains(control)) << control.toStdString() << " in " << callSaid;
    // The note texts without a prompt of their own say what they are.
    for (const auto& [text, description] : {std::pair{"They want a pilot.", "In short"}, std::pair{"Who signs off?", "Ask next time"}}) {
        const auto it = std::find_if(page.begin(), page.end(), [&](const Stop& s) { return s.name == QString::fromUtf8(text); });
        ASSERT_NE(it, page.end()) << text << " in " << callSaid;
        EXPECT_EQ(it->role, QAccessible::EditableText);
        EXPECT_EQ(it->description, QString::fromUtf8(description));
    }

    // The settings from the sidebar: their pickers are radio buttons, one checked in each group.
    ASSERT_TRUE(tabTo([](const Stop& s) { return s.name == "Settings"; }));
    QTest::keyClick(&window(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(controller->view()->settingsPage());
    page = walk();
    heard = said(page);
    const std::string settingsSaid = heard.join(QStringLiteral(" | ")).toStdString();
    const auto radios = std::count_if(page.begin(), page.end(), [](const Stop& s) { return s.role == QAccessible::RadioButton; });
    const auto chosen = std::count_if(page.begin(), page.end(), [](const Stop& s) { return s.role == QAccessible::RadioButton && s.checked; });
    EXPECT_GE(radios, 4) << settingsSaid;
    EXPECT_GE(chosen, 2) << settingsSaid;
    EXPECT_LT(chosen, radios) << settingsSaid;
    for (const Stop& s : page)
        if (s.role == QAccessible::RadioButton) {
            EXPECT_EQ(s.holder, QAccessible::Grouping) << s.said().toStdString();
        }
}

// Ctrl+, and Ctrl+0 (the program's keys, which show the settings and the home page) while the
// sidebar has the keys: the page shown takes them at its first stop, ringed as the keys had put
// them in the sidebar, and a screen reader hears that once.
TEST_F(TabStops, APageOpenedByItsKeyWhileTheSidebarHasTheFocusTakesItAtItsFirstStop)
{
    controller->show(MainWindowPage::home(), true);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    ASSERT_TRUE(waitUntil([&] { return find("homePage") && find("homePage")->isVisible(); }));
    settle();
    // The program's own keys, as its key filter sends them to the window: another page shown.
    struct Keys : QObject {
        MainWindowController* controller = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->modifiers() != Qt::ControlModifier)
                return false;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Comma && key != Qt::Key_0)
                return false;
            controller->show(key == Qt::Key_Comma ? MainWindowPage::settings() : MainWindowPage::home(), true);
            return true;
        }
    } keys;
    keys.controller = controller.get();
    window().installEventFilter(&keys);
    QQuickItem* sidebar = find("sidebar");
    ASSERT_TRUE(sidebar);
    struct Case {
        Qt::Key key;
        const char* page;
    };
    for (const Case c : {Case{Qt::Key_Comma, "settingsPage"}, Case{Qt::Key_0, "homePage"}}) {
        SCOPED_TRACE(c.page);
        for (int i = 0; i < 120 && !(window().activeFocusItem() && sidebar->isAncestorOf(window().activeFocusItem())); ++i) {
            QTest::keyClick(&window(), Qt::Key_Tab);
            settle();
        }
        ASSERT_TRUE(window().activeFocusItem() && sidebar->isAncestorOf(window().activeFocusItem()));
        HeardEvents heard;
        QTest::keyClick(&window(), c.key, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            settle();
        QQuickItem* page = find(QString::fromLatin1(c.page));
        ASSERT_TRUE(page && page->isVisible());
        QQuickItem* focused = window().activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(page->isAncestorOf(focused)) << "still on " << focused->objectName().toStdString();
        EXPECT_EQ(focused, find("pageScroll")->nextItemInFocusChain(true));
        stop(); // named, focused, ringed
        EXPECT_TRUE(heard.focusMovedOnceTo(focused)) << "heard " << heard.focusTold().toStdString();
    }
    window().removeEventFilter(&keys);
}

} // namespace
} // namespace lumaret::testing
