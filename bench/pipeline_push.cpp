// The pushed-message pipeline with pacing off: pushed texts parsed, checked for a stored guid,
// inserted, their conversation row upserted and announced on the main thread, on a per-user
// database that already holds 100,000 messages. Beside it, a bare SQLite insert of the same
// rows in one transaction. Goal: at least 20,000 messages a second through the pipeline.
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

void BM_BareInsertOneTransaction(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<StoreBenchHome> home(std::in_place, 1);
        fillStore();
        const QByteArray path = home->userDBPath().toUtf8();
        KVDatabaseManager::closeUserTableDatabase();
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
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

} // namespace

BENCHMARK(BM_BareInsertOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelinePush)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the main queue the announcements go to
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
