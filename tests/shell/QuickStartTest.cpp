// The quick-start panel on fake screens, a fake outside-click monitor, fake audio sources and fake
// time, with the backend stand-in: placement, opening and closing, starting without the panel,
// and the view rendered offscreen (item tree, pixels, PNGs in shell-views/ beside the program).

#include "OnDemandWindows.h"
#include "StartSessionKit.h"

#include "indicator/Palette.h"
#include "platform/OutsideClicks.h"
#include "platform/WindowSystem.h"
#include "shell/QuickStartController.h"
#include "shell/QuickStartPanel.h"
#include "shell/QuickStartRules.h"
#include "support/FakeAudioInventory.h"
#include "support/FocusedControl.h"
#include "support/HeardText.h"
#include "support/ItemTree.h"
#include "support/OpenedMenu.h"

#include <QDir>
#include <QJsonObject>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTest>

#include <functional>

#include "support/ImportIndicatorViews.h"
#include "support/ImportShellViews.h"

namespace lumaret {
namespace {

using namespace lumaret::testing;

const QString kOpened = QStringLiteral("start panel: opened");
const QString kClickedAway = QStringLiteral("start panel: closed by a click elsewhere");

bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Edges in y-up space.
QRectF yUp(double x, double y, double w, double h) { return QRectF(x, y, w, h); }

TEST(QuickStartPlacement, UnderTheAnchorOrAtTheTopRightCorner)
{
    const QSizeF size(290, 120);
    const QRectF area = yUp(0, 0, 1440, 875);
    struct Case {
        const char* name;
        std::optional<QRectF> anchor;
        QRectF area;
        QPointF expected;
    } cases[] = {
        {"centred under the item", yUp(700, 877, 24, 22), area, {712 - 145, 877 - 120 - 6}},
        {"item at the left edge", yUp(2, 877, 24, 22), area, {8, 877 - 126}},
        {"item at the right edge", yUp(1420, 877, 20, 22), area, {1440 - 290 - 8, 877 - 126}},
        {"too narrow: the right limit wins", yUp(150, 877, 20, 22), yUp(0, 0, 300, 875), {300 - 290 - 8, 877 - 126}},
        {"on a second screen's area", yUp(2000, 877, 20, 22), yUp(1440, 0, 1920, 1055), {2010 - 145, 877 - 126}},
        {"no anchor", std::nullopt, area, {1440 - 290 - 14, 875 - 120 - 10}},
        {"no anchor, no screen", std::nullopt, QRectF(0, 0, 0, 0), {-290 - 14, -120 - 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickStartController::origin(size, c.anchor, c.area), c.expected) << c.name;
}

// Opened while the call prompt shows at the same corner, the card goes clear of it: under it,
// else above it, else to its left, within the area; clear already, it stays.
TEST(QuickStartPlacement, ClearOfTheCallPrompt)
{
    const QSizeF size(290, 120);
    const QRectF area = yUp(0, 0, 1440, 875);
    const QRectF low = yUp(0, 0, 1440, 400); // a short screen
    struct Case {
        const char* name;
        QRectF prompt;
        QRectF area;
        QPointF expected;
    } cases[] = {
        // The card's corner place is (1136, 745) on `area`, (1136, 270) on `low`.
        {"at the same corner: under it", yUp(1126, 785, 300, 80), area, {1136, 785 - 6 - 120}},
        {"no room under it: above it", yUp(1126, 100, 300, 172), low, {1136, 272 + 6}},
        {"as tall as the area: to its left", yUp(1126, 0, 300, 875), area, {1126 - 6 - 290, 745}},
        {"elsewhere: where it was", yUp(0, 0, 300, 80), area, {1136, 745}},
        {"no room anywhere: where it was", area, area, {1136, 745}},
    };
    for (const Case& c : cases) {
        const QPointF corner = QuickStartController::origin(size, std::nullopt, c.area);
        const QPointF placed = QuickStartController::clearOf(corner, size, c.prompt, c.area);
        EXPECT_EQ(placed, c.expected) << c.name;
        if (placed != corner) {
            EXPECT_FALSE(QRectF(placed, size).intersects(c.prompt)) << c.name;
            EXPECT_TRUE(c.area.contains(QRectF(placed, size))) << c.name;
        }
    }
}

TEST(QuickStartPlacement, TheAreaIsTheAnchorsScreenElseTheMainOne)
{
    // Qt space: a primary 1440x900 screen with a 25 pt bar on top, a second one to its right.
    const QList<ScreenInfo> screens = {{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true},
                                       {QRect(1440, -100, 1920, 1080), QRect(1440, -100, 1920, 1040), false}};
    EXPECT_EQ(QuickStartController::referenceArea(std::nullopt, screens), yUp(0, 0, 1440, 875));
    EXPECT_EQ(QuickStartController::referenceArea(yUp(100, 880, 20, 20), screens), yUp(0, 0, 1440, 875));
    // On the second screen (Qt y -90 is y-up 990).
    EXPECT_EQ(QuickStartController::referenceArea(yUp(2000, 970, 20, 20), screens), yUp(1440, -40, 1920, 1040));
    // Outside every screen: the main one.
    EXPECT_EQ(QuickStartController::referenceArea(yUp(9000, 0, 20, 20), screens), yUp(0, 0, 1440, 875));
    EXPECT_EQ(QuickStartController::referenceArea(yUp(100, 880, 20, 20), {}), QRectF(0, 0, 0, 0));
}

TEST(QuickStartRulesTest, ButtonLabelAndState)
{
    const int out = int(AuthSession::State::signedOut);
    const int signingIn = int(AuthSession::State::signingIn);
    const int in = int(AuthSession::State::signedIn);
    EXPECT_EQ(QuickStartRules::buttonLabel(out, false), QStringLiteral("Sign in"));
    EXPECT_EQ(QuickStartRules::buttonLabel(out, true), QStringLiteral("Sign in"));
    EXPECT_EQ(QuickStartRules::buttonLabel(signingIn, false), QStringLiteral("Sign in"));
    EXPECT_EQ(QuickStartRules::buttonLabel(in, true), QStringLiteral("Starting…"));
    EXPECT_EQ(QuickStartRules::buttonLabel(in, false), QStringLiteral("Start"));
    EXPECT_TRUE(QuickStartRules::buttonEnabled(out, false));
    EXPECT_FALSE(QuickStartRules::buttonEnabled(in, false));
    EXPECT_TRUE(QuickStartRules::buttonEnabled(in, true));
}

TEST(QuickStartRulesTest, NameOverTheWhoField)
{
    EXPECT_EQ(QuickStartRules::overlayName(QStringLiteral("Ann Lee, Bob Stone, Cy Park"), QStringLiteral(" Acme\n")),
              QStringLiteral("Ann Lee, Bob Stone +1,"));
    EXPECT_EQ(QuickStartRules::overlayCompany(QStringLiteral(" Acme\n")), QStringLiteral(" Acme"));
    // No comma without a company.
    EXPECT_EQ(QuickStartRules::overlayName(QStringLiteral("Ann Lee, Bob Stone, Cy Park"), QStringLiteral(" \t")),
              QStringLiteral("Ann Lee, Bob Stone +1"));
    EXPECT_EQ(QuickStartRules::overlayCompany(QStringLiteral(" \t")), QString());
    EXPECT_TRUE(QuickStartRules::showsOverlay(QStringLiteral("Ann"), false));
    EXPECT_FALSE(QuickStartRules::showsOverlay(QStringLiteral("Ann"), true));
    EXPECT_FALSE(QuickStartRules::showsOverlay(QStringLiteral(" \n\t"), false));
}

// ---- the panel ----

class QuickStart : public StartSessionFixture {
protected:
    void SetUp() override
    {
        StartSessionFixture::SetUp();
        windows().screenList = {{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), true}};
        windows().calls.clear();
        controller = std::make_unique<QuickStartController>(
            [this](const SessionTarget& target, const AudioSource& source, CoachMode, bool picked, const std::optional<QString>&) {
                started.push_back({target, source, picked});
            });
    }
    void TearDown() override
    {
        controller.reset();
        settle();
        StartSessionFixture::TearDown();
    }

    static FakeWindowSystem& windows() { return static_cast<FakeWindowSystem&>(WindowSystem::shared()); }
    static FakeOutsideClicks& clicks() { return static_cast<FakeOutsideClicks&>(OutsideClicks::shared()); }

    // An app with a stream; `playing` when it plays audio now.
    void addSource(const QString& id, const QString& name, bool playing)
    {
        const qint32 pid = qint32(inventory.apps.size() + 7000);
        inventory.app(id, name, pid);
        inventory.add(id, playing, false, pid);
    }

    // Lets queued work, re-fits and deferred deletions run.
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QuickStartPanel& panel() { return *controller->panel(); }
    StartSessionModel& model() { return *controller->model(); }
    QQuickItem* find(const QString& name) const
    {
        QQuickItem* view = controller->view();
        if (!view)
            return nullptr;
        if (view->objectName() == name)
            return view;
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == name)
                    return child;
                if (QQuickItem* found = walk(child))
                    return found;
            }
            return nullptr;
        };
        return walk(view);
    }
    static QString tipOf(QQuickItem* item)
    {
        const QObject* tip = item ? item->findChild<QObject*>(QStringLiteral("tooltip")) : nullptr;
        return tip ? tip->property("text").toString() : QString();
    }
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    bool shown(const QString& name) const { return find(name)->isVisible(); }

