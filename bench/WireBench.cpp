#include "foundation/Wire.h"

#include <benchmark/benchmark.h>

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
