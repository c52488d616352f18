// A page of 20 older messages put at the head of a chat table of 10,000 rows, with the reading
// position restored (the table layer's reload and offset step); beside it a bare platform
// TableView reloading the same number of rows with fixed heights and plain cells (goal: the
// prepend costs at most twice the bare reload).
#include "KVApp.h"
#include "store_bench_support.h"

#include "KVContactItem.h"
#include "KVMessageItem.h"
#include "QNMT_TableViewController.h"
#include "widgets_bench_main.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>
#include <platform/ui/Window.h>

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// Measures a reload that keeps the reading position, once on the real chat table and once on a
// bare one. Both start each round at offset 300; the chat bench prepends a prepared page to the
// message array and lets the controller reload, while the bare bench reloads and sets a computed
// offset. Work that restores the starting state is done with the timer paused, so rounds do not
// build on each other.
constexpr int kRows = 10000;
constexpr int kPage = 20;

StoreBenchHome &home()
{
    // Made on the first call and kept until the process exits, as nothing deletes it.
    static StoreBenchHome *h = new StoreBenchHome(1);
    return *h;
}

QList<KVMessageItemPtr> messages(int count, qint64 from)
{
    QList<KVMessageItemPtr> newestFirst;
    // Counts down so the newest comes first: with a count of 3 the times are from + 90, from + 45,
    // from. Every third message is the user's own, and the text ends in 0 to 6 letters, so lengths
    // vary.
    for (int i = count - 1; i >= 0; --i) {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = 500;
        m->fromId = i % 3 ? 77 : 1;
        m->isMyMsg = i % 3 == 0;
        m->isRead = true;
        m->msgTime = from + qint64(i) * 45;
        // The start time is part of the guid, which keeps the older page's guids apart from those
        // of the loaded rows.
        m->guid = QStringLiteral("b%1_%2").arg(from).arg(i);
        m->content = QStringLiteral("第 %1 条消息，内容长短不一 %2").arg(i).arg(QString(i % 7, QLatin1Char('x')));
        newestFirst << m;
    }
    return QNMT_TableViewController::insertDateMessage(newestFirst);
}

struct ChatScreen {
    platform::Window window;
    QNMT_TableViewController *chat = new QNMT_TableViewController(KVApp::shared().chatLinks());
    ChatScreen()
    {
        auto contact = std::make_shared<KVContactItem>();
        contact->groupId = 500;
        chat->setChatUser(contact);
        chat->setChatType(2); // no read marking in the measure
        chat->messageArray() = messages(kRows, 1700000000);
        window.setRootViewController(new platform::NavigationController(chat));
        window.show();
        QApplication::processEvents();
    }
};

class BareRows : public platform::TableViewDataSource {
public:
    qint64 rows = 0;
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return rows; }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table, const platform::IndexPath &ip) override
    {
        auto *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"), ip);
        cell->textLabel()->setText(QString::number(ip.row));
        return cell;
    }
};

void BM_BareTableReload(benchmark::State &state)
{
    platform::Window window;
    auto *table = new platform::TableView;
    BareRows rows;
    // Takes the row count from a real chat list, which insertDateMessage has processed, instead of
    // assuming kRows; the temporary screen is gone after this statement.
    rows.rows = ChatScreen().chat->messageArray().size() + kPage;
    table->registerClass<platform::TableViewCell>(QStringLiteral("row"));
    table->setRowHeight(60);
    table->setDataSource(&rows);
    window.setRootViewController(new platform::ViewController);
    table->setParent(window.rootViewController()->view());
    table->setGeometry(0, 0, 375, 724);
    table->show();
    window.show();
    QApplication::processEvents();
    table->setContentOffset(QPointF(0, 300));
    for (auto _ : state) {
        table->reloadData();
        // Twenty new rows of 60 push the old content down by 1200, so the offset becomes 300 +
        // 1200 - 36 = 1464.
        table->setContentOffset(QPointF(0, 300 + kPage * 60 - 36));
        state.PauseTiming();
        table->setContentOffset(QPointF(0, 300));
        state.ResumeTiming();
    }
    // The source is destroyed before the window that holds the table, so it is detached first.
    table->setDataSource(nullptr);
}

void BM_ChatPrependPage(benchmark::State &state)
{
    home();
    ChatScreen screen;
    auto *chat = screen.chat;
    auto *table = chat->messageTableView();
    const QList<KVMessageItemPtr> older = messages(kPage, 1600000000);
    for (auto _ : state) {
        state.PauseTiming();
        table->setContentOffset(QPointF(0, 300)); // inside the band: the snapshot
        state.ResumeTiming();
        // Joining the lists is timed too, and touches every loaded entry as well as the new page.
        chat->messageArray() = older + chat->messageArray();
        chat->getMoreMsgDoneWithNeedRemeberContentOffset(false);
        state.PauseTiming();
        // With rows added above, a kept position means a larger offset; one still at 300 or less
        // fails the run.
        if (table->contentOffset().y() <= 300)
            state.SkipWithError("the reading position was not kept");
        // Removes exactly what was prepended, so the next round starts from the same rows.
        chat->messageArray().remove(0, older.size());
        table->reloadData();
        state.ResumeTiming();
    }
    // The page has been removed again by now, so its size is added back to give the row count of
    // the timed reload.
    state.counters["rows"] = double(chat->messageArray().size() + older.size());
}

} // namespace

BENCHMARK(BM_BareTableReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatPrependPage)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
