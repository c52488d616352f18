// A reload of the home page's list holding 10,000 call records, set up as the page sets up its
// table (plain, no separators, self-sizing rows from an estimate of 79, cells dequeued and
// configured per row): a new table given the records, reloaded and laid out, which builds and
// lays out the cells on screen. The baseline builds, configures and lays out those same cells
// without a table. Goal: at most 2 times the baseline.
#include "KVHomePageListCell.h"
#include "KVHomePageListItem.h"
#include "widgets_bench_main.h"

#include <platform/ui/TableView.h>

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <vector>

namespace {

constexpr int kRecords = 10000;
const QSizeF kListSize(375, 440); // the list between the title and the call panel on a 375 x 812 screen

std::vector<KVHomePageListItemPtr> records()
{
    std::vector<KVHomePageListItemPtr> out;
    const QStringList names{QStringLiteral("王雅琳"), QStringLiteral("ศศิธร"), QStringLiteral("李明轩"), QStringLiteral("ณัฐพล")};
    for (int i = 0; i < kRecords; ++i) {
        auto item = std::make_shared<KVHomePageListItem>();
        item->recordId = QString::number(1000 + i);
        item->nickname = names[i % names.size()];
        item->createTime = QString::number(1765848600 - i * 3600);
        item->totalCharge = QString::number((i % 40) * 3);
        item->duration = QStringLiteral("%1分%2秒").arg(i % 30).arg(i % 60);
        out.push_back(item);
    }
    return out;
}

class RecordList : public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    explicit RecordList(const std::vector<KVHomePageListItemPtr> &items) : m_items(items) {}
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return qint64(m_items.size()); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override
    {
        auto *cell = qobject_cast<KVHomePageListCell *>(
            tableView->dequeueReusableCellWithIdentifier(KVHomePageListCell::kReuseIdentifier));
        if (!cell)
            cell = new KVHomePageListCell;
        cell->configList(m_items[size_t(indexPath.row)]);
        return cell;
    }

private:
    const std::vector<KVHomePageListItemPtr> &m_items;
};

std::unique_ptr<platform::TableView> listTable(RecordList *list)
{
    auto table = std::make_unique<platform::TableView>(platform::TableView::Style::Plain);
    table->setSeparatorStyle(platform::TableView::SeparatorStyle::None);
    table->setEstimatedRowHeight(79);
    table->setRowHeight(platform::TableView::AutomaticDimension);
    table->setFrame(QRectF(QPointF(0, 0), kListSize));
    table->setDataSource(list);
    table->setDelegate(list);
    return table;
}

void BM_reloadHolding10000Records(benchmark::State &state)
{
    const auto items = records();
    RecordList list(items);
    qsizetype onScreen = 0;
    for (auto _ : state) {
        auto table = listTable(&list);
        table->reloadData();
        table->layoutCells();
        onScreen = table->visibleCells().size();
        benchmark::DoNotOptimize(table->contentSize().height());
    }
    state.counters["cells_on_screen"] = double(onScreen);
}
BENCHMARK(BM_reloadHolding10000Records)->Unit(benchmark::kMicrosecond);

void BM_baselineTheCellsOnScreenWithoutATable(benchmark::State &state)
{
    const auto items = records();
    // As many cells as the list shows: its height over the rows' 80, and the one cut at the edge.
    const int onScreen = int(kListSize.height() / KVHomePageListCell::kRowHeight) + 1;
    for (auto _ : state) {
        std::vector<std::unique_ptr<KVHomePageListCell>> cells;
        for (int i = 0; i < onScreen; ++i) {
            auto cell = std::make_unique<KVHomePageListCell>();
            cell->configList(items[size_t(i)]);
            const double h = cell->sizeThatFits(QSizeF(kListSize.width(), QWIDGETSIZE_MAX)).height();
            cell->setFrame(QRectF(0, i * h, kListSize.width(), h));
            cell->layoutIfNeeded();
            cells.push_back(std::move(cell));
        }
        benchmark::DoNotOptimize(cells.back()->frame());
    }
    state.counters["cells_on_screen"] = double(onScreen);
}
BENCHMARK(BM_baselineTheCellsOnScreenWithoutATable)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
