// The call screen's view over a real screen, history and backend client against the backend's
// stand-in: the page it hosts loads when shown, and its controls reach the screen.
#include "ViewHarness.h"

#include "history/HistoryKit.h"
#include "support/HeardEvents.h"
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

    // The page of a complete call "c1" whose detail has these fields, once loaded; none when it
    // did not load.
    QQuickItem* showLoaded(const QJsonObject& fields)
    {
        backend.details["c1"] = detail("complete", fields);
        create("c1", std::nullopt);
        QQuickItem* host = view->load(QStringLiteral("import Lumaret.History\nCallScreen { width: 640 }"),
                                      {{"screen", QVariant::fromValue<QObject*>(screen.get())}}, QSize(700, 900));
        if (!host || !waitUntil([this] { return screen->loaded(); }))
            return nullptr;
        QCoreApplication::processEvents();
        return host;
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
    ASSERT_NE(showLoaded(QJsonObject{{"goal", goal}}), nullptr);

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

// "What the call was for", reached by Tab and by Shift+Tab, is told to have the focus before its
// caret moves, and what is typed then adds to its text: Return saves the goal with the words
// after it, on the server too.
TEST_F(CallScreenViewTest, AGoalReachedByTheKeysTypesOnAfterItsText)
{
    QQuickItem* host = showLoaded(QJsonObject{{"goal", "Learn the budget"}});
    ASSERT_NE(host, nullptr);
    QQuickWindow& window = view->window();
    QQuickItem* editor = findItem(view->find(QStringLiteral("goal")), QStringLiteral("editor"));
    ASSERT_NE(editor, nullptr);

    struct Case {
        Qt::Key key;
        QString typed;
        QString saved;
    };
    const Case cases[] = {
        {Qt::Key_Tab, QStringLiteral(" soon"), QStringLiteral("Learn the budget soon")},
        {Qt::Key_Backtab, QStringLiteral(" now"), QStringLiteral("Learn the budget soon now")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        // From the page's far side, away from the field.
        host->forceActiveFocus();
        QCoreApplication::processEvents();
        HeardEvents heard;
        for (int i = 0; i < 60 && window.activeFocusItem() != editor; ++i) {
            heard.clear();
            QTest::keyClick(&window, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(window.activeFocusItem(), editor);
        EXPECT_TRUE(heard.focusBeforeCaret(editor));
        const int before = uploads();
        for (const QChar ch : c.typed)
            QTest::keyClick(&window, ch.toLatin1());
        QTest::keyClick(&window, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return uploads() == before + 1 && history->sending().isEmpty(); }));
        const std::optional<QString> sent = Wire::decode<NoteEdit>(backend.requests("PATCH", "/v1/norvane/calls/*/note").last().body).goal;
        EXPECT_EQ(sent.value_or(QString()).toStdString(), c.saved.toStdString());
        EXPECT_EQ(backend.detailOf("c1").value("call").toObject().value("goal").toString().toStdString(), c.saved.toStdString());
    }
}

} // namespace
} // namespace lumaret::testing
