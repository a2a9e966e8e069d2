/*
 * Loads the practice views from short QML snippets, drives them through the model, keys and the
 * mouse, and checks what a user would see. The view fixtures extend OnboardingViews with a load()
 * that returns the root item, so a test asserts on that first and then looks items up by
 * objectName. The call view holds a live PracticeModel and follows its changes, while the notes
 * view gets a plain map made from a result, so a changed result needs a new load. Counters
 * declared in the snippets carry presses and clicks back to the tests.
 */
#include "support/ItemTree.h"
#include "TourViewKit.h"

#include "foundation/Wire.h"
#include "indicator/Palette.h"
#include "indicator/Timeline.h"
#include "onboarding/Practice.h"
#include "onboarding/PracticeModel.h"
#include "onboarding/TourModel.h"
#include "platform/MotionPreference.h"

#include <QSignalSpy>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "support/ImportOnboardingViews.h"
#include "support/ImportHistoryViews.h"

using namespace lumaret;
using lumaret::testing::near;
using lumaret::testing::OnboardingViews;

namespace {

// Owns the model the view shows, so a test changes v.model and then lets time or events pass
// before it looks at the items.
struct CallView : OnboardingViews {
    PracticeModel model{TourModel::samplePersona()};

    QQuickItem* load()
    {
        return OnboardingViews::load(QStringLiteral("PracticeCall { width: 760 }"),
                                     {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}, QSize(800, 560));
    }
};

// Reduces motion for its lifetime.
struct ReducedMotion {
    // Declared before `previous`, whose initializer already hands out this object's address:
    // members are built in the order of their declaration.
    FakeMotionPreference preference;
    MotionPreference* previous;
    ReducedMotion() : previous(MotionPreference::setShared(&preference)) { preference.reduce = true; }
    // Puts the old preference back before `preference` is destroyed, so the shared pointer never
    // outlives what it points to.
    ~ReducedMotion() { MotionPreference::setShared(previous); }
};

} // namespace

TEST(PracticeCallView, CaptionsShowOnlyWithAQuestionThinkingOrWords)
{
    CallView v;
    ASSERT_TRUE(v.load());
    EXPECT_FALSE(v.shows("captions"));
    EXPECT_FALSE(v.shows("joinedNotice"));

    v.model.setJoined(true);
    v.advance(0.3);
    EXPECT_TRUE(v.shows("joinedNotice"));
    EXPECT_FALSE(v.shows("captions"));

    v.model.setLastQuestion(QStringLiteral("What did you do?"));
    v.model.setThinking(true);
    v.advance(0.3);
    EXPECT_FALSE(v.shows("joinedNotice")) << "the notice stays only until the first question";
    EXPECT_TRUE(v.shows("captions"));
    EXPECT_TRUE(v.shows("question"));
    EXPECT_TRUE(v.shows("thinking"));
    EXPECT_FALSE(v.shows("reply")) << "no reply while thinking";
    EXPECT_TRUE(v.shows("tileRing")) << "the user's tile is ringed while the persona thinks";
    EXPECT_FALSE(v.shows("personaRing"));
    v.render(QStringLiteral("call-thinking"));

    v.model.reveal(QStringLiteral("Last Tuesday."), 12);
    // Two words at pace 12 take 1 / 12 + 0.35 = 0.433 s, so at 0.3 s the persona is still speaking
    // and ringed.
    v.advance(0.3);
    EXPECT_FALSE(v.shows("thinking"));
    EXPECT_TRUE(v.shows("reply"));
    EXPECT_TRUE(v.shows("personaRing")) << "the persona is ringed while speaking";
    EXPECT_FALSE(v.shows("tileRing"));

    // Words alone are enough.
    v.model.setLastQuestion(QString());
    // Now 1.3 s after the reveal began, well past its end: the ring is gone, but the words remain
    // in the model and keep the captions up.
    v.advance(1);
    EXPECT_TRUE(v.shows("captions"));
    EXPECT_FALSE(v.shows("question"));
    EXPECT_FALSE(v.shows("personaRing"));
}

