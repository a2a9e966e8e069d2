// The call prompt: its texts, its one answer per prompt on a fake clock (seen by the analytics
// stand-in and a recording ledger hook), its place on fake screens, its fade, and its card.
#include "ViewHarness.h"

#include "foundation/Analytics.h"
#include "indicator/CallPrompt.h"
#include "indicator/LedgerHook.h"
#include "peers/PostHogPeer.h"
#include "platform/BundleInfo.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeTime.h"
#include "support/HeardEvents.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// The bounds, then the part windows may use: its top 25 points are taken, so in y-up coordinates
// the usable frame runs from 0 up to 1080 - 25 = 1055.
const ScreenInfo kMainScreen{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true};
// Touches the main screen's right edge at x = 1920 and is usable to its edges. Its y-up span is
// 1080 down to 1080 - 1024 = 56, as y-up is counted from the main screen's bottom.
const ScreenInfo kSideScreen{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false};

// A customer call with every field filled in. Tests that show several prompts pass their own key,
// so each journal entry tells which prompt it came from.
CustomerCall calendarCall(const QString& key = QStringLiteral("evt-1|1772442000"))
{
    CustomerCall call;
    call.key = key;
    call.title = QStringLiteral("Discovery with Acme");
    call.participant = QStringLiteral("Ann Lee");
    call.company = QStringLiteral("Acme");
    call.isCustomer = true;
    call.calendar = QStringLiteral("google");
    return call;
}

// A call known only by its app and start time. The time is fixed, so a second noticedCall() has
// the same key and label as the one shown; the tests compare against such fresh copies.
CustomerCall noticedCall()
{
    CustomerCall call = CustomerCall::detected(QStringLiteral("us.zoom.xos"), QDateTime::fromSecsSinceEpoch(1772442000, Qt::UTC));
    return call;
}

// One controller with its collaborators, torn down in a set order. The ledger hook captures this,
// so a Prompt must stay where it was built.
struct Prompt {
    ScopedFakeTime time; // first: outlives the prompt's timers
    PostHogPeer posthog;
    FakeWindowSystem windows;
    BundleInfo savedInfo = BundleInfo::current();
    std::unique_ptr<Analytics> analytics;
    LedgerHook ledger;
    QStringList journal; // ledger answers and start actions, in order
    std::unique_ptr<CallPromptController> prompt;

    Prompt()
    {
        resetDefaults();
        BundleInfo info = savedInfo;
        info.analyticsHost = posthog.url().toString();
        info.analyticsKey = QStringLiteral("phc_test");
        BundleInfo::setCurrent(info);
        analytics = std::make_unique<Analytics>();
        ledger.answered = [this](const QString& key, const QString& answer) { journal << key + QLatin1Char(' ') + answer; };
        windows.screenList = {kMainScreen};
        prompt = std::make_unique<CallPromptController>(windows, analytics.get(), &ledger);
    }
    ~Prompt()
    {
        // The controller goes first: it holds plain pointers to the analytics and the ledger. Its
        // windows are deleted later by posted events, which no event loop would deliver here, so
        // they are flushed by hand while the fake clock still lives.
        prompt.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        analytics.reset();
        BundleInfo::setCurrent(savedInfo);
        resetDefaults();
    }

    void show(const CustomerCall& call)
    {
        // Looks at the panel at the moment the start action runs, so a plain "start" in the
        // journal proves that the prompt had already closed.
        prompt->show(call, [this] { journal << (prompt->panel() ? "start (prompt still shown)" : "start"); });
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(prompt->panel());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt->panel()));
    }
    // Depth-first search by objectName through the visual tree, starting at the card itself. Null
    // when no prompt is up or nothing has that name.
    QQuickItem* find(const QString& name)
    {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == name)
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = walk(child))
                    return found;
            return nullptr;
        };
        return prompt->view() ? walk(prompt->view()) : nullptr;
    }
    void click(const QString& button)
    {
        QQuickItem* item = find(button);
        ASSERT_TRUE(item);
        // The button's centre in scene coordinates, which are the window's own, as mouseClick
        // expects. Real mouse events go through the window, so a covered or misplaced button would
        // fail the test.
        const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(prompt->panel(), Qt::LeftButton, {}, p);
    }
    // What analytics sent, once its 30 s batch went out. A batch whose request timed out on the
    // fake clock goes again with the same ids: each event counts once.
    QList<PostHogEvent> sent()
    {
        // This also ages a prompt that is still open by 30 s, enough to expire it. Call it once
        // the prompt has been answered.
        time->advance(30);
        // The batch answered before the fake clock moves on, or its time-out would cut it off.
        if (!waitUntil([&] { return posthog.batchCount() >= 1 && !AnalyticsProbe::sending(*analytics); }))
            return {};
        // Flattened in order of arrival, keeping the first copy of each uuid. An empty list also
        // stands for a batch that did not arrive in time, so callers check the size before
        // indexing.
        QList<PostHogEvent> out;
        QSet<QString> seen;
        for (const PostHogBatch& b : posthog.batches())
            for (const PostHogEvent& e : b.events)
                if (!seen.contains(e.uuid)) {
                    seen.insert(e.uuid);
                    out += e;
                }
        return out;
    }
};

