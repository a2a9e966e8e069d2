// The summary passes that give the Recent list's rows their one-line summaries.
#include "history/HistoryKit.h"

namespace lumaret::testing {
namespace {

class Summaries : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        backend.calls = QJsonArray{};
        for (int i = 1; i <= 7; ++i)
            backend.calls.append(row(QStringLiteral("c%1").arg(i)));
        backend.calls.append(row("f1", "finalising"));
        backend.calls.append(row("x1", "failed"));
        make();
    }
    // The ids of the detail reads, in order.
    QStringList reads() const
    {
        QStringList ids;
        for (const PeerRequest& r : backend.requests("GET", "/v1/norvane/calls/*"))
            ids << QString::fromLatin1(r.segment(3));
        return ids;
    }
    CallList::Call listed(const QString& id) const
    {
        for (const CallList::Call& c : history->recent())
            if (c.callId == id)
                return c;
        return {};
    }
};

TEST_F(Summaries, AfterARefreshTheFiveNewestAreReadOneAtATimeAndAShownRowIsReadNext)
{
    // Each read waits for its answer before the next one starts.
    int inFlight = 0;
    int most = 0;
    backend.route("GET", "/v1/norvane/calls/*", [&](const PeerRequest& r) {
        most = std::max(most, ++inFlight);
        PeerAnswer a = PeerAnswer::json(200, backend.detailOf(QUrl::fromPercentEncoding(r.segment(3))));
        --inFlight;
        return a;
    });
    refresh();
    EXPECT_EQ(reads(), (QStringList{"c1", "c2", "c3", "c4", "c5"}));
    EXPECT_EQ(history->summaries().size(), 5u);
    EXPECT_EQ(most, 1);

    // Rows that are not complete ask for nothing; the 7th row does.
    history->wantSummary(listed("f1"));
    history->wantSummary(listed("x1"));
    EXPECT_TRUE(history->wanted().empty());
    history->wantSummary(listed("c7"));
    ASSERT_TRUE(waitUntil([&] { return !history->summarizing(); }));
    EXPECT_EQ(reads().last(), "c7");
    EXPECT_EQ(reads().size(), 6);
    EXPECT_TRUE(history->summaries().contains("c7"));
    EXPECT_FALSE(history->summaries().contains("c6"));
    EXPECT_TRUE(history->wanted().empty());
}

TEST_F(Summaries, AFailedReadWaits300SecondsButStaysWanted)
{
    backend.route("GET", "/v1/norvane/calls/*", PeerAnswer::status(500));
    refresh();
    EXPECT_EQ(reads().size(), 5);
    history->wantSummary(listed("c7"));
    ASSERT_TRUE(waitUntil([&] { return !history->summarizing(); }));
    EXPECT_EQ(reads().size(), 6);
    EXPECT_EQ(history->wanted(), std::vector<QString>{"c7"});

    // Within 300 s nothing is tried again.
    time->advance(299);
    refresh();
    EXPECT_EQ(reads().size(), 6);

    backend.route("GET", "/v1/norvane/calls/*", [&](const PeerRequest& r) {
        return PeerAnswer::json(200, backend.detailOf(QUrl::fromPercentEncoding(r.segment(3))));
    });
    time->advance(2);
    refresh();
    EXPECT_EQ(reads().size(), 12);
    EXPECT_TRUE(history->summaries().contains("c7"));
    EXPECT_TRUE(history->wanted().empty());
}

TEST_F(Summaries, ASecondPassReturnsAtOnce)
{
    backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::never()});
    Pending<void> first(history->refresh());
    ASSERT_TRUE(waitUntil([&] { return backend.heldOpen() == 1; }));
    await(history->summarize());
    EXPECT_TRUE(history->summarizing());
    EXPECT_EQ(reads().size(), 1);
    time->advance(15); // the first read times out; the pass goes on with the others
    first.wait();
    EXPECT_FALSE(history->summarizing());
    EXPECT_EQ(reads().size(), 5);
}

} // namespace
} // namespace lumaret::testing
