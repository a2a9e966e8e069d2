/*
 * Loads the call card into a test window over a model that the tests script, and checks which
 * named parts show, how they look and what a click on them does. A test builds a Card, sets the
 * starting state, calls load(), then changes the model and reads items by their object names. The
 * order matters: state set before load() appears without a transition, while later changes may
 * fade on a fake clock that stands still until the test advances it. Clicks end in recording
 * handlers on the model, and snapshots are taken along the way.
 */
#include "CardKit.h"
#include "ViewHarness.h"

#include "indicator/Palette.h"
#include "platform/MotionPreference.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"
#include "support/ItemTree.h"

#include <QAccessible>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::item;
using lumaret::testing::zoom;
using lumaret::testing::ViewHarness;

namespace {

// The card over a model the test scripts, with recording callbacks.
struct Card {
    // Members are destroyed in reverse order: the view goes before the model it is bound to, and
    // the model before the clock.
    lumaret::testing::ScopedFakeTime time;
    IndicatorModel model;
    ViewHarness view;
    // Null until load() has run, so a test asserts the result of load() before it looks for parts.
    QQuickItem* card = nullptr;
    // The handlers below append to these lists or count in the integers, so a test can tell both
    // that a click arrived and how often.
    std::vector<AudioSource> switched;
    std::vector<QUrl> opened;
    int resumes = 0, signIns = 0, updates = 0, dismissals = 0;

    Card()
    {
        // The handlers hold the address of this Card, which therefore has to stay where it was
        // built. The stop handler is left unset: its presence alone brings up the live controls,
        // so tests that want them set it themselves.
        model.onSwitchAudio = [this](const AudioSource& app) { switched.push_back(app); };
        model.onOpenURL = [this](const QUrl& url) { opened.push_back(url); };
        model.onResume = [this] { ++resumes; };
        model.onSignIn = [this] { ++signIns; };
        model.onUpdate = [this] { ++updates; };
        model.onDismissNotice = [this] { ++dismissals; };
    }

    // Bindings that fail quietly would leave parts of the view wrong without an error.
    ~Card() { EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join(QLatin1Char('\n')).toStdString(); }