    QStringList logLines(const QString& prefix) const
    {
        QStringList out;
        for (const QString& line : systemLog().lines())
            if (line.contains(prefix))
                out << line.mid(line.indexOf(prefix));
        return out;
    }

    // A calendar meeting with three outside guests at Acme, starting in five minutes.
    CustomerCall soonMeeting()
    {
        CustomerCall call = meeting(time->now().addSecs(300),
                                    {guest(QStringLiteral("Ann Lee"), QStringLiteral("ann@acme.io")),
                                     guest(QStringLiteral("Bob Stone"), QStringLiteral("bob@acme.io")),
                                     guest(QStringLiteral("Cy Park"), QStringLiteral("cy@acme.io"))});
        call.company = QStringLiteral("Acme");
        call.goal = QStringLiteral("Learn how they budget");
        return call;
    }

    // Lays the view out (a grab polishes it), lets the panel re-fit, and draws it.
    QImage grab()
    {
        layOut();
        return panel().grabWindow();
    }
    void layOut()
    {
        settle();
        panel().grabWindow();
        settle();
    }
    // Return on the call-audio line, which has the keys: its menu, as laid out.
    QObject* openSourceMenu()
    {
        QTest::keyClick(&panel(), Qt::Key_Return);
        layOut();
        return controller->view()->findChild<QObject*>(QStringLiteral("sourceMenu"));
    }
    QImage snapshot(const QString& name)
    {
        const QImage image = grab();
        const QString dir = QDir::current().filePath(QStringLiteral("shell-views"));
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        return image;
    }
    // A pixel of the image at a point of an item (its top-left plus `offset`).
    QColor pixel(const QImage& image, QQuickItem* item, QPointF offset) const
    {
        const QPointF p = item->mapToScene(offset) * image.devicePixelRatio();
        return image.pixelColor(p.toPoint());
    }
    void clickOn(QQuickItem* item)
    {
        const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, p);
        settle();
    }

    struct Started {
        SessionTarget target;
        AudioSource source;
        bool picked;
    };
    FakeAudioInventory inventory;
    std::unique_ptr<QuickStartController> controller;
    std::vector<Started> started;
};

TEST_F(QuickStart, TheLogLineNamesTheCallGivenToShow)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    const CustomerCall soon = soonMeeting();
    CustomerCall later = soon;
    later.start = time->now().addSecs(3600);
    later.end = later.start.addSecs(1800);
    struct Case {
        const char* name;
        std::optional<CustomerCall> given;
        std::optional<CustomerCall> now;
        QString line;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, kOpened},
        {"a meeting happening now, found", std::nullopt, soon, kOpened + QStringLiteral(" (calendar call now)")},
        {"a calendar call given", later, std::nullopt, kOpened + QStringLiteral(" for a calendar call")},
        {"a calendar call now given", soon, std::nullopt,
         kOpened + QStringLiteral(" for a calendar call (calendar call now)")},
        {"noticed by its microphone", CustomerCall::detected(kZoom, time->now()), std::nullopt,
         kOpened + QStringLiteral(" for a call noticed by its microphone")},
    };
    for (const Case& c : cases) {
        systemLog().clear();
        calendar->now = c.now;
        controller->show(c.given, false, true);
        EXPECT_EQ(logLines(kOpened), QStringList{c.line}) << c.name;
    }
    // The meeting found as happening now fills the panel like a given one.
    calendar->now = soon;
    controller->show(std::nullopt, false, true);
    EXPECT_EQ(model().who(), soon.label());
    EXPECT_EQ(model().objective(), QStringLiteral("Learn how they budget"));
}

TEST_F(QuickStart, ShowReplacesTheOpenPanelAndCloseUndoesEverything)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    const size_t timersBefore = time->pendingTimers();
    controller->show(std::nullopt, false, true);
    QPointer<QuickStartPanel> first = controller->panel();
    QPointer<StartSessionModel> firstModel = controller->model();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(windows().calls, (QStringList{QStringLiteral("floating"), QStringLiteral("aboveFloating"), QStringLiteral("takeKeyboard")}));

    controller->show(std::nullopt, false, false);
    settle();
    EXPECT_FALSE(first);
    EXPECT_FALSE(firstModel);
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(clicks().watching(), 1);
    EXPECT_EQ(time->pendingTimers(), timersBefore + 1);
    // Shown without taking the keyboard this time.
    EXPECT_EQ(windows().calls.count(QStringLiteral("takeKeyboard")), 1);

    EXPECT_TRUE(controller->holdsPanel());
    controller->close();
    settle();
    EXPECT_FALSE(controller->holdsPanel());
    EXPECT_FALSE(controller->panel());
    EXPECT_FALSE(controller->model());
    EXPECT_EQ(clicks().watching(), 0);
    EXPECT_EQ(time->pendingTimers(), timersBefore);
    controller->close(); // closed already: nothing happens
    EXPECT_FALSE(controller->isStarting());
}

