/*
 * Drives the feedback card's QML in a window with synthetic clicks and keys, then compares what it
 * shows with the model behind it. A shared fixture gives the model a card for call c1, binds that
 * model into the view, and records what its callbacks report. Input reaches the items through the
 * window, the model changes phase, and the tests read both the model and the item properties,
 * looked up by object name. The view has to be loaded before anything is found, clicked or typed.
 * The last test lays out a FlowLayout by itself and checks the wrapping arithmetic.
 */
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "indicator/Shades.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ViewHarness;

namespace {

// The feedback card of an ended call, shown beside a saved-call notice.
struct Feedback {
    // Declared first, so the fake clock is in place before the model and view are built and is
    // removed only after both are gone.
    lumaret::testing::ScopedFakeTime time;
    // Must outlive the view, whose QML holds a plain pointer to it; members are destroyed in
    // reverse order of declaration.
    IndicatorModel model;
    ViewHarness view;
    std::vector<CoachFeedback> sent;
    // Keeps every switch in order, so typing that ended twice would show as a second false in a
    // row.
    std::vector<bool> editing;

    Feedback()
    {
        model.setNotice(Notice::callSaved());
        model.setFeedback(CoachFeedback::forCall(QStringLiteral("c1")));
        // Hooked up after the first card is set, so the setup can't add entries and a test's first
        // click can expect exactly one.
        model.onFeedback = [this](const CoachFeedback& card) { sent.push_back(card); };
        model.onEditingChanged = [this](bool on) { editing.push_back(on); };
    }

    // Bindings that fail quietly would leave parts of the view wrong without an error.
    ~Feedback() { EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join(QLatin1Char('\n')).toStdString(); }

    QQuickItem* load()
    {
        // While m is null the ternary yields undefined; reading a property of null would raise a
        // QML TypeError, and the destructor counts any recorded warning as a failure.
        QQuickItem* root = view.load(
            QStringLiteral("FeedbackRows { property var m: null; model: m; feedback: m ? m.shownFeedback : undefined }"),
            {{QStringLiteral("m"), QVariant::fromValue<QObject*>(&model)}}, QSize(300, 260));
        // Items get active key focus only in an active window, and the typing tests depend on it.
        view.window().requestActivate();
        // An ASSERT would not compile in a function that returns a value, so an inactive window is
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view.window()));
        return root;
    }
    QQuickItem* find(const char* name) { return view.find(QLatin1String(name)); }
    bool shows(const char* name) { return find(name) && find(name)->isVisible(); }
    void click(const char* name)
    {
        // Rendering first lays out whatever the previous step revealed, so the click is aimed at
        // the item's current place.
        view.render();
        view.click(find(name));
        QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        // Characters go to the window, so whichever item has focus receives them: click the
        // resting area first. Each one passes through Latin-1, where a character outside that set
        // becomes 0.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, &view.window(), Qt::Key_unknown, ch.toLatin1(), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    void key(Qt::Key key)
    {
        QTest::keyClick(&view.window(), key);
        QCoreApplication::processEvents();
    }
    QStringList chipLabels()
    {
        QStringList labels;
        // Children without the chip_ prefix are skipped, and labels come in child order rather
        // than by position on screen.
        for (QQuickItem* chip : find("chips")->childItems())
            if (chip->objectName().startsWith(QLatin1String("chip_")))
                labels << chip->property("label").toString();
        return labels;
    }
};

} // namespace

TEST(FeedbackView, AskingThenTheRatingsReasonsInOrder)
{
    Feedback f;
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.find("question")->property("text").toString(), QStringLiteral("How was the coach?"));
    EXPECT_FALSE(f.shows("details"));
    EXPECT_EQ(f.find("thumbUp")->property("symbol").toString(), QStringLiteral("hand.thumbsup"));
    EXPECT_EQ(ViewHarness::tooltip(f.find("thumbDown"))->property("text").toString(), QStringLiteral("Not helpful"));
    f.view.snapshot(QStringLiteral("feedback-asking"));

    f.click("thumbUp");
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_TRUE(f.shows("details"));
    EXPECT_EQ(f.find("detailsQuestion")->property("text").toString(), QStringLiteral("What helped?"));
    EXPECT_EQ(f.chipLabels(), (QStringList{QStringLiteral("Good questions"), QStringLiteral("Right timing"),
                                           QStringLiteral("Useful nudges"), QStringLiteral("Kept me on goal")}));
    QQuickItem* up = f.find("thumbUp");
    EXPECT_EQ(up->property("symbol").toString(), QStringLiteral("hand.thumbsup.fill"));
    EXPECT_EQ(up->property("shownColor").value<QColor>(), Palette::teal());

    // The same thumb again changes nothing visible.
    f.click("thumbUp");
    EXPECT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.find("detailsQuestion")->property("text").toString(), QStringLiteral("What helped?"));

    // Changing the rating replaces both the question and the whole set of reasons, and the other
    // thumb goes back to its outline.
    f.click("thumbDown");
    EXPECT_EQ(f.find("detailsQuestion")->property("text").toString(), QStringLiteral("What got in the way?"));
    EXPECT_EQ(f.chipLabels(), (QStringList{QStringLiteral("Off-target questions"), QStringLiteral("Too late"),
                                           QStringLiteral("Distracting"), QStringLiteral("Misread the call")}));
    EXPECT_EQ(f.find("thumbDown")->property("symbol").toString(), QStringLiteral("hand.thumbsdown.fill"));
    EXPECT_EQ(f.find("thumbDown")->property("shownColor").value<QColor>(), Palette::amber());
    EXPECT_EQ(f.find("thumbUp")->property("symbol").toString(), QStringLiteral("hand.thumbsup"));
    f.view.snapshot(QStringLiteral("feedback-down"));
}

