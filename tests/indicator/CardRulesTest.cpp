/*
 * Pins down the rules that decide what the call card shows, by asking plain functions for their
 * answer without loading a view. Most tests are tables: a row scripts an IndicatorModel through
 * its setters, a Fixture builds a fresh model from that script, and one rule function is compared
 * with the expected value. Rows that set two competing conditions at once fix the precedence
 * between rules, so changing the order of checks in a rule breaks them. Later tests pass plain
 * values to helpers for shares, layout and picker lines, and the time-dependent ones advance a
 * scoped fake clock by hand.
 */
#include "CardKit.h"
#include "indicator/Fade.h"
#include "indicator/FlowLayout.h"
#include "indicator/HistoryStatus.h"
#include "indicator/IndicatorView.h"
#include "indicator/IndicatorViewChoices.h"
#include "indicator/Palette.h"
#include "indicator/PickerMeetings.h"
#include "indicator/TalkShare.h"
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <functional>
#include <limits>

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::zoom;
using namespace lumaret::IndicatorView;
using State = Norvane::State;

namespace {

using Scripted = std::function<void(IndicatorModel&)>;

// Has the signature of Scripted, so a table row can name it as its whole setup, and a longer setup
// can call it as its first step.
void online(IndicatorModel& m) { m.setConnection(Connection::online); }

// An amber verdict with its own nudge text: the model then shows a nudge.
void nudging(IndicatorModel& m)
{
    // The verdict matters as much as the text: turning the colour to green later takes the nudge
    // away again, as the screen reader table checks.
    m.setColor(IndicatorColor::orange);
    m.setIndicatorNudge(QStringLiteral("Let them finish"));
}

// Sets the current suggestion and leaves the history empty, so a coaching row seen after this
// comes from the suggestion and not from a waiting history item. The screen reader rows expect
// exactly this text back.
void question(IndicatorModel& m)
{
    m.setSuggestion(Suggestion{QStringLiteral("q1"), QStringLiteral("Who decides?"), std::nullopt, std::nullopt});
}

// Builds a history row whose text is derived from its id, so id "a" reads "Question a". The status
// is the raw string that the rules match on, and it is not checked here.
HistoryItem questionRow(const QString& id, const QString& status, bool pinned = false)
{
    HistoryItem h;
    h.id = id;
    h.text = QStringLiteral("Question ") + id;
    h.status = status;
    h.pinned = pinned;
    return h;
}

// Gives a feedback card in the wanted phase. A card past the asking phase has been rated, so it
// gets a thumbs up on the way; a card still asking stays unrated.
CoachFeedback card(CoachFeedback::Phase phase)
{
    CoachFeedback c = CoachFeedback::forCall(QStringLiteral("call-1"));
    if (phase != CoachFeedback::Phase::asking)
        c.rate(CoachFeedback::Rating::up);
    // Set after rate(), so that the requested phase stands whatever phase the rating left the card
    // in.
    c.phase = phase;
    return c;
}

// Member order is lifetime order: the fake clock is in place before the model is constructed and
// is still there while the model is destroyed. The script runs in the constructor body, once both
// exist.
struct Fixture {
    lumaret::testing::ScopedFakeTime time;
    IndicatorModel model;
    explicit Fixture(const Scripted& setup) { setup(model); }
};

} // namespace

// On a live call the order is stopping, paused, nudge, on track, someone talking, then plain
// listening; a row that sets two of these expects the earlier one. While connecting or offline the
// dial searches. When idle, an analyzing notice moves the dial but a saved call does not.
TEST(CardRules, DialStateByConnectionFirstMatchWins)
{
    const struct {
        const char* name;
        Scripted setup;
        State state;
    } cases[] = {
        {"idle", [](IndicatorModel&) {}, State::idle},
        {"idle analyzing", [](IndicatorModel& m) { m.setNotice(Notice::analyzing()); }, State::analyzing},
        {"idle saved", [](IndicatorModel& m) { m.setNotice(Notice::callSaved()); }, State::idle},
        {"connecting", [](IndicatorModel& m) { m.setConnection(Connection::connecting); }, State::searching},
        {"offline", [](IndicatorModel& m) { m.setConnection(Connection::offline); }, State::searching},
        {"online", online, State::listening},
        {"online stopping over paused", [](IndicatorModel& m) { online(m); m.setStopping(true); m.setPaused(true); }, State::analyzing},
        {"online paused over nudge", [](IndicatorModel& m) { online(m); nudging(m); m.setPaused(true); }, State::idle},
        {"online nudge over on track", [](IndicatorModel& m) {
             online(m); nudging(m); m.setOnTrackSince(QDateTime::currentDateTimeUtc()); }, State::changeApproach},
        {"online on track over talking", [](IndicatorModel& m) {
             online(m); m.setOnTrackSince(QDateTime::currentDateTimeUtc()); m.setActiveChannels({AudioChannel::customer}); }, State::onTrack},
        {"online talking", [](IndicatorModel& m) { online(m); m.setActiveChannels({AudioChannel::you}); }, State::hearing},
        {"talking heard while offline", [](IndicatorModel& m) {
             // The channel is active, but the connection is asked first, so the dial searches
             // instead of hearing.
             m.setConnection(Connection::offline); m.setActiveChannels({AudioChannel::you}); }, State::searching},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps the setters of one row from leaking into the next, so
        // rows can be added or reordered freely.
        Fixture f(c.setup);
        EXPECT_EQ(norvaneState(f.model), c.state) << c.name;
    }
}