// Made on demand in the program's one engine; a closed panel leaves none of its items in it.
TEST_F(QuickStart, BuildsInTheProgramsEngineAndFreesItsItemsOnClose)
{
    ViewEngine views;
    expectBuiltInAndFreedFrom(
        views,
        [&] {
            controller->show(std::nullopt, false, false);
            return controller->view();
        },
        [&] {
            controller->close();
            settle();
        });
}

TEST_F(QuickStart, EscAndOutsideClicksClose)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    controller->show(std::nullopt, false, true);
    settle();
    systemLog().clear();
    QTest::keyClick(&panel(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(controller->panel());
    EXPECT_TRUE(logLines(QStringLiteral("start panel:")).isEmpty()); // Esc writes nothing

    controller->show(std::nullopt, false, true);
    clicks().press();
    settle();
    EXPECT_FALSE(controller->panel());
    EXPECT_EQ(logLines(kClickedAway), QStringList{kClickedAway});
}

TEST_F(QuickStart, AClickElsewhereLeavesABusyPanelOpen)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    backend.script("POST", "/v1/norvane/calls", {PeerAnswer::never()});
    controller->show(std::nullopt, false, true);
    settle();
    clickOn(find(QStringLiteral("startButton")));
    ASSERT_TRUE(waitUntil([&] { return backend.count("POST", "/v1/norvane/calls") == 1; }));
    EXPECT_TRUE(model().busy());
    EXPECT_TRUE(controller->isStarting());

    systemLog().clear();
    clicks().press();
    settle();
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(logLines(kClickedAway).isEmpty());

    // The busy panel in the gallery: "Starting…", dimmed.
    EXPECT_EQ(text(QStringLiteral("label")), QStringLiteral("Starting…"));
    QQuickItem* button = find(QStringLiteral("startButton"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_DOUBLE_EQ(button->opacity(), 0.4);
    // Presses are ignored: still one request.
    clickOn(button);
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), 1);
    snapshot(QStringLiteral("quick-start-busy"));
}

