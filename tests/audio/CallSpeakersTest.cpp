#include "audio/CallSpeakers.h"
#include "audio/MeetReader.h"
#include "platform/SerialQueue.h"
#include "support/FakeTime.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

using namespace lumaret;
using lumaret::testing::ScopedFakeTime;

namespace {

SpeakerSnapshot snapshot(std::vector<QString> present, std::vector<QString> speaking = {})
{
    return SpeakerSnapshot{std::move(present), std::move(speaking), SpeakerMark::last, false};
}

ClientMessage status(const QString& app, SpeakerState state)
{
    return ClientMessage::speakersStatus(app, state);
}

ClientMessage speakers(const QString& app, const SpeakerSnapshot& s)
{
    return ClientMessage::speakers(app, s.present, s.speaking, s.mark, s.partial);
}

// Answers the scripted readings in turn, then repeats the last one.
class ScriptedReader final : public SpeakerReader {
public:
    explicit ScriptedReader(QString app = QStringLiteral("meet")) : app_(std::move(app)) { }
    QString app() const override { return app_; }
    SpeakerReading read() override
    {
        ++reads_;
        if (!costs.empty()) {
            time->advance(costs.front() / 1000.0);
            costs.pop_front();
        }
        if (script.size() > 1) {
            auto r = script.front();
            script.pop_front();
            return r;
        }
        return script.empty() ? SpeakerReading::failed() : script.front();
    }
    void configure(const ReaderSettings& s) override { configured.push_back(s); }
    void ownNames(const std::vector<QString>& n) override { names = n; }
    std::optional<QString> reads() const override { return readsText; }

    std::deque<SpeakerReading> script;
    std::deque<double> costs; // milliseconds of fake time each reading takes
    lumaret::testing::FakeTime* time = nullptr;
    std::vector<ReaderSettings> configured;
    std::vector<QString> names;
    std::optional<QString> readsText;
    int reads_ = 0;

private:
    QString app_;
};

struct Harness {
    ScopedFakeTime time;
    std::vector<ClientMessage> sent;
    QStringList log;
    bool permitted = true;
    std::shared_ptr<ScriptedReader> next = std::make_shared<ScriptedReader>();
    std::vector<QString> madeFor;
    CallSpeakers speakers{[this](const ClientMessage& m) { sent.push_back(m); },
                          [this](const QString& bundleId) {
                              madeFor.push_back(bundleId);
                              next->time = &*time;
                              return std::static_pointer_cast<SpeakerReader>(next);
                          },
                          [this] { return permitted; },
                          0.25,
                          [this](const QString& line) { log.append(line); },
                          std::make_shared<InlineQueue>()};

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void start(const QString& app = QStringLiteral("com.google.Chrome"))
    {
        speakers.start(app);
        settle();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            time->advance(0.25);
            settle();
        }
    }
};

} // namespace

TEST(CallSpeakers, ReaderTableIsExactAndCaseSensitive)
{
    struct Case { const char* bundleId; const char* app; };
    const Case cases[] = {
        {"us.zoom.xos", "zoom"},
        {"com.google.Chrome", "meet"},
        {"company.thebrowser.Browser", "meet"},
        {"com.microsoft.edgemac", "meet"},
        {"com.brave.Browser", "meet"},
        {"com.microsoft.teams2", "teams"},
        {"com.microsoft.teams", "teams"},
        {"com.apple.Safari", "safari"},
        {"org.mozilla.firefox", "other"},
        {"com.google.chrome", "other"},
        {"", "other"},
    };
    for (const Case& c : cases) {
        auto reader = CallSpeakers::readerFor(QString::fromLatin1(c.bundleId));
        EXPECT_EQ(reader->app(), QString::fromLatin1(c.app)) << c.bundleId;
    }
    NoReader teams(QStringLiteral("teams"));
    EXPECT_EQ(teams.read(), SpeakerReading::unavailable(SpeakerState::unsupportedApp));
    EXPECT_FALSE(teams.reads());
}

