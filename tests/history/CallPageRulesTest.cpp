// The call page's rules that need no rendering: times into a call, the transcript drawer's state
// (publishing, reveal, copy) and the page's action state with its guards and delays.
#include "foundation/Analytics.h"
#include "history/CallClock.h"
#include "history/CallPageActions.h"
#include "history/TranscriptPreference.h"
#include "meetings/Background.h"
#include "platform/Clipboard.h"
#include "support/AnalyticsProbe.h"
#include "support/FakeTime.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

// `at` counts seconds into the call; a start of 65.9 is copied further down as [1:05].
QVariantMap line(int id, const QString& who, double at, const QString& text)
{
    return {{"id", id}, {"who", who}, {"at", at}, {"text", text}};
}

// Installs a recording clipboard for the test's lifetime.
struct ScopedClipboard {
    RecordingClipboard clipboard;
    // Declared after `clipboard` because the initialiser passes on that member's address. The
    // destructor body runs before members are destroyed, so the earlier clipboard is back in place
    // by the time the recording one goes away.
    Clipboard* previous = Clipboard::setShared(&clipboard);
    ~ScopedClipboard() { Clipboard::setShared(previous); }
};

// An asynchronous action that answers `value` after `seconds` on the shared scheduler.
template <class T>
std::function<QCoro::Task<T>()> later(double seconds, T value, int* calls = nullptr)
{
    return [seconds, value, calls]() -> QCoro::Task<T> {
        // Counted before the wait, so a test can see that a run has started without moving the
        // clock: the resume test expects 1 right after the answer.
        if (calls)
            ++*calls;
        co_await background::Delay{seconds};
        co_return value;
    };
}

} // namespace

// Seconds are cut, not rounded, so 59.99 stays at 0:59, and minutes don't roll over into hours:
// 3725 s is 62 × 60 + 5, hence 62:05. The two largest cases lie on either side of the signed
// 64-bit limit of about 9.22e18, so 9.2e18 still has a clock text while 1e19 falls back to 0:00.
TEST(CallClock, FormatsMinutesAndSeconds)
{
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0, "0:00"},
        {59.99, "0:59"},
        {65.9, "1:05"},
        {600, "10:00"},
        {3725, "62:05"},
        {-3, "0:00"},
        {-0.5, "0:00"},
        // Outside any call: none of these may convert undefined.
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {1e19, "0:00"},
        {9.2e18, "153333333333333333:20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallClock::clock(c.seconds), QString::fromUtf8(c.shown)) << c.seconds;
}