// Esc while the panel says "Starting…" leaves it open: the backend may have made the call
// already, and the start goes on to the one session that coaches it, which closes the panel.
TEST_F(QuickStart, EscWhileStartingLeavesTheStartToItsSession)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    // The answer waits on this thread's event loop, so it comes after the Esc below.
    backend.script("POST", "/v1/norvane/calls",
                   {PeerAnswer::json(200, QJsonObject{{"call_id", "call-late"},
                                                      {"write_grant", "grant-late"},
                                                      {"write_grant_expires_at", "2026-03-02T10:00:00Z"},
                                                      {"state", "active"}})
                        .after(300)});
    controller->show(std::nullopt, false, true);
    settle();
    clickOn(find(QStringLiteral("startButton")));
    ASSERT_TRUE(waitUntil([&] { return backend.count("POST", "/v1/norvane/calls") == 1; }));
    ASSERT_TRUE(model().busy());

    QTest::keyClick(&panel(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(controller->panel());
    EXPECT_TRUE(controller->isStarting());

    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    ASSERT_EQ(started.size(), 1u);
    ASSERT_TRUE(started[0].target.pilotCall());
    EXPECT_EQ(started[0].target.pilotCall()->callId, QStringLiteral("call-late"));
    settle();
    EXPECT_FALSE(controller->panel());
    EXPECT_EQ(backend.count("POST", "/v1/norvane/calls"), 1);
    EXPECT_EQ(backend.count("DELETE", "/v1/norvane/calls/*"), 0);
}

TEST_F(QuickStart, SourcesAreReadAgainEveryTwoSecondsWhileOpen)
{
    controller->show(std::nullopt, false, true);
    EXPECT_TRUE(model().sources().empty());
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    time->advance(1.9);
    EXPECT_TRUE(model().sources().empty());
    time->advance(0.1);
    ASSERT_EQ(model().sources().size(), 1u);
    EXPECT_EQ(model().selectedSourceID(), kZoom);
}

TEST_F(QuickStart, PlacedAtTheTopRightOrUnderTheAnchorAndGrowingDownwards)
{
    controller->show(std::nullopt, false, true);
    settle();
    QRect card = controller->cardGeometry();
    EXPECT_EQ(card.width(), 290);
    EXPECT_EQ(card.right() + 1, 1440 - 14);
    EXPECT_EQ(card.top(), 25 + 10);
    EXPECT_EQ(panel().geometry(), card.adjusted(-10, -10, 10, 10));

    // An empty anchor (a StatusNotifier host) is no anchor.
    controller->anchor = [] { return std::optional<QRect>(QRect()); };
    controller->show(std::nullopt, false, true);
    settle();
    EXPECT_EQ(controller->cardGeometry(), card);

    controller->anchor = [] { return std::optional<QRect>(QRect(700, 0, 24, 25)); };
    controller->show(std::nullopt, false, true);
    layOut();
    card = controller->cardGeometry();
    EXPECT_EQ(card.topLeft(), QPoint(712 - 145, 25 + 6));

    // An error line grows the card downwards only.
    const int height = card.height();
    model().setError(QStringLiteral("Veltrana answered 500: Database busy, and a long explanation that wraps"));
    layOut();
    EXPECT_GT(controller->cardGeometry().height(), height);
    EXPECT_EQ(controller->cardGeometry().topLeft(), card.topLeft());
}

TEST_F(QuickStart, DraggingTheCardsBackgroundMovesThePanel)
{
    controller->show(std::nullopt, false, true);
    layOut();
    const QPoint before = panel().position();
    // Beside the source line: the card's own background.
    const QPointF line = find(QStringLiteral("sourceLine"))->mapToScene(QPointF(0, 4));
    const QPoint at(int(controller->view()->mapToScene(QPointF(250, 0)).x()), int(line.y()));
    QTest::mousePress(&panel(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(&panel(), at + QPoint(2, 0)); // under 3 pt: still a click
    EXPECT_EQ(panel().position(), before);
    QTest::mouseMove(&panel(), at + QPoint(20, 10));
    EXPECT_EQ(panel().position(), before + QPoint(20, 10));
    QTest::mouseRelease(&panel(), Qt::LeftButton, Qt::NoModifier, at + QPoint(20, 10));
    settle();
    EXPECT_TRUE(controller->panel());
    EXPECT_FALSE(windows().calls.contains(QStringLiteral("systemMove")));

    // Under native Wayland the compositor moves it, once the press became a drag.
    windows().places = false;
    const QPoint moved = panel().position();
    QTest::mousePress(&panel(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(&panel(), at + QPoint(20, 10));
    QTest::mouseMove(&panel(), at + QPoint(40, 20));
    QTest::mouseRelease(&panel(), Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 20));
    windows().places = true;
    EXPECT_EQ(windows().calls.count(QStringLiteral("systemMove")), 1);
    EXPECT_EQ(panel().position(), moved);
    EXPECT_TRUE(controller->panel());
}

// ---- starting without the panel ----

TEST_F(QuickStart, TheReasonWhyThePanelOpensInstead)
{
    const CustomerCall call = soonMeeting();
    const QString instead = QStringLiteral("start: the panel instead (");

    addSource(kEditor, QStringLiteral("gedit"), true);
    controller->startQuietly(call);
    EXPECT_EQ(logLines(instead), QStringList{instead + kEditor + QStringLiteral(" isn’t a meeting app or browser)")});
    ASSERT_TRUE(controller->panel());
    EXPECT_EQ(model().who(), call.label());

    systemLog().clear();
    inventory.apps.clear();
    inventory.streams.clear();
    controller->startQuietly(call);
    EXPECT_EQ(logLines(instead), QStringList{instead + QStringLiteral("no call audio found)")});

    systemLog().clear();
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    signInAs(std::nullopt);
    controller->startQuietly(call);
    EXPECT_EQ(logLines(instead), QStringList{instead + QStringLiteral("signed out)")});
    EXPECT_TRUE(controller->panel());
    EXPECT_FALSE(controller->isStarting());
    EXPECT_TRUE(backend.requests("POST", "/v1/norvane/calls").isEmpty());
}

TEST_F(QuickStart, AQuietStartHandsTheSessionOnWithoutAPanel)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    controller->startQuietly(soonMeeting());
    EXPECT_TRUE(controller->isStarting());
    EXPECT_EQ(logLines(QStringLiteral("start: ")), QStringList{QStringLiteral("start: from a meeting’s page, without the panel")});
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    EXPECT_FALSE(controller->isStarting());
    EXPECT_FALSE(controller->panel());
    EXPECT_EQ(started[0].source.bundleID, kZoom);
    EXPECT_FALSE(started[0].picked);
    EXPECT_TRUE(logLines(kOpened).isEmpty());
}

TEST_F(QuickStart, AFailedQuietStartOpensThePanelWithItsErrorAndRetriesWithTheSameCallID)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    backend.script("POST", "/v1/norvane/calls", {PeerAnswer::json(500, QByteArray(R"({"detail": "Database busy"})"))});
    const CustomerCall call = soonMeeting();
    controller->startQuietly(call);
    EXPECT_TRUE(controller->isStarting());
    EXPECT_FALSE(controller->panel());

    ASSERT_TRUE(waitUntil([&] { return controller->panel() != nullptr; }));
    EXPECT_FALSE(controller->quietModel());
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(model().who(), call.label());
    EXPECT_EQ(model().error(), QStringLiteral("Veltrana answered 500: Database busy"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("errorText")));
    EXPECT_EQ(text(QStringLiteral("errorText")), QStringLiteral("Veltrana answered 500: Database busy"));
    EXPECT_EQ(logLines(kOpened), QStringList{kOpened + QStringLiteral(" for a calendar call (calendar call now)")});

    // The retry from the panel is the same call to the backend.
    const QString first = backend.requests("POST", "/v1/norvane/calls").last().json().object()["client_call_id"].toString();
    clickOn(find(QStringLiteral("startButton")));
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    const auto requests = backend.requests("POST", "/v1/norvane/calls");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().json().object()["client_call_id"].toString(), first);
    settle();
    EXPECT_FALSE(controller->panel()); // a started session closes the panel
}

// ---- the view ----

TEST_F(QuickStart, AnEmptyPanelSignedIn)
{
    controller->show(std::nullopt, false, true);
    const QImage image = snapshot(QStringLiteral("quick-start-empty"));
    EXPECT_EQ(image.width(), 290 + 20);
    EXPECT_EQ(controller->view()->width(), 290);

    // The who field has the keyboard and shows its prompt; nothing else.
    EXPECT_TRUE(find(QStringLiteral("whoInput"))->hasFocus());
    EXPECT_TRUE(model().typingWho());
    EXPECT_TRUE(shown(QStringLiteral("whoPrompt")));
    EXPECT_FALSE(shown(QStringLiteral("nameOverlay")));
    EXPECT_FALSE(shown(QStringLiteral("nowText")));
    EXPECT_FALSE(shown(QStringLiteral("pickerRow")));
    EXPECT_FALSE(shown(QStringLiteral("errorRow")));
    EXPECT_TRUE(shown(QStringLiteral("goalPrompt")));
    EXPECT_EQ(text(QStringLiteral("goalPrompt")), QStringLiteral("What do you want to learn?"));

    // No source: "Start" disabled, "No call audio" in amber.
    QQuickItem* button = find(QStringLiteral("startButton"));
    EXPECT_EQ(text(QStringLiteral("label")), QStringLiteral("Start"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_DOUBLE_EQ(button->opacity(), 0.4);
    EXPECT_EQ(text(QStringLiteral("sourceText")), QStringLiteral("No call audio"));
    QQuickItem* source = find(QStringLiteral("sourceLine"));
    EXPECT_EQ(tipOf(source), QStringLiteral("Where the other side's voice plays. Click to change."));

    EXPECT_TRUE(near(pixel(image, controller->view(), {6, 40}), Palette::panel()));
    EXPECT_TRUE(near(pixel(image, find(QStringLiteral("sourceDot")), {3, 3}), Palette::amber(), 30));

    // Return with nothing to start does nothing.
    QTest::keyClick(&panel(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(backend.requests("POST", "/v1/norvane/calls").isEmpty());
}

// "Start" off (no call audio) reads as off, not only drawn so; Return in either field then says
// why: the "No call audio" line takes the keys, ringed, so a reader reads it (Qt Quick tells of a
// control's focus as it takes it). With an app found it reads as on again and presses.
TEST_F(QuickStart, AnOffStartReadsAsOffAndReturnSaysWhy)
{
    for (const bool inGoal : {false, true}) {
        SCOPED_TRACE(inGoal ? "goal" : "who");
        controller->show(std::nullopt, false, true);
        layOut();
        QQuickItem* button = find(QStringLiteral("startButton"));
        ASSERT_TRUE(button);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Start"));
        EXPECT_TRUE(node->state().disabled);
        EXPECT_FALSE(node->state().focusable);
        ASSERT_TRUE(node->actionInterface());
        EXPECT_TRUE(node->actionInterface()->actionNames().isEmpty());

        for (const char c : {'A', 'n', 'n'})
            QTest::keyClick(&panel(), c);
        if (inGoal) {
            QTest::keyClick(&panel(), Qt::Key_Tab);
            settle();
            ASSERT_EQ(focusedControl(panel()).objectName, QStringLiteral("goalInput"));
        }
        QTest::keyClick(&panel(), Qt::Key_Return);
        settle();
        EXPECT_TRUE(backend.requests("POST", "/v1/norvane/calls").isEmpty());
        const FocusedControl focused = focusedControl(panel());
        EXPECT_EQ(focused.objectName, QStringLiteral("sourceLine"));
        EXPECT_EQ(focused.name, QStringLiteral("No call audio"));
        EXPECT_TRUE(focused.focused);
        QQuickItem* ring = findItem(find(QStringLiteral("sourceLine")), QStringLiteral("focusRing"));
        ASSERT_TRUE(ring);
        EXPECT_TRUE(ring->isVisible());
    }

    // An app plays: "Start" reads as on.
    QQuickItem* button = find(QStringLiteral("startButton"));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(node);
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    time->advance(2.5);
    layOut();
    ASSERT_TRUE(button->isEnabled());
    EXPECT_FALSE(node->state().disabled);
    EXPECT_TRUE(node->state().focusable);
    EXPECT_EQ(node->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(model().busy()) << "the press starts the call";
}

TEST_F(QuickStart, ACalendarCallNowWithACompany)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    const CustomerCall call = soonMeeting();
    controller->show(call, false, false);
    const QImage image = snapshot(QStringLiteral("quick-start-calendar-now"));

    // Nothing focused; the short names and the company lie over the invisible who text.
    EXPECT_FALSE(find(QStringLiteral("whoInput"))->hasFocus());
    EXPECT_FALSE(model().typingWho());
    EXPECT_TRUE(shown(QStringLiteral("nameOverlay")));
    EXPECT_EQ(text(QStringLiteral("overlayName")), QStringLiteral("Ann Lee, Bob Stone +1,"));
    EXPECT_EQ(text(QStringLiteral("overlayCompany")), QStringLiteral(" Acme"));
    EXPECT_EQ(find(QStringLiteral("whoInput"))->opacity(), 0.0);
    EXPECT_TRUE(shown(QStringLiteral("nowText")));
    EXPECT_EQ(text(QStringLiteral("goalInput")), QStringLiteral("Learn how they budget"));
    EXPECT_EQ(text(QStringLiteral("label")), QStringLiteral("Start"));
    EXPECT_TRUE(find(QStringLiteral("startButton"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("sourceText")), QStringLiteral("Zoom"));
    EXPECT_TRUE(near(pixel(image, find(QStringLiteral("sourceDot")), {3, 3}), Palette::teal(), 30));
    EXPECT_TRUE(near(pixel(image, find(QStringLiteral("fill")), {3, 14}), Palette::brand()));

    // A click on the field shows the raw who text for editing and hides "now".
    clickOn(find(QStringLiteral("whoField")));
    EXPECT_TRUE(find(QStringLiteral("whoInput"))->hasFocus());
    EXPECT_TRUE(model().typingWho());
    EXPECT_FALSE(shown(QStringLiteral("nameOverlay")));
    EXPECT_FALSE(shown(QStringLiteral("nowText")));
    EXPECT_EQ(find(QStringLiteral("whoInput"))->opacity(), 1.0);
    EXPECT_EQ(text(QStringLiteral("whoInput")), call.label());
}

TEST_F(QuickStart, AFieldWithoutTheFocusShowsTheStartOfALongText)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    CustomerCall call = soonMeeting();
    call.goal = QStringLiteral("Know how Larchmont Labs picks a vendor, who signs off and what next year's budget for tools looks like");
    controller->show(call, false, false);
    layOut();
    QQuickItem* goal = find(QStringLiteral("goalInput"));
    ASSERT_TRUE(goal);
    // Where the first letter sits in the field: at 0 when the start is in view, left of it when
    // the text has scrolled on.
    const auto firstLetter = [goal] {
        QRectF r;
        QMetaObject::invokeMethod(goal, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, 0));
        return r.x();
    };
    EXPECT_FALSE(goal->hasActiveFocus());
    EXPECT_EQ(firstLetter(), 0.0);
    snapshot(QStringLiteral("quick-start-long-goal"));

    // Typed on at the end, the field follows the cursor; once it loses the focus the start is back.
    clickOn(goal);
    ASSERT_TRUE(goal->hasActiveFocus());
    QTest::keyClick(&panel(), Qt::Key_End);
    for (const char c : std::string(" this year"))
        QTest::keyClick(&panel(), c);
    settle();
    EXPECT_LT(firstLetter(), 0.0);
    clickOn(find(QStringLiteral("whoField")));
    EXPECT_FALSE(goal->hasActiveFocus());
    EXPECT_EQ(firstLetter(), 0.0);
    EXPECT_TRUE(model().objective().endsWith(QStringLiteral(" this year")));
}

// The fields quick start filled from a meeting are heard with what they hold as the keys reach
// them, the who field as the panel opens and the goal by Tab (a field named by its label was read
// empty); reached by Tab, the goal has its caret after its text, so what is typed adds to it, the
// caret moved there only once the focus is told. A failure the panel shows where the focus is not
// is told to a screen reader.
TEST_F(QuickStart, FilledFieldsAreHeardWithTheirTextAndTypedOnAtTheirEnd)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    const CustomerCall call = soonMeeting();
    HeardEvents heard;
    controller->show(call, false, true);
    panel().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    layOut();
    QQuickItem* who = find(QStringLiteral("whoInput"));
    QQuickItem* goal = find(QStringLiteral("goalInput"));
    ASSERT_TRUE(who && goal);
    ASSERT_EQ(panel().activeFocusItem(), who);
    ASSERT_TRUE(heard.lastFocus());
    EXPECT_EQ(heard.lastFocus()->object, who);
    EXPECT_EQ(lineHeard(who).toStdString(), call.label().toStdString());

    for (int i = 0; i < 10 && panel().activeFocusItem() != goal; ++i) {
        heard.clear();
        QTest::keyClick(&panel(), Qt::Key_Tab);
    }
    settle();
    ASSERT_EQ(panel().activeFocusItem(), goal);
    ASSERT_TRUE(heard.lastFocus());
    EXPECT_EQ(heard.lastFocus()->object, goal);
    // Its focus is told before its caret moves to the end.
    EXPECT_TRUE(heard.heardAny(QAccessible::TextCaretMoved));
    EXPECT_TRUE(heard.focusBeforeCaret(goal));
    const QString goalText = call.goal.value_or(QString());
    ASSERT_FALSE(goalText.isEmpty());
    EXPECT_EQ(lineHeard(goal).toStdString(), goalText.toStdString());
    EXPECT_EQ(goal->property("cursorPosition").toInt(), goalText.size());
    for (const char c : std::string(" first"))
        QTest::keyClick(&panel(), c);
    EXPECT_EQ(model().objective(), goalText + QStringLiteral(" first"));

    heard.clear();
    model().setError(QStringLiteral("Can’t reach Veltrana (The request timed out.)"));
    settle();
    const auto told = std::find_if(heard.all().begin(), heard.all().end(), [](const HeardEvent& e) {
        return e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification;
    });
    ASSERT_NE(told, heard.all().end()) << "the error was not told";
    EXPECT_EQ(told->name, QStringLiteral("Can’t reach Veltrana (The request timed out.)"));
    EXPECT_EQ(panel().activeFocusItem(), goal);
}

// Out of the field a text too long for it ends in "…" after a whole letter, not cut in a letter
// at the field's edge; a long who line keeps the company in view beside the names.
TEST_F(QuickStart, LongFieldsEllipsizeAndKeepTheCompany)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    CustomerCall call = meeting(time->now().addSecs(300),
                                {guest(QStringLiteral("Maximiliana Oppenheimer-Lindqvist"), QStringLiteral("max@larchmont.io")),
                                 guest(QStringLiteral("Bartholomew Featherstonehaugh"), QStringLiteral("bart@larchmont.io")),
                                 guest(QStringLiteral("Cy Park"), QStringLiteral("cy@larchmont.io"))});
    call.company = QStringLiteral("Larchmont Laboratories");
    call.goal = QStringLiteral("Know how Larchmont Labs picks a vendor and what their research team needs");
    controller->show(call, false, false);
    const QImage image = snapshot(QStringLiteral("quick-start-long-fields"));
    const double ratio = image.devicePixelRatio();
    // Light ink in a column of an item's scene rectangle.
    const auto inkIn = [&](QQuickItem* item, double fromX, double toX) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (int x = int((r.left() + fromX) * ratio); x < int((r.left() + toX) * ratio); ++x)
            for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
                if (image.pixelColor(x, y).lightness() > 110)
                    return true;
        return false;
    };

    QQuickItem* goal = find(QStringLiteral("goalInput"));
    ASSERT_TRUE(goal);
    ASSERT_TRUE(find(QStringLiteral("goalShown")));
    EXPECT_TRUE(shown(QStringLiteral("goalShown")));
    EXPECT_TRUE(find(QStringLiteral("goalShown"))->property("truncated").toBool());
    EXPECT_EQ(goal->opacity(), 0.0);
    // The text stops short of the field's edge: nothing is drawn in its last two points.
    EXPECT_TRUE(inkIn(goal, 0, goal->width() - 2));
    EXPECT_FALSE(inkIn(goal, goal->width() - 2, goal->width()));

    // The company keeps a share of the who line, drawn in its grey.
    QQuickItem* company = find(QStringLiteral("overlayCompany"));
    QQuickItem* line = find(QStringLiteral("nameOverlay"));
    ASSERT_TRUE(company && line);
    EXPECT_GE(company->width(), line->width() / 2 - 1);
    const QRectF r = company->mapRectToScene(QRectF(0, 0, company->width(), company->height()));
    bool grey = false;
    for (int x = int(r.left() * ratio); x < int(r.right() * ratio) && !grey; ++x)
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio) && !grey; ++y)
            grey = near(image.pixelColor(x, y), QuickStartRules::companyText(), 40);
    EXPECT_TRUE(grey);

    // In the field the whole goal is there to edit.
    clickOn(goal);
    EXPECT_FALSE(shown(QStringLiteral("goalShown")));
    EXPECT_EQ(goal->opacity(), 1.0);
}

