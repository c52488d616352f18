// The chat screen: opening a chat of 1,000,000 stored messages to its first laid-out page,
// against the bare page query plus laying out its 20 texts (goal: at most twice); and 1,000
// pushed messages appended while it is open, main-thread time per message, against a bare
// insert of one row into the platform TableView's model (goal: at most three times).
#include "store_bench_support.h"
#include "TextLayoutBaseline.h"

#include "KVMessageDBHelper.h"
#include "KVNotificationNames.h"
#include "QNMT_BaseChatController.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>
#include <platform/ui/Window.h>

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kChat = 7;
constexpr qint64 kMessages = 1000000;
constexpr qint64 kPushes = 1000;

StoreBenchHome &home()
{
    static StoreBenchHome *h = [] {
        auto *made = new StoreBenchHome(1);
        const QString path = made->userDBPath();
        KVDatabaseManager::closeUserTableDatabase();
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, kBareMessageInsertSql, -1, &insert, nullptr);
        for (qint64 n = 1; n <= kMessages; ++n) {
            const auto m = benchReceivedMessage(kChat, n);
            const BareMessageTexts texts(*m);
            bindBareMessageInsert(insert, *m, texts);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // A conversation the user has read: every message viewed.
        sqlite3_exec(db, "UPDATE MessageTable SET viewed = 1, isRead = 1", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return made;
    }();
    return *h;
}

KVContactItemPtr chatContact()
{
    auto c = std::make_shared<KVContactItem>();
    c->groupId = kChat;
    c->contactId = 500;
    c->setNickname(QStringLiteral("客服"));
    return c;
}

// The bare page: the store's SQL run with SQLite alone, every column read, then the 20 texts
// laid out at the bubble's width.
void BM_BarePageAndLayout(benchmark::State &state)
{
    home();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(home().userDBPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM \"MessageTable\" WHERE \"chatId\" = ? ORDER BY \"status\" DESC, \"msgid\" DESC, "
                       "\"msgTime\" DESC LIMIT 20 OFFSET 0",
                       -1, &st, nullptr);
    const QFont font = platform::systemFont(16);
    for (auto _ : state) {
        sqlite3_bind_int64(st, 1, kChat);
        int rows = 0;
        double height = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 8)));
            height += layOutTextOnly(text, font, 230, QTextOption::WrapAnywhere);
            ++rows;
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(height);
        if (rows != 20)
            state.SkipWithError("short page");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A new chat screen pushed in a phone window until its first page of rows is laid out.
void BM_OpenChatFirstPage(benchmark::State &state)
{
    home();
    platform::Window window;
    auto *root = new platform::ViewController;
    auto *navigation = new platform::NavigationController(root);
    window.setRootViewController(navigation);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        auto *chat = new QNMT_BaseChatController;
        chat->configCurrentChatViewController(chatContact(), 1);
        navigation->pushViewController(chat, false);
        chat->messageTableView()->layoutCells();
        if (chat->messageTableView()->visibleCells().isEmpty() || chat->messageArray().size() < 20)
            state.SkipWithError("nothing shown");
        state.PauseTiming();
        navigation->popViewControllerAnimated(false);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QNMT_BaseChatController::waitForBackgroundWork();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// The bare insert: one row more in a platform TableView whose data source counts rows.
class CountingSource : public platform::TableViewDataSource {
public:
    qint64 rows = 0;
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return rows; }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table, const platform::IndexPath &) override
    {
        platform::TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("cell"));
        return cell ? cell : new platform::TableViewCell(platform::TableViewCell::Style::Default, QStringLiteral("cell"));
    }
};

void BM_BareTableInsert(benchmark::State &state)
{
    platform::Window window;
    auto *table = new platform::TableView(platform::TableView::Style::Plain, &window);
    table->setFrame(QRectF(0, 0, 375, 700));
    table->setRowHeight(60);
    CountingSource source;
    table->setDataSource(&source);
    window.show();
    table->reloadData();
    for (auto _ : state) {
        ++source.rows;
        table->insertRowsAtIndexPaths({platform::IndexPath{0, source.rows - 1}}, platform::TableView::RowAnimation::None);
        table->layoutCells();
    }
    table->setDataSource(nullptr);
}

// Pushed messages of the open conversation, announced as the parser announces them.
void BM_AppendPushedMessages(benchmark::State &state)
{
    home();
    platform::Window window;
    auto *root = new platform::ViewController;
    auto *navigation = new platform::NavigationController(root);
    window.setRootViewController(navigation);
    window.show();
    auto *chat = new QNMT_BaseChatController;
    chat->configCurrentChatViewController(chatContact(), 1);
    navigation->pushViewController(chat, false);
    QApplication::processEvents();
    qint64 n = kMessages + 1;
    QList<KVMessageItemPtr> pushes;
    for (qint64 i = 0; i < kPushes; ++i)
        pushes << benchReceivedMessage(kChat, n + i);
    qint64 next = 0;
    for (auto _ : state) {
        if (next == kPushes) {
            state.PauseTiming();
            chat->initMessageData();
            for (auto &m : pushes)
                m = benchReceivedMessage(kChat, n += 1);
            next = 0;
            state.ResumeTiming();
        }
        platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti,
                                                           QVariant::fromValue(pushes.at(next++)));
        chat->messageTableView()->layoutCells();
    }
    navigation->popViewControllerAnimated(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QNMT_BaseChatController::waitForBackgroundWork();
}

} // namespace

BENCHMARK(BM_BarePageAndLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenChatFirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTableInsert)->Unit(benchmark::kMicrosecond)->Iterations(kPushes);
BENCHMARK(BM_AppendPushedMessages)->Unit(benchmark::kMicrosecond)->Iterations(kPushes);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
