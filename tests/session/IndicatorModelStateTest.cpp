// The indicator model's live state: fresh values, reset, speaking turns, the on-track moment, link
// drops, the feedback card operations, the two small text helpers and the view-fired callbacks.
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

// Drives the model through its setters and operations and checks what it stores, what it signals
// and in which order it calls its owner. Time is faked: delayed steps wait until a test advances
// the clock, so speaking turns, the on-track moment and the thanks step can be checked to a tenth
// of a second. The fixture installs two recording callbacks before the test body, and a test that
// needs different ones replaces them. Some state, such as droppedAt and talkSeconds, is a plain
// member that tests read directly, while published fields go through getters and signals.
class IndicatorState : public ::testing::Test {
protected:
    IndicatorState()
    {
        model.onEditingChanged = [this](bool on) {
            editingCalls.push_back(on);
            // Read at the moment of the call, because the card may already be gone when the
            // operation returns.
            cardAtEditingChange.push_back(model.feedback().has_value());
        };
        model.onFeedback = [this](const CoachFeedback& card) { feedbackCalls.push_back(card); };
    }

    // A model in the middle of a coached call, with something in every live field.
    void fillLive()
    {
        model.setConnection(Connection::online);
        model.setColor(IndicatorColor::orange);
        model.setUnavailable(true);
        model.setIndicatorReason("monologue");
        model.setIndicatorNudge("Breathe");
        model.setPaused(true);
        model.setStopping(true);
        model.setSuggestion(Suggestion{"q1", "Why now?", std::nullopt, std::nullopt});
        model.setCaptureProblems({{AudioChannel::you, "Mic off"}});
        model.setAudioOffer(AudioSource{"us.zoom.xos", "zoom.us", 1, true, true});
        model.setDegradedDetail(QString("slow"));
        model.setNotHearing(true);
        model.setActiveChannels({AudioChannel::customer});
        model.setLastHeardCustomer("fine");
        model.setHistory({HistoryItem{"q1", "Why now?", std::nullopt, 1.0, "waiting", true}});
        model.setCallPurpose("pricing");
        model.setPurposeKnown(false);
        model.setCustomerName("Ann");
        // This turn is left open, so speaking and talkingSince are both filled. The finished
        // seconds come from addTalk() on the next line.
        model.setSpeaking(AudioChannel::customer, true);
        model.addTalk(AudioChannel::you, 12);
        model.setStartedAt(time->now());
        model.setCanResume(true);
        model.setResuming(true);
        model.setResumeError(QString("no link"));
        model.setNotice(Notice::callSaved(QUrl("https://board.example/c/1")));
        // Works because the link was set online at the top. While offline, a reported drop is
        // ignored and droppedAt would stay empty.
        model.connectionDropped(time->uptime());
        // Also leaves a clearing waiting 4 seconds ahead. The tests that use this helper do not
        // advance the clock, so the moment is still set when they act.
        model.markOnTrack(4);
    }

    ScopedFakeTime time;
    IndicatorModel model;
    std::vector<bool> editingCalls;
    std::vector<bool> cardAtEditingChange; // whether the card still existed at each call
    std::vector<CoachFeedback> feedbackCalls;
};

// ---- fresh model and reset ----

TEST_F(IndicatorState, FreshModelIsIdleAndGray)
{
    // Not all defaults are empty: purposeKnown starts true and the last speaker starts as you. A
    // reset therefore has to write these values back and cannot simply clear the fields.
    EXPECT_EQ(model.connection(), Connection::idle);
    EXPECT_EQ(model.color(), IndicatorColor::gray);
    EXPECT_TRUE(model.purposeKnown());
    EXPECT_TRUE(model.questionControls);
    EXPECT_EQ(model.lastSpeaker(), AudioChannel::you);
    EXPECT_FALSE(model.feedback());
    EXPECT_FALSE(model.feedbackTyping());
    EXPECT_EQ(model.thanksDuration, 2.5);
    EXPECT_FALSE(model.speakingFromServer);
    EXPECT_FALSE(model.droppedAt);
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.editing());
}

