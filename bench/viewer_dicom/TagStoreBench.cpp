// Tag store: building a large data set and looking up every element.
#include <benchmark/benchmark.h>

#include <memory>

#include "MCDicom.h"

using namespace tavren::dicom;

namespace {
// Keys of private elements in ascending order, 60,000 per group.
uint16_t GroupOf(int i) { return uint16_t(0x0011 + 2 * (i / 60000)); }
uint16_t ElementOf(int i) { return uint16_t(0x1000 + i % 60000); }

std::unique_ptr<MCDicomTag> Element(int i) {
    auto t = std::make_unique<MCDicomTag>(GroupOf(i), ElementOf(i));
    t->SetOwnVR("LO");
    t->value = {'v', 'a', 'l', 'u', 'e', ' '};
    t->shortLength = 6;
    return t;
}
}  // namespace

// The reader's path: elements appended in file order, then every one looked up.
static void BM_AppendAndLookUp(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        MCDicom ds;
        for (int i = 0; i < n; ++i) ds.AppendTag(Element(i));
        int found = 0;
        for (int i = 0; i < n; ++i) found += ds.FindTag(GroupOf(i), ElementOf(i)) != nullptr;
        if (found != n) state.SkipWithError("element not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendAndLookUp)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_LookUpOnly(benchmark::State& state) {
    const int n = int(state.range(0));
    MCDicom ds;
    for (int i = 0; i < n; ++i) ds.AppendTag(Element(i));
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < n; ++i) found += ds.FindTag(GroupOf(i), ElementOf(i)) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LookUpOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

// Editing path: every insertion keeps the group length in step (a walk over the data set).
static void BM_SetTagInsert(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        MCDicom ds;
        for (int i = 0; i < n; ++i) {
            auto t = Element(i);
            ds.SetTag(t.get());
        }
        benchmark::DoNotOptimize(ds.GetTagCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetTagInsert)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