    // Creates the view from a one-line QML text and hands it the model as a property. What the
    // model holds at this moment is the card's first state, which is shown whole; changes made
    // afterwards are the ones that ease in.
    QQuickItem* load()
    {
        card = view.load(QStringLiteral("IndicatorView {}"),
                         {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}, QSize(420, 380));
        return card;
    }
    QQuickItem* find(const char* name) { return view.find(QLatin1String(name)); }
    // False for a part that does not exist as well as for a hidden one. Visibility in Qt Quick
    // includes the parents, so a part under a hidden row counts as hidden. Opacity does not count:
    // a part at 0.0 that is just starting to fade in still shows.
    bool shows(const char* name)
    {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // Dereferences the item without a check, so the name must exist in the loaded card. It reads
    // hidden parts too, so pair it with shows() where being seen matters.
    QString text(const char* name) { return find(name)->property("text").toString(); }
    QString tip(const char* name) { return ViewHarness::tooltip(find(name))->property("text").toString(); }
    // Sets both halves of a question on screen: the suggestion, and a history entry with the same
    // id and text. A test that takes the question away has to clear both.
    void question()
    {
        model.setSuggestion(Suggestion{QStringLiteral("q1"), QStringLiteral("What made you look for another tool this quarter?"),
                                       std::nullopt, std::nullopt});
        model.setHistory({item(QStringLiteral("q1"), QStringLiteral("What made you look for another tool this quarter?"),
                               QStringLiteral("on screen"))});
    }
    void nudge()
    {
        model.setColor(IndicatorColor::orange);
        model.setIndicatorNudge(QStringLiteral("Let them finish"));
    }
    // Where an item sits relative to the card's content.
    QPointF at(const char* name)
    {
        return find(name)->mapToItem(find("content"), QPointF(0, 0));
    }
};

// Every visible text and control under `root` can be named by a screen reader.
void expectNamed(QQuickItem* root)
{
    // A std::function, because the walk calls itself by name for the children, which a lambda held
    // in an auto variable cannot do.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // Leaves out the whole branch under a hidden item, since its children are not on screen
        // either.
        if (!item->isVisible())
            return;
        const QString type = QString::fromLatin1(item->metaObject()->className());
        const bool text = item->inherits("QQuickText") && !item->property("text").toString().isEmpty();
        // A control is recognised by having an activate() method without arguments, whatever its
        // type, so a new kind of button is covered as long as it has one.
        const bool control = item->metaObject()->indexOfMethod("activate()") >= 0;
        if (text || control) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            // A text inside a named control or group (a button's title, the ring's share) is read
            // with it.
            bool insideControl = false;
            // Climbs from the parent up to, but not including, the root, and stops at the first
            // ancestor with a name. A name on the root itself does not excuse the parts below it.
            for (QQuickItem* up = item->parentItem(); up && up != root && !insideControl; up = up->parentItem()) {
                QAccessibleInterface* outer = QAccessible::queryAccessibleInterface(up);
                insideControl = outer && !outer->text(QAccessible::Name).isEmpty();
            }
            const bool ignored = item->property("Accessible.ignored").toBool();
            if (!insideControl && !ignored) {
                // A failed assertion here leaves just this call of the walk, so the item's
                // children are skipped while its siblings are still checked.
                ASSERT_TRUE(accessible) << type.toStdString() << " " << item->objectName().toStdString() << " "
                                        << item->property("text").toString().toStdString();
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                    << type.toStdString() << " " << item->objectName().toStdString() << " "
                    << item->property("text").toString().toStdString();
            }
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(root);
}

} // namespace

TEST(CardView, PausedCardAtHalfOpacityUntilHoveredAndThePausedNudge)
{
    Card c;
    c.model.setConnection(Connection::online);
    c.question();
    c.model.setPaused(true);
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.find("content")->opacity(), 0.5);
    EXPECT_EQ(c.find("dial")->property("dialState").toInt(), 0); // idle
    EXPECT_TRUE(c.shows("status"));
    EXPECT_EQ(c.text("status"), QStringLiteral("Paused"));
    // The question is still set in the model; the pause holds its row back and the status takes
    // the line.
    EXPECT_FALSE(c.shows("questionRow"));
    const QImage dim = c.view.snapshot(QStringLiteral("card-paused"));
    // The card's own background stays solid.
    EXPECT_TRUE(lumaret::testing::near(dim.pixelColor(QPoint(26, 43)), Palette::panel(), 2));

    c.model.setIsHovering(true);
    c.time->advance(0.2); // eased in over 0.15 s
    EXPECT_EQ(c.find("content")->opacity(), 1.0);

    // The pointer leaves first, so the card is dimmed again and the nudge arrives on a paused card
    // that is not hovered.
    c.model.setIsHovering(false);
    c.time->advance(0.2);
    c.nudge();
    // Longer than the 0.25 s a nudge takes to ease in, so the checks below see a settled card.
    c.time->advance(0.3);
    EXPECT_TRUE(c.shows("nudgeLine"));
    EXPECT_FALSE(c.shows("status"));
    EXPECT_EQ(c.text("nudgeLine"), QStringLiteral("Let them finish"));
    // The nudge takes the place of "Paused" on the line, but not on the dial: there the pause
    // outranks it and the dial stays idle.
    EXPECT_EQ(c.find("dial")->property("dialState").toInt(), 0);
    c.view.snapshot(QStringLiteral("card-paused-nudge"));
}

