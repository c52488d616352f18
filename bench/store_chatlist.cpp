// The conversation list with 10,000 rows, beside the same query run bare on the same file from a
// connection opened as the store opens its own (goal: at most 1.3x the bare query), and the first
// 50 rows in list order at 1,000, 10,000 and 100,000 rows (goal: 100 us or less, flat). The
// machine's load shows in the real time; the CPU time is the work of the one reading thread.
#include "store_bench_support.h"

#include "KVChatListDBHelper.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr qint64 kRows = 10000;
StoreBenchHome *g_home = nullptr;
qint64 g_rows = 0;

void setUp(qint64 rows = kRows)
{
    if (g_home && g_rows == rows)
        return;
    delete g_home;
    g_home = new StoreBenchHome(1);
    g_rows = rows;
    insertBenchChatList(rows);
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

// The top of the list: the first 50 rows in list order, through the mapping layer.
void BM_StoreChatListFirst50(benchmark::State &state)
{
    setUp(state.range(0));
    const KVDBTable<KVChatListItem> table = KVDatabaseManager::userTableOfChatList();
    const QList<KVDBOrder> order{KVDBOrder::desc("sort"), KVDBOrder::desc("lastMsgTime"), KVDBOrder::desc("contactId")};
    for (auto _ : state) {
        const auto rows = table.select({}, order, 50);
        if (!rows || rows->size() != 50)
            state.SkipWithError("short list");
        benchmark::DoNotOptimize(rows);
    }
}

} // namespace

BENCHMARK(BM_BareChatList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreChatList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreChatListWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreBadge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreChatListFirst50)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_home;
    return 0;
}