TEST(SpeakerTrack, SendsOnlyChanges)
{
    SpeakerTrack track;
    track.app = QStringLiteral("meet");
    const auto a = snapshot({QStringLiteral("Ann")});
    const auto b = snapshot({QStringLiteral("Ann"), QStringLiteral("Bob")});
    const QString app = QStringLiteral("meet");

    EXPECT_TRUE(track.whole().empty());
    EXPECT_EQ(track.take(SpeakerReading::seen(a), true),
              (std::vector<ClientMessage>{status(app, SpeakerState::ok), speakers(app, a)}));
    EXPECT_TRUE(track.take(SpeakerReading::seen(a), true).empty());
    EXPECT_EQ(track.take(SpeakerReading::seen(b), true), std::vector<ClientMessage>{speakers(app, b)});
    EXPECT_EQ(track.whole(), (std::vector<ClientMessage>{status(app, SpeakerState::ok), speakers(app, b)}));

    // Leaving ok forgets what was shown, so the same snapshot is sent again afterwards.
    EXPECT_EQ(track.take(SpeakerReading::unavailable(SpeakerState::notFound), true),
              std::vector<ClientMessage>{status(app, SpeakerState::notFound)});
    EXPECT_EQ(track.whole(), std::vector<ClientMessage>{status(app, SpeakerState::notFound)});
    EXPECT_EQ(track.take(SpeakerReading::seen(b), true),
              (std::vector<ClientMessage>{status(app, SpeakerState::ok), speakers(app, b)}));

    // No permission: reported once, failures not counted, not done.
    track.failures = 5;
    EXPECT_EQ(track.take(SpeakerReading::failed(), false), std::vector<ClientMessage>{status(app, SpeakerState::noPermission)});
    EXPECT_TRUE(track.take(SpeakerReading::failed(), false).empty());
    EXPECT_EQ(track.failures, 5);
    EXPECT_FALSE(track.done);
}

TEST(SpeakerTrack, TwentiethFailureInARowEndsReading)
{
    SpeakerTrack track;
    track.app = QStringLiteral("meet");
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE(track.take(SpeakerReading::failed(), true).empty());
    EXPECT_EQ(track.take(SpeakerReading::seen(snapshot({})), true).size(), 2u);
    EXPECT_EQ(track.failures, 0);
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE(track.take(SpeakerReading::failed(), true).empty());
    EXPECT_EQ(track.take(SpeakerReading::failed(), true),
              std::vector<ClientMessage>{status(QStringLiteral("meet"), SpeakerState::failed)});
    EXPECT_TRUE(track.done);
    EXPECT_TRUE(track.take(SpeakerReading::seen(snapshot({})), true).empty());
}

TEST(CallSpeakers, UnsupportedAppIsReportedOnceAndReadingStops)
{
    ScopedFakeTime time;
    std::vector<ClientMessage> sent;
    QStringList log;
    CallSpeakers speakers([&](const ClientMessage& m) { sent.push_back(m); }, {}, [] { return true; }, 0.25,
                          [&](const QString& line) { log.append(line); }, std::make_shared<InlineQueue>());
    speakers.start(QStringLiteral("us.zoom.xos"));
    Harness::settle();
    EXPECT_EQ(sent, std::vector<ClientMessage>{status(QStringLiteral("zoom"), SpeakerState::unsupportedApp)});
    EXPECT_FALSE(speakers.isPolling());
    EXPECT_EQ(time->pendingTimers(), 0u);
    time->advance(5);
    Harness::settle();
    EXPECT_EQ(sent.size(), 1u);
    speakers.connected();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back(), status(QStringLiteral("zoom"), SpeakerState::unsupportedApp));
    EXPECT_EQ(log, (QStringList{QStringLiteral("speakers: reading zoom"), QStringLiteral("speakers: zoom unsupported_app")}));
}

TEST(CallSpeakers, NoPermissionThenPermission)
{
    Harness h;
    const auto snap = snapshot({QStringLiteral("Ann")});
    h.next->script = {SpeakerReading::seen(snap)};
    h.permitted = false;
    h.start();
    h.ticks(3);
    EXPECT_EQ(h.sent, std::vector<ClientMessage>{status(QStringLiteral("meet"), SpeakerState::noPermission)});
    EXPECT_EQ(h.next->reads_, 0);
    EXPECT_TRUE(h.speakers.lookMs().empty());
    h.permitted = true;
    h.ticks(2);
    EXPECT_EQ(h.sent, (std::vector<ClientMessage>{status(QStringLiteral("meet"), SpeakerState::noPermission),
                                                  status(QStringLiteral("meet"), SpeakerState::ok),
                                                  speakers(QStringLiteral("meet"), snap)}));
    EXPECT_EQ(h.speakers.lookMs().size(), 2u);
}