// The same problem has two homes: a line of its own under the question row, or the line beside the
// dial when there is no question. The two exclude each other, so a change to one condition has to
// keep the other in step.
TEST(CardView, AudioProblemUnderTheQuestionOrBesideTheDial)
{
    Card c;
    c.model.setConnection(Connection::online);
    c.question();
    c.model.setCaptureProblems({{AudioChannel::customer, QStringLiteral("<i>Tap stalled</i>")}});
    ASSERT_TRUE(c.load());
    c.view.render();
    EXPECT_TRUE(c.shows("questionRow"));
    EXPECT_TRUE(c.shows("audioProblemUnder"));
    EXPECT_FALSE(c.shows("audioProblem"));
    // Looked up inside the line under the question, so that a part of the same name elsewhere in
    // the card is not picked up instead.
    EXPECT_EQ(c.find("audioProblemUnder")->findChild<QQuickItem*>(QStringLiteral("problemText"))->property("text").toString(),
              QStringLiteral("Can't hear the call"));
    // Lined up with the question's text, 6 pt under the row.
    QQuickItem* under = c.find("audioProblemUnder");
    EXPECT_EQ(under->property("leftPadding").toDouble(), 34.0);
    EXPECT_EQ(under->property("topPadding").toDouble(), 6.0);
    EXPECT_EQ(c.find("questionRow")->mapToItem(c.find("content"), QPointF()).x(), 34.0);
    // The line starts exactly where the main row ends; the 6 pt of air is its own top padding and
    // not an offset, so it goes away together with the line.
    EXPECT_EQ(under->y(), c.find("main")->height());
    c.view.snapshot(QStringLiteral("card-question-audio-problem"));

    // Without a question the same text stands beside the dial instead of the status.
    c.model.setSuggestion(std::nullopt);
    // Takes back the second half of what question() set, so that no history entry is left to fill
    // the row.
    c.model.setHistory({});
    EXPECT_FALSE(c.shows("audioProblemUnder"));
    EXPECT_TRUE(c.shows("audioProblem"));
    EXPECT_FALSE(c.shows("status"));
    // A capture problem alone has no app to offer, so the text stands without a link.
    EXPECT_FALSE(c.shows("listenLink"));
    c.view.snapshot(QStringLiteral("card-audio-problem"));
}

// Follows one card from an offer, through not hearing the call, to a microphone problem. The link
// exists for the offer, and a click hands the offered source itself to the switch handler.
TEST(CardView, AudioOfferLinkListensToTheApp)
{
    Card c;
    c.model.setConnection(Connection::online);
    c.model.setAudioOffer(zoom());
    ASSERT_TRUE(c.load());
    // Kept for the whole test: the same item is asked again after later changes, where it is
    // expected to be hidden.
    QQuickItem* link = c.find("listenLink");
    ASSERT_TRUE(link->isVisible());
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("Listen to Zoom ›"));
    EXPECT_EQ(ViewHarness::tooltip(link)->property("text").toString(),
              QStringLiteral("Nothing heard yet; Zoom is playing sound. Listen to it for the other side."));
    EXPECT_EQ(c.find("problemText")->property("text").toString(), QStringLiteral("Can't hear the call"));
    c.view.snapshot(QStringLiteral("card-audio-offer"));
    c.view.click(link);
    // Asserted, because the next line reads the first entry of the list.
    ASSERT_EQ(c.switched.size(), 1u);
    EXPECT_EQ(c.switched[0], zoom());

    // Not hearing wins over problems and the offer: no link.
    c.model.setNotHearing(true);
    // The offer from the start is still set, so the flag, a customer problem and an offer compete
    // here, and the flag decides both text and link.
    c.model.setCaptureProblems({{AudioChannel::customer, QStringLiteral("x")}});
    EXPECT_EQ(c.find("problemText")->property("text").toString(), QStringLiteral("Not hearing the call · reconnecting…"));
    EXPECT_FALSE(link->isVisible());
    c.view.snapshot(QStringLiteral("card-not-hearing"));

    // The flag and the offer are cleared and the customer's problem is replaced by one on the
    // microphone, so that the last one stands alone.
    c.model.setNotHearing(false);
    c.model.setAudioOffer(std::nullopt);
    c.model.setCaptureProblems({{AudioChannel::you, QStringLiteral("Microphone access is off")}});
    // The card uses its own short wording, not the text stored with the problem.
    EXPECT_EQ(c.find("problemText")->property("text").toString(), QStringLiteral("Can't hear your mic"));
    EXPECT_FALSE(link->isVisible());
    const QImage image = c.view.snapshot(QStringLiteral("card-mic-problem"));
    EXPECT_EQ(c.find("problemText")->property("color").value<QColor>(), Palette::red());
}

