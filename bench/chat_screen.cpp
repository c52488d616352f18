// The chat screen: opening a chat of 1,000,000 stored messages to its first drawn page, against
// the bare page query plus a table of its 20 texts laid out and drawn (goal: at most twice);
// and 1,000
// pushed messages appended while it is open, main-thread time per message, against a bare
// insert of one row into the platform TableView's model (goal: at most three times).
#include "KVApp.h"
#include "store_bench_support.h"
#include "TextLayoutBaseline.h"

#include "KVMessageDBHelper.h"
#include "KVNotificationNames.h"
#include "QNMT_BaseChatController.h"
#include "widgets_bench_main.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>
#include <platform/ui/Window.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPointer>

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

// Runs the event loop as a shown screen does (posted work, layouts, then the window's repaint)
// until the table has drawn its first frame; answers whether it did.
bool drawFirstFrame(QWidget *table)
{
    PaintWatch watch;
    watch.target = table;
    QApplication::instance()->installEventFilter(&watch);
    for (int turn = 0; turn < 50 && !watch.painted; ++turn)
        QApplication::processEvents();
    QApplication::instance()->removeEventFilter(&watch);
    return watch.painted;
}

// A phone window showing a navigation controller, as the app's chats are pushed.
struct PhoneWindow {
    platform::Window window;
    platform::NavigationController *navigation = nullptr;
    PhoneWindow()
    {
        auto *root = new platform::ViewController;
        navigation = new platform::NavigationController(root);
        window.setRootViewController(navigation);
        window.show();
        QApplication::processEvents();
    }
};

// The bare screen's rows: one text per row, wrapped at the bubble's width, its height measured
// once; the platform's plain cell shows it.
class TextRowsSource : public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    QStringList texts;
    QList<double> heights;
    QFont font = platform::systemFont(16);
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return texts.size(); }
    double heightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &ip) override
    {
        return heights.at(ip.row);
    }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table, const platform::IndexPath &ip) override
    {
        platform::TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("text"));
        if (!cell) {
            cell = new platform::TableViewCell(platform::TableViewCell::Style::Default, QStringLiteral("text"));
            cell->textLabel()->setNumberOfLines(0);
            cell->textLabel()->setFont(font);
        }
        cell->textLabel()->setText(texts.at(ip.row));
        return cell;
    }
};

// The bare page: the store's SQL run with SQLite alone, every column read, the 20 texts laid
// out at the bubble's width, and a new plain table of them shown in the phone window until it
// has drawn its first frame.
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
    PhoneWindow phone;
    QWidget *screen = phone.navigation->topViewController()->view();
    for (auto _ : state) {
        TextRowsSource source;
        sqlite3_bind_int64(st, 1, kChat);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            source.texts.prepend(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 8))));
            source.heights.prepend(layOutTextOnly(source.texts.first(), source.font, 230, QTextOption::WrapAnywhere) + 30);
        }
        sqlite3_reset(st);
        auto *table = new platform::TableView(platform::TableView::Style::Plain, screen);
        table->setFrame(QRectF(QPointF(0, 0), screen->size()));
        table->setDelegate(&source);
        table->setDataSource(&source);
        table->show();
        table->reloadData();
        table->scrollToRowAtIndexPath({0, source.texts.size() - 1}, platform::TableView::ScrollPosition::Bottom, false);
        const bool drawn = drawFirstFrame(table);
        if (source.texts.size() != 20 || table->visibleCells().isEmpty() || !drawn)
            state.SkipWithError("nothing shown");
        state.PauseTiming();
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        delete table;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A new chat screen pushed in the phone window until its first page of rows has drawn.
void BM_OpenChatFirstPage(benchmark::State &state)
{
    home();
    // The store is open once signed in, before any chat opens.
    KVMessageDBHelper::selectMessageListWithChatId(kChat, 0);
    PhoneWindow phone;
    for (auto _ : state) {
        auto *chat = new QNMT_BaseChatController(KVApp::shared().chatLinks());
        chat->configCurrentChatViewController(chatContact(), 1);
        phone.navigation->pushViewController(chat, false);
        const bool drawn = drawFirstFrame(chat->messageTableView());
        if (!drawn || chat->messageTableView()->visibleCells().isEmpty() || chat->messageArray().size() < 20)
            state.SkipWithError("nothing shown");
        state.PauseTiming();
        phone.navigation->popViewControllerAnimated(false);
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
    auto *chat = new QNMT_BaseChatController(KVApp::shared().chatLinks());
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
    return runWidgetsBenchmarks(argc, argv);
}
