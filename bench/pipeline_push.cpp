// The pushed-message pipeline with pacing off: 10,000 pushed texts parsed, checked for a stored
// guid, inserted, their conversation row upserted and announced on the main thread, on a
// per-user database that already holds 100,000 messages. Beside it, the same work written bare
// on SQLite's own calls in the calling thread (parse of the text and its content, INSERT OR
// IGNORE and its change count for the guid, the conversation row updated in SQL or inserted,
// one transaction per batch of the parser's size), and a bare insert of the rows alone in one
// transaction. Goals: at most 1.5x the bare work, at least 35,000 messages a second.
#include "KeptRunsReporter.h"
#include "store_bench_support.h"

#include "KVMessageDBHelper.h"
#include "KVMessageParserManager.h"

#include <platform/NotificationCenter.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>

#include <atomic>
#include <cstdio>
#include <map>
#include <functional>
#include <optional>

namespace {

constexpr qint64 kStored = 100000;
constexpr qint64 kPushed = 10000;
constexpr qint64 kChats = 50;

QString pushedText(qint64 n)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("0")},
                              {QStringLiteral("content"), QStringLiteral("你好，这是第 %1 条消息").arg(n)}};
    const QJsonObject envelope{{QStringLiteral("code"), 5},
                               {QStringLiteral("gid"), 1 + n % kChats},
                               {QStringLiteral("guid"), 500},
                               {QStringLiteral("promsgid"), QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'))},
                               {QStringLiteral("msgid"), n},
                               {QStringLiteral("version"), n},
                               {QStringLiteral("time"), 1700000000 + n},
                               {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}};
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

void fillStore()
{
    KVMessageItemList batch;
    for (qint64 n = 1; n <= kStored; ++n)
        batch.append(benchReceivedMessage(1 + n % kChats, n));
    KVMessageDBHelper::insertMessages(batch);
}

void BM_PipelinePush(benchmark::State &state)
{
    auto &parser = KVMessageParserManager::shared();
    parser.setParserInterval(0);
    std::atomic<qint64> announced{0};
    QObject owner;
    std::function<void()> allAnnounced;
    platform::NotificationCenter::defaultCenter().addObserver(
        KVMessageCenterDidReceivedMessageNoti,
        [&](const platform::Notification &) {
            if (++announced == kPushed && allAnnounced)
                allAnnounced();
        },
        &owner);
    for (auto _ : state) {
        state.PauseTiming();
        // Made and dropped (closing the file, removing the folder) while the clock is paused.
        std::optional<StoreBenchHome> home(std::in_place, 1);
        fillStore();
        QStringList texts;
        for (qint64 n = kStored + 1; n <= kStored + kPushed; ++n)
            texts.append(pushedText(n));
        announced = 0;
        parser.updateParserState(0);
        state.ResumeTiming();
        // The framework hands texts over while the parser runs.
        parser.updateParserState(1);
        for (const QString &t : texts)
            parser.receivedOnlineMessage(t);
        // The main thread waits in its event loop as the app's does; spinning on processEvents
        // would fight the parser for the main queue's lock and measure that instead.
        QEventLoop loop;
        allAnnounced = [&loop] { loop.quit(); };
        if (announced.load() < kPushed)
            loop.exec();
        allAnnounced = nullptr;
        state.PauseTiming();
        parser.updateParserState(0);
        parser.parserQueue().sync([] {});
        if (KVMessageDBHelper::selectLocalMaxMessageId() != kStored + kPushed)
            state.SkipWithError("a pushed message was not stored");
        home.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPushed);
}

// The store's batch size of a bulk run.
constexpr int kBareBatch = 4096;

struct BareStatements {
    explicit BareStatements(sqlite3 *db)
    {
        sqlite3_prepare_v2(db,
                           "INSERT OR IGNORE INTO MessageTable (chatId, fromId, versionId, isMyMsg, msgType, "
                           "contentParamer, content, status, msgid, messageCode, msgTime, guid, isRead, readTime, "
                           "viewed) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        sqlite3_prepare_v2(db,
                           "UPDATE ChatListTable SET unReadCount = COALESCE(unReadCount, 0) + 1, lastMsgTime = ?, "
                           "content = CASE WHEN COALESCE(remindState, 0) = 1 THEN content ELSE ? END, msgStatus = 0, "
                           "guid = ?, msgid = ?, isMyMsg = ? WHERE groupId = ? AND categoryType = 0",
                           -1, &updateRow, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO ChatListTable (contactId, groupId, categoryType, nickname, unReadCount, "
                           "lastMsgTime, content, msgStatus, guid, msgid, isMyMsg) VALUES (500, ?, 0, ?, 1, ?, ?, 0, ?, ?, ?)",
                           -1, &insertRow, nullptr);
    }
    ~BareStatements()
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(updateRow);
        sqlite3_finalize(insertRow);
    }
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *updateRow = nullptr;
    sqlite3_stmt *insertRow = nullptr;
};

// One pushed text, parsed and stored bare.
void bareStore(sqlite3 *db, BareStatements &st, const QString &text)
{
    const QJsonObject e = QJsonDocument::fromJson(text.toUtf8()).object();
    const QByteArray contentJson = e.value(QLatin1StringView("content")).toString().toUtf8();
    const QJsonObject c = QJsonDocument::fromJson(contentJson).object();
    const qint64 chatId = e.value(QLatin1StringView("gid")).toInteger();
    const qint64 msgid = e.value(QLatin1StringView("msgid")).toInteger();
    const qint64 time = e.value(QLatin1StringView("time")).toInteger();
    const QByteArray guid = e.value(QLatin1StringView("promsgid")).toString().toUtf8();
    const QByteArray content = c.value(QLatin1StringView("content")).toString().toUtf8();
    const QByteArray archived = QJsonDocument(c).toJson(QJsonDocument::Compact);
    sqlite3_stmt *s = st.insert;
    sqlite3_bind_int64(s, 1, chatId);
    sqlite3_bind_int64(s, 2, e.value(QLatin1StringView("guid")).toInteger());
    sqlite3_bind_int64(s, 3, e.value(QLatin1StringView("version")).toInteger());
    sqlite3_bind_int(s, 4, 0);
    sqlite3_bind_int64(s, 5, c.value(QLatin1StringView("type")).toString().toLongLong());
    sqlite3_bind_blob(s, 6, archived.constData(), int(archived.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 7, content.constData(), int(content.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 8, msgid);
    sqlite3_bind_int64(s, 9, e.value(QLatin1StringView("code")).toInteger());
    sqlite3_bind_int64(s, 10, time);
    sqlite3_bind_text(s, 11, guid.constData(), int(guid.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 12, e.value(QLatin1StringView("read_state")).toInt());
    sqlite3_bind_int64(s, 13, e.value(QLatin1StringView("read_time")).toInteger());
    sqlite3_bind_int(s, 14, e.value(QLatin1StringView("state")).toInt());
    sqlite3_step(s);
    sqlite3_reset(s);
    if (sqlite3_changes(db) == 0)
        return; // stored already
    s = st.updateRow;
    sqlite3_bind_int64(s, 1, time);
    sqlite3_bind_text(s, 2, content.constData(), int(content.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 3, guid.constData(), int(guid.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 4, msgid);
    sqlite3_bind_int(s, 5, 0);
    sqlite3_bind_int64(s, 6, chatId);
    sqlite3_step(s);
    sqlite3_reset(s);
    if (sqlite3_changes(db) > 0)
        return;
    s = st.insertRow;
    sqlite3_bind_int64(s, 1, chatId);
    sqlite3_bind_text(s, 2, "客服", -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 3, time);
    sqlite3_bind_text(s, 4, content.constData(), int(content.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 5, guid.constData(), int(guid.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 6, msgid);
    sqlite3_bind_int(s, 7, 0);
    sqlite3_step(s);
    sqlite3_reset(s);
}

// A new home holding the stored messages, its file closed by the store and opened bare, as the
// store opens its own (no SQLite mutex, write-ahead journal). Called with the clock paused.
sqlite3 *openBareOnFilledStore(std::optional<StoreBenchHome> &home)
{
    home.emplace(1);
    fillStore();
    const QByteArray path = home->userDBPath().toUtf8();
    KVDatabaseManager::closeUserTableDatabase();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY", nullptr, nullptr,
                 nullptr);
    return db;
}

void BM_BarePipelineWork(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<StoreBenchHome> home;
        sqlite3 *db = openBareOnFilledStore(home);
        QStringList texts;
        for (qint64 n = kStored + 1; n <= kStored + kPushed; ++n)
            texts.append(pushedText(n));
        {
            BareStatements statements(db);
            state.ResumeTiming();
            int inBatch = 0;
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const QString &t : texts) {
                bareStore(db, statements, t);
                if (++inBatch == kBareBatch) {
                    sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                    inBatch = 0;
                }
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            state.PauseTiming();
        }
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(db, "SELECT MAX(msgid) FROM MessageTable", -1, &count, nullptr);
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int64(count, 0) != kStored + kPushed)
            state.SkipWithError("a pushed message was not stored");
        sqlite3_finalize(count);
        sqlite3_close(db);
        home.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPushed);
}

void BM_BareInsertOneTransaction(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<StoreBenchHome> home;
        sqlite3 *db = openBareOnFilledStore(home);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, kBareMessageInsertSql, -1, &insert, nullptr);
        QList<KVMessageItemPtr> messages;
        for (qint64 n = kStored + 1; n <= kStored + kPushed; ++n)
            messages.append(benchReceivedMessage(1 + n % kChats, n));
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto &m : messages) {
            const BareMessageTexts texts(*m);
            bindBareMessageInsert(insert, *m, texts);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        messages.clear();
        home.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPushed);
}

// Each iteration stores 10,000 messages on a new 100,000-message file (made with the clock
// paused); five repetitions give the median.
BENCHMARK(BM_BareInsertOneTransaction)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePipelineWork)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelinePush)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the main queue the announcements go to
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.realTime("BM_PipelinePush");
    const double bare = reporter.realTime("BM_BarePipelineWork");
    if (ours > 0 && bare > 0)
        std::printf("pipeline / the same work bare: %.2f (goal <= 1.5); pipeline %.0f messages/s (goal >= 35000)\n",
                    ours / bare, reporter.counter("BM_PipelinePush", "items_per_second"));
    benchmark::Shutdown();
    return 0;
}