TEST_F(QuickStart, SignedOut)
{
    signInAs(std::nullopt);
    controller->show(std::nullopt, false, true);
    snapshot(QStringLiteral("quick-start-signed-out"));
    EXPECT_EQ(text(QStringLiteral("label")), QStringLiteral("Sign in"));
    QQuickItem* button = find(QStringLiteral("startButton"));
    EXPECT_TRUE(button->isEnabled()); // even without a source
    EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
}

TEST_F(QuickStart, AnErrorWithThePickerOpen)
{
    addSource(kZoom, QStringLiteral("zoom.us"), false);
    CustomerCall morning = soonMeeting();
    morning.start = QDateTime(QDate(2026, 3, 2), QTime(9, 5));
    morning.end = morning.start.addSecs(1800);
    CustomerCall untitled = meeting(QDateTime(QDate(2026, 3, 2), QTime(21, 5)),
                                    {guest(QStringLiteral("Ann Bell"), QStringLiteral("ann@other.io"))},
                                    QStringLiteral("evt-2"));
    untitled.title = QStringLiteral("  ");
    calendar->around[QStringLiteral("ann")] = {morning, untitled};

    controller->show(std::nullopt, false, true);
    settle();
    model().setError(QStringLiteral("Veltrana answered 500: <b>Database</b> busy"));
    for (const char c : {'a', 'n', 'n'})
        QTest::keyClick(&panel(), c);
    settle();
    const QImage image = snapshot(QStringLiteral("quick-start-error-picker"));

    EXPECT_EQ(model().who(), QStringLiteral("ann"));
    ASSERT_TRUE(shown(QStringLiteral("pickerRow")));
    const QVariantList rows = find(QStringLiteral("meetingPicker"))->property("meetings").toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("title")], QStringLiteral("Discovery call"));
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("detail")], QStringLiteral("09:05 · ") + morning.people());
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("title")], untitled.people());
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("detail")], QStringLiteral("21:05 · ") + untitled.people());
    // Outside text stays text.
    EXPECT_EQ(find(QStringLiteral("errorText"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(near(pixel(image, find(QStringLiteral("sourceDot")), {3, 3}), Palette::steel(), 30));

    // Picking fills the panel, clears the focus and hides the picker.
    clickOn(find(QStringLiteral("meeting0")));
    EXPECT_EQ(model().who(), morning.label());
    EXPECT_FALSE(find(QStringLiteral("whoInput"))->hasFocus());
    EXPECT_FALSE(model().typingWho());
    EXPECT_FALSE(shown(QStringLiteral("pickerRow")));
    EXPECT_TRUE(shown(QStringLiteral("nameOverlay")));
}

// Tab walks the panel in reading order from the who field: the meetings it matches (the picker
// stays while a row has the keys), Start, the goal and the call-audio line, and round again; every
// stop is the named control itself. Return on a row picks its meeting; on the call-audio line it
// opens the menu at the line.
TEST_F(QuickStart, TabReachesEveryControlAndReturnPressesIt)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    CustomerCall morning = soonMeeting();
    morning.start = QDateTime(QDate(2026, 3, 2), QTime(9, 5));
    morning.end = morning.start.addSecs(1800);
    CustomerCall evening = meeting(QDateTime(QDate(2026, 3, 2), QTime(21, 5)),
                                   {guest(QStringLiteral("Ann Bell"), QStringLiteral("ann@other.io"))}, QStringLiteral("evt-2"));
    evening.title = QStringLiteral("Renewal");
    calendar->around[QStringLiteral("ann")] = {morning, evening};
    controller->show(std::nullopt, false, true);
    settle();
    for (const char c : {'a', 'n', 'n'})
        QTest::keyClick(&panel(), c);
    layOut();
    ASSERT_TRUE(shown(QStringLiteral("pickerRow")));

    struct Stop {
        const char* item;
        QAccessible::Role role;
        QString name;
        bool picker; // the picker shows meanwhile
    };
    const QString morningRow = QStringLiteral("Discovery call, 09:05 · ") + morning.people();
    const Stop stops[] = {
        {"meeting0", QAccessible::Button, morningRow, true},
        {"meeting1", QAccessible::Button, QStringLiteral("Renewal, 21:05 · ") + evening.people(), true},
        {"startButton", QAccessible::Button, QStringLiteral("Start"), false},
        {"goalInput", QAccessible::EditableText, QStringLiteral("What do you want to learn?"), false},
        {"sourceLine", QAccessible::Button, QStringLiteral("Zoom"), false},
        {"whoInput", QAccessible::EditableText, QStringLiteral("Who, or which meeting?"), true},
    };
    const auto expectAt = [&](const Stop& stop, const char* how) {
        const FocusedControl focused = focusedControl(panel());
        EXPECT_EQ(focused.objectName, QString::fromLatin1(stop.item)) << how;
        EXPECT_EQ(focused.role, stop.role) << stop.item;
        EXPECT_EQ(focused.name, stop.name) << stop.item;
        EXPECT_TRUE(focused.focusable && focused.focused) << stop.item;
        EXPECT_EQ(shown(QStringLiteral("pickerRow")), stop.picker) << stop.item;
        // A control shows its ring; a text field its caret.
        if (QQuickItem* ring = findItem(find(QString::fromLatin1(stop.item)), QStringLiteral("focusRing"))) {
            EXPECT_TRUE(ring->isVisible()) << stop.item;
        }
    };
    for (const Stop& stop : stops) {
        QTest::keyClick(&panel(), Qt::Key_Tab);
        settle();
        expectAt(stop, "Tab");
    }
    // And back from the who field: the call-audio line, the goal, Start, and from Start (the
    // picker hidden meanwhile) the who field.
    for (const int i : {4, 3, 2, 5}) {
        QTest::keyClick(&panel(), Qt::Key_Backtab);
        settle();
        expectAt(stops[i], "Shift+Tab");
    }

    // Return on a row picks its meeting and closes the picker.
    QTest::keyClick(&panel(), Qt::Key_Tab);
    settle();
    expectAt(stops[0], "Tab");
    QTest::keyClick(&panel(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model().who(), morning.label());
    EXPECT_FALSE(shown(QStringLiteral("pickerRow")));
    EXPECT_TRUE(backend.requests("POST", "/v1/norvane/calls").isEmpty()) << "a pick starts nothing";

    // Return on the call-audio line opens its menu at the line, wherever the pointer is, named
    // for a screen reader with its first app focused.
    QTest::mouseMove(&panel(), QPoint(5, 5));
    QQuickItem* line = find(QStringLiteral("sourceLine"));
    for (int i = 0; i < 10 && panel().activeFocusItem() != line; ++i) {
        QTest::keyClick(&panel(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(panel().activeFocusItem(), line);
    HeardEvents heard;
    QObject* menu = openSourceMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    ASSERT_TRUE(first);
    expectOpenedFromKeys(panel(), menu, QStringLiteral("Call audio"), first->property("text").toString(), heard, "call audio");
    const QPointF menuAt = qvariant_cast<QQuickItem*>(menu->property("contentItem"))->mapToScene(QPointF(0, 0));
    const QPointF lineAt = line->mapToScene(QPointF(0, line->height()));
    EXPECT_LT(std::abs(menuAt.x() - lineAt.x()), 16) << menuAt.x() << " " << lineAt.x();
    EXPECT_LT(std::abs(menuAt.y() - lineAt.y()), 16) << menuAt.y() << " " << lineAt.y();
}

// Opened by Ctrl+N while a calendar meeting is on and the call prompt shows at the same corner:
// the panel lies clear of the prompt, and once it has the keyboard its first stop, the who field
// with the meeting in it, has the focus, heard once. What is typed goes there, and Return starts.
TEST_F(QuickStart, OpensOnItsFirstStopHeardOnceAndClearOfTheCallPrompt)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    calendar->now = soonMeeting();
    // The prompt's place at the top-right corner, in Qt's space.
    const QRect prompt(1440 - 14 - 300, 25 + 10, 300, 80);
    QuickStartController::keepClearOf = [&] { return std::optional<QRect>(prompt); };
    HeardEvents heard;
    controller->show(std::nullopt, false, true);
    panel().requestActivate(); // as the window manager does once asked
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    layOut();
    QuickStartController::keepClearOf = nullptr;

    EXPECT_FALSE(controller->cardGeometry().intersects(prompt)) << "under the prompt";
    EXPECT_GE(controller->cardGeometry().top(), prompt.bottom()) << "below it";
    const FocusedControl focused = focusedControl(panel());
    EXPECT_EQ(focused.objectName, QStringLiteral("whoInput"));
    EXPECT_EQ(focused.role, QAccessible::EditableText);
    EXPECT_EQ(focused.name, QStringLiteral("Who, or which meeting?"));
    EXPECT_TRUE(focused.focusable && focused.focused);
    EXPECT_TRUE(heard.focusMovedOnceTo(panel().activeFocusItem())) << "heard " << heard.focusTold().toStdString();

    const QString who = model().who();
    ASSERT_FALSE(who.isEmpty());
    QTest::keyClick(&panel(), Qt::Key_Space);
    QTest::keyClick(&panel(), 'x');
    settle();
    EXPECT_EQ(model().who(), who + QStringLiteral(" x"));
    QTest::keyClick(&panel(), Qt::Key_Backspace);
    QTest::keyClick(&panel(), Qt::Key_Backspace);
    QTest::keyClick(&panel(), Qt::Key_Return);
    // Return starts the call: once the backend has it, the session goes on and the panel closes.
    EXPECT_TRUE(waitUntil([&] { return !started.empty(); }));
    EXPECT_FALSE(controller->panel());
}

// Opened by Ctrl+N a minute before a meeting, at the top-right corner; when the meeting starts,
// its call prompt shows at the same corner: the panel moves clear of it, its who field still
// focused and still taking what is typed, nothing told anew to a screen reader. Grown afterwards
// (a longer error line), it stays clear.
TEST_F(QuickStart, APanelOpenBeforeTheCallPromptMovesClearOfItWithItsKeys)
{
    addSource(kZoom, QStringLiteral("zoom.us"), true);
    controller->show(std::nullopt, false, true);
    panel().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    layOut();
    QQuickItem* who = find(QStringLiteral("whoInput"));
    ASSERT_EQ(panel().activeFocusItem(), who);
    const QRect prompt(1440 - 14 - 300, 25 + 10, 300, 80);
    ASSERT_TRUE(controller->cardGeometry().intersects(prompt)) << "the same corner";

    QuickStartController::keepClearOf = [&] { return std::optional<QRect>(prompt); };
    const auto unset = qScopeGuard([] { QuickStartController::keepClearOf = nullptr; });
    HeardEvents heard;
    controller->keepClear();
    layOut();
    EXPECT_FALSE(controller->cardGeometry().intersects(prompt)) << "under the prompt";
    EXPECT_GE(controller->cardGeometry().top(), prompt.bottom()) << "below it";
    EXPECT_EQ(QGuiApplication::focusWindow(), &panel());
    EXPECT_EQ(panel().activeFocusItem(), who);
    EXPECT_EQ(heard.focusTold(), QString());
    for (const char ch : {'A', 'n', 'n'})
        QTest::keyClick(&panel(), ch);
    settle();
    EXPECT_EQ(model().who(), QStringLiteral("Ann"));

    model().setError(QStringLiteral("Can’t reach Veltrana (The request timed out.) and a few more words to wrap the line"));
    layOut();
    EXPECT_FALSE(controller->cardGeometry().intersects(prompt)) << "grown under the prompt";
}

// A click on the call prompt's "Start coaching" that cannot start at once opens the panel on the
// meeting as the pointer left it: its names and "now" over the who field, no field focused. From
// the keys (the status menu's item for the same call) it opens with the keys on the who field.
TEST_F(QuickStart, AClickOnTheCallPromptOpensThePanelOnTheMeetingsNames)
{
    const CustomerCall call = soonMeeting();
    // No call audio: the start needs the panel.
    for (const bool byPointer : {true, false}) {
        SCOPED_TRACE(byPointer ? "a click" : "the keys");
        controller->startQuietly(call, byPointer);
        ASSERT_TRUE(controller->panel());
        panel().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
        layOut();
        QQuickItem* who = find(QStringLiteral("whoInput"));
        EXPECT_EQ(who->hasActiveFocus(), !byPointer);
        EXPECT_EQ(model().typingWho(), !byPointer);
        EXPECT_EQ(shown(QStringLiteral("nameOverlay")), byPointer);
        EXPECT_EQ(shown(QStringLiteral("nowText")), byPointer);
        controller->close();
        settle();
    }
}

// The call-audio menu from the keys, with apps to choose from and with none: it opens named, on
// a focused item heard at once ("No apps playing audio yet" when there is none, read as
// unavailable, which Return leaves where it is); Escape closes the menu alone, the keys back on
// the line that opened it, heard once, the who and the goal typed still there; a second Escape
// closes the panel.
TEST_F(QuickStart, EscapeInTheCallAudioMenuClosesOnlyTheMenu)
{
    struct Case {
        const char* name;
        bool apps;
        QString first;
    } cases[] = {
        {"an app playing", true, QStringLiteral("Zoom")},
        {"no call audio", false, QStringLiteral("No apps playing audio yet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inventory.apps.clear();
        inventory.streams.clear();
        if (c.apps)
            addSource(kZoom, QStringLiteral("zoom.us"), true);
        controller->show(std::nullopt, false, true);
        panel().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
        layOut();
        for (const char ch : {'A', 'n', 'n'})
            QTest::keyClick(&panel(), ch);
        QQuickItem* goal = find(QStringLiteral("goalInput"));
        QQuickItem* line = find(QStringLiteral("sourceLine"));
        for (int i = 0; i < 10 && panel().activeFocusItem() != goal; ++i)
            QTest::keyClick(&panel(), Qt::Key_Tab);
        ASSERT_EQ(panel().activeFocusItem(), goal);
        for (const char ch : {'B', 'u', 'd', 'g', 'e', 't'})
            QTest::keyClick(&panel(), ch);
        QTest::keyClick(&panel(), Qt::Key_Tab);
        settle();
        ASSERT_EQ(panel().activeFocusItem(), line);

        HeardEvents heard;
        QObject* menu = openSourceMenu();
        expectOpenedFromKeys(panel(), menu, QStringLiteral("Call audio"), c.first, heard, c.name);
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(panel().activeFocusItem());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->state().disabled, !c.apps);
        EXPECT_EQ(item->actionInterface() && !item->actionInterface()->actionNames().isEmpty(), c.apps);

        heard.clear();
        QTest::keyClick(&panel(), Qt::Key_Escape);
        settle();
        ASSERT_TRUE(controller->panel()) << "the panel closed";
        layOut();
        EXPECT_FALSE(menu->property("visible").toBool());
        EXPECT_EQ(panel().activeFocusItem(), line);
        EXPECT_TRUE(heard.focusMovedOnceTo(line)) << "heard " << heard.focusTold().toStdString();
        EXPECT_EQ(model().who(), QStringLiteral("Ann"));
        EXPECT_EQ(model().objective(), QStringLiteral("Budget"));

        // Return on the item chooses it, or, where there is none, does nothing.
        QTest::keyClick(&panel(), Qt::Key_Return);
        layOut();
        ASSERT_TRUE(menu->property("visible").toBool());
        QTest::keyClick(&panel(), Qt::Key_Return);
        layOut();
        EXPECT_EQ(menu->property("visible").toBool(), !c.apps);
        if (!c.apps) {
            QTest::keyClick(&panel(), Qt::Key_Escape);
            settle();
            ASSERT_TRUE(controller->panel());
        }
        EXPECT_EQ(model().userPickedSource, c.apps);
        EXPECT_EQ(model().selectedSourceID().value_or(QString()), c.apps ? kZoom : QString());
        ASSERT_TRUE(controller->panel());

        QTest::keyClick(&panel(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(controller->panel());
    }
}

TEST_F(QuickStart, TheSourceMenu)
{
    struct App {
        QString id;
        QString name;
        bool playing;
    };
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    struct Case {
        const char* name;
        std::vector<App> apps;
        std::optional<QString> pick;
        QStringList main;     // titles, "-" for the separator, "*" marks the checked one
        QStringList others;
    } cases[] = {
        {"nothing capturable", {}, std::nullopt, {QStringLiteral("No apps playing audio yet")}, {}},
        {"playing, silent browser, silent meeting app, other app",
         {{kSlack, QStringLiteral("Slack"), false}, {kEditor, QStringLiteral("gedit"), false},
          {firefox, QStringLiteral("Firefox"), false}, {kZoom, QStringLiteral("zoom.us"), true}},
         std::nullopt,
         {QStringLiteral("*Zoom"), QStringLiteral("Firefox (web calls)"), QStringLiteral("Slack"), QStringLiteral("-"),
          QStringLiteral("Other apps")},
         {QStringLiteral("gedit")}},
        {"only other apps: no separator, the pick checked there",
         {{kEditor, QStringLiteral("gedit"), false}}, kEditor, {QStringLiteral("Other apps")}, {QStringLiteral("*gedit")}},
    };
    for (const Case& c : cases) {
        inventory.apps.clear();
        inventory.streams.clear();
        for (const App& a : c.apps)
            addSource(a.id, a.name, a.playing);
        controller->show(std::nullopt, false, true);
        settle();
        if (c.pick)
            model().selectSource(*c.pick);
        QVariant menuValue;
        QMetaObject::invokeMethod(controller->view(), "buildSourceMenu", Q_RETURN_ARG(QVariant, menuValue));
        auto* menu = menuValue.value<QObject*>();
        ASSERT_TRUE(menu) << c.name;
        QStringList main;
        QStringList others;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            ASSERT_TRUE(item);
            if (QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("Separator"))) {
                main << QStringLiteral("-");
                continue;
            }
            QString title = item->property("text").toString();
            if (item->property("checked").toBool())
                title.prepend(QLatin1Char('*'));
            main << title;
            if (auto* sub = item->property("subMenu").value<QObject*>()) {
                for (int j = 0; j < sub->property("count").toInt(); ++j) {
                    QQuickItem* subItem = nullptr;
                    QMetaObject::invokeMethod(sub, "itemAt", Q_RETURN_ARG(QQuickItem*, subItem), Q_ARG(int, j));
                    QString t = subItem->property("text").toString();
                    if (subItem->property("checked").toBool())
                        t.prepend(QLatin1Char('*'));
                    others << t;
                }
            }
            if (c.apps.empty()) {
                // Said, not offered: greyed, but it takes the focus for a screen reader to read.
                EXPECT_TRUE(item->isEnabled()) << c.name;
            }
        }
        EXPECT_EQ(main, c.main) << c.name;
        EXPECT_EQ(others, c.others) << c.name;
    }

    // Choosing an item selects its app as the user's pick.
    QVariant menuValue;
    QMetaObject::invokeMethod(controller->view(), "buildSourceMenu", Q_RETURN_ARG(QVariant, menuValue));
    QObject* sub = nullptr;
    QQuickItem* other = nullptr;
    QMetaObject::invokeMethod(menuValue.value<QObject*>(), "itemAt", Q_RETURN_ARG(QQuickItem*, other), Q_ARG(int, 0));
    sub = other->property("subMenu").value<QObject*>();
    QQuickItem* gedit = nullptr;
    QMetaObject::invokeMethod(sub, "itemAt", Q_RETURN_ARG(QQuickItem*, gedit), Q_ARG(int, 0));
    model().selectSource(kZoom); // something else first
    model().userPickedSource = false;
    QMetaObject::invokeMethod(gedit, "triggered");
    EXPECT_EQ(model().selectedSourceID(), kEditor);
    EXPECT_TRUE(model().userPickedSource);
}

} // namespace
} // namespace lumaret