TEST(CallSpeakers, TwentyFailuresStopThePolling)
{
    Harness h;
    h.next->script = {SpeakerReading::failed()};
    h.start();      // the first reading at once
    h.ticks(18);    // 19 failures
    EXPECT_TRUE(h.sent.empty());
    EXPECT_TRUE(h.speakers.isPolling());
    h.ticks(1);
    EXPECT_EQ(h.sent, std::vector<ClientMessage>{status(QStringLiteral("meet"), SpeakerState::failed)});
    EXPECT_FALSE(h.speakers.isPolling());
    EXPECT_EQ(h.time->pendingTimers(), 0u);
    // The track and reader stay until stop, so a reconnect still learns the status.
    h.speakers.connected();
    EXPECT_EQ(h.sent.size(), 2u);
}

TEST(CallSpeakers, ResultsOfAnEarlierRunAreDropped)
{
    Harness h;
    auto first = std::make_shared<ScriptedReader>(QStringLiteral("meet"));
    first->script = {SpeakerReading::seen(snapshot({QStringLiteral("Old")}))};
    h.next = first;
    h.speakers.start(QStringLiteral("com.google.Chrome")); // its first result is on its way
    auto second = std::make_shared<ScriptedReader>(QStringLiteral("other"));
    second->script = {SpeakerReading::unavailable(SpeakerState::unsupportedApp)};
    h.next = second;
    h.speakers.start(QStringLiteral("org.mozilla.firefox"));
    Harness::settle();
    EXPECT_EQ(h.sent, std::vector<ClientMessage>{status(QStringLiteral("other"), SpeakerState::unsupportedApp)});
    EXPECT_EQ(first->reads_, 1);
    h.ticks(4);
    EXPECT_EQ(first->reads_, 1); // the first run's timer ended with it
    EXPECT_EQ(h.speakers.generation(), 4); // each start stops first: two raises per start
}

TEST(CallSpeakers, SettingsMergePerReaderAndApplyAtOnce)
{
    Harness h;
    h.speakers.configure({{QStringLiteral("meet"), {{QStringLiteral("tile"), QStringLiteral("a")}}},
                          {QStringLiteral("zoom"), {{QStringLiteral("x"), QStringLiteral("1")}}}});
    h.speakers.setOwnNames({QStringLiteral("Me")});
    h.start();
    ASSERT_EQ(h.next->configured.size(), 1u);
    EXPECT_EQ(h.next->configured[0], (ReaderSettings{{QStringLiteral("tile"), QStringLiteral("a")}}));
    EXPECT_EQ(h.next->names, std::vector<QString>{QStringLiteral("Me")});

    h.speakers.configure({{QStringLiteral("zoom"), {{QStringLiteral("y"), QStringLiteral("2")}}}});
    EXPECT_EQ(h.next->configured.size(), 1u); // another reader's key leaves this one alone
    h.speakers.configure({{QStringLiteral("meet"), {{QStringLiteral("mark"), QStringLiteral("b")}}}});
    ASSERT_EQ(h.next->configured.size(), 2u);
    EXPECT_EQ(h.next->configured[1], (ReaderSettings{{QStringLiteral("mark"), QStringLiteral("b")}}));
    // Whole entries replace whole entries.
    EXPECT_EQ(h.speakers.settings().at(QStringLiteral("meet")), (ReaderSettings{{QStringLiteral("mark"), QStringLiteral("b")}}));
    EXPECT_EQ(h.speakers.settings().at(QStringLiteral("zoom")), (ReaderSettings{{QStringLiteral("y"), QStringLiteral("2")}}));

    h.speakers.setOwnNames({QStringLiteral("Me"), QStringLiteral("Myself")});
    EXPECT_EQ(h.next->names.size(), 2u);
}

