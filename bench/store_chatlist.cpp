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
    KVChatListItemList rows;
    for (qint64 n = 1; n <= kRows; ++n) {
        auto r = std::make_shared<KVChatListItem>();
        r->contactId = 100000 + n;
        r->groupId = n;
        r->categoryType = n % 50 == 0 ? KVChatListCategoryTypeNotice : KVChatListCategoryTypeConversation;
        r->nickname = QStringLiteral("联系人 %1").arg(n);
        r->avatarUrl = QStringLiteral("https://img.example/avatar/%1.png").arg(n);
        r->sort = n % 100 == 0;
        r->unReadCount = qint32(n % 7);
        r->content = QStringLiteral("最后一条消息 %1").arg(n);
        r->msgid = n;
        r->lastMsgTime = 1700000000 + (n * 7919) % 100000;
        r->guid = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
        rows.append(r);
    }
    KVChatListDBHelper::insertChatListItems(rows);
}

void BM_BareChatList(benchmark::State &state)
{
    setUp();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(g_home->userDBPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"contactId\",\"groupId\",\"categoryType\",\"nickname\",\"community\",\"avatarUrl\","
                       "\"sort\",\"unReadCount\",\"markUnRead\",\"audioChat\",\"content\",\"msgid\",\"remindState\","
                       "\"msgStatus\",\"isMyMsg\",\"isRead\",\"lastMsgTime\",\"guid\" FROM \"ChatListTable\" "
                       "ORDER BY \"sort\" DESC, \"lastMsgTime\" DESC, \"contactId\" DESC",
                       -1, &st, nullptr);
    for (auto _ : state) {
        qint64 rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 18; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
            }
            ++rows;
        }
        sqlite3_reset(st);
        if (rows != kRows)
            state.SkipWithError("short list");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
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
