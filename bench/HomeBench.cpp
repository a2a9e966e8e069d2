// The home page's past-call rows over a long history: building them, and the update that follows
// a store publishing, with one summary new or nothing changed.
#include "mainwindow/PastCalls.h"

#include <benchmark/benchmark.h>

using namespace lumaret;

namespace {

// Ids run from c1 up to the count, and every seventh call is failed: 142 of 1000. All share one
// start and one end, so their times give no order.
std::vector<CallList::Call> history(int count)
{
    std::vector<CallList::Call> out;
    for (int i = 1; i <= count; ++i) {
        CallList::Call c;
        c.callId = QStringLiteral("c%1").arg(i);
        c.state = i % 7 == 0 ? QStringLiteral("failed") : QStringLiteral("complete");
        c.title = QStringLiteral("Call %1").arg(i);
        c.participant = QStringLiteral("Dana Reyes");
        c.company = QStringLiteral("Acme");
        c.startedAt = QStringLiteral("2026-02-27T14:00:00.000Z");
        c.endedAt = QStringLiteral("2026-02-27T14:32:00Z");
        out.push_back(c);
    }
    return out;
}

// The ids match those of history(), so summaries(200) covers c1 to c200 and later calls have none.
CallHistory::Summaries summaries(int count)
{
    CallHistory::Summaries out;
    for (int i = 1; i <= count; ++i)
        out[QStringLiteral("c%1").arg(i)] = CallHistory::Summary::headline(QStringLiteral("Budget agreed"));
    return out;
}

} // namespace

static void BM_PastCallsBuild(benchmark::State& state)
{
    const auto calls = history(int(state.range(0)));
    const auto known = summaries(200);
    // The inputs point at known, which must outlive them; the time is read once, so each iteration
    // sees the same now.
    const PastCalls::Inputs inputs{&known, std::nullopt, QDateTime::currentDateTimeUtc()};
    for (auto _ : state) {
        // A fresh object makes each update a build from nothing; its making and destruction are
        // timed too.
        PastCalls rows;
        rows.update(calls, std::nullopt, inputs);
        benchmark::DoNotOptimize(rows.count());
    }
}
BENCHMARK(BM_PastCallsBuild)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

static void BM_PastCallsOneSummary(benchmark::State& state)
{
    const auto calls = history(int(state.range(0)));
    // The toggled c4000 lies outside c1 to c199, so the map moves between 199 and 200 entries and
    // erasing restores it.
    auto known = summaries(199);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PastCalls rows;
    rows.update(calls, std::nullopt, {&known, std::nullopt, now});
    bool with = false;
    for (auto _ : state) {
        // Odd iterations add the summary and even ones erase it, so each update differs from the
        // last by one entry.
        with = !with;
        if (with)
            known[QStringLiteral("c4000")] = CallHistory::Summary::headline(QStringLiteral("They want a pilot"));
        else
            known.erase(QStringLiteral("c4000"));
        rows.update(calls, std::nullopt, {&known, std::nullopt, now});
    }
}
BENCHMARK(BM_PastCallsOneSummary)->Arg(5000)->Unit(benchmark::kMillisecond);

static void BM_PastCallsUnchanged(benchmark::State& state)
{
    const auto calls = history(int(state.range(0)));
    const auto known = summaries(200);
    const PastCalls::Inputs inputs{&known, std::nullopt, QDateTime::currentDateTimeUtc()};
    PastCalls rows;
    // This untimed update builds the rows, so the loop times only repeats with the same inputs.
    rows.update(calls, std::nullopt, inputs);
    for (auto _ : state)
        rows.update(calls, std::nullopt, inputs);
}
BENCHMARK(BM_PastCallsUnchanged)->Arg(5000)->Unit(benchmark::kMillisecond);