TEST_F(IndicatorState, ResetClearsTheLiveStateAndKeepsTheRest)
{
    fillLive();
    // These four, like the callback below, lie outside what a reset clears. They are moved off
    // their defaults so that a reset touching them would show.
    model.setIsHovering(true);
    model.setSignedOut(true);
    model.questionControls = false;
    model.thanksDuration = 1;
    int stops = 0;
    model.onStop = [&] { ++stops; };
    model.setFeedback(CoachFeedback::forCall("c1"));

    // The spies are attached after the filling, so they count only the signals of the reset
    // itself. Many fields change at once, yet changed() must come a single time.
    QSignalSpy changed(&model, &IndicatorModel::changed);
    QSignalSpy connection(&model, &IndicatorModel::connectionChanged);
    QSignalSpy hovering(&model, &IndicatorModel::isHoveringChanged);
    model.reset(false);
    EXPECT_EQ(changed.count(), 1) << "one operation, one change";
    EXPECT_EQ(connection.count(), 1);
    EXPECT_EQ(hovering.count(), 0);

    // The expected values come from a new model, so a changed default needs no edit here. A new
    // live field does: unless it is added to this list and to fillLive(), the test does not notice
    // that a reset forgets it.
    const IndicatorModel fresh;
    EXPECT_EQ(model.connection(), fresh.connection());
    EXPECT_EQ(model.color(), fresh.color());
    EXPECT_EQ(model.unavailable(), fresh.unavailable());
    EXPECT_EQ(model.indicatorReason(), fresh.indicatorReason());
    EXPECT_EQ(model.indicatorNudge(), fresh.indicatorNudge());
    EXPECT_EQ(model.paused(), fresh.paused());
    EXPECT_EQ(model.stopping(), fresh.stopping());
    EXPECT_EQ(model.suggestion(), fresh.suggestion());
    EXPECT_EQ(model.captureProblems(), fresh.captureProblems());
    EXPECT_EQ(model.audioOffer(), fresh.audioOffer());
    EXPECT_EQ(model.degradedDetail(), fresh.degradedDetail());
    EXPECT_EQ(model.notHearing(), fresh.notHearing());
    EXPECT_EQ(model.activeChannels(), fresh.activeChannels());
    EXPECT_EQ(model.lastHeardCustomer(), fresh.lastHeardCustomer());
    EXPECT_EQ(model.history(), fresh.history());
    EXPECT_EQ(model.callPurpose(), fresh.callPurpose());
    EXPECT_EQ(model.purposeKnown(), fresh.purposeKnown());
    EXPECT_EQ(model.customerName(), fresh.customerName());
    EXPECT_EQ(model.speaking(), fresh.speaking());
    EXPECT_EQ(model.speakingFromServer, fresh.speakingFromServer);
    EXPECT_EQ(model.lastSpeaker(), fresh.lastSpeaker());
    EXPECT_EQ(model.startedAt(), fresh.startedAt());
    EXPECT_EQ(model.talkSeconds, fresh.talkSeconds);
    EXPECT_EQ(model.talkingSince, fresh.talkingSince);
    EXPECT_EQ(model.onTrackSince(), fresh.onTrackSince());
    EXPECT_EQ(model.notice(), fresh.notice());
    EXPECT_EQ(model.canResume(), fresh.canResume());
    EXPECT_EQ(model.resuming(), fresh.resuming());
    EXPECT_EQ(model.resumeError(), fresh.resumeError());
    EXPECT_EQ(model.droppedAt, fresh.droppedAt);
    EXPECT_FALSE(model.feedback());

    EXPECT_TRUE(model.isHovering());
    EXPECT_TRUE(model.signedOut());
    EXPECT_FALSE(model.questionControls);
    EXPECT_EQ(model.thanksDuration, 1);
    model.stop();
    EXPECT_EQ(stops, 1) << "callbacks survive a reset";
}