TEST(PracticeCallView, HiddenWordsHoldTheirPlaceWhileTheReplyFadesIn)
{
    CallView v;
    ASSERT_TRUE(v.load());
    const QString reply = TourModel::steps().at(0).answer;
    v.model.reveal(reply, 12);
    v.advance(1.0); // words 0..12 due; word 12 just appearing
    // Split the same way as in the model, so the indices match the view's word0, word1 and so on.
    // The checks on word20 need a reply of at least 21 words.
    const int count = int(PracticeModel::split(reply).size());
    std::vector<QPointF> early;
    for (int i = 0; i < count; ++i)
        early.push_back(v.at(v.find(QStringLiteral("word%1").arg(i))));
    EXPECT_DOUBLE_EQ(v.find("word0")->opacity(), 1.0);
    // Word 12 is due at 12 / 12 = 1.0 s, the present moment, so its fade has only begun. Word 20
    // is due at 20 / 12 = 1.67 s and is still fully transparent, yet it already has a position.
    EXPECT_NEAR(v.find("word12")->opacity(), Practice::wordOpacity(12.0 / 12, 1.0), 0.02);
    EXPECT_DOUBLE_EQ(v.find("word20")->opacity(), 0.0);
    // Without a second line the check for moved words would be weak, since a word that reserved no
    // room would show itself by changing lines.
    EXPECT_GT(early.back().y(), early.front().y()) << "the reply wraps onto more lines";

    // 4 s in all, enough for a reply of up to 44 words: 43 / 12 + 0.35 = 3.93 s. A longer answer
    // in the first step needs a longer wait here.
    v.advance(3);
    EXPECT_FALSE(v.model.revealing());
    for (int i = 0; i < count; ++i) {
        QQuickItem* word = v.find(QStringLiteral("word%1").arg(i));
        EXPECT_EQ(v.at(word), early.at(size_t(i))) << "word " << i << " moved";
        EXPECT_DOUBLE_EQ(word->opacity(), 1.0) << "word " << i;
    }
    EXPECT_EQ(v.find("reply")->property("visible"), true);
}

TEST(PracticeCallView, ThinkingDotsStandStillAtSixtyPercentWithReducedMotion)
{
    // Set before the view is loaded and, being declared first, restored only after the view is
    // gone.
    ReducedMotion reduced;
    CallView v;
    ASSERT_TRUE(v.load());
    v.model.setThinking(true);
    v.advance(0.37);
    for (const char* dot : {"dot0", "dot1", "dot2"})
        EXPECT_DOUBLE_EQ(v.find(dot)->opacity(), 0.6) << dot;
}

TEST(PracticeCallView, ThinkingDotsPulseOutOfStep)
{
    CallView v;
    ASSERT_TRUE(v.load());
    v.model.setThinking(true);
    QCoreApplication::processEvents();
    // Read after the events are handled and just before the comparison, so that the expected
    // opacities belong to the moment the dots were last set for. Each dot is compared with the
    // value for its own index.
    const double t = Timeline::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v.find(QStringLiteral("dot%1").arg(i))->opacity(), Practice::dotOpacity(t, i, false), 1e-6);
}

namespace {

struct TipView : OnboardingViews {
    int pressed = 0;
    QQuickItem* load(const QString& properties)
    {
        // The caller's properties are spliced into the tip as QML source, so they must be valid
        // there, separated by semicolons. The action is always set, with or without a button, and
        // counts on the outer item, which presses() reads.
        QQuickItem* root = OnboardingViews::load(
            QStringLiteral("Item { property int pressed: 0\n"
                           "  CoachTip { objectName: \"tip\"; text: \"Norvane suggests what to ask.\"; %1\n"
                           "    action: function () { parent.pressed++ } } }")
                .arg(properties),
            {}, QSize(340, 200));
        return root;
    }
    int presses() const { return view.root()->property("pressed").toInt(); }
};

} // namespace

