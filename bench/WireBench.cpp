/*
 * Times the wire format's encoding and decoding, on a small typical batch and on two very large
 * bodies. The batch from sample() is encoded directly in one benchmark and, encoded once
 * beforehand, decoded in another. Inputs are built before the timed loops, and results go through
 * DoNotOptimize so that the work is not optimized away.
 */
#include "foundation/Wire.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace lumaret;

namespace {
struct Item {
    QString id;
    QString text;
    std::optional<double> minute;
    bool pinned = false;
    LUMARET_FIELDS(Item, id, text, minute, pinned)
};
struct Batch {
    QString callId;
    std::vector<Item> items;
    LUMARET_FIELDS(Batch, callId, items)
};

// Twenty items with minutes from 0 to 28.5 in steps of 1.5, the even ones pinned; the optional
// minute is set in each.
Batch sample()
{
    Batch b{QStringLiteral("c/1"), {}};
    for (int i = 0; i < 20; ++i)
        b.items.push_back(Item{QString::number(i), QStringLiteral("What made you switch tools?"), i * 1.5, i % 2 == 0});
    return b;
}
} // namespace

static void BM_WireEncode(benchmark::State& state)
{
    const Batch b = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(Wire::encode(b));
}
BENCHMARK(BM_WireEncode);

static void BM_WireDecode(benchmark::State& state)
{
    const QByteArray text = Wire::encode(sample());
    for (auto _ : state)
        benchmark::DoNotOptimize(Wire::decode<Batch>(text));
}
BENCHMARK(BM_WireDecode);

// A hostile answer under the size limit: millions of empty objects. The shape check turns it down
// before a document is built; peak_rss_mb is the process's high-water mark after the runs.
static void BM_WireParseEmptyObjects(benchmark::State& state)
{
    // Each object takes three bytes with its comma, except the first, which has none: 5,557,452
    // objects make a body of 16,672,357 bytes, one less than reserved.
    const qsizetype count = qsizetype(15.9 * 1024 * 1024) / 3;
    QByteArray body("[");
    body.reserve(count * 3 + 2);
    for (qsizetype i = 0; i < count; ++i)
        body.append(i == 0 ? "{}" : ",{}");
    body.append("]");
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(json::parse(body));
        } catch (const DecodeError&) {
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence the division. The mark never falls, so benchmarks
    // run earlier in the process count in it too.
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}
BENCHMARK(BM_WireParseEmptyObjects)->Unit(benchmark::kMillisecond);

namespace {
struct Question {
    QString id;
    QString text;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(Question, id, text)
};
} // namespace

// A one-megabyte question cut to its line.
static void BM_WireDecodeLongSuggestionText(benchmark::State& state)
{
    const QByteArray body = "{\"id\":\"s1\",\"text\":\"" + QByteArray(1024 * 1024, 'q') + "\"}";
    for (auto _ : state)
        benchmark::DoNotOptimize(Wire::decode<Question>(body));
}
BENCHMARK(BM_WireDecodeLongSuggestionText)->Unit(benchmark::kMillisecond);