TEST_F(IndicatorState, ResetReleasesTheKeyboardOnceWhateverHeldIt)
{
    struct Case {
        const char* name;
        bool keepingFeedback;
        bool typing;
        std::optional<CallField> editing;
        bool cardKept;
        bool typingAfter;
        std::vector<bool> calls;
    };
    // The owner hears false once if the reset takes the keyboard from anyone, and not twice when
    // both the card and a field held it. Keeping the card also keeps typing in it, so the first
    // row has no call. An open call-details field is closed in either mode, so it is released even
    // when the card stays.
    const Case cases[] = {
        {"keeping the card", true, true, std::nullopt, true, true, {}},
        {"typing in the card", false, true, std::nullopt, false, false, {false}},
        {"a call-details field open", false, false, CallField::with, false, false, {false}},
        {"both", false, true, CallField::purpose, false, false, {false}},
        {"field open, card kept", true, false, CallField::with, true, false, {false}},
        {"nothing held", false, false, std::nullopt, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setFeedback(CoachFeedback::forCall("c1"));
        model.setFeedbackTyping(c.typing);
        model.setEditing(c.editing);
        // Drops what the previous row and this row's setup recorded, so the vectors hold only the
        // calls made by the reset below.
        editingCalls.clear();
        cardAtEditingChange.clear();

        model.reset(c.keepingFeedback);
        EXPECT_EQ(model.feedback().has_value(), c.cardKept);
        EXPECT_EQ(model.feedbackTyping(), c.typingAfter);
        EXPECT_FALSE(model.editing());
        EXPECT_EQ(editingCalls, c.calls);
        if (c.typing && !c.keepingFeedback) {
            // at() turns a missing call into a failed test, where a plain index would read past
            // the end of the vector.
            EXPECT_TRUE(cardAtEditingChange.at(0)) << "typing ends before the card goes";
        }
    }
}

// ---- speaking, on-track, link drops ----

TEST_F(IndicatorState, SpeakingTurnCountsFromTheFirstOn)
{
    model.setSpeaking(AudioChannel::customer, true);
    EXPECT_EQ(model.lastSpeaker(), AudioChannel::customer);
    time->advance(2);
    // A repeated on must not restart the turn. It began 2 seconds earlier, so the off below adds 2
    // + 3 = 5 seconds and not just the last 3.
    model.setSpeaking(AudioChannel::customer, true);
    time->advance(3);
    model.setSpeaking(AudioChannel::customer, false);
    EXPECT_EQ(model.talkSeconds.at(AudioChannel::customer), 5.0);
    EXPECT_TRUE(model.speaking().empty());
    // The start of the turn goes away together with the speaker, so a later off has nothing to
    // count from.
    EXPECT_TRUE(model.talkingSince.empty());

    // A second turn adds to the first.
    model.setSpeaking(AudioChannel::customer, true);
    time->advance(1.5);
    model.setSpeaking(AudioChannel::customer, false);
    // The first turn's 5 seconds plus 1.5 for this one.
    EXPECT_EQ(model.talkSeconds.at(AudioChannel::customer), 6.5);
}

TEST_F(IndicatorState, OffWithoutOnOnlyMarksTheServerAsTheSource)
{
    QSignalSpy changed(&model, &IndicatorModel::changed);
    // No turn is open, so nothing is added, not even a zero entry for the channel. The report
    // still switches talking() from the local meter to the service, and that is why one change is
    // signalled.
    model.setSpeaking(AudioChannel::you, false);
    EXPECT_TRUE(model.speakingFromServer);
    EXPECT_TRUE(model.talkSeconds.empty());
    EXPECT_EQ(changed.count(), 1) << "who is talking now follows the service";
}

TEST_F(IndicatorState, OnTrackClearsFourSecondsAfterTheLatestMoment)
{
    // The clearings fall due at 4 and at 6 seconds. At 4.5 the first one has run but found a newer
    // moment and left it alone. At 6 the second finds its own moment and clears it.
    model.markOnTrack(4);
    time->advance(2);
    model.markOnTrack(4);
    // The clock does not move between the mark and this reading, so this is exactly the moment the
    // model stored.
    const QDateTime second = time->now();
    time->advance(2.5);
    EXPECT_EQ(model.onTrackSince(), second) << "the first moment's clearing does nothing";
    time->advance(1.5);
    EXPECT_FALSE(model.onTrackSince());

    // A reset and a new moment in between: the old clearing leaves the new one alone.
    model.markOnTrack(4);
    time->advance(1);
    model.reset(false);
    model.markOnTrack(4);
    // This reaches the due time of the clearing from before the reset, 1 + 3 = 4 seconds, while
    // the new moment is only 3 seconds old. A clearing that checked merely for some moment being
    // set would remove it too early.
    time->advance(3);
    EXPECT_TRUE(model.onTrackSince());
    time->advance(1);
    EXPECT_FALSE(model.onTrackSince());
}

TEST_F(IndicatorState, DelayedStepsOutliveTheModelHarmlessly)
{
    // Held by pointer so that it can be destroyed while two delayed steps still wait: the on-track
    // clearing at 4 seconds and the thanks step at 2.5.
    auto gone = std::make_unique<IndicatorModel>();
    gone->markOnTrack(4);
    CoachFeedback card = CoachFeedback::forCall("c1");
    // A card that is still asking cannot be sent. Without the rating there would be no thanks step
    // left waiting.
    card.rate(CoachFeedback::Rating::up);
    card.text = "ok";
    gone->setFeedback(card);
    gone->sendFeedback();
    gone.reset();
    // Goes past both due times. A step that still used the destroyed model would do so here.
    time->advance(5);
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST_F(IndicatorState, ConnectionDropKeepsTheFirstMomentUntilOffline)
{
    model.setConnection(Connection::online);
    const double first = time->uptime();
    model.connectionDropped(first);
    // A second report during the same drop does not move the moment: droppedAt holds when the drop
    // began, not when it was last noticed.
    model.connectionDropped(first + 3);
    EXPECT_EQ(model.droppedAt, first);

    // Going offline ends the drop and clears its moment. The report that follows must not bring it
    // back, or an offline model would again look like one in the middle of a drop.
    model.markOffline();
    EXPECT_FALSE(model.droppedAt);
    model.connectionDropped(first + 5);
    EXPECT_FALSE(model.droppedAt) << "ignored while offline";
}

TEST_F(IndicatorState, MarkOfflineClearsExactlyTheLinkFields)
{
    fillLive();
    model.setFeedback(CoachFeedback::forCall("c1"));
    // const auto makes copies, so the comparisons after the call are against the old values and
    // not against references into the model.
    const auto history = model.history();
    const auto problems = model.captureProblems();
    const auto talk = model.talkSeconds;
    const auto notice = model.notice();

    model.markOffline();
    EXPECT_EQ(model.connection(), Connection::offline);
    EXPECT_EQ(model.color(), IndicatorColor::gray);
    EXPECT_FALSE(model.unavailable());
    EXPECT_TRUE(model.indicatorReason().isEmpty());
    EXPECT_TRUE(model.indicatorNudge().isEmpty());
    EXPECT_FALSE(model.suggestion());
    EXPECT_TRUE(model.speaking().empty());
    EXPECT_FALSE(model.onTrackSince());
    EXPECT_FALSE(model.droppedAt);

    EXPECT_EQ(model.history(), history);
    EXPECT_EQ(model.captureProblems(), problems);
    // The customer's turn was still open when the link went. It is dropped without being credited,
    // and not even a zero entry appears for the customer, so the map is exactly the old one.
    EXPECT_EQ(model.talkSeconds, talk);
    EXPECT_EQ(model.notice(), notice);
    EXPECT_EQ(model.customerName(), "Ann");
    EXPECT_EQ(model.callPurpose(), "pricing");
    EXPECT_TRUE(model.paused());
    EXPECT_TRUE(model.stopping());
    EXPECT_TRUE(model.notHearing());
    EXPECT_TRUE(model.audioOffer());
    EXPECT_TRUE(model.feedback());
    EXPECT_TRUE(model.startedAt());
}

// ---- the feedback card through the model ----

TEST_F(IndicatorState, RateCoachWritesBackAndReportsOnlyChanges)
{
    model.rateCoach(CoachFeedback::Rating::up);
    EXPECT_FALSE(model.feedback()) << "no card, nothing";
    EXPECT_TRUE(feedbackCalls.empty());

    model.setFeedback(CoachFeedback::forCall("c1"));
    model.rateCoach(CoachFeedback::Rating::up);
    ASSERT_EQ(feedbackCalls.size(), 1u);
    EXPECT_EQ(feedbackCalls[0].rating, CoachFeedback::Rating::up);
    // The callback gets the card as it is after the rating, and the same card is already in the
    // model.
    EXPECT_EQ(*model.feedback(), feedbackCalls[0]);

    // The same thumb again: nothing to report.
    model.rateCoach(CoachFeedback::Rating::up);
    EXPECT_EQ(feedbackCalls.size(), 1u);
    // The first thumb moved the card from asking to details. Repeating it does not move the card
    // on or back.
    EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::details);

    // The refused move still writes the card back, unchanged.
    CoachFeedback sent = *model.feedback();
    // The phase is written by hand, so no thanks step is waiting that could change the card during
    // the check.
    sent.phase = CoachFeedback::Phase::sent;
    model.setFeedback(sent);
    // A sent card takes no further rating. The thumb stays up, and since nothing changed, the
    // owner is not told.
    model.rateCoach(CoachFeedback::Rating::down);
    EXPECT_EQ(*model.feedback(), sent);
    EXPECT_EQ(feedbackCalls.size(), 1u);
}

TEST_F(IndicatorState, SendFeedbackEndsTypingReportsAndRetiresTheCard)
{
    CoachFeedback card = CoachFeedback::forCall("c1");
    model.setFeedback(card);
    model.setFeedbackTyping(true);

    // The card has no rating yet, so sending is refused. A refusal must leave everything as it
    // was, typing included, or the user would lose the keyboard in the middle of a sentence.
    model.sendFeedback();
    EXPECT_EQ(model.feedback(), card) << "asking cannot be sent";
    EXPECT_TRUE(model.feedbackTyping());
    EXPECT_TRUE(editingCalls.empty());
    EXPECT_TRUE(feedbackCalls.empty());

    // From here the local copy is made ready for sending and handed to the model again. Changing
    // it alone would not reach the stored card.
    card.rate(CoachFeedback::Rating::down);
    card.text = "  late  ";
    model.setFeedback(card);
    // Both callbacks now write into one list, which replaces the fixture's separate records and
    // makes their order visible. The keyboard is released before the card is reported.
    std::vector<std::string> order;
    model.onEditingChanged = [&](bool) { order.push_back("editing"); };
    model.onFeedback = [&](const CoachFeedback& sent) {
        order.push_back("feedback");
        EXPECT_EQ(sent.phase, CoachFeedback::Phase::sent);
        EXPECT_EQ(model.feedback(), sent) << "written before it is reported";
    };
    model.sendFeedback();
    EXPECT_EQ(order, (std::vector<std::string>{"editing", "feedback"}));
    EXPECT_FALSE(model.feedbackTyping());
    EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::sent);

    // 2.4 + 0.1 reaches the default thanks duration of 2.5 seconds, so the change to done is
    // pinned down to the last tenth.
    time->advance(2.4);
    EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::sent);
    time->advance(0.1);
    EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::done);
}