// Starts with a nudge and the unavailable flag both set, where "Questions only" wins the line.
// Clearing the flag lets the nudge through, and the nudge in turn replaces the status.
TEST(CardView, QuestionsOnlyHidesTheNudgeAndANudgeReplacesTheStatus)
{
    Card c;
    c.model.setConnection(Connection::online);
    c.nudge();
    c.model.setUnavailable(true);
    ASSERT_TRUE(c.load());
    EXPECT_TRUE(c.shows("questionsOnly"));
    EXPECT_EQ(c.text("questionsOnly"), QStringLiteral("Questions only"));
    EXPECT_FALSE(c.shows("nudgeLine"));
    c.view.snapshot(QStringLiteral("card-questions-only"));

    c.model.setUnavailable(false);
    // Too long for one line at the width of 250, so the checks below can tell wrapping from
    // cutting off: at least two lines and nothing truncated.
    c.model.setIndicatorNudge(QStringLiteral("You have been talking for a long while; ask them what they think and then let them answer in full"));
    EXPECT_TRUE(c.shows("nudgeLine"));
    EXPECT_FALSE(c.shows("status"));
    EXPECT_EQ(c.find("dial")->property("dialState").toInt(), 4); // changeApproach
    QQuickItem* nudge = c.find("nudgeLine");
    EXPECT_EQ(nudge->width(), 250.0);
    EXPECT_GE(nudge->property("lineCount").toInt(), 2);
    EXPECT_FALSE(nudge->property("truncated").toBool());
    // The card grows down for the wrapped line.
    c.view.render();
    // Wrapping must reach the card's own height, or the extra lines would run out of its
    // background.
    EXPECT_GE(c.card->height(), nudge->height() + 18);
    c.time->advance(1); // the new nudge has eased in
    c.view.snapshot(QStringLiteral("card-nudge-wrapped"));
}

// Sets a notice and a resume error together, then removes the notice alone. The error's text is
// still in the model at the end, so its line must depend on the notice and not just on having a
// text.
TEST(CardView, NoticeRowAndResumeErrorOnlyUnderANotice)
{
    Card c;
    c.model.setNotice(Notice::callSaved(QUrl(QStringLiteral("https://app.veltrana.example/calls/c1"))));
    c.model.setCanResume(true);
    // Long enough to wrap, and with markup in it: as plain text the tags appear as typed instead
    // of turning words bold.
    c.model.setResumeError(QStringLiteral("The call could not resume: <b>the backend</b> is unreachable right now, try again in a minute"));
    ASSERT_TRUE(c.load());
    EXPECT_TRUE(c.shows("notice"));
    EXPECT_FALSE(c.shows("status"));
    EXPECT_EQ(c.text("noticeText"), QStringLiteral("Call saved"));
    QQuickItem* error = c.find("resumeError");
    ASSERT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(error->property("color").value<QColor>(), Palette::red());
    EXPECT_GE(error->property("lineCount").toInt(), 2);
    // The same left edge as the question's text, so the lines under the main row align.
    EXPECT_EQ(error->property("leftPadding").toDouble(), 34.0);
    c.view.snapshot(QStringLiteral("card-saved-resume-error"));

    // The same error without a notice shows nothing.
    c.model.setNotice(std::nullopt);
    EXPECT_FALSE(c.shows("resumeError"));
    EXPECT_FALSE(c.shows("notice"));
    // With the notice gone, the line beside the dial falls back to the idle status.
    EXPECT_EQ(c.text("status"), QStringLiteral("Not in a call"));
}

// Being signed out gives a row with a sign-in link and no dismiss button. A notice set on top
// replaces that row, link included.
TEST(CardView, SignedOutAndAnalyzingRows)
{
    Card c;
    c.model.setSignedOut(true);
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.text("noticeText"), QStringLiteral("Signed out"));
    EXPECT_TRUE(c.shows("signInLink"));
    EXPECT_FALSE(c.shows("dismiss"));
    c.view.snapshot(QStringLiteral("card-signed-out"));
    c.view.click(c.find("signInLink"));
    EXPECT_EQ(c.signIns, 1);

    // The model is still signed out here; the notice takes precedence over that.
    c.model.setNotice(Notice::analyzing());
    EXPECT_EQ(c.text("noticeText"), QStringLiteral("Analyzing the call…"));
    EXPECT_EQ(c.find("noticeText")->property("color").value<QColor>(), Palette::ink());
    EXPECT_FALSE(c.shows("signInLink"));
    EXPECT_FALSE(c.shows("dismiss"));
    EXPECT_EQ(c.find("dial")->property("dialState").toInt(), 6); // analyzing
    c.view.snapshot(QStringLiteral("card-analyzing"));
}

