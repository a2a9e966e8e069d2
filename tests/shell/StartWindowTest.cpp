// The start window of local development: opening, prefilling, closing, the refresh loop on fake
// time, what the view shows, and PNGs of it.

#include "OnDemandWindows.h"
#include "StartSessionKit.h"

#include "platform/Defaults.h"
#include "shell/StartSessionWindowController.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"

#include <QDir>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace lumaret {
namespace {

using namespace lumaret::testing;

class StartWindow : public LocalDevelopmentFixture {
protected:
    void SetUp() override
    {
        LocalDevelopmentFixture::SetUp();
        audio.add(kChrome, true, false);
        server.briefs = {LocalServerPeer::brief("b1", "Acme discovery"),
                         LocalServerPeer::brief("b2", "Globex renewal", false, false)};
        QJsonObject withPeople = LocalServerPeer::brief("b3", "Initech pilot", true, false);
        withPeople.insert("participant", "Ann Lee");
        withPeople.insert("company", "Initech");
        withPeople.insert("starts_at", "2026-12-15T09:00:00Z");
        server.briefs.append(withPeople);
        windows = std::make_unique<StartSessionWindowController>(
            [this](const SessionTarget& target, const AudioSource& source, CoachMode, bool) {
                started << (target.localSession() ? target.localSession()->sessionId : QString()) + QLatin1Char(' ')
                               + source.bundleID;
            });
    }
    void TearDown() override
    {
        windows.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalDevelopmentFixture::TearDown();
    }

    // Opens the window and lets its first load finish.
    StartSessionModel& open(const std::optional<CustomerCall>& call = std::nullopt)
    {
        windows->show(call);
        EXPECT_TRUE(waitUntil([&] { return windows->model() && !windows->model()->loadingBriefs()
                                             && windows->model()->serverOnline().has_value(); }));
        return *windows->model();
    }

    // Lets the view lay itself out (a grab polishes and syncs the scene).
    void settle()
    {
        QCoreApplication::processEvents();
        if (windows->window())
            windows->window()->grabWindow();
    }

