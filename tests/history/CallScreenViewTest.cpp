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

// A goal longer than any line: one letter fixed on the page sends back the whole goal with that
// letter changed, and the server keeps every word.
TEST_F(CallScreenViewTest, ALongGoalEditedOnThePageKeepsEveryWordOnTheServer)
{
    QString goal;
    for (int i = 0; goal.size() < 2529; ++i)
        goal += QStringLiteral("step%1 ").arg(i);
    goal = goal.left(2528) + QStringLiteral("s");
    backend.details["c1"] = detail("complete", QJsonObject{{"goal", goal}});
    create("c1", std::nullopt);
    QQuickItem* host = view->load(QStringLiteral("import Lumaret.History\nCallScreen { width: 640 }"),
                                  {{"screen", QVariant::fromValue<QObject*>(screen.get())}}, QSize(700, 900));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(waitUntil([this] { return screen->loaded(); }));
    QCoreApplication::processEvents();

    // The user clicks into the goal, goes to its end and changes its last letter.
    QQuickItem* field = view->find(QStringLiteral("goal"));
    ASSERT_NE(field, nullptr);
    QQuickItem* editor = findItem(field, QStringLiteral("editor"));
    ASSERT_NE(editor, nullptr);
    view->click(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    QTest::keyClick(&view->window(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view->window(), Qt::Key_Backspace);
    QTest::keyClick(&view->window(), Qt::Key_X);
    QTest::keyClick(&view->window(), Qt::Key_Return);

    const QString edited = goal.chopped(1) + QStringLiteral("x");
    ASSERT_TRUE(waitUntil([&] { return uploads() == 1 && history->sending().isEmpty(); }));
    EXPECT_EQ(Wire::decode<NoteEdit>(backend.requests("PATCH", "/v1/norvane/calls/*/note")[0].body).goal, edited);
    EXPECT_EQ(backend.detailOf("c1").value("call").toObject().value("goal").toString(), edited);
    EXPECT_EQ(screen->page().goal, edited);
}

} // namespace
} // namespace lumaret::testing
