// The conversation list with 10,000 rows, beside the same query run bare on the same file from a
// connection opened as the store opens its own (goal: at most 1.3x the bare query), and the first
// 50 rows in list order at 1,000, 10,000 and 100,000 rows (goal: 100 us or less, flat). The
// machine's load shows in the real time; the CPU time is the work of the one reading thread.
//
// The bare query makes what the store's read hands out: every row as a plain record of the same
// fields, its texts as QStrings made from SQLite's UTF-8; the last read's rows are freed by the
// next read, as the store's caller frees its list. BM_BareChatListStepOnly only steps and touches the cells, leaving
// the texts in SQLite's buffers: SQLite's own share, shown beside.
#include "store_bench_support.h"

#include "KVChatListDBHelper.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

// A conversation row as a bare program keeps it: the fields of KVChatListItem, by value.
struct BareChatListRow {
    qint64 contactId = 0;
    qint64 groupId = 0;
    quint64 categoryType = 0;
    QString nickname;
    QString community;
    QString avatarUrl;
    bool sort = false;
    qint32 unReadCount = 0;
    bool markUnRead = false;
    bool audioChat = false;
    QString content;
    qint64 msgid = 0;
    quint64 remindState = 0;
    quint64 msgStatus = 0;
    bool isMyMsg = false;
    bool isRead = false;
    qint64 lastMsgTime = 0;
    QString guid;
};

// The same statement as BareChatListQuery, each row read into a BareChatListRow by column
// position, as written by hand for this one table.
class BareChatListRecords {
public:
    explicit BareChatListRecords(const QString &path) : m_query(path) {}

    // One pass: the rows of the last pass are let go of (their texts freed), the new ones read
    // into the same storage, which is kept between passes (no fresh pages per read).
    const std::vector<BareChatListRow> &run()
    {
        std::vector<BareChatListRow> &rows = m_rows;
        rows.clear();
        sqlite3_stmt *s = m_query.statement();
        const auto text = [s](int c) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
            return t ? QString::fromUtf8(t, sqlite3_column_bytes(s, c)) : QString();
        };
        while (sqlite3_step(s) == SQLITE_ROW) {
            BareChatListRow &r = rows.emplace_back();
            r.contactId = sqlite3_column_int64(s, 0);
            r.groupId = sqlite3_column_int64(s, 1);
            r.categoryType = quint64(sqlite3_column_int64(s, 2));
            r.nickname = text(3);
            r.community = text(4);
            r.avatarUrl = text(5);
            r.sort = sqlite3_column_int64(s, 6) != 0;
            r.unReadCount = qint32(sqlite3_column_int64(s, 7));
            r.markUnRead = sqlite3_column_int64(s, 8) != 0;
            r.audioChat = sqlite3_column_int64(s, 9) != 0;
            r.content = text(10);
            r.msgid = sqlite3_column_int64(s, 11);
            r.remindState = quint64(sqlite3_column_int64(s, 12));
            r.msgStatus = quint64(sqlite3_column_int64(s, 13));
            r.isMyMsg = sqlite3_column_int64(s, 14) != 0;
            r.isRead = sqlite3_column_int64(s, 15) != 0;
            r.lastMsgTime = sqlite3_column_int64(s, 16);
            r.guid = text(17);
        }
        sqlite3_reset(s);
        return rows;
    }

private:
    BareChatListQuery m_query;
    std::vector<BareChatListRow> m_rows;
};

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
    BareChatListRecords bare(g_home->userDBPath());
    for (auto _ : state) {
        const auto &rows = bare.run();
        if (rows.size() != size_t(kRows))
            state.SkipWithError("short list");
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_BareChatListStepOnly(benchmark::State &state)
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
BENCHMARK(BM_BareChatListStepOnly)->Unit(benchmark::kMillisecond);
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