TEST(TranscriptPreference, RevealPicksTheLineSpokenThen)
{
    // Starts are in ascending order. A line that begins slightly after the moment still counts as
    // the one meant; the cases place that allowance between 0.4 and 0.6 s.
    const std::vector<double> starts{10, 20, 20, 30};
    const struct {
        double seconds;
        int index;
    } cases[] = {
        {0, 0},      // before the first line
        {99, 3},     // after the last
        {29.6, 3},   // 0.4 s early: that line
        {29.4, 2},   // 0.6 s early: the one before (the later of two at the same second)
        {20, 2},     // two lines at the same second: the later one
        {10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptPreference::target(starts, c.seconds), c.index) << c.seconds;
    // -1 means no line, the same value reveal() and marked() give when they have none.
    EXPECT_EQ(TranscriptPreference::target({}, 5), -1);
}

TEST(TranscriptPreference, NonEmptyPublicationWinsAndWithdrawnPagesLeave)
{
    TranscriptPreference preference;
    QObject first;
    QObject second;
    const QVariantList lines{line(0, "You", 0, "Hi")};
    preference.publish(&first, lines);
    preference.publish(&second, {});
    EXPECT_EQ(preference.lines(), lines) << "an empty list leaves the current one";
    // The empty publication did not make `second` the owner of the lines, so withdrawing `first`
    // is enough to remove them.
    preference.withdraw(&first);
    EXPECT_TRUE(preference.lines().isEmpty());
    {
        // Nothing calls withdraw() for this page. Leaving the scope destroys it, and the
        // preference must drop its lines on its own.
        QObject gone;
        preference.publish(&gone, lines);
        EXPECT_EQ(preference.lines(), lines);
    }
    EXPECT_TRUE(preference.lines().isEmpty()) << "a destroyed page withdraws";
}

TEST(TranscriptPreference, RevealConsumesTheMomentAndClearsItsOwnMarkOnly)
{
    ScopedFakeTime time;
    TranscriptPreference preference;
    QObject page;
    preference.publish(&page, {line(0, "You", 0, "a"), line(1, "Them", 12, "b"), line(2, "You", 40, "c")});

    preference.openAt(12.3);
    EXPECT_TRUE(preference.open());
    // reveal() turns the requested moment into a line index and marks that line: 12.3 among the
    // starts 0, 12 and 40 gives index 1. It also uses the moment up, so the second call returns -1
    // while the mark stays.
    EXPECT_EQ(preference.reveal(), 1);
    EXPECT_FALSE(preference.focus().isValid()) << "the request is consumed";
    EXPECT_EQ(preference.reveal(), -1);
    EXPECT_EQ(preference.marked(), 1);

    time->advance(2.0);
    preference.openAt(100);
    EXPECT_EQ(preference.reveal(), 2);
    time->advance(0.6); // the first mark's timer fires: the mark is no longer its own
    EXPECT_EQ(preference.marked(), 2);
    // The second mark was set at 2.0 s and the clock now reads 2.6 s. This step leads to 4.4 s,
    // still inside the mark's time; the next reaches 4.5 s, 2.5 s after the mark was set, and
    // clears it.
    time->advance(1.8);
    EXPECT_EQ(preference.marked(), 2);
    time->advance(0.1);
    EXPECT_EQ(preference.marked(), -1);
}

TEST(TranscriptPreference, CopyPutsTheTranscriptOnTheClipboardAndConfirms)
{
    ScopedFakeTime time;
    ScopedClipboard clip;
    Analytics analytics;
    analytics.setEnabled(true);
    // Starts from an empty queue, so the two events counted at the end belong to the two copies
    // below.
    AnalyticsProbe::clear(analytics);
    TranscriptPreference preference;
    preference.setAnalytics(&analytics);
    QObject page;
    preference.publish(&page, {line(0, "You", 5, "Hello <b>there</b> &amp;"), line(1, "Them", 65.9, "Hi."),
                               line(2, "Ann", 3725, "https://x.test")});

    preference.copy();
    time->advance(1.0);
    preference.copy();
    // A copy made while the confirmation still shows is carried out too: it writes again and
    // queues its own event.
    ASSERT_EQ(clip.clipboard.written.size(), 2);
    // Each line becomes "[clock] who: text", with a blank line between entries. Tags and entities
    // stay as typed, so the text must not pass through any rich-text conversion.
    EXPECT_EQ(clip.clipboard.written.first(),
              QStringLiteral("[0:05] You: Hello <b>there</b> &amp;\n\n[1:05] Them: Hi.\n\n[62:05] Ann: https://x.test"));
    EXPECT_TRUE(preference.copied());
    // The clock moves from 1.0 to 1.49 and then to 1.51 s. The confirmation ends 1.5 s after the
    // first copy, and the second copy at 1.0 s does not extend it.
    time->advance(0.49);
    EXPECT_TRUE(preference.copied());
    time->advance(0.02);
    EXPECT_FALSE(preference.copied()) << "the first copy's reset ends the confirmation";

    const auto events = AnalyticsProbe::queue(analytics);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, QStringLiteral("norvane_transcript_copied"));
    EXPECT_EQ(events[0].properties.toObject().value("lines"), QJsonValue(3));
    AnalyticsProbe::clear(analytics);
}

TEST(Clipboard, SystemClipboardHoldsPlainTextOnly)
{
    // Uses the application's real clipboard instead of the recording one, so a QGuiApplication
    // must exist, and whatever the clipboard held is replaced.
    SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("<b>bold</b> &amp; https://x.test"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("<b>bold</b> &amp; https://x.test"));
    EXPECT_FALSE(data->hasHtml());
}

TEST(CallPageActions, ShareLinkCopiesAndShowsTheOutcomeForTwoSeconds)
{
    ScopedFakeTime time;
    ScopedClipboard clip;
    CallPageActions actions;
    int calls = 0;
    actions.onShareLink = later<std::optional<QUrl>>(1.0, QUrl("https://app.test/s/abc"), &calls);

    actions.shareLink();
    EXPECT_EQ(actions.shareStatus(), QStringLiteral("Copying…"));
    // Ignored because the first request is still running; the click after the result is ignored as
    // well, since the status has not yet returned to empty.
    actions.shareLink();
    time->advance(1.0);
    EXPECT_EQ(actions.shareStatus(), QStringLiteral("Link copied"));
    EXPECT_EQ(clip.clipboard.written, QStringList{"https://app.test/s/abc"});
    actions.shareLink();
    EXPECT_EQ(calls, 1) << "clicks count only while idle";
    // The two seconds count from the moment the outcome appeared, not from the click: it appeared
    // at 1.0 s, so it is still there at 2.99 s and gone at 3.01 s.
    time->advance(1.99);
    EXPECT_EQ(actions.shareStatus(), QStringLiteral("Link copied"));
    time->advance(0.02);
    EXPECT_EQ(actions.shareStatus(), QString());

    // An empty optional is how the action reports failure; a URL is success.
    actions.onShareLink = later<std::optional<QUrl>>(0.5, std::nullopt);
    actions.shareLink();
    time->advance(0.5);
    EXPECT_EQ(actions.shareStatus(), QStringLiteral("Couldn’t make a link"));
    EXPECT_EQ(clip.clipboard.written.size(), 1) << "a failure leaves the clipboard untouched";
    time->advance(2.0);
    EXPECT_EQ(actions.shareStatus(), QString());
}