// The arrow's slanted edges as the program draws them (the software renderer, one pixel per
// point): blends of the ink and the window's fill along them, not stair steps of one or the other.
TEST(CoachTipView, ArrowEdgesAreSmooth)
{
    TipView v;
    ASSERT_TRUE(v.load(QString()));
    const QImage image = v.render(QStringLiteral("tip-arrow"));
    QQuickItem* arrow = v.find("arrow");
    ASSERT_TRUE(arrow);
    // The top of the turned square, above the bubble and its shadow (which starts 5 pt above
    // the arrow's frame): its two edges cross each row once.
    QQuickItem* tip = arrow->parentItem();
    // The arrow is a square of side 14 turned by 45 degrees about its centre, 7 in from its frame.
    // Its corner reaches half a diagonal, 7 × √2 = 9.9, above that centre, and so 2.9 above the
    // frame.
    const QPointF top = tip->mapToScene(QPointF(arrow->x() + 7, arrow->y() + 7 - 7 * std::numbers::sqrt2));
    const double shadow = tip->mapToScene(QPointF(0, arrow->y() + 2)).y();
    int graded = 0, ink = 0;
    // With the arrow at a whole coordinate this leaves three rows, from 1 above the frame's top to
    // 1 below it. Two edges cross each row, about six crossings in all, which is why at least 5
    // blended pixels are expected. The 12 columns to either side are more than the arrow's width
    // there.
    for (int y = int(std::ceil(top.y())) + 1; y < int(shadow); ++y)
        for (int x = int(top.x()) - 12; x <= int(top.x()) + 12; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel near neither the ink nor the panel colour is a blend. Hard edges would give
            // only those two colours and leave `graded` at 0.
            if (near(c, Palette::ink(), 10))
                ++ink;
            else if (!near(c, Palette::panel(), 10))
                ++graded;
        }
    EXPECT_GT(ink, 4);
    EXPECT_GE(graded, 5) << "the arrow's edges are stair-stepped";
}

TEST(CoachTipView, ReturnPressesTheButtonOnlyWhenThereIsOne)
{
    {
        TipView v;
        ASSERT_TRUE(v.load(QString()));
        EXPECT_FALSE(v.shows("button"));
        // The tip has an action even here, so a count of 0 shows that Return depends on the button
        // and not on the action.
        v.key(Qt::Key_Return);
        EXPECT_EQ(v.presses(), 0);
        // Centred arrow.
        QQuickItem* arrow = v.find("arrow");
        EXPECT_DOUBLE_EQ(arrow->x() + arrow->width() / 2, 145);
    }
    {
        TipView v;
        // arrowX gives the arrow's centre, not its left edge: 7 less half of the width of 14 puts
        // the frame at x = 0.
        ASSERT_TRUE(v.load(QStringLiteral("button: \"Got it\"; arrowX: 7")));
        EXPECT_TRUE(v.shows("button"));
        EXPECT_EQ(v.text("button"), QStringLiteral("Got it"));
        EXPECT_DOUBLE_EQ(v.find("arrow")->x(), 0) << "an arrow at 7 sits at the tip's leading edge";
        // Key and click run the same action, so the counter goes to 1 and then 2. A Return handled
        // twice would already show as 2 here.
        v.key(Qt::Key_Return);
        EXPECT_EQ(v.presses(), 1);
        v.click("button");
        EXPECT_EQ(v.presses(), 2);
        v.render(QStringLiteral("tip"));
    }
}

