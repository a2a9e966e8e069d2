// The indicator's display rules: which question shows, what comes next, the nudge and the needle,
// names, call details, pins, the saved-call list, the feedback card, who talks and the talk share.
#include "session/IndicatorModel.h"
#include "support/FakeTime.h"

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

// Checks the answers the model works out from its stored fields, largely by tables: a row sets the
// fields, then the derived getter is read at once. The rows of a table usually share one model, so
// a row writes again whatever differs between rows, and nothing leaks from the row before. Several
// rules hold only online, which is why tests set the link before they expect an answer. The small
// builders derive a question's text from its id, so values built separately from the same id
// compare equal.
HistoryItem item(const char* id, const char* status, bool pinned = false)
{
    return HistoryItem{id, QString("Question ") + id, std::nullopt, std::nullopt, status, pinned};
}

Suggestion question(const char* id) { return Suggestion{id, QString("Question ") + id, std::nullopt, std::nullopt}; }

// Keeps order and repeated ids, so comparing the result checks the sequence as well as the
// membership.
QStringList ids(const std::vector<HistoryItem>& items)
{
    QStringList out;
    for (const HistoryItem& i : items)
        out << i.id;
    return out;
}

class IndicatorRules : public ::testing::Test {
protected:
    void online() { model.setConnection(Connection::online); }

    // Orange, online, with a question on screen: the nudge's usual setting.
    void orangeWith(const QString& reason, const QString& serviceNudge = {})
    {
        online();
        model.setSuggestion(question("q1"));
        // A test that wants another color has to set it after this helper, or it is overwritten
        // with orange here.
        model.setColor(IndicatorColor::orange);
        model.setIndicatorReason(reason);
        // An empty service nudge is written too, which removes one left by an earlier row.
        // Otherwise it would win over the reason under test.
        model.setIndicatorNudge(serviceNudge);
    }

    ScopedFakeTime time;
    IndicatorModel model;
};

// ---- visible question, up next, nudge ----

TEST_F(IndicatorRules, NothingShowsUnlessOnline)
{
    // A question, an orange verdict and a service nudge are all in place, so their absence in the
    // loop comes from the link and not from missing data. Going online at the end brings them back
    // without setting them again.
    model.setSuggestion(question("q1"));
    model.setHistory({item("q2", "waiting")});
    model.setColor(IndicatorColor::orange);
    model.setIndicatorNudge("Slow down");
    for (Connection link : {Connection::idle, Connection::connecting, Connection::offline}) {
        SCOPED_TRACE(json::enumText(link).toStdString());
        model.setConnection(link);
        EXPECT_FALSE(model.visibleSuggestion());
        EXPECT_FALSE(model.upNext());
        EXPECT_FALSE(model.nudge());
        EXPECT_FALSE(model.shownNudge());
        // Zero is the heading for no nudge at all. With a nudge, the headings in the needle table
        // below run from 60 to 180.
        EXPECT_EQ(model.nudgeHeading(), 0);
        EXPECT_TRUE(model.talking().empty());
    }
    online();
    EXPECT_EQ(model.visibleSuggestion(), question("q1"));
    EXPECT_EQ(model.shownNudge(), "Slow down");
}

