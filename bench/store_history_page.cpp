// A page of 20 from a chat of 1,000,000 messages: the store's query against the same SQL run
// bare on the same file (prepared once, every column read).
#include "store_bench_support.h"

#include "KVMessageDBHelper.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QJsonDocument>

#include <cstdio>

namespace {

// Messages 1 to 1,000,000 go to this chat and the next 1,000 to kSmallChat, so one table holds
// 1,001,000 rows.
constexpr qint64 kChat = 7;
constexpr qint64 kMessages = 1000000;
// A small chat in the same file: its page shows the store's own cost beside SQLite's.
constexpr qint64 kSmallChat = 8;
constexpr qint64 kSmallMessages = 1000;

// Made by the first setUp and kept for all the benchmarks; main deletes it after the last one.
StoreBenchHome *g_home = nullptr;

// Fills MessageTable straight through SQLite: the set-up is not what is measured.
void fill(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // One transaction holds all the inserts; without it SQLite would commit each row by itself and
    // the fill would take far longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO MessageTable (chatId, fromId, versionId, isMyMsg, msgType, contentParamer, "
                       "content, status, isRead, viewed, msgid, messageCode, msgTime, guid) "
                       "VALUES (?, 500, ?, 0, 0, ?, ?, 0, 1, 1, ?, 5, ?, ?)",
                       -1, &st, nullptr);
    for (qint64 n = 1; n <= kMessages + kSmallMessages; ++n) {
        // The message ids run on across the two chats: n = 1,000,000 is the last of chat 7 and n =
        // 1,000,001 the first of chat 8.
        const qint64 chat = n <= kMessages ? kChat : kSmallChat;
        const auto m = benchReceivedMessage(chat, n);
        const QByteArray json = QJsonDocument(m->contentParamer).toJson(QJsonDocument::Compact);
        const QByteArray content = m->content.toUtf8();
        const QByteArray guid = m->guid.toUtf8();
        sqlite3_bind_int64(st, 1, chat);
        sqlite3_bind_int64(st, 2, n);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since these arrays die at the end of the
        // round.
        sqlite3_bind_blob(st, 3, json.constData(), int(json.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 5, n);
        sqlite3_bind_int64(st, 6, m->msgTime);
        sqlite3_bind_text(st, 7, guid.constData(), int(guid.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A stepped statement has to be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void setUp()
{
    // The library calls a benchmark function again for other arguments and while it settles the
    // iteration count, so the fill must happen only once.
    if (g_home)
        return;
    g_home = new StoreBenchHome(1);
    const QString path = g_home->userDBPath();
    // The store is told to close its database before fill writes through a connection of its own.
    KVDatabaseManager::closeUserTableDatabase();
    fill(path);
}

// The three parameters are chat id, page size and offset. The filled rows all have status 0, so
// msgid decides the order: in chat 7, offset 0 gives ids 1,000,000 down to 999,981, and offset
// 1000 gives 999,000 down to 998,981.
const char *kPageSql =
    "SELECT \"chatId\",\"fromId\",\"versionId\",\"isMyMsg\",\"msgType\",\"voiceTranslateStatus\","
    "\"voiceTranslateText\",\"contentParamer\",\"content\",\"filename\",\"fileurl\",\"filepath\","
    "\"localIdentifier\",\"isOriginal\",\"filesize\",\"width\",\"height\",\"duration\",\"longitude\","
    "\"latitude\",\"redPacketId\",\"giftId\",\"getId\",\"trafficId\",\"amount\",\"subTime\",\"status\","
    "\"isRead\",\"readTime\",\"viewed\",\"recordId\",\"msgid\",\"messageCode\",\"msgTime\",\"guid\" "
    "FROM \"MessageTable\" WHERE \"chatId\" = ? ORDER BY \"status\" DESC, \"msgid\" DESC, \"msgTime\" DESC "
    "LIMIT ? OFFSET ?";

void BM_BareIndexedQuery(benchmark::State &state)
{
    setUp();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(g_home->userDBPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *st = nullptr;
    // Prepared outside the timed loop, so a round costs only the binds, the steps, the cell reads
    // and the reset.
    sqlite3_prepare_v2(db, kPageSql, -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int64(st, 1, state.range(0));
        sqlite3_bind_int64(st, 2, 20);
        sqlite3_bind_int64(st, 3, state.range(1));
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // 35 is the number of columns in kPageSql; the two must change together.
            for (int c = 0; c < 35; ++c) {
                // Each cell is read as the type it is stored in, so SQLite converts nothing; NULL
                // cells fall to the default.
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
                case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(st, c)); break;
                case SQLITE_BLOB: benchmark::DoNotOptimize(sqlite3_column_blob(st, c)); break;
                default: break;
                }
            }
            ++rows;
        }
        sqlite3_reset(st);
        // A short page fails the run, so that a wrong chat or offset can't pass for a fast query.
        if (rows != 20)
            state.SkipWithError("short page");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Takes the same chat and offset arguments as the bare query, so the results compare pair by pair.
// The call passes no page size; the check below expects the 20 rows that the bare query asks for.
void BM_StorePage(benchmark::State &state)
{
    setUp();
    for (auto _ : state) {
        const auto page = KVMessageDBHelper::selectMessageListWithChatId(qint32(state.range(0)), state.range(1));
        if (!page || page->size() != 20)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
}

void printPlan()
{
    setUp();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(g_home->userDBPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *st = nullptr;
    // EXPLAIN QUERY PLAN doesn't run the query, so its parameters can stay unbound; column 3 of
    // each row is the readable step.
    sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + kPageSql).c_str(), -1, &st, nullptr);
    std::printf("page query plan on the declared indexes:\n");
    while (sqlite3_step(st) == SQLITE_ROW)
        std::printf("plan: %s\n", reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

} // namespace

// Arguments: chat id, offset.
BENCHMARK(BM_BareIndexedQuery)->Args({kChat, 0})->Args({kChat, 1000})->Args({kSmallChat, 0})->Unit(benchmark::kMicrosecond);
// The same three points as the bare query; at offset 1000 SQLite has to step past the skipped rows
// first.
BENCHMARK(BM_StorePage)->Args({kChat, 0})->Args({kChat, 1000})->Args({kSmallChat, 0})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Also fills the file, through setUp, before the first benchmark starts.
    printPlan();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_home;
    return 0;
}
