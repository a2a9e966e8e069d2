// Quitting: edits are committed, a coached call is stopped first, and only one request counts.
#include "shell/QuitFlow.h"

#include "support/FakeTime.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using namespace lumaret::testing;

class QuitFlowTest : public ::testing::Test {
protected:
    QuitFlowTest()
    {
        QuitFlow::Hooks h;
        h.commitEdits = [this] {
            ++commits;
            return edit;
        };
        h.coaching = [this] { return coaching; };
        h.stop = [this](std::function<void()> completion) { stopCompletion = std::move(completion); };
        h.clearUpdateFlags = [this] { ++cleared; };
        h.quit = [this] { ++quits; };
        flow = std::make_unique<QuitFlow>(std::move(h));
    }

    ScopedFakeTime time;
    bool edit = false;
    bool coaching = false;
    int commits = 0;
    int cleared = 0;
    int quits = 0;
    std::function<void()> stopCompletion;
    std::unique_ptr<QuitFlow> flow;
};

TEST_F(QuitFlowTest, QuitsAtOnceOrAfterTheEditIsSaved)
{
    flow->requestQuit();
    EXPECT_EQ(quits, 1);

    edit = true;
    QuitFlow withEdit(flow->hooks);
    withEdit.requestQuit();
    EXPECT_EQ(commits, 2);
    time->advance(QuitFlow::kAfterEdit - 0.01);
    EXPECT_EQ(quits, 1);
    withEdit.requestQuit(); // a second request adds nothing
    time->advance(0.01);
    EXPECT_EQ(quits, 2);
    time->advance(10);
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(commits, 2);
}

// A coached call: the update flags are cleared, the call is stopped, and the program quits one
// turn after the stop has completed, even with an edit.
TEST_F(QuitFlowTest, CoachedCallIsStoppedFirst)
{
    coaching = true;
    edit = true;
    flow->requestQuit();
    EXPECT_EQ(cleared, 1);
    ASSERT_TRUE(stopCompletion);
    time->advance(30);
    EXPECT_EQ(quits, 0);
    flow->requestQuit();
    EXPECT_EQ(cleared, 1);
    stopCompletion();
    EXPECT_EQ(quits, 0);
    time->advance(0);
    EXPECT_EQ(quits, 1);
}

// A focused text field of any window loses its focus, which ends its editing.
TEST(QuitEdits, FocusedTextFieldIsCommitted)
{
    EXPECT_FALSE(QuitFlow::commitTextEdits());
    QQuickWindow window;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput { width: 100; height: 20; text: \"draft\" }", QUrl());
    std::unique_ptr<QQuickItem> field(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(field) << component.errorString().toStdString();
    field->setParentItem(window.contentItem());
    window.show();
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(QuitFlow::commitTextEdits());
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_FALSE(QuitFlow::commitTextEdits());
}

} // namespace
} // namespace lumaret