TEST_F(IndicatorState, ThanksStepLeavesOtherCardsAlone)
{
    // Builds a card that is rated and has a reason, so that sendFeedback() accepts it. It reaches
    // the sent phase only through that call.
    auto sentCard = [](const QString& callId) {
        CoachFeedback card = CoachFeedback::forCall(callId);
        card.rate(CoachFeedback::Rating::up);
        card.toggle(CoachFeedback::Reason::goodQuestions);
        return card;
    };
    struct Case {
        const char* name;
        std::function<void(IndicatorModel&)> meanwhile;
        std::optional<CoachFeedback::Phase> after;
    };
    // When the delay ends, the step may retire only the card it was started for. The call id alone
    // is not enough to tell: the fourth row puts a new card for the same call in place, and it
    // must stay asking, so the phase has to count too. If the card is gone, the step must not
    // create one.
    const Case cases[] = {
        {"untouched", [](IndicatorModel&) {}, CoachFeedback::Phase::done},
        {"a new session removed it", [](IndicatorModel& m) { m.reset(false); }, std::nullopt},
        {"another call's card", [](IndicatorModel& m) { m.setFeedback(CoachFeedback::forCall("c2")); },
         CoachFeedback::Phase::asking},
        {"the same call asking again", [](IndicatorModel& m) { m.setFeedback(CoachFeedback::forCall("c1")); },
         CoachFeedback::Phase::asking},
        {"closed meanwhile", [](IndicatorModel& m) { m.closeFeedback(); }, CoachFeedback::Phase::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the card of the previous row. That row's thanks step is no longer waiting,
        // because each pass advances the clock by the full 2.5 seconds.
        model.reset(false);
        model.setFeedback(sentCard("c1"));
        model.sendFeedback();
        c.meanwhile(model);
        time->advance(2.5);
        EXPECT_EQ(model.feedback() ? std::optional(model.feedback()->phase) : std::nullopt, c.after);
    }

    // The delay is the model's thanks duration.
    model.reset(false);
    // A reset leaves this setting alone, so it still holds when the card is sent. One second is
    // then enough where the default would need 2.5.
    model.thanksDuration = 1;
    model.setFeedback(sentCard("c1"));
    model.sendFeedback();
    time->advance(1);
    EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::done);
}