// Sets what a live call would need to show more: a question, a stop handler and the pointer over
// the card. The connection alone keeps the question row and the details away.
TEST(CardView, ConnectingOrOfflineSearchesWithoutHoverDetails)
{
    const struct {
        Connection connection;
        const char* status;
    } cases[] = {{Connection::connecting, "Connecting…"}, {Connection::offline, "Reconnecting…"}};
    for (const auto& k : cases) {
        // A new card for each connection, so both are tested as a first state, and the check for
        // QML warnings in the destructor runs for each.
        Card c;
        c.model.setConnection(k.connection);
        c.question();
        c.model.onStop = [] {};
        c.model.setIsHovering(true);
        ASSERT_TRUE(c.load());
        EXPECT_EQ(c.text("status"), QString::fromUtf8(k.status));
        EXPECT_EQ(c.find("dial")->property("dialState").toInt(), 1); // searching
        EXPECT_FALSE(c.shows("questionRow"));
        EXPECT_FALSE(c.shows("hoverDetails"));
        c.view.snapshot(k.connection == Connection::connecting ? QStringLiteral("card-connecting") : QStringLiteral("card-offline"));
    }
}

// The same question, handler and pointer are kept while the call stops, so the stopping flag alone
// has to clear the card. The question row leaves at once, whereas the details stay visible until
// their fade has run out.
TEST(CardView, StoppingShowsAnalyzingInInkAndNoCoachingOrDetails)
{
    Card c;
    c.model.setConnection(Connection::online);
    c.question();
    c.model.onStop = [] {};
    c.model.setIsHovering(true);
    ASSERT_TRUE(c.load());
    EXPECT_TRUE(c.shows("questionRow"));
    EXPECT_TRUE(c.shows("hoverDetails"));
    EXPECT_EQ(c.find("status")->property("color").value<QColor>(), Palette::steel());

    c.model.setStopping(true);
    EXPECT_FALSE(c.shows("questionRow"));
    // The details fade out over 0.15 s of the clock, then leave.
    QQuickItem* details = c.find("hoverDetails");
    EXPECT_TRUE(details->isVisible());
    // Half of the 0.15 s. The wide bounds ask for a fade under way and do not tie the test to the
    // curve.
    c.time->advance(0.075);
    EXPECT_GT(details->opacity(), 0.2);
    EXPECT_LT(details->opacity(), 0.8);
    c.view.snapshot(QStringLiteral("card-stopping-fading"));
    // Brings the total to 0.175 s, past the end of the fade, when the item itself must be hidden
    // and not merely transparent.
    c.time->advance(0.1);
    EXPECT_FALSE(c.shows("hoverDetails"));
    EXPECT_EQ(c.text("status"), QStringLiteral("Analyzing the call…"));
    EXPECT_EQ(c.find("status")->property("color").value<QColor>(), Palette::ink());
    c.view.snapshot(QStringLiteral("card-stopping"));
}