// Only for failure messages: one line per event, its name followed by its properties as compact
// JSON.
QString names(const QList<PostHogEvent>& events)
{
    QStringList out;
    for (const auto& e : events)
        out << e.event + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(e.properties).toJson(QJsonDocument::Compact));
    return out.join(QLatin1Char('\n'));
}

} // namespace

TEST(CallPromptText, KindTitleAndSource)
{
    CustomerCall notCustomer = calendarCall();
    notCustomer.isCustomer = false;
    CustomerCall named = noticedCall();
    named.participant = QStringLiteral("Bo"); // a name makes it calendar-like even with an app
    named.isCustomer = false;
    CustomerCall blankTitle = calendarCall();
    // Tab, em space and no-break space besides the plain one: a title made only of these counts as
    // empty.
    blankTitle.title = QStringLiteral(" \t\u2003\u00a0");
    CustomerCall padded = calendarCall();
    padded.title = QStringLiteral("\u2002\tWeekly sync\u3000 ");
    CustomerCall lineBreak = calendarCall();
    // The trimming stops at spaces and tabs, so this line break must come through unchanged.
    lineBreak.title = QStringLiteral("Sync\n");

    struct Case {
        const char* name;
        CustomerCall call;
        QString title, subtitle, source;
    };
    // The subtitle and the source are chosen separately: the same calendar call reads "Customer
    // call" or "Starting now" by its isCustomer flag, while its source stays "calendar". Only the
    // call with an app and no participant is "detected".
    const Case cases[] = {
        {"customer call", calendarCall(), "Discovery with Acme", "Customer call", "calendar"},
        {"calendar, not a customer", notCustomer, "Discovery with Acme", "Starting now", "calendar"},
        {"noticed from an app", noticedCall(), noticedCall().label(), "Started just now", "detected"},
        {"app with a participant", named, named.title.isEmpty() ? named.label() : named.title, "Starting now", "calendar"},
        {"blank title shows the label", blankTitle, blankTitle.label(), "Customer call", "calendar"},
        {"spaces and tabs trimmed", padded, "Weekly sync", "Customer call", "calendar"},
        {"a line break is not a blank", lineBreak, "Sync\n", "Customer call", "calendar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallPromptText::title(c.call), c.title);
        EXPECT_EQ(CallPromptText::subtitle(c.call), c.subtitle);
        EXPECT_EQ(CallPromptText::source(c.call), c.source);
    }
}

TEST(CallPrompt, StartCoachingRecordsCoachClosesThenStarts)
{
    Prompt p;
    p.show(calendarCall());
    // The window is deleted later than the controller lets go of it. A QPointer turns null by
    // then, where a plain pointer would dangle.
    QPointer<QQuickWindow> window = p.prompt->panel();
    EXPECT_EQ(p.find("title")->property("text").toString(), "Discovery with Acme");
    EXPECT_EQ(p.find("subtitle")->property("text").toString(), "Customer call");
    p.click("startButton");
    // The order matters: the answer is in the ledger before coaching starts, and "start" without
    // its suffix shows the panel was gone by then.
    EXPECT_EQ(p.journal, (QStringList{"evt-1|1772442000 coach", "start"}));
    EXPECT_EQ(p.prompt->panel(), nullptr);
    EXPECT_TRUE(!window || !window->isVisible()); // hidden, and deleted once the click is over
    const auto events = p.sent();
    ASSERT_EQ(events.size(), 1) << names(events).toStdString();
    EXPECT_EQ(events[0].event, "norvane_call_offer_answered");
    EXPECT_EQ(events[0].properties.value("answer"), "coach");
    EXPECT_EQ(events[0].properties.value("source"), "calendar");
    // With the 30 s spent in sent() this is 90 s after the click, well past the prompt's own 30 s.
    // A surviving timer would have added "expired" as a third entry.
    p.time->advance(60); // the expiry was cancelled
    EXPECT_EQ(p.journal.size(), 2);
}

TEST(CallPrompt, SkipRecordsSkipOnly)
{
    Prompt p;
    p.show(noticedCall());
    EXPECT_EQ(p.find("subtitle")->property("text").toString(), "Started just now");
    p.click("skipButton");
    // The whole journal is compared, so this also proves that the start action did not run.
    EXPECT_EQ(p.journal, QStringList{noticedCall().key + " skip"});
    EXPECT_EQ(p.prompt->panel(), nullptr);
    const auto events = p.sent();
    ASSERT_EQ(events.size(), 1) << names(events).toStdString();
    EXPECT_EQ(events[0].properties.value("answer"), "skip");
    EXPECT_EQ(events[0].properties.value("source"), "detected");
}

TEST(CallPrompt, NobodyAnsweringExpiresAfter30s)
{
    Prompt p;
    p.show(calendarCall());
    // Just short of the limit, then exactly on it: 29.9 + 0.1 = 30 s. Together the two steps pin
    // the expiry from both sides.
    p.time->advance(29.9);
    EXPECT_TRUE(p.journal.isEmpty());
    ASSERT_TRUE(p.prompt->panel());
    p.time->advance(0.1);
    EXPECT_EQ(p.journal, QStringList{"evt-1|1772442000 expired"});
    EXPECT_EQ(p.prompt->panel(), nullptr);
    const auto events = p.sent();
    ASSERT_EQ(events.size(), 1) << names(events).toStdString();
    EXPECT_EQ(events[0].properties.value("answer"), "expired");
}

TEST(CallPrompt, AReplacedOrClosedPromptRecordsNothing)
{
    Prompt p;
    p.show(calendarCall(QStringLiteral("first|1")));
    p.time->advance(10);
    p.show(calendarCall(QStringLiteral("second|2")));
    // Now 10 + 25 = 35 s since the first prompt, which would have expired at 30, but only 25 s
    // since the second. Five more bring the second to its own 30.
    p.time->advance(25); // the first one's expiry is gone
    EXPECT_TRUE(p.journal.isEmpty());
    p.time->advance(5);
    EXPECT_EQ(p.journal, QStringList{"second|2 expired"});
    const auto events = p.sent();
    ASSERT_EQ(events.size(), 1) << names(events).toStdString();
    EXPECT_EQ(events[0].properties.value("answer"), "expired");

    p.show(calendarCall(QStringLiteral("third|3")));
    // Closing from code is no answer. The 60 s that follow cover both the prompt's expiry and a 30
    // s analytics batch, so the batch count staying at 1 shows that nothing was queued either.
    p.prompt->close();
    p.time->advance(60);
    EXPECT_EQ(p.journal, QStringList{"second|2 expired"});
    EXPECT_EQ(p.posthog.batchCount(), 1);
}

TEST(CallPrompt, WithoutAnAnalyticsOrLedgerOwnerTheDefaultsTakeTheAnswer)
{
    // The program's shared hook does nothing until the ledger fills it.
    ScopedFakeTime time;
    FakeWindowSystem windows;
    windows.screenList = {kMainScreen};
    QStringList heard;
    // The hook is shared by the whole process and this lambda refers to a local list, so it is
    // cleared below before the list goes out of scope.
    LedgerHook::shared().answered = [&](const QString& key, const QString& answer) { heard << key + " " + answer; };
    {
        // No analytics and no ledger are passed, so the controller falls back on the shared ones.
        // The shared analytics is switched off before the prompt shows and back on afterwards, for
        // the tests that follow.
        CallPromptController prompt(windows);
        Analytics::shared().setEnabled(false);
        prompt.show(calendarCall(), nullptr);
        time->advance(30);
    }
    LedgerHook::shared().answered = nullptr;
    Analytics::shared().setEnabled(true);
    // With no function set, answering must be harmless; the list checked below still holds only
    // the expiry.
    LedgerHook::shared().answer(QStringLiteral("k"), QStringLiteral("skip")); // unset: nothing
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(heard, QStringList{"evt-1|1772442000 expired"});
}

TEST(CallPrompt, PlacedTopRightOrWhereTheUserLeftIt)
{
    Prompt p;
    p.show(calendarCall());
    QQuickWindow* window = p.prompt->panel();
    // The height follows the card's content, so it is read from the window; the width is fixed at
    // 300.
    const int height = window->height();
    // 14 pt from the available frame's right edge, 10 pt under its top (y-up 1045 = Qt 35).
    EXPECT_EQ(window->geometry(), QRect(1920 - 300 - 14, 35, 300, height));
    // Showing a prompt at its default place saves nothing; only a drag does.
    EXPECT_EQ(Defaults::shared().string("callPromptTopLeft"), std::nullopt);

    // Dragged by its background: the top-left is saved at every move.
    const auto at = [&](QPoint global) { return global - window->position(); };
    // Four points above the bottom edge, on the card's background and clear of the buttons.
    const QPoint background = window->position() + QPoint(150, height - 4);
    QTest::mousePress(window, Qt::LeftButton, {}, at(background));
    QTest::mouseMove(window, at(background + QPoint(-50, 20)));
    // From (1606, 35) by (-50, 20). The saved form is y-up, so Qt's 55 becomes 1080 - 55 = 1025.
    EXPECT_EQ(window->position(), QPoint(1556, 55));
    EXPECT_EQ(Defaults::shared().string("callPromptTopLeft"), "{1556, 1025}");
    // Offsets count from the press, not from the last move: (1606 - 100, 35 + 50) = (1506, 85),
    // saved as 1080 - 85 = 995.
    QTest::mouseMove(window, at(background + QPoint(-100, 50)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(background + QPoint(-100, 50)));
    EXPECT_EQ(window->position(), QPoint(1506, 85));
    EXPECT_EQ(Defaults::shared().string("callPromptTopLeft"), "{1506, 995}");
    EXPECT_TRUE(p.journal.isEmpty());

    // The next prompt comes up there.
    p.show(calendarCall(QStringLiteral("next|1")));
    EXPECT_EQ(p.prompt->panel()->position(), QPoint(1506, 85));

    // A press on a button never drags; it stays a click.
    QQuickWindow* next = p.prompt->panel();
    QQuickItem* start = p.find("startButton");
    // Starts 20 points into the button and moves 30 to the right, so the release at 50 is still on
    // it and counts as a click.
    const QPoint onStart = start->mapToScene(QPointF(20, start->height() / 2)).toPoint();
    QTest::mousePress(next, Qt::LeftButton, {}, onStart);
    QTest::mouseMove(next, onStart + QPoint(30, 0));
    EXPECT_EQ(next->position(), QPoint(1506, 85));
    QTest::mouseRelease(next, Qt::LeftButton, {}, onStart + QPoint(30, 0));
    EXPECT_EQ(p.journal, (QStringList{"next|1 coach", "start"}));
}

// Under native Wayland the compositor moves the prompt once its background is dragged.
TEST(CallPrompt, WhereTheCompositorPlacesWindowsTheDragIsHandedToIt)
{
    Prompt p;
    p.windows.places = false;
    p.show(calendarCall());
    // Showing the prompt records calls of its own; they are dropped so that only the drag's
    // remain.
    p.windows.calls.clear();
    QQuickWindow* window = p.prompt->panel();
    const QPoint before = window->position();
    const QPoint background(150, window->height() - 4);
    QTest::mousePress(window, Qt::LeftButton, {}, background);
    QTest::mouseMove(window, background + QPoint(-50, 20));
    QTest::mouseMove(window, background + QPoint(-100, 50));
    QTest::mouseRelease(window, Qt::LeftButton, {}, background + QPoint(-100, 50));
    // One hand-over for the whole drag, though the mouse moved twice. The prompt neither moves
    // itself nor saves a place.
    EXPECT_EQ(p.windows.calls, QStringList{"systemMove"});
    EXPECT_EQ(window->position(), before);
    EXPECT_EQ(Defaults::shared().string("callPromptTopLeft"), std::nullopt);
    EXPECT_TRUE(p.journal.isEmpty());
}

TEST(CallPrompt, TopLeftTable)
{
    struct Case {
        const char* name;
        QList<ScreenInfo> screens;
        std::optional<QString> saved;
        QPointF expected; // y-up
    };
    // Saved points are y-up. Only the top-left point is tested against the available frames, with
    // 1 point of tolerance: (0, 0) is accepted although a card hung from it would lie below the
    // screen. A point outside every frame gives the default, x = 1920 - 14 - 300 = 1606 and y =
    // 1055 - 10 = 1045.
    const Case cases[] = {
        {"default", {kMainScreen}, std::nullopt, QPointF(1606, 1045)},
        {"default on the primary listed second", {kSideScreen, kMainScreen}, std::nullopt, QPointF(1606, 1045)},
        {"saved on the main screen", {kMainScreen}, "{200, 300}", QPointF(200, 300)},
        {"saved on the side screen", {kMainScreen, kSideScreen}, "{2500, 900}", QPointF(2500, 900)},
        {"saved 1 pt outside the available frame", {kMainScreen}, "{-1, 1055}", QPointF(-1, 1055)},
        {"saved 1.5 pt outside", {kMainScreen}, "{-1.5, 500}", QPointF(1606, 1045)},
        {"saved on a screen now gone", {kMainScreen}, "{2500, 900}", QPointF(1606, 1045)},
        {"unreadable: (0, 0), which lies on the screen", {kMainScreen}, "nowhere", QPointF(0, 0)},
        {"no screen at all", {}, "{200, 300}", QPointF(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFakeTime time;
        FakeWindowSystem windows;
        windows.screenList = c.screens;
        // Clears the place saved by the previous case, which would otherwise stand in for "nothing
        // saved".
        resetDefaults();
        if (c.saved)
            Defaults::shared().set(QStringLiteral("callPromptTopLeft"), *c.saved);
        CallPromptController prompt(windows);
        // Asked without showing a prompt. The height of 110 does not enter the default, which is
        // measured from the top.
        EXPECT_EQ(prompt.topLeft(QSizeF(300, 110)), c.expected);
    }
    resetDefaults();
}

TEST(CallPrompt, FadesWithACompositorAndIsInstantWithout)
{
    Prompt p;
    p.windows.compositor = true;
    p.show(calendarCall());
    QPointer<QQuickWindow> window = p.prompt->panel();
    // Waiting for the window to be exposed takes real time only. The fake clock has not moved, so
    // the fade is still at its start.
    EXPECT_DOUBLE_EQ(window->opacity(), 0.0);
    p.time->advance(0.1);
    // About half way at 0.1 s, with room for the steps of the animation; at 0.1 + 0.12 = 0.22 s it
    // must be complete.
    EXPECT_NEAR(window->opacity(), 0.5, 0.09);
    p.time->advance(0.12);
    EXPECT_DOUBLE_EQ(window->opacity(), 1.0);

    p.prompt->close();
    // Closing only begins the fade: the controller is done with the prompt, but its window stays
    // on screen until the fade ends.
    EXPECT_TRUE(window->isVisible());
    p.time->advance(0.1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_LT(window->opacity(), 0.5);
    // A new prompt fades in while the old one still fades out.
    p.show(calendarCall(QStringLiteral("next|1")));
    // 0.1 + 0.06 = 0.16 s since the close: the old window is gone, and its end must not take the
    // new prompt with it.
    p.time->advance(0.06);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(p.prompt->panel()->isVisible());

    // The switch is read for each prompt, so this one appears at full opacity and closes at once,
    // with no clock step between.
    p.windows.compositor = false;
    p.show(calendarCall(QStringLiteral("plain|1")));
    QPointer<QQuickWindow> plain = p.prompt->panel();
    EXPECT_DOUBLE_EQ(plain->opacity(), 1.0);
    p.prompt->close();
    EXPECT_TRUE(!plain || !plain->isVisible());
    EXPECT_TRUE(p.journal.isEmpty());
}

TEST(CallPrompt, IsAFloatingWindowThatNeverTakesFocus)
{
    Prompt p;
    p.show(calendarCall());
    const Qt::WindowFlags flags = p.prompt->panel()->flags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    // Above the indicator panel, which it never stays under.
    EXPECT_EQ(p.windows.calls, (QStringList{"floating", "aboveFloating"}));
    const QImage image = p.prompt->panel()->grabWindow();
    image.save(ViewHarness::outputDir() + QStringLiteral("/call-prompt.png"));
    // The card's panel colour fills it; its corners are left clear.
    EXPECT_TRUE(near(image.pixelColor(150, image.height() / 2 - 20), QColor(0x1D, 0x1F, 0x24)));
}

TEST(CallPromptView, ButtonsSplitTheRowOrSpanItWithoutSkip)
{
    ScopedFakeTime time;
    // With the skip button the row is 176 + 88 and a gap of 8, which makes 272; without it the
    // start button takes all 272.
    for (bool skippable : {true, false}) {
        SCOPED_TRACE(skippable);
        ViewHarness view;
        QQuickItem* card = view.load(QStringLiteral("CallPromptView {}"),
                                     {{"title", QStringLiteral("A very long meeting name that will never fit on one line of the card")},
                                      {"subtitle", QStringLiteral("Customer call")},
                                      {"skippable", skippable}},
                                     QSize(340, 160));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->width(), 300);
        QQuickItem* start = view.find("startButton");
        QQuickItem* skip = view.find("skipButton");
        EXPECT_EQ(start->width(), skippable ? 176 : 272);
        EXPECT_EQ(skip->isVisible(), skippable);
        // The hidden button keeps its width, so its visibility is checked on its own.
        EXPECT_EQ(skip->width(), 88);
        QQuickItem* title = view.find("title");
        // One line and truncated together: the long title is cut short instead of wrapping and
        // making the card taller.
        EXPECT_EQ(title->property("lineCount").toInt(), 1);
        EXPECT_TRUE(title->property("truncated").toBool());
        EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join("\n").toStdString();
        // The start button in the brand blue, the skip button grey.
        const QImage image = view.snapshot(skippable ? "call-prompt-card" : "call-prompt-card-no-skip");
        // Sampled 6 points in from the button's corner, to hit its fill rather than the label in
        // its middle.
        const QPointF s = start->mapToScene(QPointF(6, 6));
        EXPECT_TRUE(near(image.pixelColor(s.toPoint()), QColor(31, 58, 138)));
        if (skippable) {
            const QPointF k = skip->mapToScene(QPointF(6, 6));
            EXPECT_TRUE(near(image.pixelColor(k.toPoint()), QColor(46, 49, 56)));
        }
    }
}

TEST(CallPrompt, ScreenReadersNameAndPressItsButtons)
{
    Prompt p;
    p.show(noticedCall());
    // Its window is named for its offer, not as the main window.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(p.prompt->panel());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Start coaching: ") + noticedCall().label());
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(p.find("title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(QAccessible::Name), noticedCall().label());
    QAccessibleInterface* skip = QAccessible::queryAccessibleInterface(p.find("skipButton"));
    // Without an action interface a screen reader could read the button but not press it.
    ASSERT_TRUE(skip && skip->actionInterface());
    EXPECT_EQ(skip->text(QAccessible::Name), "Skip");
    QAccessibleInterface* start = QAccessible::queryAccessibleInterface(p.find("startButton"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text(QAccessible::Name), "Start coaching");
    // Pressed through accessibility, with no mouse event, the button must give the same answer as
    // a click.
    skip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(p.journal, QStringList{noticedCall().key + " skip"});
}

// The prompt tells a screen reader of its offer as it shows: one notification naming the call,
// spoken unprompted, and no focus taken from the meeting; the next prompt tells its own once.
// The same card drawn in another window (the tour's sample) tells nothing.
TEST(CallPrompt, TellsAScreenReaderOfItsOfferOnceAsItShows)
{
    HeardEvents heard;
    Prompt p;
    // Stands in for the meeting's window and holds the focus, so that a prompt taking it would be
    // noticed.
    QWindow meeting;
    meeting.setGeometry(100, 100, 640, 480);
    meeting.show();
    meeting.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&meeting));
    // Drops what was heard while the meeting window became active; only the prompt's own notices
    // count from here.
    heard.clear();
    // Joins everything heard, so an offer told twice would show up as two texts with a bar between
    // them and fail the comparison.
    const auto told = [&] { return heard.notified().join(QLatin1String(" | ")); };

    p.show(calendarCall());
    QCoreApplication::processEvents();
    EXPECT_EQ(told(), QStringLiteral("Start coaching: Discovery with Acme"));
    EXPECT_EQ(heard.focusTold(), QString());

    heard.clear();
    p.show(noticedCall());
    QCoreApplication::processEvents();
    EXPECT_EQ(told(), QStringLiteral("Start coaching: ") + noticedCall().label());

    // The card loaded by itself, without a controller: the notice belongs to showing a prompt, not
    // to drawing its view.
    heard.clear();
    ViewHarness view;
    ASSERT_TRUE(view.load(QStringLiteral("CallPromptView {}"), {{"title", QStringLiteral("Discovery with Acme")}}, QSize(340, 160)));
    QCoreApplication::processEvents();
    EXPECT_EQ(told(), QString());
}