TEST_F(IndicatorState, CloseFeedbackEndsTypingAndRetiresTheCard)
{
    model.setFeedbackTyping(true);
    model.closeFeedback();
    EXPECT_FALSE(model.feedbackTyping());
    EXPECT_FALSE(model.feedback()) << "without a card it only ends typing";
    EXPECT_EQ(editingCalls, std::vector<bool>{false});

    model.setFeedback(CoachFeedback::forCall("c1"));
    // Closing takes an unrated card straight from asking to done. The clock is not advanced, so
    // there is no thanks step in between.
    model.closeFeedback();
    EXPECT_EQ(model.feedback()->phase, CoachFeedback::Phase::done);
    EXPECT_EQ(editingCalls.size(), 1u) << "not typing, nothing to release";
}

TEST_F(IndicatorState, CardEditsFromTheViewsAreOneChangeEach)
{
    model.toggleFeedbackReason("too_late");
    model.setFeedbackText("x");
    EXPECT_FALSE(model.feedback()) << "no card, nothing";

    model.setFeedback(CoachFeedback::forCall("c1"));
    // The QString argument selects the overload that views use, where the rating comes as a word.
    // It runs before the spies are attached, so its change is not counted below.
    model.rateCoach(QString("down"));
    QSignalSpy changed(&model, &IndicatorModel::changed);
    QSignalSpy card(&model, &IndicatorModel::feedbackChanged);
    model.toggleFeedbackReason("distracting");
    model.toggleFeedbackReason("too_late");
    model.toggleFeedbackReason("good_questions"); // the other rating's: no change
    model.toggleFeedbackReason("nonsense");
    model.setFeedbackText("Too slow");
    // Three of the five calls change the card: two reasons and the text. A reason that belongs to
    // the other rating and an unknown name leave it as it is and send no signal.
    EXPECT_EQ(card.count(), 3);
    EXPECT_EQ(changed.count(), 3);
    // The reasons were switched on in the opposite order. The list follows a fixed order of its
    // own and not the order of the clicks.
    EXPECT_EQ(model.feedback()->reasons,
              (std::vector{CoachFeedback::Reason::tooLate, CoachFeedback::Reason::distracting}));
    EXPECT_EQ(model.feedback()->text, "Too slow");
    // An unknown rating word is ignored, so the earlier thumb stays.
    model.rateCoach(QString("sideways"));
    EXPECT_EQ(model.feedback()->rating, CoachFeedback::Rating::down);
}