// Text and colour are decided separately. The text goes by the connection first, and on a live
// call by stopping, then paused, then an unknown purpose, then listening. The "paused" row also
// has the purpose unknown and still reads "Paused".
TEST(CardRules, StatusTextAndColour)
{
    const struct {
        const char* name;
        Scripted setup;
        const char* text;
        bool ink;
    } cases[] = {
        {"idle", [](IndicatorModel&) {}, "Not in a call", false},
        {"connecting", [](IndicatorModel& m) { m.setConnection(Connection::connecting); }, "Connecting…", false},
        {"offline", [](IndicatorModel& m) { m.setConnection(Connection::offline); }, "Reconnecting…", false},
        {"stopping", [](IndicatorModel& m) { online(m); m.setStopping(true); m.setPaused(true); }, "Analyzing the call…", true},
        {"paused", [](IndicatorModel& m) { online(m); m.setPaused(true); m.setPurposeKnown(false); }, "Paused", false},
        {"purpose unknown", [](IndicatorModel& m) { online(m); m.setPurposeKnown(false); }, "Understanding the purpose of the call…", false},
        {"listening", online, "Listening", false},
        // The colour follows the stopping flag alone.
        {"stopping while offline", [](IndicatorModel& m) { m.setConnection(Connection::offline); m.setStopping(true); }, "Reconnecting…", true},
    };
    for (const auto& c : cases) {
        Fixture f(c.setup);
        // The expected texts contain characters outside ASCII, such as the ellipsis, so the narrow
        // literals are decoded as UTF-8.
        EXPECT_EQ(statusText(f.model), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(statusColor(f.model), c.ink ? Palette::ink() : Palette::steel()) << c.name;
    }
}

// On a live call the current question gives the row, and with no question a waiting history item
// gives "up next". Pausing, stopping or being offline takes the row away although the question is
// still set in the model, so callers must not judge by the suggestion alone.
TEST(CardRules, CoachingRowOnlyWhileLive)
{
    const struct {
        const char* name;
        Scripted setup;
        Coaching coaching;
    } cases[] = {
        {"question", [](IndicatorModel& m) { online(m); question(m); }, Coaching::question},
        {"up next", [](IndicatorModel& m) { online(m); m.setHistory({questionRow(QStringLiteral("q2"), QStringLiteral("waiting"))}); }, Coaching::upNext},
        {"nothing to ask", online, Coaching::none},
        {"paused", [](IndicatorModel& m) { online(m); question(m); m.setPaused(true); }, Coaching::none},
        {"stopping", [](IndicatorModel& m) { online(m); question(m); m.setStopping(true); }, Coaching::none},
        {"offline", [](IndicatorModel& m) { m.setConnection(Connection::offline); question(m); }, Coaching::none},
    };
    for (const auto& c : cases) {
        Fixture f(c.setup);
        EXPECT_EQ(coaching(f.model), c.coaching) << c.name;
    }
}

// Not hearing the call outranks the capture problems and the offer, and a problem on the
// customer's side outranks one on the microphone. The card has its own wording for each side; the
// text stored with a capture problem does not appear in it.
TEST(CardRules, AudioProblemFirstThatApplies)
{
    // Carries markup, so a leak of the raw capture text into the card's wording would be caught by
    // the contains() check below.
    const QString customerProblem = QStringLiteral("<b>tap failed</b>");
    const struct {
        const char* name;
        Scripted setup;
        std::optional<QString> text;
        bool link;
    } cases[] = {
        {"none", online, std::nullopt, false},
        {"not hearing wins, no link", [&](IndicatorModel& m) {
             // The flag, two capture problems and an offer are set together: the flag decides the
             // text, and the offer gives no link.
             m.setNotHearing(true);
             m.setCaptureProblems({{AudioChannel::customer, customerProblem}, {AudioChannel::you, QStringLiteral("x")}});
             m.setAudioOffer(zoom()); }, QStringLiteral("Not hearing the call · reconnecting…"), false},
        {"customer problem", [&](IndicatorModel& m) { m.setCaptureProblems({{AudioChannel::customer, customerProblem}}); },
         QStringLiteral("Can't hear the call"), false},
        {"offer alone", [](IndicatorModel& m) { m.setAudioOffer(zoom()); }, QStringLiteral("Can't hear the call"), true},
        {"customer over mic", [&](IndicatorModel& m) {
             m.setCaptureProblems({{AudioChannel::customer, customerProblem}, {AudioChannel::you, QStringLiteral("x")}}); },
         QStringLiteral("Can't hear the call"), false},
        {"mic only", [](IndicatorModel& m) { m.setCaptureProblems({{AudioChannel::you, QStringLiteral("Microphone could not start")}}); },
         QStringLiteral("Can't hear your mic"), false},
    };
    for (const auto& c : cases) {
        Fixture f(c.setup);
        const auto problem = audioProblem(f.model);
        // Asserted rather than expected, because the lines below dereference both optionals; a
        // mismatch ends the test before they are read.
        ASSERT_EQ(problem.has_value(), c.text.has_value()) << c.name;
        // Both sides are empty here, as in the row "none", so there is nothing further to compare.
        if (!problem)
            continue;
        EXPECT_EQ(problem->text, *c.text) << c.name;
        // The offer comes along just where the link is shown, so its presence can stand for the
        // link.
        EXPECT_EQ(problem->offer.has_value(), c.link) << c.name;
        EXPECT_FALSE(problem->text.contains(customerProblem)) << c.name;
        if (c.link) {
            EXPECT_EQ(problem->linkText, QStringLiteral("Listen to Zoom ›"));
            EXPECT_EQ(problem->linkHelp, QStringLiteral("Nothing heard yet; Zoom is playing sound. Listen to it for the other side."));
            EXPECT_EQ(problem->offer->bundleID, QStringLiteral("us.zoom.xos"));
        } else {
            EXPECT_TRUE(problem->linkText.isEmpty()) << c.name;
        }
    }
}

// A single line stands beside the dial. On a live call an audio problem comes before "questions
// only", which comes before a nudge, with the status as the fallback. A pause drops the audio
// problem but lets a nudge stand, and stopping falls back to the status. When idle, a notice or
// being signed out takes the line; being signed out no longer does so once the card is connecting.
TEST(CardRules, LineBesideTheDial)
{
    const struct {
        const char* name;
        Scripted setup;
        Line line;
    } cases[] = {
        {"listening", online, Line::status},
        {"audio problem over questions only", [](IndicatorModel& m) {
             online(m); m.setUnavailable(true); m.setNotHearing(true); }, Line::audioProblem},
        {"questions only over nudge", [](IndicatorModel& m) { online(m); nudging(m); m.setUnavailable(true); }, Line::questionsOnly},
        {"nudge", [](IndicatorModel& m) { online(m); nudging(m); }, Line::nudge},
        {"paused hides audio problem", [](IndicatorModel& m) { online(m); m.setNotHearing(true); m.setPaused(true); }, Line::status},
        {"paused nudge stands for Paused", [](IndicatorModel& m) { online(m); nudging(m); m.setPaused(true); }, Line::nudge},
        {"stopping", [](IndicatorModel& m) { online(m); m.setUnavailable(true); m.setStopping(true); }, Line::status},
        {"idle notice", [](IndicatorModel& m) { m.setNotice(Notice::callSaved()); }, Line::notice},
        {"idle signed out", [](IndicatorModel& m) { m.setSignedOut(true); }, Line::notice},
        {"connecting signed out", [](IndicatorModel& m) { m.setSignedOut(true); m.setConnection(Connection::connecting); }, Line::status},
    };
    for (const auto& c : cases) {
        Fixture f(c.setup);
        EXPECT_EQ(line(f.model), c.line) << c.name;
    }
}

// The model's own notice wins, and being signed out fills in when there is none; once online there
// is no idle notice at all. The resume error is tied to the notice: the same kind of error text
// with no notice beside it does not show.
TEST(CardRules, IdleNoticeFromTheNoticeElseSignedOut)
{
    using Kind = IdleNotice::Kind;
    const QUrl board(QStringLiteral("https://app.veltrana.example/calls/c1"));
    const struct {
        const char* name;
        Scripted setup;
        // The fields are the kind, the reason for having no note, the board address and the needed
        // version. Those that a kind does not use stay empty, and since the whole value is
        // compared, a stray field fails the row.
        std::optional<IdleNotice> notice;
        bool resumeError;
    } cases[] = {
        {"nothing", [](IndicatorModel&) {}, std::nullopt, false},
        {"signed out", [](IndicatorModel& m) { m.setSignedOut(true); }, IdleNotice{Kind::signedOut, {}, {}, {}}, false},
        {"notice wins over signed out", [&](IndicatorModel& m) { m.setSignedOut(true); m.setNotice(Notice::callSaved(board)); },
         IdleNotice{Kind::callSaved, {}, board, {}}, false},
        {"no note", [](IndicatorModel& m) { m.setNotice(Notice::noNote(NoNote::notTranscribed)); },
         IdleNotice{Kind::noNote, NoNote::notTranscribed, {}, {}}, false},
        {"update", [](IndicatorModel& m) { m.setNotice(Notice::updateRequired(QStringLiteral("1.4.2"))); },
         IdleNotice{Kind::updateRequired, {}, {}, QStringLiteral("1.4.2")}, false},
        {"analyzing with resume error", [](IndicatorModel& m) {
             m.setNotice(Notice::analyzing()); m.setResumeError(QStringLiteral("The call could not resume")); },
         IdleNotice{Kind::analyzing, {}, {}, {}}, true},
        {"resume error without a notice", [](IndicatorModel& m) { m.setResumeError(QStringLiteral("x")); }, std::nullopt, false},
        {"online keeps no notice", [&](IndicatorModel& m) { m.setNotice(Notice::callSaved(board)); online(m); }, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Fixture f(c.setup);
        EXPECT_EQ(idleNotice(f.model), c.notice) << c.name;
        EXPECT_EQ(showsResumeError(f.model), c.resumeError) << c.name;
    }
}

// Works on a notice and three flags, with no model involved. Being able to resume adds the link to
// the saved, not transcribed and analyzing rows, but not to the update or signed-out rows. A
// resume under way changes just the word, from "Resume" to "Resuming…". The last element, the
// dismiss button, is dropped while the feedback card is in its details.
TEST(CardRules, NoticeElementsPerKind)
{
    using Kind = IdleNotice::Kind;
    const IdleNotice saved{Kind::callSaved, {}, QUrl(QStringLiteral("https://x.example/c")), {}};
    // The same kind without an address: this is what takes the open link away, while the text, the
    // resume link and the dismiss button stay.
    const IdleNotice savedNoBoard{Kind::callSaved, {}, {}, {}};
    const IdleNotice tooShort{Kind::noNote, NoNote::tooShort, {}, {}};
    const IdleNotice failed{Kind::noNote, NoNote::failed, {}, {}};
    const IdleNotice notTranscribed{Kind::noNote, NoNote::notTranscribed, {}, {}};
    const IdleNotice update{Kind::updateRequired, {}, {}, {}};
    const IdleNotice update142{Kind::updateRequired, {}, {}, QStringLiteral("1.4.2")};
    const IdleNotice analyzing{Kind::analyzing, {}, {}, {}};
    const IdleNotice signedOut{Kind::signedOut, {}, {}, {}};
    // With no version in the notice, the words "a newer version" stand where the number would be;
    // with 1.4.2 the same sentence reads "Norvane 1.4.2 or later".
    const QString newer = QStringLiteral("The coach needs Norvane a newer version or later. Shows how to update it.");

    // notice, canResume, resuming, feedback in details -> elements
    const struct {
        const char* name;
        IdleNotice notice;
        bool canResume, resuming, inDetails;
        // Compared as a whole, so an element that appears in the wrong row fails it just as a
        // missing one does.
        NoticeElements e;
    } cases[] = {
        {"saved", saved, true, false, false, {QStringLiteral("Call saved"), false, true, true, QStringLiteral("Resume"), false, {}, false, true}},
        {"saved without board", savedNoBoard, true, true, false,
         {QStringLiteral("Call saved"), false, false, true, QStringLiteral("Resuming…"), false, {}, false, true}},
        {"saved in details", saved, false, false, true, {QStringLiteral("Call saved"), false, true, false, {}, false, {}, false, false}},
        {"too short", tooShort, false, false, false, {QStringLiteral("Too short for notes"), false, false, false, {}, false, {}, false, true}},
        {"not transcribed", notTranscribed, true, false, true,
         {QStringLiteral("Not transcribed"), false, false, true, QStringLiteral("Resume"), false, {}, false, false}},
        {"failed", failed, false, false, false, {QStringLiteral("No notes"), false, false, false, {}, false, {}, false, true}},
        {"update", update, true, false, false, {{}, false, false, false, {}, true, newer, false, false}},
        {"update 1.4.2", update142, true, true, false,
         {{}, false, false, false, {}, true,
          QStringLiteral("The coach needs Norvane 1.4.2 or later. Shows how to update it."), false, false}},
        {"analyzing", analyzing, true, false, false,
         {QStringLiteral("Analyzing the call…"), true, false, true, QStringLiteral("Resume"), false, {}, false, false}},
        {"signed out", signedOut, true, false, false, {QStringLiteral("Signed out"), false, false, false, {}, false, {}, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noticeElements(c.notice, c.canResume, c.resuming, c.inDetails), c.e) << c.name;
}

// Two things must hold together. The pointer is over the card or a field is being edited, and
// there is something to show: a live call that is not stopping, or a saved call with a list that
// is not empty. After a call the feedback card's details phase hides them even while hovered.
TEST(CardRules, HoverDetailsCondition)
{
    const QUrl board(QStringLiteral("https://x.example/c"));
    const struct {
        const char* name;
        Scripted setup;
        bool shown;
    } cases[] = {
        {"online hovered", [](IndicatorModel& m) { online(m); m.setIsHovering(true); }, true},
        {"online not hovered", online, false},
        {"editing without the pointer", [](IndicatorModel& m) { online(m); m.setEditing(CallField::purpose); }, true},
        {"stopping", [](IndicatorModel& m) { online(m); m.setIsHovering(true); m.setStopping(true); }, false},
        {"connecting", [](IndicatorModel& m) { m.setConnection(Connection::connecting); m.setIsHovering(true); }, false},
        {"offline", [](IndicatorModel& m) { m.setConnection(Connection::offline); m.setIsHovering(true); }, false},
        {"idle saved call with list", [&](IndicatorModel& m) {
             m.setNotice(Notice::callSaved(board)); m.setHistory({questionRow(QStringLiteral("q1"), QStringLiteral("asked"))}); m.setIsHovering(true); }, true},
        {"idle saved call, empty list", [&](IndicatorModel& m) { m.setNotice(Notice::callSaved(board)); m.setIsHovering(true); }, false},
        {"feedback details", [&](IndicatorModel& m) {
             // This row and the next differ in nothing but the feedback phase, so the pair shows
             // that the phase decides and not the mere presence of a feedback card.
             m.setNotice(Notice::callSaved(board)); m.setHistory({questionRow(QStringLiteral("q1"), QStringLiteral("asked"))});
             m.setFeedback(card(CoachFeedback::Phase::details)); m.setIsHovering(true); }, false},
        {"feedback asking", [&](IndicatorModel& m) {
             m.setNotice(Notice::callSaved(board)); m.setHistory({questionRow(QStringLiteral("q1"), QStringLiteral("asked"))});
             m.setFeedback(card(CoachFeedback::Phase::asking)); m.setIsHovering(true); }, true},
    };
    for (const auto& c : cases) {
        Fixture f(c.setup);
        EXPECT_EQ(showsHoverDetails(f.model), c.shown) << c.name;
    }
}

TEST(CardRules, HalfOpacityOnlyPausedAndNotHovered)
{
    // One model is carried through the three states, so each check builds on the setters before
    // it: live gives 1.0, paused gives 0.5, and the pointer over the paused card gives 1.0 again.
    // Both values are exact in binary, so plain equality needs no tolerance.
    Fixture f(online);
    EXPECT_EQ(cardOpacity(f.model), 1.0);
    f.model.setPaused(true);
    EXPECT_EQ(cardOpacity(f.model), 0.5);
    f.model.setIsHovering(true);
    EXPECT_EQ(cardOpacity(f.model), 1.0);
}

// What the card tells a screen reader as its model changes in a turn of the event loop (the
// verdict's colour and nudge written one after the other, as the controller does): a new
// question, a nudge, a pause or resume on a live call, and nothing else; nothing for what the
// card already showed as it was made. While paused the question is held back until Resume; a
// nudge shows in place of "Paused", and is told as it shows, once.
TEST(CardRules, TellsAScreenReaderOfANewQuestionANudgeAPauseAndAResumeOnly)
{
    // Swaps in a question with another id and another text, as when the coach moves on; a
    // rewording that keeps the id has its own row.
    const auto second = [](IndicatorModel& m) {
        m.setSuggestion(Suggestion{QStringLiteral("q2"), QStringLiteral("What happens if nothing changes?"), std::nullopt,
                                   std::nullopt});
    };
    const struct {
        const char* name;
        // Runs before the model is handed to the choices object, so what it sets up counts as
        // already shown and must not be told. The change script runs afterwards, and its effect is
        // what the row expects to hear.
        Scripted before;
        Scripted change;
        QString told; // each telling's text, "|" between them
    } cases[] = {
        {"a question arrives", online, question, QStringLiteral("Who decides?")},
        {"the next question", [](IndicatorModel& m) { online(m); question(m); }, second,
         QStringLiteral("What happens if nothing changes?")},
        {"the question's text rewritten",
         [](IndicatorModel& m) { online(m); question(m); },
         [](IndicatorModel& m) {
             // The id stays q1 and just the wording differs: new text is enough for the question
             // to be told again.
             m.setSuggestion(Suggestion{QStringLiteral("q1"), QStringLiteral("Who signs?"), std::nullopt, std::nullopt});
         },
         QStringLiteral("Who signs?")},
        {"a nudge over the question", [](IndicatorModel& m) { online(m); question(m); }, nudging,
         QStringLiteral("Let them finish")},
        {"a nudge on its own line", online, nudging, QStringLiteral("Let them finish")},
        {"a question under the nudge", [](IndicatorModel& m) { online(m); nudging(m); }, question,
         QStringLiteral("Who decides?")},
        {"the nudge goes", [](IndicatorModel& m) { online(m); question(m); nudging(m); },
         [](IndicatorModel& m) { m.setColor(IndicatorColor::green); }, QString()},
        {"a pause hides the question", [](IndicatorModel& m) { online(m); question(m); },
         [](IndicatorModel& m) { m.setPaused(true); }, QStringLiteral("Paused")},
        {"a resume shows it again", [](IndicatorModel& m) { online(m); question(m); m.setPaused(true); },
         [](IndicatorModel& m) { m.setPaused(false); }, QStringLiteral("Listening\nWho decides?")},
        {"a resume without a question", [](IndicatorModel& m) { online(m); m.setPaused(true); },
         [](IndicatorModel& m) { m.setPaused(false); }, QStringLiteral("Listening")},
        {"a question while paused shows only on resume", [](IndicatorModel& m) { online(m); m.setPaused(true); }, question,
         QString()},
        {"a nudge while paused shows for Paused", [](IndicatorModel& m) { online(m); m.setPaused(true); }, nudging,
         QStringLiteral("Let them finish")},
        {"a pause under a nudge", [](IndicatorModel& m) { online(m); nudging(m); },
         [](IndicatorModel& m) { m.setPaused(true); }, QStringLiteral("Paused")},
        {"a resume under the nudge told while paused", [](IndicatorModel& m) { online(m); m.setPaused(true); nudging(m); },
         [](IndicatorModel& m) { m.setPaused(false); }, QStringLiteral("Listening")},
        {"a resume shows the question under the nudge",
         [](IndicatorModel& m) { online(m); m.setPaused(true); nudging(m); question(m); },
         [](IndicatorModel& m) { m.setPaused(false); }, QStringLiteral("Listening\nWho decides?")},
        {"the link comes back under the question", [](IndicatorModel& m) { m.setConnection(Connection::offline); question(m); },
         online, QStringLiteral("Who decides?")},
        {"a question while offline", [](IndicatorModel& m) { m.setConnection(Connection::offline); }, question, QString()},
        {"the call ends while paused", [](IndicatorModel& m) { online(m); question(m); m.setPaused(true); },
         [](IndicatorModel& m) { m.reset(false); }, QString()},
        {"stopping a paused call", [](IndicatorModel& m) { online(m); m.setPaused(true); },
         [](IndicatorModel& m) { m.setStopping(true); m.setPaused(false); }, QString()},
        {"a call starts", [](IndicatorModel& m) { m.setConnection(Connection::connecting); }, online, QString()},
        {"the pointer over the card", [](IndicatorModel& m) { online(m); question(m); },
         [](IndicatorModel& m) { m.setIsHovering(true); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the choices object and so destroyed after it, which keeps the model
        // alive for as long as the choices hold a pointer to it.
        Fixture f(c.before);
        IndicatorViewChoices choices;
        QStringList told;
        // Connected before setModel(), so a telling made while the model is being attached is
        // recorded and fails the check for an empty list. One merely queued at that point would
        // surface in the last comparison instead.
        QObject::connect(&choices, &IndicatorViewChoices::tell, [&](const QString& text) { told << text; });
        choices.setModel(&f.model);
        EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('|')).toStdString();
        // The whole script runs within one turn, and what counts is the state it ends in. The row
        // "stopping a paused call" sets stopping and clears the pause together and expects
        // silence, because the call that is left is not a resumed one.
        c.change(f.model);
        QCoreApplication::processEvents(); // told once the turn's changes are in
        // A resume that brings back a held question is one telling of two lines, "Listening\nWho
        // decides?". Two separate tellings would join as "Listening|Who decides?" and fail.
        EXPECT_EQ(told.join(QLatin1Char('|')).toStdString(), c.told.toStdString());
    }
}

TEST(CardRules, OtherQuestionsLeaveOutOpenPinsAndLiveControlsNeedStop)
{
    Fixture f(online);
    // A pin alone does not leave a question out: "a" is pinned but already asked and stays, while
    // "b" is pinned and still waiting and drops out. The unpinned "c" and "d" stay.
    f.model.setHistory({questionRow(QStringLiteral("a"), QStringLiteral("asked"), true), questionRow(QStringLiteral("b"), QStringLiteral("waiting"), true),
                        questionRow(QStringLiteral("c"), QStringLiteral("skipped")), questionRow(QStringLiteral("d"), QStringLiteral("not asked"))});
    QStringList ids;
    for (const HistoryItem& h : otherQuestions(f.model))
        ids << h.id;
    // The order of the history is kept in the result, since the lists are compared element by
    // element.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));

    EXPECT_FALSE(showsLiveControls(f.model));
    // An empty handler is enough, because the rule turns on whether one is set; nothing in this
    // test calls it.
    f.model.onStop = [] {};
    EXPECT_TRUE(showsLiveControls(f.model));
    // The handler is still set here, so it is the lost connection that takes the controls away.
    f.model.setConnection(Connection::offline);
    EXPECT_FALSE(showsLiveControls(f.model));
}

// The status is matched exactly, case included: "asked" gets the filled check mark, while "Asked"
// falls through to the icon and label of "Not asked". A status waiting for its turn reads the same
// as one that was not shown.
TEST(CardRules, HistoryStatusIconsAndHelp)
{
    const char* cases[][3] = {
        {"asked", "checkmark.circle.fill", "You asked it"},
        {"skipped", "forward.end.fill", "You skipped it"},
        {"on screen", "text.bubble", "On screen now"},
        {"not shown", "circle.dashed", "Not shown: another question was on screen"},
        {"waiting", "circle.dashed", "Not shown: another question was on screen"},
        {"not asked", "circle", "Not asked"},
        {"", "circle", "Not asked"},
        {"Asked", "circle", "Not asked"},
    };
    for (const auto& [status, icon, label] : cases) {
        EXPECT_EQ(HistoryStatus::icon(QString::fromUtf8(status)), QString::fromUtf8(icon)) << status;
        EXPECT_EQ(HistoryStatus::label(QString::fromUtf8(status)), QString::fromUtf8(label)) << status;
    }
}

// The customer's share is rounded and yours is what remains to 100, instead of both being rounded.
// A share of 0.125 is 12.5 %, which gives 13 and 87; rounding 87.5 by itself would give 88, and
// the two would add up to 101.
TEST(CardRules, TalkSharesRoundHalfAwayFromZero)
{
    const struct {
        double share;
        int customer, you;
        // Judged on the customer's share, with 0.494 still low and 0.5 no longer low, so an even
        // split raises no flag.
        bool low;
    } cases[] = {
        {0.125, 13, 87, true}, {0.5, 50, 50, false}, {0.0, 0, 100, true}, {1.0, 100, 0, false},
        {0.494, 49, 51, true}, {0.335, 34, 66, true}, {0.7, 70, 30, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TalkShare::customerPercent(c.share), c.customer) << c.share;
        EXPECT_EQ(TalkShare::youPercent(c.share), c.you) << c.share;
        EXPECT_EQ(TalkShare::low(c.share), c.low) << c.share;
    }
    EXPECT_EQ(TalkShare::help(0.125), QStringLiteral("Customer 13% · You 87%"));
}

// A wall step or a sleep inside a turn: the turn counts the time the machine was awake.
TEST(CardRules, TurnsAreTimedOnUptimeThroughWallStepsAndSleep)
{
    // The clock is shared by the whole loop and runs on from one jump to the next, while a new
    // model in each pass starts with no talk counted.
    lumaret::testing::ScopedFakeTime time;
    for (const auto& c : lumaret::testing::clockJumps()) {
        SCOPED_TRACE(c.name);
        IndicatorModel m;
        m.setSpeaking(AudioChannel::you, true);
        time->advance(10);
        m.setSpeaking(AudioChannel::you, false);
        m.setSpeaking(AudioChannel::customer, true);
        // The jump falls in the middle of the customer's turn, between two stretches of 5 s. Your
        // 10 s against the customer's 5 + 5 s gives 10 / 20 = 0.5; a jump counted as speech would
        // shift that share.
        time->advance(5);
        c.apply(*time);
        time->advance(5);
        m.setSpeaking(AudioChannel::customer, false);
        // The share is optional, so it is asserted before the lines below dereference it.
        ASSERT_TRUE(m.yourTalkShare());
        EXPECT_DOUBLE_EQ(*m.yourTalkShare(), 0.5);
        // The model reports your share but help() takes the customer's, hence the subtraction.
        EXPECT_EQ(TalkShare::help(1 - *m.yourTalkShare()), QStringLiteral("Customer 50% \u00B7 You 50%"));
    }
}

// The first minute's "With / Purpose" block: a wall step or a sleep neither hides it early nor
// keeps it for an hour.
TEST(CardRules, CallDetailsTimeTheCallOnUptime)
{
    lumaret::testing::ScopedFakeTime time;
    for (const auto& c : lumaret::testing::clockJumps()) {
        SCOPED_TRACE(c.name);
        IndicatorModel m;
        IndicatorViewChoices choices;
        choices.setModel(&m);
        m.setConnection(Connection::online);
        // The start is handed over as a time of day from the fake clock, yet the age of the call
        // must still follow the time awake when the jump moves that clock.
        m.setStartedAt(time->now());
        time->advance(10);
        c.apply(*time);
        // 10 s before the jump and 20 s after it make 30 s, within the first minute whatever the
        // jump did.
        time->advance(20);
        EXPECT_TRUE(choices.showsCallDetails()) << "30 s into the call";
        // Brings the call to exactly 60 s, where the block is already gone: the limit itself no
        // longer counts as the first minute.
        time->advance(30);
        EXPECT_FALSE(choices.showsCallDetails()) << "60 s into the call";
    }
}

// The customer's percentage is held within 0 to 100, and yours is taken from the held value. For
// -108.61 that gives 0 and 100. Without the limit 3.5 would read 350, while -0.004 and 1.0004 lie
// so close to the ends that rounding alone brings them to 0 and 100.
TEST(CardRules, TalkSharesStayWithinZeroToAHundred)
{
    // Shares measured from a clock that jumped: the ring still reads 0-100 % and adds up to 100.
    const struct {
        double share;
        int customer;
    } cases[] = {{-108.61, 0}, {-0.004, 0}, {1.0004, 100}, {3.5, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(TalkShare::customerPercent(c.share), c.customer) << c.share;
        EXPECT_EQ(TalkShare::youPercent(c.share), 100 - c.customer) << c.share;
    }
    EXPECT_EQ(TalkShare::help(-108.61), QStringLiteral("Customer 0% \u00B7 You 100%"));
}

// Chips fill a row from left to right until the next one, with its gap, would pass the width. A
// Row holds the chips' indices, its width with the gaps between chips, and the height of its
// tallest chip.
TEST(CardRules, FlowRowsWrapAtTheWidth)
{
    using Row = FlowLayout::Row;
    // An infinite width forces no wrap: the five chips take 580 and their four gaps 4 * 6 = 24, so
    // the one row is 604 wide.
    const double inf = std::numeric_limits<double>::infinity();
    // At 250 wide the first two take 100 + 6 + 80 = 186; the third would need 252 and starts a new
    // row. The fourth is wider than 250 and still gets a row, alone and at its full 300, which
    // makes the layout's own width 300.
    const std::vector<QSizeF> chips{{100, 20}, {80, 22}, {60, 20}, {300, 18}, {40, 20}};
    const struct {
        const char* name;
        std::vector<QSizeF> sizes;
        double width;
        std::vector<Row> rows;
        QSizeF size;
    } cases[] = {
        {"none", {}, 250, {}, {0, 0}},
        {"no width: one row", chips, inf, {Row{{0, 1, 2, 3, 4}, 604, 22}}, {604, 22}},
        {"250 wide", chips, 250,
         {Row{{0, 1}, 186, 22}, Row{{2}, 60, 20}, Row{{3}, 300, 18}, Row{{4}, 40, 20}}, {300, 22 + 20 + 18 + 20 + 3 * 6}},
        {"exact fit joins", {{100, 10}, {144, 10}}, 250, {Row{{0, 1}, 250, 10}}, {250, 10}},
        {"one past wraps", {{100, 10}, {145, 10}}, 250, {Row{{0}, 100, 10}, Row{{1}, 145, 10}}, {145, 26}},
    };
    for (const auto& c : cases) {
        // The 6 is the gap between chips and, in size(), between rows too. 100 + 6 + 144 is
        // exactly 250 and still joins, while 145 makes 251 and wraps, for a height of 10 + 6 + 10
        // = 26.
        const auto rows = FlowLayout::rows(c.sizes, c.width, 6);
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(FlowLayout::size(rows, 6), c.size) << c.name;
    }
}

// Checks the title, the time with the people, and the map given to the view. The time is written
// for the local zone whichever zone the start is stored in.
TEST(CardRules, PickerLinesTimeInLocalTwentyFourHourClock)
{
    CustomerCall morning;
    morning.key = QStringLiteral("m|1");
    morning.title = QStringLiteral("  Renewal review \n");
    // Built from 09:05 local time and then stored in UTC, so the line reads 09:05 only if it is
    // converted back. Starting from the system's zone keeps the expected text the same wherever
    // the test runs.
    morning.start = QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::systemTimeZone()).toUTC();
    morning.participant = QStringLiteral("Ann Lee");
    morning.company = QStringLiteral("Acme");
    CustomerCall evening = morning;
    // Nothing but white space: trimming leaves it empty, and the title falls back to the people on
    // the call.
    evening.title = QStringLiteral(" \t ");
    evening.start = QDateTime(QDate(2026, 3, 2), QTime(21, 5), QTimeZone::systemTimeZone());
    evening.goal = QStringLiteral("Learn the budget");

    EXPECT_EQ(PickerMeetings::title(morning), QStringLiteral("Renewal review"));
    EXPECT_EQ(PickerMeetings::detail(morning), QStringLiteral("09:05 · ") + morning.people());
    EXPECT_EQ(PickerMeetings::title(evening), evening.people());
    EXPECT_EQ(PickerMeetings::detail(evening), QStringLiteral("21:05 · ") + evening.people());

    const QVariantMap view = PickerMeetings::toView(evening);
    EXPECT_EQ(view.value(QStringLiteral("participant")).toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(view.value(QStringLiteral("goal")).toString(), QStringLiteral("Learn the budget"));
    // A call without a goal leaves the key out of the map altogether, so the view can ask whether
    // it is there.
    EXPECT_FALSE(PickerMeetings::toView(morning).contains(QStringLiteral("goal")));
}

TEST(CardRules, FadesEaseOnTheClockAndTurnBackMidWay)
{
    lumaret::testing::ScopedFakeTime time;
    Fade fade;
    fade.setDuration(0.2);
    // Called by hand, as no QML engine does it here. From this point on, a change of shown is
    // faded; before it, the change is taken as the starting state.
    fade.componentComplete();
    EXPECT_FALSE(fade.present());
    fade.setShown(true);
    EXPECT_TRUE(fade.present());
    // Present at once but still fully transparent: the item has to exist before it can fade in.
    EXPECT_EQ(fade.opacity(), 0.0);
    time->advance(0.1);
    // Half of the 0.2 s has passed, so the opacity is near the middle; the tolerance leaves room
    // for the exact shape of the curve.
    EXPECT_NEAR(fade.opacity(), 0.5, 0.1);
    // Turning back half way takes half the time.
    fade.setShown(false);
    EXPECT_TRUE(fade.present());
    time->advance(0.05);
    // From about half opacity the way back takes about 0.1 s, so after 0.05 s something is still
    // seen.
    EXPECT_GT(fade.opacity(), 0.0);
    // Now 0.15 s after turning back. A fade out over the full 0.2 s would still be under way, so
    // the two checks below hold only with the shortened time.
    time->advance(0.1);
    EXPECT_EQ(fade.opacity(), 0.0);
    EXPECT_FALSE(fade.present());

    // The state a view is made with takes no fade.
    Fade made;
    // Shown before componentComplete(), so the opacity is 1 straight away, without the clock
    // moving.
    made.setShown(true);
    made.componentComplete();
    EXPECT_EQ(made.opacity(), 1.0);
    EXPECT_EQ(Fade::easeInOut(0.5), 0.5);
    // Progress past the end is held at 1, so reading the opacity late does not overshoot.
    EXPECT_EQ(Fade::easeInOut(1.5), 1.0);
}