    // Items by name through the item tree (a list's rows are not the view's QObject children).
    QList<QQuickItem*> items(const char* name) const
    {
        return windows->view() ? findAll(windows->view(), QString::fromLatin1(name)) : QList<QQuickItem*>();
    }
    QQuickItem* item(const char* name) const
    {
        const QList<QQuickItem*> found = items(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    bool shows(const char* name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    QStringList texts(const char* name) const
    {
        QStringList list;
        for (QQuickItem* found : items(name))
            if (found->isVisible())
                list << found->property("text").toString();
        return list;
    }
    QImage render(const QString& file)
    {
        settle();
        // The window takes the height of its content.
        EXPECT_EQ(windows->window()->height(), int(std::ceil(windows->view()->implicitHeight())));
        QImage image = windows->window()->grabWindow();
        const QString dir = QDir::current().filePath(QStringLiteral("start-window"));
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(file));
        return image;
    }

    std::unique_ptr<StartSessionWindowController> windows;
    QStringList started;
};

TEST_F(StartWindow, OpensOnceKeepsWhatIsTypedAndComesBackEmpty)
{
    StartSessionModel& model = open();
    QQuickWindow* window = windows->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Start coaching"));
    EXPECT_EQ(window->width(), 460);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_TRUE(windows->isOpen());
    EXPECT_EQ(model.selectedBriefID(), QStringLiteral("b1"));
    model.setLanguage(QStringLiteral("de"));

    // Without a call: only to the front.
    audio.add(kSlack, true, true);
    windows->show(std::nullopt);
    EXPECT_EQ(windows->model(), &model);
    EXPECT_EQ(model.sources().size(), 2u);

    // With a call: filled in, the sources read once more, the typed language kept.
    const CustomerCall call = meeting(time->now(), {guest(QStringLiteral("Bo Chen"), QStringLiteral("bo@ext.com"))});
    windows->show(call);
    EXPECT_EQ(windows->model(), &model);
    EXPECT_EQ(model.participant(), QStringLiteral("Bo Chen"));
    EXPECT_EQ(model.language(), QStringLiteral("de"));
    EXPECT_EQ(model.sources().size(), 3u);
    EXPECT_TRUE(started.isEmpty()); // a handed-in call is never started by itself

    window->close();
    EXPECT_FALSE(windows->window());
    EXPECT_FALSE(windows->model());
    EXPECT_FALSE(windows->isOpen());
    StartSessionModel& fresh = open();
    EXPECT_NE(&fresh, &model);
    EXPECT_EQ(fresh.participant(), QString());
    EXPECT_NE(fresh.language(), QStringLiteral("de"));
}

// Made on demand in the program's one engine; a closed window leaves none of its items in it.
TEST_F(StartWindow, BuildsInTheProgramsEngineAndFreesItsItemsOnClose)
{
    ViewEngine views;
    expectBuiltInAndFreedFrom(
        views,
        [&] {
            open();
            return windows->view();
        },
        [&] {
            windows->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
}

// Where the window opens: centred on the screen with the pointer, or under the tray icon.
TEST(StartWindowPlacement, CentresOnThePointersScreenOrHangsUnderTheTrayIcon)
{
    const ScreenInfo main{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true};
    const ScreenInfo side{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040), false};
    // A desktop whose panel is at the bottom: the tray sits there.
    const ScreenInfo bottomPanel{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 860), true};
    const QSize size(460, 500);
    const struct {
        const char* what;
        QList<ScreenInfo> screens;
        std::optional<QRect> tray;
        std::optional<QPoint> pointer;
        QPoint topLeft;
    } cases[] = {
        {"pointer on the second screen", {main, side}, std::nullopt, QPoint(2000, 500), QPoint(1440 + 730, 270)},
        {"pointer on the main screen", {main, side}, std::nullopt, QPoint(10, 10), QPoint(490, 25 + 187)},
        {"pointer unknown: the main screen", {side, main}, std::nullopt, std::nullopt, QPoint(490, 25 + 187)},
        {"tray place unknown (empty)", {main, side}, QRect(), QPoint(2000, 500), QPoint(1440 + 730, 270)},
        // Under the icon, kept 8 points inside the right edge.
        {"tray at the top right", {main, side}, QRect(1300, 0, 24, 25), QPoint(2000, 500), QPoint(972, 31)},
        {"tray in the middle", {main}, QRect(600, 0, 24, 25), std::nullopt, QPoint(382, 31)},
        // Above the icon when below it would leave the screen.
        {"tray at the bottom", {bottomPanel}, QRect(600, 870, 24, 24), std::nullopt, QPoint(382, 870 - 6 - 500)},
        {"a window taller than the screen", {QList<ScreenInfo>{{QRect(0, 0, 800, 400), QRect(0, 0, 800, 400), true}}},
         std::nullopt, std::nullopt, QPoint(170, 0)},
        {"no screen at all", {}, std::nullopt, std::nullopt, QPoint(0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartSessionWindowController::placement(size, c.tray, c.pointer, c.screens), c.topLeft) << c.what;
}

TEST_F(StartWindow, OpensCentredOnTheScreenWithThePointer)
{
    FakeWindowSystem screens;
    screens.screenList = {{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true},
                          {QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040), false}};
    screens.pointerAt = QPoint(2500, 300);
    WindowSystem* previous = WindowSystem::setShared(&screens);
    open();
    QQuickWindow* window = windows->window();
    ASSERT_TRUE(window);
    // Its height follows what the server sends; it was centred at the height it opened with.
    EXPECT_EQ(window->x(), 1440 + (1920 - 460) / 2);
    EXPECT_GT(window->y(), 0);
    windows->close();

    // Under the tray icon when its place is known.
    windows->anchor = [] { return std::optional<QRect>(QRect(1300, 0, 24, 25)); };
    open();
    EXPECT_EQ(windows->window()->position(), QPoint(1440 - 8 - 460, 25 + 6));
    WindowSystem::setShared(previous);
}

TEST_F(StartWindow, RefreshesEveryTwoSecondsOnePassAtATimeWhileOpen)
{
    open();
    EXPECT_EQ(server.count("GET", "/v1/health"), 1);
    EXPECT_EQ(server.count("GET", "/v1/briefs"), 1);
    time->advance(1.9);
    EXPECT_EQ(server.count("GET", "/v1/health"), 1);

    // A slow check stretches the period: no second pass starts while it waits.
    server.script("GET", "/v1/health", {PeerAnswer::never()});
    audio.add(kSlack, true, true);
    time->advance(0.2);
    EXPECT_EQ(windows->model()->sources().size(), 3u); // sources re-read at the pass
    ASSERT_TRUE(waitUntil([&] { return server.heldOpen() == 1; }));
    time->advance(10);
    EXPECT_EQ(server.count("GET", "/v1/health"), 2);
    time->advance(5.1); // the check times out: the server is lost
    ASSERT_TRUE(waitUntil([&] { return windows->model()->serverOnline() == false; }));
    EXPECT_EQ(windows->model()->error(), QStringLiteral("Coach server is offline."));
    time->advance(2);
    // Back: a whole reload.
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/v1/briefs") == 2 && !windows->model()->loadingBriefs(); }));
    EXPECT_EQ(windows->model()->serverOnline(), true);
    EXPECT_FALSE(windows->model()->error());

    // Closing ends the loop.
    windows->close();
    const int checks = server.count("GET", "/v1/health");
    time->advance(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.count("GET", "/v1/health"), checks);
}

TEST_F(StartWindow, AStartGoesOnAfterACloseAndClosesTheWindowOpenAtItsEnd)
{
    StartSessionModel& model = open();
    server.script("POST", "/v1/sessions",
                  {PeerAnswer::json(200, QJsonObject{{"session_id", "s-9"}, {"ws_url", "ws://127.0.0.1:9/x"}}).after(300)});
    model.requestStart();
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", "/v1/sessions") == 1; }));
    windows->close(); // does not cancel the start
    EXPECT_FALSE(windows->model());
    // A window opened meanwhile is closed by the start's hand-over (whether or not its own load
    // has finished by then).
    windows->show(std::nullopt);
    ASSERT_TRUE(windows->isOpen());
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started, QStringList{QStringLiteral("s-9 ") + kZoom});
    EXPECT_FALSE(windows->window());
    EXPECT_FALSE(windows->model());
}

// Opened from the keys (Ctrl+N), the window starts them on its first stop, heard once by name, and
// Return there starts the call. A click on the window's background, between its controls, takes
// no focus: a screen reader hears of no nameless pane, and the keys stay where they were.
TEST_F(StartWindow, OpensHeardOnItsFirstStopAndABackgroundClickTakesNoFocus)
{
    HeardEvents heard;
    open();
    QQuickWindow* window = windows->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window; }));
    ASSERT_TRUE(waitUntil([&] { return heard.lastFocus() != nullptr; }));
    settle();
    QQuickItem* first = item("segment:Prepared brief");
    ASSERT_TRUE(first);
    EXPECT_EQ(window->activeFocusItem(), first);
    EXPECT_TRUE(heard.focusMovedOnceTo(first)) << heard.focusTold().toStdString();
    EXPECT_EQ(heard.focusTold(), QStringLiteral("Prepared brief"));
    // In what a reader is shown of the window, only the control holding the focus says so (the
    // pane the window is drawn on held it too, nameless).
    QStringList focused;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; node && i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child)
                continue;
            if (child->state().focused)
                focused << child->text(QAccessible::Name);
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window));
    EXPECT_EQ(focused, QStringList{QStringLiteral("Prepared brief")});

    // The top-left corner, as a user clicks beside the controls to bring the window to the front.
    heard.clear();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    settle();
    EXPECT_EQ(window->activeFocusItem(), first);
    EXPECT_EQ(heard.focusTold(), QString());

    // Return on the option already chosen starts the call; what follows tells of no nameless item.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_FALSE(windows->window());
    for (const HeardEvent& event : heard.all()) {
        if (event.type == QAccessible::Focus) {
            EXPECT_FALSE(event.name.isEmpty()) << heard.focusTold().toStdString();
        }
    }
}