// ---- NoNote and initials ----

TEST(IndicatorText, NoNoteFromTheNoteError)
{
    // The error text is searched for known fragments, and "not transcribed" is tried before the
    // two about too little speech. The second row holds both and so counts as not transcribed.
    // Letter case matters here, unlike in the nudge rules: a capital T or all capitals match
    // nothing, and whatever matches nothing, the empty text included, counts as failed.
    const std::pair<const char*, NoNote> cases[] = {
        {"call not transcribed", NoNote::notTranscribed},
        {"too little speech; not transcribed", NoNote::notTranscribed},
        {"too little speech", NoNote::tooShort},
        {"there was no customer speech", NoNote::tooShort},
        {"Too little speech", NoNote::failed},
        {"NOT TRANSCRIBED", NoNote::failed},
        {"", NoNote::failed},
        {"model crashed", NoNote::failed},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(noNoteFromError(text), expected) << text;
}

TEST(IndicatorText, Initials)
{
    // The name is cut at the first "(" and split at spaces and hyphens, and the first letters of
    // at most two parts are put in capitals. So "Mary-Jane Watson (Acme)" gives MJ and never
    // reaches Watson. In " (Acme)" only a space stands before the bracket, so no part is left and
    // the fallback is returned as given. Without that space the bracket leads and the text after
    // it is used, as in "(Acme) Ann", which gives AA.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Mary-Jane Watson (Acme)", "?", "MJ"},
        {"ann", "?", "A"},
        {"Ann Bell Carter", "?", "AB"},
        {"(Acme) Ann", "?", "AA"}, // the text after a leading "("
        {"(((", "?", "("},
        {"", "?", "?"},
        {" - -  ", "#", "#"},
        {"  ann   bell ", "?", "AB"},
        {" (Acme)", "?", "?"},
        {"élodie durand", "?", "ÉD"},
    };
    for (const auto& [name, fallback, expected] : cases)
        EXPECT_EQ(IndicatorModel::initials(QString::fromUtf8(name), fallback), QString::fromUtf8(expected)) << name;
}

