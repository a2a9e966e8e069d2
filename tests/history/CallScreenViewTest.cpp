// The call screen's view over a real screen, history and backend client against the backend's
// stand-in: the page it hosts loads when shown, and its controls reach the screen.
#include "ViewHarness.h"

#include "history/HistoryKit.h"
#include "support/ItemTree.h"

#include <QTest>

#include "support/ImportHistoryViews.h"

namespace lumaret::testing {
namespace {

class CallScreenViewTest : public CallScreenFixture {
protected:
    void TearDown() override
    {
        view.reset();
        CallScreenFixture::TearDown();
    }

    std::unique_ptr<ViewHarness> view = std::make_unique<ViewHarness>();
};

TEST_F(CallScreenViewTest, TheHostedPageLoadsWhenShownAndReachesTheScreen)
{
    backend.details["c1"] = detail("complete");
    create("c1", std::nullopt);
    QQuickItem* host = view->load(QStringLiteral("import Lumaret.History\nCallScreen { width: 640 }"),
                                  {{"screen", QVariant::fromValue<QObject*>(screen.get())}}, QSize(700, 900));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(screen->polling() || screen->loaded()) << "showing the page starts the screen";
    ASSERT_TRUE(waitUntil([this] { return screen->loaded(); }));
    QCoreApplication::processEvents();
    EXPECT_NE(findText(host, QStringLiteral("Pricing")), nullptr);
    EXPECT_NE(findText(host, QStringLiteral("In short")), nullptr);

    // An edit in place reaches the history through the screen.
    QQuickItem* headline = view->find(QStringLiteral("headline"));
    ASSERT_NE(headline, nullptr);
    QQuickItem* editor = findItem(headline, QStringLiteral("editor"));
    ASSERT_NE(editor, nullptr);
    editor->forceActiveFocus();
    editor->setProperty("text", QStringLiteral("A pilot in May."));
    host->forceActiveFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(history->edits().contains("c1"));
    EXPECT_EQ(history->edits().at("c1").summary, QStringLiteral("A pilot in May."));
    EXPECT_EQ(screen->page().state.notes.summary, QStringLiteral("A pilot in May."));

    view->click(view->find(QStringLiteral("backLink")));
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join('\n').toStdString();
}

} // namespace
} // namespace lumaret::testing