TEST(CardView, EditingKeepsTheDetailsOpenAndTheFeedbackDetailsHideThem)
{
    Card c;
    c.model.setConnection(Connection::online);
    // Taken from the card's fake clock, so the call is 0 s old and the block for its first minute
    // is among the details.
    c.model.setStartedAt(c.time->now());
    c.model.onStop = [] {};
    ASSERT_TRUE(c.load());
    EXPECT_FALSE(c.shows("hoverDetails"));
    // The pointer is not over the card, so editing alone opens the details.
    c.model.setEditing(CallField::with);
    EXPECT_TRUE(c.shows("hoverDetails"));
    EXPECT_TRUE(c.shows("callDetails"));
    EXPECT_EQ(c.find("hoverDetails")->opacity(), 0.0); // fading in
    c.time->advance(0.2);
    EXPECT_EQ(c.find("hoverDetails")->opacity(), 1.0);
    c.model.setEditing(std::nullopt);

    // After the call: the saved call's list while hovered, until the feedback card asks for details.
    Card d;
    // The first card is still alive, so this one sets up its own clock on top of that card's;
    // being declared later, it is also taken down first.
    d.model.setNotice(Notice::callSaved(QUrl(QStringLiteral("https://app.veltrana.example/calls/c1"))));
    d.model.setHistory({item(QStringLiteral("q1"), QStringLiteral("Who signs off?"), QStringLiteral("asked"))});
    d.model.setFeedback(CoachFeedback::forCall(QStringLiteral("c1")));
    d.model.setIsHovering(true);
    ASSERT_TRUE(d.load());
    EXPECT_TRUE(d.shows("hoverDetails"));
    EXPECT_TRUE(d.shows("feedback"));
    EXPECT_TRUE(d.shows("openSaved"));
    d.view.snapshot(QStringLiteral("card-saved-hovered-feedback"));
    // The rating moves the feedback card into its details phase, which is what hides the list
    // while the pointer is still over the card.
    d.view.click(d.find("thumbUp"));
    // Longer than the 0.15 s fade, so the list has left by the next check.
    d.time->advance(0.2);
    EXPECT_FALSE(d.shows("hoverDetails"));
    EXPECT_TRUE(d.shows("details"));
    EXPECT_EQ(d.find("feedback")->property("leftPadding").toDouble(), 34.0);
    d.view.snapshot(QStringLiteral("card-feedback-details"));
}

TEST(CardView, ChangesOfWhatTheCardSaysEaseInUnlessLessMotionIsAsked)
{
    // Whether a change eased in: at once the part is faded, half-way partly back, then whole.
    auto eases = [](Card& c, const char* name, double duration, const std::function<void()>& change) {
        // The opacity is read right after the change, before the clock moves, so a part that does
        // not ease is already at 1.0 and gives false below.
        change();
        const double start = c.find(name)->opacity();
        c.time->advance(duration / 2);
        const double middle = c.find(name)->opacity();
        // Together with the first half this ends 0.05 s past the duration, so rounding cannot
        // leave the fade a hair short of 1.0.
        c.time->advance(duration / 2 + 0.05);
        const double end = c.find(name)->opacity();
        // Checked whether or not the change eased: with reduced motion the part must still end up
        // whole.
        EXPECT_EQ(end, 1.0) << name;
        return start < 0.1 && middle > 0.2 && middle < 0.8;
    };
    for (const bool reduced : {false, true}) {
        FakeMotionPreference motion;
        motion.reduce = reduced;
        // The preference is swapped before the cards are built, so they live under this pass's
        // setting from the start. The inner blocks end the cards' lives before the previous
        // preference is put back and the fake one goes out of scope.
        MotionPreference* previous = MotionPreference::setShared(&motion);
        {
            Card c;
            c.model.setConnection(Connection::online);
            c.model.onStop = [] {};
            c.question();
            ASSERT_TRUE(c.load());
            // The first state takes no transition.
            EXPECT_EQ(c.find("questionRow")->opacity(), 1.0);

            EXPECT_EQ(eases(c, "questionRow", 0.25, [&] {
                c.model.setSuggestion(Suggestion{QStringLiteral("q2"), QStringLiteral("Who else feels that pain?"),
                                                 std::nullopt, std::nullopt});
            }), !reduced);
            // With a question on the card the nudge is the part named "nudge"; "nudgeLine" is the
            // one beside the dial when there is no question.
            EXPECT_EQ(eases(c, "nudge", 0.25, [&] { c.nudge(); }), !reduced);
            // The same values again move nothing.
            c.model.setIndicatorNudge(QStringLiteral("Let them finish"));
            // The clock has not moved since the repeated value was set, so a fade started over
            // would show here as an opacity near 0.
            EXPECT_EQ(c.find("nudge")->opacity(), 1.0);

            // Paused: half seen, eased to whole while the pointer is over the card.
            c.model.setPaused(true);
            // Read without advancing the clock, so the dimming on a pause is immediate in both
            // passes; it is the way back to whole that eases.
            EXPECT_EQ(c.find("content")->opacity(), 0.5);
            c.model.setIsHovering(true);
            // Just the middle of the fade depends on the preference, and the value at the end is
            // checked in both passes. The bounds lie strictly between the dimmed 0.5 and 1.0, so a
            // card that jumps to either fails.
            if (!reduced) {
                c.time->advance(0.075);
                EXPECT_GT(c.find("content")->opacity(), 0.55);
                EXPECT_LT(c.find("content")->opacity(), 0.95);
            }
            c.time->advance(0.2);
            EXPECT_EQ(c.find("content")->opacity(), 1.0);
        }
        {
            // The feedback card eases into each new phase.
            Card d;
            d.model.setNotice(Notice::callSaved(QUrl(QStringLiteral("https://app.veltrana.example/calls/c1"))));
            d.model.setFeedback(CoachFeedback::forCall(QStringLiteral("c1")));
            ASSERT_TRUE(d.load());
            EXPECT_EQ(d.find("feedback")->opacity(), 1.0);
            // Here the change is a click, so this also covers the path from the button through the
            // model and back to the card.
            EXPECT_EQ(eases(d, "feedback", 0.2, [&] { d.view.click(d.find("thumbUp")); }), !reduced);
        }
        MotionPreference::setShared(previous);
    }
}