TEST(CallSpeakers, LogLinesAndTheTimingLineAtStop)
{
    Harness h;
    const auto snap = snapshot({QStringLiteral("Ann")});
    h.next->script = {SpeakerReading::seen(snap), SpeakerReading::seen(snap), SpeakerReading::seen(snap),
                      SpeakerReading::unavailable(SpeakerState::notFound)};
    h.next->costs = {3, 1, 2, 4};
    h.next->readsText = QStringLiteral("reading the page");
    h.start();
    h.ticks(3);
    h.speakers.stop();
    EXPECT_EQ(h.log, (QStringList{QStringLiteral("speakers: reading meet"),
                                  QStringLiteral("speakers: meet ok, reading the page"),
                                  QStringLiteral("speakers: meet not_found, reading the page"),
                                  QStringLiteral("speakers: meet 4 looks, median 3.0 ms, worst 4.0 ms")}));
    EXPECT_FALSE(h.speakers.track());
    EXPECT_FALSE(h.speakers.reader());

    // A stop without any reading writes no timing line.
    h.log.clear();
    h.permitted = false;
    h.start();
    h.speakers.stop();
    EXPECT_EQ(h.log, (QStringList{QStringLiteral("speakers: reading meet"), QStringLiteral("speakers: meet no_permission")}));
}

TEST(CallSpeakers, ConnectedRestatesStatusAndSnapshot)
{
    Harness h;
    h.speakers.connected(); // no track: nothing
    EXPECT_TRUE(h.sent.empty());
    const auto snap = snapshot({QStringLiteral("Ann")}, {QStringLiteral("Ann")});
    h.next->script = {SpeakerReading::seen(snap)};
    h.start();
    h.ticks(2);
    EXPECT_EQ(h.sent.size(), 2u);
    h.speakers.connected();
    EXPECT_EQ(h.sent.size(), 4u);
    EXPECT_EQ(h.sent[2], status(QStringLiteral("meet"), SpeakerState::ok));
    EXPECT_EQ(h.sent[3], speakers(QStringLiteral("meet"), snap));
}

TEST(SpeakerNames, Hint)
{
    auto line = [](const char* who) { return CallPageLine{1, QString::fromLatin1(who), 0, QStringLiteral("hi")}; };
    const std::vector<CallPageLine> withThem{line("You"), line("Them")};
    const std::vector<CallPageLine> named{line("You"), line("Ann")};
    EXPECT_TRUE(SpeakerNames::hint(withThem, SpeakerNames::State::notAllowedYet));
    EXPECT_FALSE(SpeakerNames::hint(named, SpeakerNames::State::notAllowedYet));
    EXPECT_FALSE(SpeakerNames::hint({}, SpeakerNames::State::notAllowedYet));
    EXPECT_FALSE(SpeakerNames::hint(withThem, SpeakerNames::State::on));
    EXPECT_FALSE(SpeakerNames::hint(withThem, SpeakerNames::State::off));
}

TEST(CallSpeakers, PollsOnItsOwnThreadWithRealTimers)
{
    std::vector<ClientMessage> sent;
    auto reader = std::make_shared<ScriptedReader>();
    const auto snap = snapshot({QStringLiteral("Ann")});
    reader->script = {SpeakerReading::unavailable(SpeakerState::notFound), SpeakerReading::seen(snap)};
    {
        CallSpeakers speakers([&](const ClientMessage& m) { sent.push_back(m); },
                              [&](const QString&) { return std::static_pointer_cast<SpeakerReader>(reader); },
                              [] { return true; }, 0.01, [](const QString&) { });
        speakers.start(QStringLiteral("com.google.Chrome"));
        EXPECT_TRUE(lumaret::testing::waitUntil([&] { return speakers.lookMs().size() >= 3; }));
        speakers.stop();
    }
    EXPECT_EQ(sent, (std::vector<ClientMessage>{status(QStringLiteral("meet"), SpeakerState::notFound),
                                                status(QStringLiteral("meet"), SpeakerState::ok),
                                                speakers(QStringLiteral("meet"), snap)}));
}