TEST_F(IndicatorRules, UpNextIsTheLatestWaitingUnpinnedQuestion)
{
    online();
    struct Case {
        const char* name;
        std::vector<HistoryItem> history;
        std::optional<QString> expected;
    };
    // The last item in the list is the latest. In the first row both a and c wait, so c is chosen,
    // and d is passed over because it was skipped. In the second row b is later but pinned, so the
    // answer goes back to a.
    const Case cases[] = {
        {"latest waiting", {item("a", "waiting"), item("b", "asked"), item("c", "waiting"), item("d", "skipped")}, "c"},
        {"pinned passed over", {item("a", "waiting"), item("b", "waiting", true)}, "a"},
        {"none waiting", {item("a", "asked"), item("b", "on screen"), item("c", "not shown")}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setHistory(c.history);
        const auto next = model.upNext();
        // Comparing optional ids covers both outcomes in one check: no next question must equal an
        // empty expectation, and a found one must have the right id.
        EXPECT_EQ(next ? std::optional(next->id) : std::nullopt, c.expected);
    }
    model.setSuggestion(question("q1"));
    EXPECT_FALSE(model.upNext()) << "a visible question comes first";
}

TEST_F(IndicatorRules, NudgeFromTheVerdictAndReason)
{
    struct Case {
        const char* name;
        IndicatorColor color;
        const char* reason;
        const char* serviceNudge;
        bool stopping;
        bool unavailable;
        std::optional<QString> expected;
    };
    // Reasons are searched for known fragments in any letter case, and the order of the known rows
    // decides when several fit. "two questions in a monologue" also contains "monologue", which
    // alone gives "Let them talk", but the earlier row wins. A service nudge replaces the lookup,
    // and an unknown or empty reason falls back to "Try this instead". The last four rows show
    // that neither source gives a nudge unless the color is orange, the call is not stopping and
    // the service is available.
    const Case cases[] = {
        {"earlier row wins", IndicatorColor::orange, "two questions in a monologue", "", false, false, "One at a time"},
        {"capitals match", IndicatorColor::orange, "You Are SELLING", "", false, false, "Back to their story"},
        {"anywhere in the reason", IndicatorColor::orange, "too much fluffy talk", "", false, false,
         "Ask for an example"},
        {"last row", IndicatorColor::orange, "browsing slides", "", false, false, "Back to the goal"},
        {"service nudge wins", IndicatorColor::orange, "monologue", "Pause here", false, false, "Pause here"},
        {"no match", IndicatorColor::orange, "hmm", "", false, false, "Try this instead"},
        {"empty reason", IndicatorColor::orange, "", "", false, false, "Try this instead"},
        {"green", IndicatorColor::green, "monologue", "Pause here", false, false, std::nullopt},
        {"gray", IndicatorColor::gray, "monologue", "Pause here", false, false, std::nullopt},
        {"stopping", IndicatorColor::orange, "monologue", "", true, false, std::nullopt},
        {"unavailable", IndicatorColor::orange, "monologue", "", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs first because it sets orange, and the row's own color must come after it. Stopping
        // and unavailable are written on each pass, so a true value does not carry over into the
        // next row.
        orangeWith(c.reason, c.serviceNudge);
        model.setColor(c.color);
        model.setStopping(c.stopping);
        model.setUnavailable(c.unavailable);
        EXPECT_EQ(model.nudge(), c.expected);
    }
}

TEST_F(IndicatorRules, ShownNudgeNeedsAQuestionOrTheServicesOwnNudge)
{
    orangeWith("monologue");
    EXPECT_EQ(model.shownNudge(), "Let them talk") << "beside the visible question";

    // Removing the question separates the two getters. nudge() still gives its text, while
    // shownNudge() also wants a visible or up-next question for it to stand beside.
    model.setSuggestion(std::nullopt);
    EXPECT_FALSE(model.shownNudge()) << "nothing to say it about";
    EXPECT_EQ(model.nudge(), "Let them talk");

    model.setHistory({item("a", "waiting")});
    EXPECT_EQ(model.shownNudge(), "Let them talk") << "beside the up-next question";

    // With neither a visible nor a waiting question left, the reason's nudge would stay hidden.
    // The service's own nudge needs no question, so it still shows.
    model.setHistory({});
    model.setIndicatorNudge("Slow down");
    EXPECT_EQ(model.shownNudge(), "Slow down");
}

TEST_F(IndicatorRules, NeedleHeadingForTheNudge)
{
    struct Case {
        const char* reason;
        const char* serviceNudge;
        double degrees;
    };
    // Each nudge text has its own heading. "Let them talk" instead moves with the seconds in the
    // reason: 90 plus 3 degrees for each second over 60, held between 90 and 180. So 75 gives 90 +
    // 45 = 135, 50 stays at 90, and 100 would give 210 but stops at 180. Only the whole number is
    // read: 72.5 counts as 72, which gives 126. The first number decides whatever its unit, so "2
    // minutes, 80 s" counts as 2. With no number the heading is 180.
    const Case cases[] = {
        {"vague answer", "", 60},
        {"two questions", "", 60},
        {"future plans", "", 120},
        {"drifting", "", 120},
        {"pitch", "", 180},
        {"already told you", "", 90},
        {"leading", "", 90},
        {"dropped it", "", 90},
        {"nothing known", "", 90},
        {"", "Ask for an example", 60}, // a service nudge is read by its text too
        {"monologue", "Keep going", 90},
        // Let them talk: the first number of the reason, in seconds.
        {"talking at length", "", 180},
        {"talking for 50 s", "", 90},
        {"talking for 60 s", "", 90},
        {"talking for 75 s", "", 135},
        {"talking for 100 s", "", 180},
        {"talking for 72.5 s", "", 126},
        {"monologue of 2 minutes, 80 s", "", 90},
        {"talking for 000085 seconds", "", 165},
        {"monologue ²³ then 70", "", 120}, // runs that are not plain digits are skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        orangeWith(QString::fromUtf8(c.reason), c.serviceNudge);
        EXPECT_DOUBLE_EQ(model.nudgeHeading(), c.degrees);
    }
    // Green takes the nudge away, so the heading returns to 0 although the last row's reason is
    // still set.
    model.setColor(IndicatorColor::green);
    EXPECT_EQ(model.nudgeHeading(), 0);
}

// ---- names and call details ----

TEST_F(IndicatorRules, CustomerNamesShortenFromFour)
{
    // Names are split at a comma followed by a space. The list without spaces therefore counts as
    // one name and stays whole, although it holds five. From four parts on, the first two are kept
    // and the rest counted: six names give +4. Empty parts count as well, so "Ann, Bo, , " has
    // four parts and gives +2.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Ann", "Ann"},
        {"Ann, Bo, Cy", "Ann, Bo, Cy"},
        {"Ann,Bo,Cy,Di,Ed", "Ann,Bo,Cy,Di,Ed"},
        {"Ann, Bo, Cy, Di", "Ann, Bo +2 others"},
        {"Ann, Bo, Cy, Di, Ed, Flo", "Ann, Bo +4 others"},
        {"Ann, Bo, , ", "Ann, Bo +2 others"},
    };
    for (const auto& [names, shown] : cases) {
        model.setCustomerName(names);
        EXPECT_EQ(model.customerNamesShown(), shown) << names;
    }
}

TEST_F(IndicatorRules, CallDetailsShowEarlyInTheCall)
{
    struct Case {
        const char* name;
        Connection link;
        const char* customer;
        const char* purpose;
        std::optional<CallField> editing;
        double secondsIn;
        bool shown;
    };
    // A bare call shows its details for under 60 seconds, and one with a customer name or a
    // purpose for under 120. The limit itself is already outside, so 119.9 passes and 120 does
    // not. An open field lifts the time limit, as at 3600 seconds, but not the need to be online.
    const Case cases[] = {
        {"bare, 59 s", Connection::online, "", "", std::nullopt, 59, true},
        {"bare, 60 s", Connection::online, "", "", std::nullopt, 60, false},
        {"named, 119 s", Connection::online, "Ann", "", std::nullopt, 119.9, true},
        {"named, 120 s", Connection::online, "Ann", "", std::nullopt, 120, false},
        {"purpose, 119 s", Connection::online, "", "pricing", std::nullopt, 119, true},
        {"editing late", Connection::online, "", "", CallField::with, 3600, true},
        {"editing, offline", Connection::offline, "Ann", "", CallField::purpose, 1, false},
        {"connecting", Connection::connecting, "Ann", "", std::nullopt, 1, false},
    };
    // The start is stored as a date and time, while the question is asked in uptime. The fake
    // clock is not advanced in this test, so both name the same moment for each row, and secondsIn
    // is exactly the age of the call.
    const double start = time->uptime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setConnection(c.link);
        model.setStartedAt(time->now());
        model.setCustomerName(c.customer);
        model.setCallPurpose(c.purpose);
        model.setEditing(c.editing);
        EXPECT_EQ(model.showsCallDetails(start + c.secondsIn), c.shown);
    }
    model.setStartedAt(std::nullopt);
    EXPECT_FALSE(model.showsCallDetails(start)) << "no call started";
}