// Fills a live card with as many parts as it can show together, so the walk meets the question,
// the history, the audio offer, the talk shares and the details opened by the pointer.
TEST(CardView, ScreenReadersNameEveryTextAndControl)
{
    // Turned on by hand, as no screen reader is attached to a test run to do it.
    QAccessible::setActive(true);
    Card c;
    c.model.setConnection(Connection::online);
    c.model.setStartedAt(c.time->now());
    c.question();
    // Replaces the history that question() set. The second entry has been asked already, which
    // gives the list a row besides the question on screen.
    c.model.setHistory({item(QStringLiteral("q1"), QStringLiteral("What made you look?"), QStringLiteral("on screen")),
                        item(QStringLiteral("q0"), QStringLiteral("How do you plan today?"), QStringLiteral("asked"))});
    c.model.setCustomerName(QStringLiteral("Ann Lee"));
    c.model.setAudioOffer(zoom());
    c.model.setDegradedDetail(QStringLiteral("Transcription is slow"));
    c.model.onStop = [] {};
    // 30 s of your talk against 10 s of the customer's, so there are shares to show, 75 % and 25
    // %, and their texts get walked too.
    c.model.addTalk(AudioChannel::you, 30);
    c.model.addTalk(AudioChannel::customer, 10);
    c.model.setIsHovering(true);
    ASSERT_TRUE(c.load());
    c.view.snapshot(QStringLiteral("card-live-hovered"));
    expectNamed(c.card);

    // Buttons answer the press action.
    QAccessibleInterface* listen = QAccessible::queryAccessibleInterface(
        c.find("audioProblemUnder")->findChild<QQuickItem*>(QStringLiteral("listenLink")));
    // Both pointers are needed: the item must have an accessible interface, and that interface
    // must offer actions.
    ASSERT_TRUE(listen && listen->actionInterface());
    // Goes through the accessibility interface instead of the mouse, and must reach the same
    // switch handler as a click.
    listen->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(c.switched.size(), 1u);
}

// A screen reader walks only what shows: the rows and controls the card hides leave the tree, so
// reading the panel does not wade through all of them.
TEST(CardView, HiddenPartsLeaveTheAccessibilityTree)
{
    QAccessible::setActive(true);
    Card c;
    c.model.setConnection(Connection::online);
    c.question();
    c.load();
    // Makes sure the window has an accessible root before the tree under it is collected.
    ASSERT_TRUE(QAccessible::queryAccessibleInterface(&c.view.window()));
    const lumaret::testing::AccessibleNames tree = lumaret::testing::accessibleNames(c.view.window());
    EXPECT_TRUE(tree.hidden.isEmpty()) << tree.hidden.join(QStringLiteral(" | ")).toStdString();
    // Guards the check above, which would also pass for a walk that found nothing at all.
    EXPECT_GT(tree.shown.size(), 0);
}

