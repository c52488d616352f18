// What checking a database at open costs: the store's open of "UserDB" (which runs PRAGMA
// quick_check) against the bare open it replaced (SQLite's open with the same settings, no
// check), for files of 1,000 to 1,000,000 messages. The file is in the page cache, as it is
// for an app that ran a moment ago; a cold start reads the whole file once more.
#include "store_bench_support.h"

#include "KVDBConnection.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFileInfo>

#include <cstdio>
#include <map>

namespace {

StoreBenchHome *g_home = nullptr;
std::map<qint64, QString> g_files;

// A file with this many messages in MessageTable (with its indexes), filled straight through
// SQLite: the set-up is not what is measured.
QString fileWith(qint64 messages)
{
    if (!g_home)
        g_home = new StoreBenchHome(1);
    QString &path = g_files[messages];
    if (!path.isEmpty())
        return path;
    path = platform::Paths::documents() + QStringLiteral("/bench-%1").arg(messages);
    {
        auto connection = KVDBConnection::open(path);
        connection->createTable(QStringLiteral("MessageTable"), KVMessageItem::dbBinding().schema());
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, kBareMessageInsertSql, -1, &insert, nullptr);
    for (qint64 n = 1; n <= messages; ++n) {
        const auto m = benchReceivedMessage(7, n);
        const BareMessageTexts texts(*m);
        bindBareMessageInsert(insert, *m, texts);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "fill of %s: %s\n", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

void setFileSize(benchmark::State &state, const QString &path)
{
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// The bare open both figures start from: the file, and its journal switched to write-ahead.
sqlite3 *bareOpen(benchmark::State &state, const QByteArray &native)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        state.SkipWithError("open failed");
    return db;
}

void BM_BareOpen(benchmark::State &state)
{
    const QString path = fileWith(state.range(0));
    const QByteArray native = path.toUtf8();
    for (auto _ : state) {
        sqlite3 *db = bareOpen(state, native);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    setFileSize(state, path);
}

void BM_BareOpenAndQuickCheck(benchmark::State &state)
{
    const QString path = fileWith(state.range(0));
    const QByteArray native = path.toUtf8();
    for (auto _ : state) {
        sqlite3 *db = bareOpen(state, native);
        bool ok = false;
        sqlite3_exec(
            db, "PRAGMA quick_check",
            [](void *flag, int, char **values, char **) {
                *static_cast<bool *>(flag) = values[0] && std::string(values[0]) == "ok";
                return 0;
            },
            &ok, nullptr);
        if (!ok)
            state.SkipWithError("the check failed");
        sqlite3_close(db);
    }
    setFileSize(state, path);
}

void BM_StoreOpen(benchmark::State &state)
{
    const QString path = fileWith(state.range(0));
    for (auto _ : state) {
        auto connection = KVDBConnection::open(path);
        if (!connection->isOpen())
            state.SkipWithError("open failed");
        connection->close();
    }
    setFileSize(state, path);
}

} // namespace

BENCHMARK(BM_BareOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOpenAndQuickCheck)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_home;
    return 0;
}