// ---- signals and callbacks ----

TEST_F(IndicatorState, EachPublishedChangeSignalsItselfAndChanged)
{
    QSignalSpy changed(&model, &IndicatorModel::changed);
    QSignalSpy purpose(&model, &IndicatorModel::callPurposeChanged);
    QSignalSpy name(&model, &IndicatorModel::customerNameChanged);
    model.setCallPurpose("pricing");
    EXPECT_EQ(purpose.count(), 1);
    EXPECT_EQ(name.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    model.setCallPurpose("pricing");
    EXPECT_EQ(changed.count(), 1) << "the same value is no change";

    // Unpublished fields stay quiet.
    model.droppedAt = time->uptime();
    // The member is written directly above and again offered through the operation, and neither
    // adds to the count.
    model.connectionDropped(time->uptime());
    EXPECT_EQ(changed.count(), 1);

    // An observer that writes the model gets its own round.
    QObject::connect(&model, &IndicatorModel::callPurposeChanged, &model, [&] { model.setCustomerName("Ann"); });
    // The observer runs inside this purpose signal and sets the name. The count goes from 1 to 3:
    // one round for "demo" and a separate one for "Ann".
    model.setCallPurpose("demo");
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(IndicatorState, ViewActionsFireTheirCallbacksOnlyWhenSet)
{
    IndicatorModel bare;
    // Views hold records as maps, so the actions are given maps here. The callbacks below receive
    // typed records again, which means the way there and back is checked as well.
    const QVariantMap question = IndicatorModel::toView(Suggestion{"q1", "Why?", QString("probe"), std::nullopt});
    const QVariantMap zoom = IndicatorModel::toView(AudioSource{"us.zoom.xos", "zoom.us", 2, true, true});
    // Takes the model as a parameter, so exactly the same actions run on one without callbacks and
    // on one with all of them set.
    auto fireAll = [&](IndicatorModel& m) {
        m.skipSuggestion(question);
        m.pin("q1", true);
        m.togglePause();
        // An invalid QVariant means that the participant stays as it is, while an empty string is
        // a value of its own. In the list below they appear as "unchanged" and as empty brackets.
        m.updateCall(QVariant(), QVariant(QString("")));
        m.announceEditing(true);
        m.stop();
        m.switchAudio(zoom);
        m.openURL(QUrl("https://board.example/c/1"));
        m.dismissNotice();
        m.resume();
        m.signIn();
        m.update();
    };
    fireAll(bare); // nothing set: nothing happens, nothing breaks

    // Each callback adds one entry. Comparing the whole list therefore checks that each action
    // reaches its own callback, once and in the order of the calls.
    QStringList seen;
    model.onSkipSuggestion = [&](const Suggestion& s) { seen << "skip " + s.id + " " + s.move.value_or("-"); };
    // arg() writes the boolean as a number, hence "pin q1 1" in the expected list. The editing
    // entry works the same way.
    model.onPin = [&](const QString& id, bool pinned) { seen << QString("pin %1 %2").arg(id).arg(pinned); };
    model.onTogglePause = [&] { seen << "pause"; };
    model.onUpdateCall = [&](const std::optional<QString>& participant, const std::optional<QString>& goal) {
        seen << QString("update %1 [%2]").arg(participant.value_or("unchanged"), goal.value_or("unchanged"));
    };
    model.onEditingChanged = [&](bool on) { seen << QString("editing %1").arg(on); };
    model.onStop = [&] { seen << "stop"; };
    model.onSwitchAudio = [&](const AudioSource& app) {
        seen << "switch " + app.bundleID;
        EXPECT_EQ(app, (AudioSource{"us.zoom.xos", "zoom.us", 2, true, true}));
    };
    model.onOpenURL = [&](const QUrl& url) { seen << "open " + url.toString(); };
    model.onDismissNotice = [&] { seen << "dismiss"; };
    model.onResume = [&] { seen << "resume"; };
    model.onSignIn = [&] { seen << "sign in"; };
    model.onUpdate = [&] { seen << "update app"; };
    fireAll(model);
    EXPECT_EQ(seen, (QStringList{"skip q1 probe", "pin q1 1", "pause", "update unchanged []", "editing 1", "stop",
                                 "switch us.zoom.xos", "open https://board.example/c/1", "dismiss", "resume",
                                 "sign in", "update app"}));
}

TEST_F(IndicatorState, AThrowingCallbackStaysInsideTheModel)
{
    // Views call these actions through Qt, which does not support exceptions passing through its
    // calls. An error in the owner's callback has to end inside the model.
    model.onStop = [] { throw std::runtime_error("controller gone"); };
    EXPECT_NO_THROW(model.stop());

    int skips = 0;
    // A callback is set this time, so a count of zero shows that the map without an id was turned
    // away, and not that nobody was listening.
    model.onSkipSuggestion = [&](const Suggestion&) { ++skips; };
    model.skipSuggestion({{"text", "no id"}}); // not a question: ignored
    EXPECT_EQ(skips, 0);
}

} // namespace