// Takes one card through the saved row, resuming, the feedback details and an update notice, so
// flags set early still hold later on. That is what shows which links a kind of notice suppresses
// by itself.
TEST(CardView, NoticeRowLinksTooltipsAndDismiss)
{
    Card c;
    const QUrl board(QStringLiteral("https://app.veltrana.example/calls/c1"));
    c.model.setNotice(Notice::callSaved(board));
    c.model.setCanResume(true);
    c.model.setFeedback(CoachFeedback::forCall(QStringLiteral("c1")));
    ASSERT_TRUE(c.load());
    c.view.render();
    EXPECT_EQ(c.text("openLink"), QStringLiteral("Open in Veltrana ›"));
    EXPECT_EQ(c.tip("openLink"), QStringLiteral("Open this call’s notes in the browser"));
    EXPECT_EQ(c.text("resumeLink"), QStringLiteral("Resume"));
    EXPECT_EQ(c.tip("resumeLink"), QStringLiteral("Carry on with this call: coaching picks up where it stopped, and its notes are "
                                                  "written again for the whole call when it ends"));
    EXPECT_EQ(c.tip("dismiss"), QStringLiteral("Dismiss"));
    EXPECT_TRUE(c.shows("dismiss"));
    c.view.snapshot(QStringLiteral("card-saved-feedback"));

    c.view.click(c.find("openLink"));
    // Asserted before the first entry is read. The address handed over has to be the one in the
    // notice.
    ASSERT_EQ(c.opened.size(), 1u);
    EXPECT_EQ(c.opened[0], board);
    c.view.click(c.find("dismiss"));
    EXPECT_EQ(c.dismissals, 1);

    // Clicking "Resuming…" again asks again; the handler ignores it.
    c.model.setResuming(true);
    EXPECT_EQ(c.text("resumeLink"), QStringLiteral("Resuming…"));
    // The label has changed, and the link's size with it, so a frame is drawn before the click is
    // aimed at it.
    c.view.render();
    c.view.click(c.find("resumeLink"));
    // The first click on this link in the test, so a count of 1 means that it still answers while
    // resuming.
    EXPECT_EQ(c.resumes, 1);

    // The card's details hide ✕; it returns once the card is sent or closed.
    c.view.click(c.find("thumbUp"));
    EXPECT_FALSE(c.shows("dismiss"));
    c.model.closeFeedback();
    EXPECT_TRUE(c.shows("dismiss"));

    // No board address: no open link. Update: only its link, whatever canResume says.
    c.model.setNotice(Notice::callSaved());
    EXPECT_FALSE(c.shows("openLink"));
    // The call can still be resumed from the setup at the top, so losing the address costs nothing
    // but the open link. The update notice below hides the resume link under the same flag.
    EXPECT_TRUE(c.shows("resumeLink"));
    c.model.setNotice(Notice::updateRequired());
    EXPECT_TRUE(c.shows("updateLink"));
    // The update row has no text of its own: the link alone fills the line.
    EXPECT_FALSE(c.shows("noticeText"));
    EXPECT_FALSE(c.shows("resumeLink"));
    EXPECT_FALSE(c.shows("dismiss"));
    EXPECT_EQ(c.text("updateLink"), QStringLiteral("Update Norvane ›"));
    EXPECT_EQ(c.tip("updateLink"), QStringLiteral("The coach needs Norvane a newer version or later. Shows how to update it."));
    // The same kind of notice again, now with a version; the tooltip has to follow the change
    // although the link was already showing.
    c.model.setNotice(Notice::updateRequired(QStringLiteral("1.4.2")));
    EXPECT_EQ(c.tip("updateLink"), QStringLiteral("The coach needs Norvane 1.4.2 or later. Shows how to update it."));
    c.view.snapshot(QStringLiteral("card-update-required"));
    c.view.render();
    c.view.click(c.find("updateLink"));
    EXPECT_EQ(c.updates, 1);
}
