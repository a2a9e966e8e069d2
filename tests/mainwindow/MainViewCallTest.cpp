// The main view over the real call screen and transcript drawer, the history against the
// backend's stand-in. Writes renders/main-view-call*.png beside the test program.
#include "history/HistoryKit.h"
#include "mainwindow/MainWindowController.h"
#include "platform/WindowSystem.h"
#include "support/ItemTree.h"
#include "support/Scrolling.h"

#include <QAccessible>
#include <QDir>
#include <QTest>
#include <QQuickItem>
#include <QQuickView>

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
        services.recent = [this]() -> const auto& { return history->recent(); };
        services.summaries = [this]() -> const auto& { return history->summaries(); };
        services.deleteCall = [this](QString id) { return history->remove(std::move(id)); };
        services.history = history.get();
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
    dragHandle(window, bar, 2000, 8, [&] { window.grabWindow(); });
    FrameWatch frames(window);
    turnWheel(window, list->mapToScene(QPointF(list->width() / 2, list->height() / 2)), -4, 100);
    ASSERT_TRUE(frames.settle());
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