// ---- pins ----

TEST_F(IndicatorRules, PinsAroundTheVisibleQuestion)
{
    online();
    // The id "a" appears twice, first pinned and later not. b is pinned but already asked, q1 is
    // the question to be shown, and d is pinned but was skipped. openPins() keeps list order and
    // drops b, and also q1 once that question is visible. The second "a" is not pinned, so it is
    // not listed.
    model.setHistory({item("a", "waiting", true), item("b", "asked", true), item("q1", "on screen", true),
                      item("c", "waiting"), item("a", "waiting", false), item("d", "skipped", true)});
    EXPECT_TRUE(model.isPinned("a")) << "the first item with the id decides";
    EXPECT_FALSE(model.isPinned("c"));
    EXPECT_FALSE(model.isPinned("zz"));

    EXPECT_EQ(ids(model.openPins()), (QStringList{"a", "q1", "d"})) << "no question shown: only asked ones go";
    model.setSuggestion(question("q1"));
    EXPECT_EQ(ids(model.openPins()), (QStringList{"a", "d"}));

    // There is something behind the pin because q1 is now both visible and pinned. The search
    // takes the last waiting item, which is the second "a", later than c.
    ASSERT_TRUE(model.waitingBehindPin());
    EXPECT_EQ(model.waitingBehindPin()->id, "a") << "the latest waiting one, pinned or not";

    // Each of the three cases from here takes away one condition: another waiting item, the pin on
    // the shown question, and the online link that makes the question visible.
    model.setHistory({item("q1", "on screen", true)});
    EXPECT_FALSE(model.waitingBehindPin()) << "nothing else waits";
    model.setHistory({item("q1", "on screen"), item("c", "waiting")});
    EXPECT_FALSE(model.waitingBehindPin()) << "the shown question is not pinned";
    model.setConnection(Connection::offline);
    model.setHistory({item("q1", "on screen", true), item("c", "waiting")});
    EXPECT_FALSE(model.waitingBehindPin()) << "nothing visible offline";
}