TEST(FeedbackView, SendOnlyOnceTheCardCanBeSent)
{
    Feedback f;
    ASSERT_TRUE(f.load());
    f.click("thumbUp");
    QQuickItem* send = f.find("send");
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(f.find("title")->property("color").value<QColor>(), Shades::placeholder());
    EXPECT_EQ(send->findChild<QQuickItem*>(QStringLiteral("fill"))->property("color").value<QColor>(), Shades::disabledFill());
    f.view.snapshot(QStringLiteral("feedback-details-disabled"));
    // Clicking the disabled button must leave the card in its details phase.
    f.click("send");
    EXPECT_EQ(f.model.feedback()->phase, CoachFeedback::Phase::details);

    // Return while typing blank text does nothing.
    f.click("restingArea");
    f.type(QStringLiteral("   "));
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.model.feedback()->phase, CoachFeedback::Phase::details);
    // Blanks are stored as typed, not trimmed; they just don't count as something to send.
    EXPECT_EQ(f.model.feedback()->text, QStringLiteral("   "));

    // One reason enables Send.
    f.click("chip_right_timing");
    EXPECT_TRUE(f.find("chip_right_timing")->property("on").toBool());
    EXPECT_TRUE(send->isEnabled());
    f.view.hover(send);
    EXPECT_EQ(send->findChild<QQuickItem*>(QStringLiteral("fill"))->property("color").value<QColor>(), Shades::sendHover());
    // Moves the pointer to a corner, off the button, so the fill must fall back from its hover
    // colour.
    f.view.hover(QPointF(2, 2));
    EXPECT_EQ(send->findChild<QQuickItem*>(QStringLiteral("fill"))->property("color").value<QColor>(), Palette::brand());
    f.view.snapshot(QStringLiteral("feedback-details-enabled"));
    f.click("send");
    EXPECT_EQ(f.model.feedback()->phase, CoachFeedback::Phase::sent);
    EXPECT_TRUE(f.shows("thanks"));
    EXPECT_FALSE(f.shows("header"));
    EXPECT_EQ(f.find("thanksText")->property("text").toString(), QStringLiteral("Thanks for the feedback"));
    f.view.snapshot(QStringLiteral("feedback-sent"));
    // Jumps the fake clock instead of waiting. The thanks must be gone by then, and the header
    // must not come back in its place.
    f.time->advance(2.5);
    EXPECT_FALSE(f.shows("thanks"));
    EXPECT_FALSE(f.shows("header"));
}

TEST(FeedbackView, TypingStartsOnAClickReturnSendsAndFocusLossEndsItOnce)
{
    Feedback f;
    ASSERT_TRUE(f.load());
    f.click("thumbDown");
    QQuickItem* resting = f.find("resting");
    EXPECT_EQ(resting->property("text").toString(), QStringLiteral("Anything else?"));
    EXPECT_EQ(resting->property("color").value<QColor>(), Palette::steel());

    f.click("restingArea");
    EXPECT_TRUE(f.model.feedbackTyping());
    EXPECT_EQ(f.editing, std::vector<bool>{true});
    QQuickItem* input = f.find("input");
    ASSERT_TRUE(input->hasActiveFocus());
    // Border is a grouped property, reached through its own object; the lambda looks it up afresh
    // so each call sees the colour of the moment.
    auto borderOf = [&] { return f.find("field")->property("border").value<QObject*>()->property("color").value<QColor>(); };
    EXPECT_EQ(borderOf(), Palette::sky());
    f.type(QStringLiteral("Too many nudges"));
    EXPECT_EQ(f.model.feedback()->text, QStringLiteral("Too many nudges"));
    f.view.snapshot(QStringLiteral("feedback-typing"));

    // Leaving the field ends typing once and keeps the text.
    f.view.root()->forceActiveFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.model.feedbackTyping());
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
    EXPECT_EQ(borderOf(), Palette::line());
    EXPECT_EQ(f.model.feedback()->text, QStringLiteral("Too many nudges"));
    EXPECT_EQ(resting->property("text").toString(), QStringLiteral("Too many nudges"));
    EXPECT_EQ(resting->property("color").value<QColor>(), Palette::ink());

    // Return sends once there is text.
    f.click("restingArea");
    // No reason was chosen here: the text kept from the first round of typing is enough for Return
    // to send.
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.model.feedback()->phase, CoachFeedback::Phase::sent);
    EXPECT_FALSE(f.model.feedbackTyping());
    // Sending also ends the second round of typing, with a single false.
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false, true, false}));
}