TEST(PersonaBadgeView, DrawsTheInitialsOnTheIdsFill)
{
    OnboardingViews v;
    // A copy that differs from the sample in its id alone, so the fill checked on the small badge
    // can only come from the id.
    PracticePersona b = TourModel::samplePersona();
    b.id = QStringLiteral("a");
    ASSERT_TRUE(v.load(QStringLiteral("Row { property var p; property var q\n"
                                      "  PersonaInitials { objectName: \"big\"; persona: p; size: 96 }\n"
                                      "  PersonaInitials { objectName: \"small\"; persona: q; size: 64 } }"),
                       {{QStringLiteral("p"), PracticeModel::toView(TourModel::samplePersona())},
                        {QStringLiteral("q"), PracticeModel::toView(b)}},
                       QSize(220, 140)));
    const QImage image = v.view.render();
    // The circle's centre is (32, 32) and its radius 32, so a point 24 above the centre is still
    // on the fill. In the big badge, (48, 8) is 40 above the centre of a circle of radius 48.
    const QPointF corner = v.at(v.find("small"), QPointF(32, 8)); // inside the circle, off the letters
    EXPECT_TRUE(near(image.pixelColor(corner.toPoint()), QColor(0x3D, 0x5A, 0x55)));
    const QPointF big = v.at(v.find("big"), QPointF(48, 8));
    EXPECT_TRUE(near(image.pixelColor(big.toPoint()), Practice::personaFill(TourModel::samplePersona().id)));
    // Both badges hold an item of this name; the size shows that the big one was found. 96 × 0.34
    // = 32.64 is drawn at 33, while 64 × 0.34 = 21.76 would give about 22.
    QQuickItem* initials = v.find("initials");
    EXPECT_EQ(initials->property("text").toString(), TourModel::samplePersona().initials);
    EXPECT_DOUBLE_EQ(lumaret::testing::textSize(initials), 33); // 96 × 0.34, drawn at a whole size
}

