// The conversation list with 10,000 rows (goal: 10 ms or less), beside the same query run
// bare on the same file.
#include "store_bench_support.h"

#include "KVChatListDBHelper.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr qint64 kRows = 10000;
StoreBenchHome *g_home = nullptr;

void setUp()
{
    if (g_home)
        return;
    g_home = new StoreBenchHome(1);
    insertBenchChatList(kRows);
}

void BM_BareChatList(benchmark::State &state)
{
    setUp();
    BareChatListQuery bare(g_home->userDBPath());
    for (auto _ : state) {
        if (bare.run() != kRows)
            state.SkipWithError("short list");
    }
}

void BM_StoreChatList(benchmark::State &state)
{
    setUp();
    for (auto _ : state) {
        const auto list = KVChatListDBHelper::selectChatList();
        if (!list || list->size() != kRows)
            state.SkipWithError("short list");
        benchmark::DoNotOptimize(list);
    }
}

void BM_StoreChatListWindow(benchmark::State &state)
{
    setUp();
    for (auto _ : state) {
        const auto window = KVChatListDBHelper::selectChatListWindow(0, 11);
        if (!window || window->keys.size() != kRows || window->records.size() != 11)
            state.SkipWithError("short list");
        benchmark::DoNotOptimize(window);
    }
}

void BM_StoreBadge(benchmark::State &state)
{
    setUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(KVChatListDBHelper::selectUnReadMessageCount());
}

} // namespace

BENCHMARK(BM_BareChatList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreChatList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreChatListWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreBadge)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_home;
    return 0;
}