TEST(FeedbackView, EscapeClosesTheWholeCard)
{
    Feedback f;
    ASSERT_TRUE(f.load());
    f.click("thumbUp");
    f.click("restingArea");
    f.type(QStringLiteral("ok"));
    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.model.feedback()->phase, CoachFeedback::Phase::done);
    // Closing by Escape ends typing too, and reports it once.
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.shows("header"));

    // The first card is already done, so the close button gets a fresh fixture.
    Feedback g;
    ASSERT_TRUE(g.load());
    g.click("thumbUp");
    g.click("close");
    EXPECT_EQ(g.model.feedback()->phase, CoachFeedback::Phase::done);
}

TEST(FeedbackView, TheRestingFieldShowsTheEndOfALongComment)
{
    Feedback f;
    // Edits a copy and hands it back before loading, so the view starts with the long comment
    // already there.
    CoachFeedback card = *f.model.feedback();
    card.rate(CoachFeedback::Rating::up);
    card.text = QStringLiteral("The questions came a little late in the first half but the end was great");
    f.model.setFeedback(card);
    ASSERT_TRUE(f.load());
    QQuickItem* resting = f.find("resting");
    EXPECT_TRUE(resting->property("truncated").toBool());
    // Eliding on the left drops the beginning, which keeps the latest words in sight on the single
    // line.
    EXPECT_EQ(resting->property("elide").toInt(), int(Qt::ElideLeft));
    EXPECT_EQ(resting->property("lineCount").toInt(), 1);
    f.view.snapshot(QStringLiteral("feedback-long-comment"));
}

TEST(FeedbackView, ChipsWrapSixPointsApartAndAWideChipTakesItsOwnRow)
{
    lumaret::testing::ScopedFakeTime time;
    ViewHarness view;
    QQuickItem* flow = view.load(QStringLiteral(
        "FlowLayout { width: 200; spacing: 6\n"
        "  Rectangle { objectName: 'a'; implicitWidth: 90; implicitHeight: 20; color: 'teal' }\n"
        "  Rectangle { objectName: 'b'; implicitWidth: 90; implicitHeight: 24; color: 'orange' }\n"
        "  Rectangle { objectName: 'c'; implicitWidth: 260; implicitHeight: 18; color: 'steelblue' }\n"
        "  Rectangle { objectName: 'd'; implicitWidth: 40; implicitHeight: 20; color: 'pink' }\n"
        "}"),
        {}, QSize(320, 140));
    ASSERT_TRUE(flow);
    view.render();
    // a and b need 90 + 6 + 90 = 186 of the 200 available, so b stays in the first row at x = 90 +
    // 6 = 96.
    EXPECT_EQ(view.find(QStringLiteral("b"))->position(), QPointF(96, 0));
    // The first row is as tall as its tallest item, 24, so the next starts at 24 + 6 = 30. At 260
    // wide, c exceeds the whole width and still gets a row, starting at x = 0.
    EXPECT_EQ(view.find(QStringLiteral("c"))->position(), QPointF(0, 30));
    // Nothing fits beside c, so d drops to 30 + 18 + 6 = 54.
    EXPECT_EQ(view.find(QStringLiteral("d"))->position(), QPointF(0, 54));
    EXPECT_EQ(flow->property("rowCount").toInt(), 3);
    // Three row heights plus the two gaps between them, 74 in all; no gap follows the last row.
    EXPECT_EQ(flow->implicitHeight(), 24 + 18 + 20 + 12.0);
    view.snapshot(QStringLiteral("flow-wrapped"));

    // With no width of its own everything lies in one row.
    ViewHarness free;
    QQuickItem* row = free.load(QStringLiteral(
        "FlowLayout { spacing: 6\n"
        "  Rectangle { implicitWidth: 90; implicitHeight: 20 }\n"
        "  Rectangle { implicitWidth: 260; implicitHeight: 18 }\n"
        "}"));
    ASSERT_TRUE(row);
    free.render();
    EXPECT_EQ(row->property("rowCount").toInt(), 1);
    // 90 + 6 + 260: without a set width the layout grows to fit its items instead of wrapping
    // them.
    EXPECT_EQ(row->width(), 356.0);
}
