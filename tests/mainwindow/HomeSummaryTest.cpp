// The past calls on the home page against the backend's stand-in: a summary is read only for
// calls whose rows have come into view.
#include "history/HistoryKit.h"

#include "mainwindow/HomeState.h"
#include "mainwindow/MainWindowController.h"
#include "platform/Keychain.h"
#include "support/ItemTree.h"
#include "support/Scrolling.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickView>

#include "support/ImportIndicatorViews.h"
#include "support/ImportHistoryViews.h"
#include "support/ImportMainWindowViews.h"

namespace lumaret::testing {
namespace {

class HomeSummaries : public HistoryTest {
protected:
    void TearDown() override
    {
        controller.reset();
        HomeState::resetReports();
        HistoryTest::TearDown();
    }
    int detailReads(const QString& id) const
    {
        return backend.count("GET", ("/v1/norvane/calls/" + id).toUtf8());
    }
    // The main window on the home page, reading the history as the program does.
    void show()
    {
        MainWindowServices services;
        services.recent = [this]() -> const auto& { return history->recent(); };
        services.summaries = [this]() -> const auto& { return history->summaries(); };
        services.historyLoaded = [this] { return history->loaded(); };
        services.historyFailed = [this] { return history->loadFailed(); };
        services.historyOlderLeftOut = [this] { return history->olderLeftOut(); };
        services.wantSummary = [this](const CallList::Call& call) { history->wantSummary(call); };
        services.history = history.get();
        controller = std::make_unique<MainWindowController>(services, &AuthSession::shared());
        controller->show(std::nullopt, true);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MainWindowController> controller;
};

TEST_F(HomeSummaries, OnlyRowsInViewAskForTheirSummary)
{
    QJsonArray calls;
    for (int i = 1; i <= 16; ++i)
        calls.append(row(QStringLiteral("c%1").arg(i)));
    backend.calls = calls;
    backend.details["c1"] = detail("complete", {}, QJsonArray{QJsonObject{{"id", "i1"}, {"kind", "finding"}, {"headline", "They want a pilot"}}});
    make();
    refresh();

    show();

    // The newest five are summarised anyway; rows further down wait until they are scrolled to.
    // Generous waits: each summary is a request of its own, slow under a loaded sanitizer run.
    ASSERT_TRUE(waitUntil([&] { return detailReads("c5") == 1 && !history->summarizing(); }, 30000));
    for (int i = 12; i <= 16; ++i)
        EXPECT_EQ(detailReads(QStringLiteral("c%1").arg(i)), 0) << i;
    ASSERT_TRUE(waitUntil([&] { return history->summaries().contains("c1"); }, 30000));
    QQuickItem* detail = findItem(controller->window()->contentItem(), "rowDetail");
    ASSERT_TRUE(detail);
    const QString headline = history->summaries().at("c1").text;
    EXPECT_FALSE(headline.isEmpty());
    EXPECT_EQ(detail->property("text").toString(), headline);

    // The wheel turned down to the end, a notch a tenth of a second apart, with the summaries of
    // the rows in view coming in as it turns.
    auto* list = qobject_cast<QQuickItem*>(findItem(controller->window()->contentItem(), "pageScroll"));
    ASSERT_TRUE(list);
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    FrameWatch frames(*controller->window());
    turnWheel(*controller->window(), middle, -30, 100);
    ASSERT_TRUE(frames.settle());
    ASSERT_TRUE(waitUntil([&] { return detailReads("c16") == 1 && !history->summarizing(); }, 30000));
    EXPECT_EQ(detailReads("c1"), 1) << "each call is read once";
    ASSERT_TRUE(frames.settle()) << "the summaries that came in keep the window drawing";
}

// A call list that could not be loaded is not an empty history: the page says, quietly, that it
// could not be loaded and is tried again; the list loaded and empty at the next refresh says what
// an empty history says. Not loaded: an answer that is not JSON, or a keyring the user would not
// unlock (no request is made then).
TEST_F(HomeSummaries, ACallListThatCouldNotBeLoadedIsNotShownAsAnEmptyHistory)
{
    auto& keychain = static_cast<MemoryKeychain&>(Keychain::shared());
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::function<void()> mend;
    };
    const Case cases[] = {
        {"an answer that is not JSON",
         [&] { backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QByteArray(R"({"calls":[{"call_id":)"))); },
         [] {}},
        {"the keyring locked",
         [&] {
             keychain.put(QByteArray("tokens"), AuthSession::backendKey());
             keychain.setLocked(true);
             NorvaneClient::setTokenProvider(&AuthSession::shared());
         },
         [&] {
             keychain.setLocked(false);
             keychain.erase(AuthSession::backendKey());
             AuthSession::shared().userNeedsSignIn();
             NorvaneClient::setTokenProvider(&tokens);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fail();
        make();
        refresh();
        refresh();
        EXPECT_TRUE(history->loadFailed());
        show();
        QQuickItem* empty = findItem(controller->window()->contentItem(), "pastEmpty");
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->property("text").toString(), "Couldn’t load your calls just now. Trying again at the next refresh.");

        c.mend();
        backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, QByteArray(R"({"calls":[]})")));
        refresh();
        QCoreApplication::processEvents();
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->property("text").toString(), "After your first call, it shows here.");
        controller.reset();
    }
}

// A history longer than the program reads (its first 25 pages of 200) says so under its last row;
// one read to its end says nothing there.
TEST_F(HomeSummaries, APastCallsListReadOnlySoFarSaysSoUnderItsLastRow)
{
    backend.calls = BackendPeer::manyCalls(5100);
    make();
    refresh();
    ASSERT_EQ(history->recent().size(), 5000u);
    show();
    QQuickWindow& window = *controller->window();
    auto* list = findItem(window.contentItem(), "pageScroll");
    ASSERT_TRUE(list);
    QQuickItem* bar = findItem(list, "scrollBar");
    ASSERT_TRUE(bar && bar->isVisible());
    ASSERT_TRUE(scrollToEnd(window, list, bar));
    QQuickItem* said = findItem(window.contentItem(), "pastNotShown");
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->property("text").toString(), "Only your newest 5,000 calls are listed here.");
    const QRectF r = said->mapRectToItem(list, said->boundingRect());
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), list->height());

    backend.calls = BackendPeer::manyCalls(30);
    refresh();
    QCoreApplication::processEvents();
    EXPECT_FALSE(said->isVisible());
}

} // namespace
} // namespace lumaret::testing