TEST(StartPracticeButtonView, ADisabledButtonIsHalfTransparentAndStaysSoWhenPressed)
{
    OnboardingViews v;
    ASSERT_TRUE(v.load(QStringLiteral("Column { property int clicks: 0\n"
                                      "  StartPracticeStyle { objectName: \"on\"; text: \"Done\"; onClicked: parent.clicks++ }\n"
                                      "  StartPracticeStyle { objectName: \"off\"; text: \"Done\"; enabled: false; onClicked: parent.clicks++ } }"),
                       {}, QSize(200, 140)));
    EXPECT_DOUBLE_EQ(v.find("on")->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(v.find("off")->opacity(), 0.5);
    QQuickItem* off = v.find("off");
    const QPoint p = v.at(off, QPointF(off->width() / 2, off->height() / 2)).toPoint();
    // Press and release are sent apart so that the opacity can be read while the button is held
    // down. A pressed look applied to the disabled button would change its 0.5.
    QTest::mousePress(&v.view.window(), Qt::LeftButton, Qt::NoModifier, p);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(off->opacity(), 0.5);
    QTest::mouseRelease(&v.view.window(), Qt::LeftButton, Qt::NoModifier, p);
    QQuickItem* on = v.find("on");
    const QPoint q = v.at(on, QPointF(on->width() / 2, on->height() / 2)).toPoint();
    QTest::mousePress(&v.view.window(), Qt::LeftButton, Qt::NoModifier, q);
    QCoreApplication::processEvents();
    // The enabled button does dim while held, which shows that the press above was aimed and
    // delivered in a way that works.
    EXPECT_DOUBLE_EQ(on->opacity(), 0.8);
    QTest::mouseRelease(&v.view.window(), Qt::LeftButton, Qt::NoModifier, q);
    QCoreApplication::processEvents();
    // Both buttons add to the same counter, so 1 means that the enabled one clicked once and the
    // disabled one not at all.
    EXPECT_EQ(v.view.root()->property("clicks").toInt(), 1);
}

namespace {

struct NotesView : OnboardingViews {
    QQuickItem* load(const PracticeResult& result)
    {
        // The result goes in as a map made from its JSON form, so the view reads the fields by key
        // and sees nothing of later changes to `result`.
        return OnboardingViews::load(
            QStringLiteral("Item { property var result; property int done: 0\n"
                           "  PracticeNotesView { objectName: \"notes\"; width: 560; result: parent.result; action: \"Done\"; onDone: parent.done++ } }"),
            {{QStringLiteral("result"), Plain::toJson(result).toObject().toVariantMap()}}, QSize(620, 620));
    }
    // The texts of the visible items with that name, in order.
    QStringList texts(const char* name) const
    {
        QStringList out;
        // A std::function because the walk calls itself, which a plain lambda held in `auto`
        // cannot do by name. Parents come before their children, and a hidden item ends the walk
        // for everything below it.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible())
                return;
            if (item->objectName() == QLatin1String(name))
                out << item->property("text").toString();
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(view.root());
        return out;
    }
};

} // namespace

TEST(PracticeNotesViewTest, ShowsOnlyTheSectionsThatHaveText)
{
    PracticeResult result{TourModel::samplePersona(), QString(), 0, PracticeNote{}};
    // The headline stays set through all three loads, so the checks for missing sections also show
    // that it brings none. The empty evidence text must count the same as no text.
    result.note.headline = QStringLiteral("A headline never shown");
    result.note.strongestEvidence = QString();
    {
        NotesView v;
        ASSERT_TRUE(v.load(result));
        EXPECT_EQ(v.text("name"), TourModel::samplePersona().name);
        EXPECT_EQ(v.text("callLine"), QStringLiteral("Today · 0 min"));
        EXPECT_FALSE(v.shows("sections"));
        EXPECT_TRUE(v.texts("sectionTitle").isEmpty());
        EXPECT_TRUE(v.shows("doneButton"));
        v.click("doneButton");
        EXPECT_EQ(v.view.root()->property("done").toInt(), 1);
    }
    result.note.nextCallQuestion = QStringLiteral("How many mornings?");
    {
        NotesView v;
        ASSERT_TRUE(v.load(result));
        EXPECT_TRUE(v.shows("askNext"));
        EXPECT_TRUE(v.texts("sectionTitle").isEmpty()) << "the question is the first thing under the call line";
        EXPECT_EQ(v.text("askNextText"), QStringLiteral("How many mornings?"));
    }
    // Swaps the one filled field for another in the same result. The single title expected below
    // shows both that the new section appears and that the cleared question leaves nothing behind.
    result.note.biggestMissedThread = QStringLiteral("Missed");
    result.note.nextCallQuestion = QString();
    {
        NotesView v;
        ASSERT_TRUE(v.load(result));
        EXPECT_EQ(v.texts("sectionTitle"), QStringList{QStringLiteral("Missed thread")});
        EXPECT_FALSE(v.shows("askNext"));
    }
}

TEST(PracticeNotesViewTest, ShowsAtMostFourFindingsInOrderAsInsightRows)
{
    PracticeResult result{TourModel::samplePersona(), QStringLiteral("Goal"), 2, PracticeNote{}};
    // The list is present but empty, which differs from no list at all: the view has to look at
    // its length and not just at whether it is there.
    result.note.findings = std::vector<PracticeNote::Finding>{};
    {
        NotesView v;
        ASSERT_TRUE(v.load(result));
        EXPECT_FALSE(v.shows("insightRows")) << "an empty list gives no rows and no headings";
        EXPECT_FALSE(v.shows("headings"));
    }
    // Six findings, two more than are shown, so that the limit is put to the test. Numbering from
    // 1 makes the expected four read as 1 to 4, which also fixes their order.
    for (int i = 1; i <= 6; ++i)
        result.note.findings->push_back({QStringLiteral("Quote %1").arg(i), QStringLiteral("Meaning %1").arg(i)});
    NotesView v;
    ASSERT_TRUE(v.load(result));
    EXPECT_TRUE(v.shows("insightRows"));
    EXPECT_TRUE(v.shows("headings"));
    EXPECT_EQ(v.texts("insightMeaning"), (QStringList{QStringLiteral("Meaning 1"), QStringLiteral("Meaning 2"),
                                                      QStringLiteral("Meaning 3"), QStringLiteral("Meaning 4")}));
    QStringList quotes;
    for (const QString& quote : v.texts("quote"))
        quotes << quote;
    // Stops the test if a quote is missing, since at(3) below needs four entries.
    ASSERT_EQ(quotes.size(), 4);
    // Looks for the quote inside the text, which leaves the row free to put marks around it.
    EXPECT_TRUE(quotes.at(0).contains(QStringLiteral("Quote 1")));
    EXPECT_TRUE(quotes.at(3).contains(QStringLiteral("Quote 4")));
    EXPECT_FALSE(quotes.join(QString()).contains(QStringLiteral("min "))) << "no minute is shown";
}
