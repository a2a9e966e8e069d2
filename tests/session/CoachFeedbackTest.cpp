// The coach-feedback card: rating, ticking reasons, sending, the upload body, the analytics
// properties and when the idle panel shows it.
#include "session/CoachFeedback.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lumaret;
using Rating = CoachFeedback::Rating;
using Reason = CoachFeedback::Reason;
using Phase = CoachFeedback::Phase;

namespace {

// Drives CoachFeedback as a plain value: each test builds a card with forCall, moves it with rate,
// toggle and send, then compares single fields or whole copies. The usual path is asking, details,
// sent, and request, analyticsProperties and isShown read the card on the way. Some tests assign
// phase or rating directly to reach states the calls would refuse or pass by. Many cards start
// from this helper, which leaves call "c1" in details with no reason ticked and no comment.
CoachFeedback rated(Rating rating)
{
    CoachFeedback card = CoachFeedback::forCall("c1");
    card.rate(rating);
    return card;
}

TEST(CoachFeedbackCard, NewCardAsksWithNothingChosen)
{
    const CoachFeedback card = CoachFeedback::forCall("c9");
    EXPECT_EQ(card.callId, "c9");
    EXPECT_FALSE(card.rating);
    EXPECT_TRUE(card.reasons.empty());
    EXPECT_EQ(card.text, "");
    EXPECT_EQ(card.phase, Phase::asking);
    EXPECT_FALSE(card.request());
    EXPECT_FALSE(card.canSend());
}

TEST(CoachFeedbackCard, RatingMovesToDetailsAndReportsOnlyAChange)
{
    CoachFeedback card = CoachFeedback::forCall("c1");
    EXPECT_TRUE(card.rate(Rating::up));
    EXPECT_EQ(card.phase, Phase::details);
    EXPECT_FALSE(card.rate(Rating::up)) << "the same thumb again";
    EXPECT_EQ(card.phase, Phase::details);

    // Gives the switch to down a reason to clear; without a tick, the empty list below would prove
    // nothing.
    card.toggle(Reason::rightTiming);
    EXPECT_TRUE(card.rate(Rating::down));
    EXPECT_TRUE(card.reasons.empty()) << "the ratings share no reasons";
    EXPECT_EQ(card.rating, Rating::down);

    // Sent or done: refused, nothing moves.
    for (Phase phase : {Phase::sent, Phase::done}) {
        CoachFeedback closed = rated(Rating::down);
        // The tick makes the comparison below stricter: a refused rate that still cleared the
        // reasons would show up.
        closed.toggle(Reason::tooLate);
        closed.phase = phase;
        const CoachFeedback before = closed;
        // Both thumbs are tried, since the card is rated down: up would be a change and down a
        // repeat, and each must be refused.
        EXPECT_FALSE(closed.rate(Rating::up));
        EXPECT_FALSE(closed.rate(Rating::down));
        EXPECT_EQ(closed, before);
    }

    // Asking with a rating already (a card written back after the same thumb): details, no change.
    CoachFeedback asking = rated(Rating::up);
    asking.phase = Phase::asking;
    EXPECT_FALSE(asking.rate(Rating::up));
    EXPECT_EQ(asking.phase, Phase::details);
}

TEST(CoachFeedbackCard, TicksKeepTheCanonicalOrder)
{
    struct Case {
        const char* name;
        CoachFeedback card;
        std::vector<Reason> taps;
        std::vector<Reason> expected;
    };
    // Sets details by hand, so that the missing rating is the only thing left to refuse the tick.
    CoachFeedback unrated = CoachFeedback::forCall("c1");
    unrated.phase = Phase::details; // rated never, whatever the phase says
    CoachFeedback sent = rated(Rating::up);
    sent.phase = Phase::sent;
    // Expected lists follow the order of the reasons, not of the taps: distracting,
    // offTargetQuestions, tooLate comes out as offTargetQuestions, tooLate, distracting. In
    // "untick" the second keptOnGoal tap removes the first, leaving goodQuestions alone. The other
    // rows expect the tap to be ignored.
    const Case cases[] = {
        {"any tap order", rated(Rating::down), {Reason::distracting, Reason::offTargetQuestions, Reason::tooLate},
         {Reason::offTargetQuestions, Reason::tooLate, Reason::distracting}},
        {"untick", rated(Rating::up), {Reason::keptOnGoal, Reason::goodQuestions, Reason::keptOnGoal},
         {Reason::goodQuestions}},
        {"other rating's reason", rated(Rating::down), {Reason::goodQuestions}, {}},
        {"before rating", CoachFeedback::forCall("c1"), {Reason::goodQuestions}, {}},
        {"no rating", unrated, {Reason::goodQuestions}, {}},
        {"after sending", sent, {Reason::goodQuestions}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoachFeedback card = c.card;
        for (Reason r : c.taps)
            card.toggle(r);
        // Vector equality compares positions too, so a right set in the wrong order fails.
        EXPECT_EQ(card.reasons, c.expected);
    }
}

TEST(CoachFeedbackCard, SendingNeedsDetailsAndAReasonOrAComment)
{
    struct Case {
        const char* name;
        Phase phase;
        bool reason;
        const char* text;
        bool canSend;
    };
    const Case cases[] = {
        {"rating alone", Phase::details, false, "", false},
        {"blank comment", Phase::details, false, " \n\t ", false},
        {"comment", Phase::details, false, " ok ", true},
        {"reason", Phase::details, true, "", true},
        {"asking", Phase::asking, true, "ok", false},
        {"sent", Phase::sent, true, "ok", false},
        {"done", Phase::done, true, "ok", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoachFeedback card = rated(Rating::up);
        if (c.reason)
            card.toggle(Reason::usefulNudges);
        card.text = c.text;
        // Set after the tick, because toggle is refused once the card is sent and the "sent" row
        // would lose its reason.
        card.phase = c.phase;
        EXPECT_EQ(card.canSend(), c.canSend);
        const CoachFeedback before = card;
        // send must agree with canSend: it returns true and moves to sent, or returns false and
        // leaves every compared field as it was.
        EXPECT_EQ(card.send(), c.canSend);
        if (c.canSend) {
            EXPECT_EQ(card.phase, Phase::sent);
        } else {
            EXPECT_EQ(card, before);
        }
    }
}

TEST(CoachFeedbackCard, UploadCarriesEverythingOnlyOnceSent)
{
    CoachFeedback card = rated(Rating::down);
    card.toggle(Reason::misreadCall);
    // Ticked after misreadCall, yet "too_late" comes first in the sent body below.
    card.toggle(Reason::tooLate);
    card.text = "  Too slow\n";
    // The ticks and the comment are already on the card but stay out of the body until it is sent.
    // Dereferencing request() relies on the rating, as an unrated card returns none.
    EXPECT_EQ(Wire::encode(*card.request()), R"({"rating":"down","reasons":[]})") << "details: the rating alone";
    card.phase = Phase::asking;
    EXPECT_EQ(Wire::encode(*card.request()), R"({"rating":"down","reasons":[]})");
    card.phase = Phase::done;
    EXPECT_EQ(Wire::encode(*card.request()), R"({"rating":"down","reasons":[]})");

    // Back to details first, since send is refused in asking and in done.
    card.phase = Phase::details;
    ASSERT_TRUE(card.send());
    EXPECT_EQ(Wire::encode(*card.request()), R"({"rating":"down","reasons":["too_late","misread_call"],"text":"Too slow"})");

    // A blank comment leaves the key out.
    CoachFeedback blank = rated(Rating::up);
    blank.toggle(Reason::goodQuestions);
    blank.text = " \n ";
    ASSERT_TRUE(blank.send());
    // Compared as a struct as well as JSON: nullopt tells a comment left out from an empty one.
    EXPECT_EQ(*blank.request(), (CoachFeedbackRequest{"up", {"good_questions"}, std::nullopt}));
    EXPECT_EQ(Wire::encode(*blank.request()), R"({"rating":"up","reasons":["good_questions"]})");
}

TEST(CoachFeedbackCard, AnalyticsProperties)
{
    CoachFeedback card = CoachFeedback::forCall("c1");
    // Unlike request(), which is empty before a rating, the properties exist from the start and
    // carry rating as an empty string.
    EXPECT_EQ(card.analyticsProperties(), (QJsonObject{{"call_id", "c1"}, {"rating", ""}}));
    card.rate(Rating::down);
    card.toggle(Reason::tooLate);
    card.text = " slow \n";
    EXPECT_EQ(card.analyticsProperties(), (QJsonObject{{"call_id", "c1"}, {"rating", "down"}})) << "not sent yet";

    ASSERT_TRUE(card.send());
    // Whole-object equality, so an extra key fails as well as a missing one. The single tick
    // appears three ways: in the reasons array, in reason_count and as its own reason_too_late
    // flag.
    const QJsonObject expected{
        {"call_id", "c1"}, {"rating", "down"},       {"reasons", QJsonArray{"too_late"}}, {"reason_count", 1},
        {"has_text", true}, {"text", "slow"}, {"reason_too_late", true},
    };
    EXPECT_EQ(card.analyticsProperties(), expected)
        << QJsonDocument(card.analyticsProperties()).toJson(QJsonDocument::Compact).toStdString();

    CoachFeedback quiet = rated(Rating::up);
    quiet.toggle(Reason::rightTiming);
    quiet.toggle(Reason::goodQuestions);
    ASSERT_TRUE(quiet.send());
    const QJsonObject properties = quiet.analyticsProperties();
    // rightTiming was ticked first, but the array keeps the same order as the card's reasons.
    EXPECT_EQ(properties.value("reasons").toArray(), (QJsonArray{"good_questions", "right_timing"}));
    EXPECT_EQ(properties.value("reason_count").toInteger(), 2);
    EXPECT_FALSE(properties.value("has_text").toBool());
    // Checks for the key itself, because reading a missing key as a string would look the same as
    // an empty comment.
    EXPECT_FALSE(properties.contains("text"));
    EXPECT_TRUE(properties.value("reason_good_questions").toBool());
    EXPECT_TRUE(properties.value("reason_right_timing").toBool());
}

TEST(CoachFeedbackCard, ShownBesideTheNotice)
{
    struct Case {
        const char* name;
        std::optional<Notice> notice;
        bool rated;
        Phase phase;
        bool shown;
    };
    // A tooShort or notTranscribed notice shows the card only if it is already rated, while a
    // failed note shows it unrated too. No notice and updateRequired hide even a rated card, and
    // phase done hides it beside analyzing, which otherwise shows it.
    const Case cases[] = {
        {"no notice", std::nullopt, true, Phase::details, false},
        {"analyzing", Notice::analyzing(), false, Phase::asking, true},
        {"saved with address", Notice::callSaved(QUrl("https://board.example/c/1")), false, Phase::asking, true},
        {"saved without address", Notice::callSaved(), false, Phase::asking, true},
        {"no note, failed", Notice::noNote(NoNote::failed), false, Phase::asking, true},
        {"too short, unrated", Notice::noNote(NoNote::tooShort), false, Phase::asking, false},
        {"too short, rated", Notice::noNote(NoNote::tooShort), true, Phase::details, true},
        {"not transcribed, unrated", Notice::noNote(NoNote::notTranscribed), false, Phase::asking, false},
        {"not transcribed, rated", Notice::noNote(NoNote::notTranscribed), true, Phase::sent, true},
        {"update required", Notice::updateRequired(QString("2.0")), true, Phase::details, false},
        {"done", Notice::analyzing(), true, Phase::done, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoachFeedback card = CoachFeedback::forCall("c1");
        // Assigned directly instead of through rate, so the rating and the phase of each row stay
        // independent.
        if (c.rated)
            card.rating = Rating::down;
        card.phase = c.phase;
        EXPECT_EQ(card.isShown(c.notice), c.shown);
    }
}

} // namespace