TEST(CallPageActions, AnActionEndingAfterThePageIsGoneWritesNowhere)
{
    ScopedFakeTime time;
    ScopedClipboard clip;
    auto actions = std::make_unique<CallPageActions>();
    actions->onShareLink = later<std::optional<QUrl>>(1.0, QUrl("https://app.test/s/abc"));
    actions->onResume = later<std::optional<QString>>(1.0, QString("no"));
    actions->onAnswerType = [](bool) -> QCoro::Task<bool> {
        co_await background::Delay{1.0};
        co_return false;
    };
    actions->shareLink();
    actions->resume();
    actions->answer(true);
    // Destroyed while all three actions are still waiting. Advancing the clock afterwards lets
    // them finish with no object left to report to, so the order of these two steps is the point
    // of the test.
    actions.reset();
    time->advance(5.0);
    EXPECT_TRUE(clip.clipboard.written.isEmpty());
}

TEST(CallPageActions, ResumeAsksOnlyWithEditedNotes)
{
    ScopedFakeTime time;
    CallPageActions actions;
    int calls = 0;
    actions.onResume = later<std::optional<QString>>(1.0, QString("Couldn’t resume"), &calls);
    std::vector<CallPageActions::Question> asked;
    std::function<void(bool)> answer;
    // `ask` is a static hook, so it serves every CallPageActions object. The replacement keeps the
    // callback instead of answering at once, which lets the test look at the state while the
    // question is open. It refers to locals of this test and therefore has to be cleared before
    // they go out of scope.
    CallPageActions::ask = [&](const CallPageActions::Question& q, std::function<void(bool)> a) {
        asked.push_back(q);
        answer = std::move(a);
    };

    // The argument says whether the notes were edited; only then is the question put.
    actions.clickResume(true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Resume this call?"));
    EXPECT_EQ(asked[0].message, QStringLiteral("When it ends, its notes are written again for the whole call, and "
                                               "your edits to them are replaced."));
    EXPECT_EQ(asked[0].confirm, QStringLiteral("Resume"));
    EXPECT_EQ(asked[0].cancel, QStringLiteral("Cancel"));
    EXPECT_TRUE(actions.askingResume());
    answer(false);
    EXPECT_FALSE(actions.askingResume());
    EXPECT_EQ(calls, 0) << "Cancel changes nothing";

    actions.clickResume(true);
    answer(true);
    EXPECT_TRUE(actions.resuming());
    EXPECT_EQ(calls, 1);
    actions.clickResume(false);
    EXPECT_EQ(calls, 1) << "one resume at a time";
    time->advance(1.0);
    EXPECT_FALSE(actions.resuming());
    EXPECT_EQ(actions.resumeError(), QStringLiteral("Couldn’t resume"));

    // For a resume the empty optional means success, and a string is the error to show, the
    // reverse of the share link.
    actions.onResume = later<std::optional<QString>>(1.0, std::nullopt, &calls);
    actions.clickResume(false);
    EXPECT_EQ(asked.size(), 2u) << "unedited notes resume at once";
    EXPECT_EQ(actions.resumeError(), QString()) << "the next attempt clears the error";
    time->advance(1.0);
    EXPECT_EQ(actions.resumeError(), QString());
    CallPageActions::ask = nullptr;
}

TEST(CallPageActions, TeamShareAndAnswerKeepOneRunEach)
{
    ScopedFakeTime time;
    CallPageActions actions;
    int shares = 0;
    actions.onShare = later<std::optional<QString>>(1.0, QString("Couldn’t share this call. Try again."), &shares);
    actions.share();
    actions.share();
    EXPECT_TRUE(actions.teamSharing());
    time->advance(1.0);
    EXPECT_EQ(shares, 1);
    EXPECT_FALSE(actions.teamSharing());
    EXPECT_EQ(actions.teamShareError(), QStringLiteral("Couldn’t share this call. Try again."));

    std::vector<bool> answers;
    bool accept = false;
    // `accept` is captured by reference and read after the delay, so one action can serve both the
    // refused and the accepted answer.
    actions.onAnswerType = [&](bool customer) -> QCoro::Task<bool> {
        answers.push_back(customer);
        co_await background::Delay{1.0};
        co_return accept;
    };
    actions.answer(false);
    actions.answer(true);
    // Holds the answer being saved, here false, and is invalid when none is. Test validity rather
    // than truth, or a pending "false" looks like no answer at all.
    EXPECT_EQ(actions.answering(), QVariant(false));
    time->advance(1.0);
    // The second answer was dropped while the first was being saved, not queued behind it.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(actions.answering().isValid());
    EXPECT_EQ(actions.answerError(), QStringLiteral("Couldn’t save your answer. Try again."));
    accept = true;
    actions.answer(true);
    EXPECT_EQ(actions.answerError(), QString());
    time->advance(1.0);
    EXPECT_EQ(actions.answerError(), QString());
}