// ---- after the call ----

TEST_F(IndicatorRules, SavedCallAddressAndList)
{
    struct Case {
        const char* name;
        std::optional<Notice> notice;
        Connection link;
        bool history;
        std::optional<QUrl> url;
        bool list;
    };
    const QUrl board("https://board.example/c/1");
    // The address depends on the saved notice alone, so an empty history or a new connection
    // leaves it in place. The list needs more: a saved notice, an idle link and at least one
    // history item. The third and fourth rows therefore have an address but no list.
    const Case cases[] = {
        {"saved with address", Notice::callSaved(board), Connection::idle, true, board, true},
        {"saved without address", Notice::callSaved(), Connection::idle, true, std::nullopt, true},
        {"saved, empty history", Notice::callSaved(board), Connection::idle, false, board, false},
        {"saved, new session connecting", Notice::callSaved(board), Connection::connecting, true, board, false},
        {"analyzing", Notice::analyzing(), Connection::idle, true, std::nullopt, false},
        {"no note", Notice::noNote(NoNote::failed), Connection::idle, true, std::nullopt, false},
        {"no notice", std::nullopt, Connection::idle, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setNotice(c.notice);
        model.setConnection(c.link);
        // Written on each pass, so the empty history of one row does not decide the next.
        model.setHistory(c.history ? std::vector{item("a", "asked")} : std::vector<HistoryItem>{});
        EXPECT_EQ(model.savedCallURL(), c.url);
        EXPECT_EQ(model.showsSavedCallList(), c.list);
    }
}

TEST_F(IndicatorRules, FeedbackCardShownWhileStoppingOnlineOrIdleBesideItsNotice)
{
    using Phase = CoachFeedback::Phase;
    struct Case {
        const char* name;
        bool stopping;
        Connection link;
        std::optional<Notice> notice;
        Phase phase;
        bool rated;
        bool shown;
    };
    // There are two ways to show the card. While stopping, the link must be online and no notice
    // is needed. Otherwise the link must be idle and a notice present. A too-short call shows the
    // card only if it was already rated, and a required update does not show it. A card that is
    // done stays hidden in both situations.
    const Case cases[] = {
        {"stopping online", true, Connection::online, std::nullopt, Phase::asking, false, true},
        {"stopping offline", true, Connection::offline, std::nullopt, Phase::asking, false, false},
        {"stopping, done", true, Connection::online, std::nullopt, Phase::done, true, false},
        {"idle analyzing", false, Connection::idle, Notice::analyzing(), Phase::asking, false, true},
        {"idle saved", false, Connection::idle, Notice::callSaved(), Phase::details, true, true},
        {"idle no notice", false, Connection::idle, std::nullopt, Phase::asking, false, false},
        {"idle too short, unrated", false, Connection::idle, Notice::noNote(NoNote::tooShort), Phase::asking, false,
         false},
        {"idle too short, rated", false, Connection::idle, Notice::noNote(NoNote::tooShort), Phase::details, true, true},
        {"idle update required", false, Connection::idle, Notice::updateRequired(), Phase::asking, false, false},
        {"online, not stopping", false, Connection::online, Notice::analyzing(), Phase::asking, false, false},
        {"idle, done", false, Connection::idle, Notice::analyzing(), Phase::done, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rating and phase are written straight into a local card, so a row can name the
        // combination it needs without going through the card's own steps.
        CoachFeedback card = CoachFeedback::forCall("c1");
        if (c.rated)
            card.rating = CoachFeedback::Rating::up;
        card.phase = c.phase;
        model.setFeedback(card);
        model.setStopping(c.stopping);
        model.setConnection(c.link);
        model.setNotice(c.notice);
        EXPECT_EQ(model.shownFeedback().has_value(), c.shown);
        if (c.shown) {
            // The card is handed on whole, with the same rating and phase as the stored one.
            EXPECT_EQ(*model.shownFeedback(), card);
        }
    }
    model.setFeedback(std::nullopt);
    EXPECT_FALSE(model.shownFeedback());
}

// ---- talking ----

TEST_F(IndicatorRules, TalkingFollowsTheServiceOnceItReports)
{
    model.setActiveChannels({AudioChannel::customer});
    EXPECT_TRUE(model.talking().empty()) << "not online";
    online();
    EXPECT_EQ(model.talking(), std::set{AudioChannel::customer}) << "the local meter until the service speaks";
    model.setSpeaking(AudioChannel::you, true);
    EXPECT_EQ(model.talking(), std::set{AudioChannel::you});
    // Once the service has reported, on or off, its set alone decides. Nobody is speaking by its
    // account, so the answer is empty even though the local meter still lists the customer.
    model.setSpeaking(AudioChannel::you, false);
    EXPECT_TRUE(model.talking().empty()) << "the meter no longer counts";
}

TEST_F(IndicatorRules, TalkShareFromTwentySeconds)
{
    // The share is your seconds divided by the sum, given once the sum reaches 20. 9.9 + 10 is
    // 19.9 and gives nothing, while 15 of 20 gives 0.75. Having said nothing yourself is a real
    // answer, 0.0, and not a missing one.
    const std::tuple<double, double, std::optional<double>> cases[] = {
        {0, 0, std::nullopt},
        {9.9, 10, std::nullopt},
        {10, 10, 0.5},
        {0, 20, 0.0},
        {15, 5, 0.75},
    };
    for (const auto& [you, customer, share] : cases) {
        // addTalk() adds to running totals, so each row needs a model of its own.
        IndicatorModel m;
        m.addTalk(AudioChannel::you, you);
        m.addTalk(AudioChannel::customer, customer);
        EXPECT_EQ(m.yourTalkShare(), share) << you << " + " << customer;
    }

    // Only finished turns count.
    model.addTalk(AudioChannel::customer, 15);
    model.setSpeaking(AudioChannel::you, true);
    time->advance(10);
    // The open turn has lasted 10 seconds but is not in the totals yet. The sum is still the
    // customer's 15, under the 20 needed.
    EXPECT_FALSE(model.yourTalkShare());
    model.setSpeaking(AudioChannel::you, false);
    ASSERT_TRUE(model.yourTalkShare());
    // Ending the turn added its 10 seconds, so the share is 10 / (10 + 15) = 0.4.
    EXPECT_DOUBLE_EQ(*model.yourTalkShare(), 0.4);
}

} // namespace