// The goal's text area, reached by Tab, is told to have the focus before its caret moves, and what
// is typed then adds to its text, as in the window's one-line fields.
TEST_F(StartWindow, ATextAreaReachedByTabTypesOnAfterItsText)
{
    StartSessionModel& model = open();
    model.setSelectedBriefID(QStringLiteral("b3"));
    model.setGoal(QStringLiteral("Learn the budget"));
    settle();
    QQuickWindow* window = windows->window();
    ASSERT_TRUE(window);
    QQuickItem* goal = item("goalInput");
    ASSERT_TRUE(goal && goal->isVisible());
    HeardEvents heard;
    for (int i = 0; i < 40 && window->activeFocusItem() != goal; ++i) {
        heard.clear();
        QTest::keyClick(window, Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(window->activeFocusItem(), goal);
    EXPECT_TRUE(heard.focusBeforeCaret(goal));
    for (const char* ch = " soon"; *ch; ++ch)
        QTest::keyClick(window, *ch);
    EXPECT_EQ(model.goal().toStdString(), "Learn the budget soon");
}

TEST_F(StartWindow, ShowsBriefsGoalObjectiveAndAServerThatIsDown)
{
    StartSessionModel& model = open();
    settle();
    EXPECT_TRUE(shows("briefList"));
    EXPECT_EQ(item("briefList")->height(), 150);
    EXPECT_FALSE(shows("goalField"));
    EXPECT_EQ(texts("briefTitle"), (QStringList{QStringLiteral("Acme discovery"), QStringLiteral("Globex renewal"),
                                                QStringLiteral("Initech pilot")}));
    const QStringList subtitles = texts("briefSubtitle");
    ASSERT_EQ(subtitles.size(), 2);
    EXPECT_EQ(subtitles[0], QStringLiteral("not ready"));
    EXPECT_TRUE(subtitles[1].startsWith(QStringLiteral("Ann Lee \u00B7 Initech \u00B7 ")));
    EXPECT_EQ(item("brief_b2")->opacity(), 0.5);
    EXPECT_EQ(item("brief_b1")->opacity(), 1.0);
    EXPECT_EQ(item("serverDot")->property("color").value<QColor>(), QColor(0x3F, 0xD4, 0xC6));
    EXPECT_EQ(item("serverAddress")->property("text").toString(), server.url().toString());
    EXPECT_EQ(item("serverBadge")->property("tip").toString(), QStringLiteral("Coach server"));
    EXPECT_TRUE(item("startButton")->isEnabled());
    render(QStringLiteral("briefs.png"));

    // The picker: titled groups, a browser by its short name.
    QStringList entries;
    for (const QVariant& row : item("sourcePicker")->property("entries").toList())
        entries << row.toMap().value(QStringLiteral("text")).toString();
    EXPECT_EQ(entries.first(), QStringLiteral("Playing now"));
    EXPECT_TRUE(entries.contains(QStringLiteral("Chrome (web calls)"))) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("Other apps")));
    // Every group in its place, each only when it lists something.
    const auto list = [](std::initializer_list<QString> ids) {
        QVariantList out;
        for (const QString& id : ids)
            out << QVariantMap{{QStringLiteral("bundleID"), id}, {QStringLiteral("name"), id + QStringLiteral(" app")},
                               {QStringLiteral("shortName"), id.section(QLatin1Char('.'), -1)}};
        return out;
    };
    QStringList all;
    for (const QVariant& row : StartSessionWindowController::pickerEntries(list({kChrome}), list({kChrome}), list({kZoom}),
                                                                          list({kEditor})))
        all << row.toMap().value(QStringLiteral("text")).toString();
    EXPECT_EQ(all, (QStringList{QStringLiteral("Playing now"), QStringLiteral("Chrome (web calls)"),
                                QStringLiteral("Google Meet and web calls"), QStringLiteral("Chrome (web calls)"),
                                QStringLiteral("Call apps"), kZoom + QStringLiteral(" app"), QStringLiteral("Other apps"),
                                kEditor + QStringLiteral(" app")}));

    // A brief without a goal of its own asks for one; the list gives it room.
    model.setSelectedBriefID(QStringLiteral("b3"));
    settle();
    EXPECT_TRUE(shows("goalField"));
    EXPECT_EQ(item("briefList")->height(), 120);
    // The text areas hold whole lines of their point-sized font: one for the goal, at least two
    // for the research objective.
    const auto lines = [&](const char* name) {
        QQuickItem* area = item(name);
        const double padding = area->property("topPadding").toDouble() + area->property("bottomPadding").toDouble();
        return (area->height() - padding) / QFontMetricsF(area->property("font").value<QFont>()).lineSpacing();
    };
    EXPECT_NEAR(lines("goalInput"), 1.0, 0.1);
    render(QStringLiteral("goal.png"));
    model.setSelectedBriefID(QStringLiteral("b1"));
    EXPECT_FALSE(shows("goalField"));

    // The research objective, in a quick brief.
    model.setBriefSource(StartSessionModel::BriefSource::quick);
    model.setParticipant(QStringLiteral("Ann"));
    server.script("POST", "/v1/sessions", {PeerAnswer::json(409, QByteArray(R"({"error":"objective_required"})"))});
    Pending<void>(model.start()).wait();
    settle();
    EXPECT_TRUE(shows("quickBrief"));
    EXPECT_TRUE(shows("standingObjective"));
    EXPECT_NEAR(lines("standingObjectiveInput"), 2.0, 0.1);
    EXPECT_FALSE(item("startButton")->isEnabled());
    EXPECT_EQ(item("errorLine")->property("text").toString(),
              QStringLiteral("The server has no research objective yet. Enter it below, then start again."));
    render(QStringLiteral("objective.png"));

    // The server goes: red badge, the text from outside shown as plain text.
    server.stop();
    time->advance(2);
    ASSERT_TRUE(waitUntil([&] { return model.serverOnline() == false; }));
    settle();
    EXPECT_EQ(item("serverDot")->property("color").value<QColor>(), QColor(0xF0, 0x95, 0x95));
    EXPECT_EQ(item("serverBadge")->property("tip").toString(), QStringLiteral("Server unreachable"));
    EXPECT_EQ(item("errorLine")->property("textFormat").toInt(), int(Qt::PlainText));
    const QImage down = render(QStringLiteral("server-down.png"));
    const QPointF dot = item("serverDot")->mapToScene(QPointF(3.5, 3.5));
    EXPECT_EQ(down.pixelColor(int(dot.x() * down.devicePixelRatio()), int(dot.y() * down.devicePixelRatio())),
              QColor(0xF0, 0x95, 0x95));
    server.resume();
}

} // namespace
} // namespace lumaret
