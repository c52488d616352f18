// A reload of the conversation list screen with 10,000 rows: the store's reads (every key in list
// order, the records of the rows on screen) and the cells on screen configured and laid out;
// beside it the bare SQLite query of every row in list order on the same file (goal: the reload
// costs at most twice the bare query).
#include "KVApp.h"
#include "store_bench_support.h"

#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "widgets_bench_main.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <QApplication>

#include <optional>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kRows = 10000;

StoreBenchHome &home()
{
    static StoreBenchHome *h = [] {
        auto *made = new StoreBenchHome(1);
        insertBenchChatList(kRows);
        return made;
    }();
    return *h;
}

// The list shown in a phone window, as the app shows it.
struct Screen {
    platform::Window window;
    KVChatListController *list = new KVChatListController(KVApp::shared().chatLinks());
    Screen()
    {
        auto *navigation = new platform::NavigationController(list);
        window.setRootViewController(navigation);
        window.show();
        QApplication::processEvents();
    }
    qint64 cellsOnScreen() const { return list->listTableView()->visibleCells().size(); }
};

void BM_BareChatList(benchmark::State &state)
{
    BareChatListQuery bare(home().userDBPath());
    for (auto _ : state) {
        if (bare.run() != kRows)
            state.SkipWithError("short list");
    }
}

void BM_ChatListReload(benchmark::State &state)
{
    home();
    Screen screen;
    for (auto _ : state) {
        screen.list->initData();
        if (screen.list->dataList().count() != kRows || screen.cellsOnScreen() == 0)
            state.SkipWithError("short list");
    }
    state.counters["records"] = double(screen.list->dataList().readRecordCount());
    state.counters["cells"] = double(screen.cellsOnScreen());
}

// A new screen each time: its views, the first reload and every cell on screen made anew.
void BM_ChatListFirstLoad(benchmark::State &state)
{
    home();
    for (auto _ : state) {
        std::optional<Screen> screen(std::in_place);
        if (screen->list->dataList().count() != kRows || screen->cellsOnScreen() == 0)
            state.SkipWithError("short list");
        // Torn down outside the measure.
        state.PauseTiming();
        screen.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_BareChatList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatListReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatListFirstLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
