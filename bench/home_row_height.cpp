// The height of a call-record row as the table asks for it (the cell filled with the record,
// then its size asked) against the bare QFontMetricsF measurement of the row's four texts.
// Goal: at most 5 times the baseline.
#include "KVCalculateHelper.h"
#include "KVDateHelper.h"
#include "KVHomePageListCell.h"
#include "KVHomePageListItem.h"
#include "widgets_bench_main.h"

#include <platform/ui/Style.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>

#include <vector>

namespace {

constexpr int kRows = 1000;

std::vector<KVHomePageListItemPtr> records()
{
    std::vector<KVHomePageListItemPtr> out;
    const QStringList names{QStringLiteral("阿南"), QStringLiteral("Somchai"), QStringLiteral("翻译员李"), QStringLiteral("Nok")};
    for (int i = 0; i < kRows; ++i) {
        auto item = std::make_shared<KVHomePageListItem>();
        item->recordId = QString::number(1000 + i);
        item->nickname = names[i % names.size()];
        item->createTime = QString::number(1765848600 - i * 3600);
        item->totalCharge = QString::number((i % 40) * 1.5, 'f', 2);
        item->duration = QStringLiteral("%1分%2秒").arg(i % 30).arg(i % 60);
        out.push_back(item);
    }
    return out;
}

void BM_rowHeightPerRow(benchmark::State &state)
{
    const auto items = records();
    KVHomePageListCell cell;
    for (auto _ : state) {
        for (const auto &item : items) {
            cell.configList(item);
            benchmark::DoNotOptimize(cell.sizeThatFits(QSizeF(375, QWIDGETSIZE_MAX)).height());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_rowHeightPerRow)->Unit(benchmark::kMicrosecond);

void BM_baselineFontMetricsOfTheRowTexts(benchmark::State &state)
{
    const auto items = records();
    const QFontMetricsF big(platform::systemFont(16)), little(platform::systemFont(12));
    for (auto _ : state) {
        for (const auto &item : items) {
            // The four texts as plain strings, measured with the bare font metrics.
            double h = big.boundingRect(QStringLiteral("与") + item->nickname + QStringLiteral("通话")).height();
            h += little.boundingRect(item->createTime).height();
            h += big.boundingRect(QStringLiteral("-") + item->totalCharge + QStringLiteral("元")).height();
            h += little.boundingRect(QStringLiteral("通话") + item->duration).height();
            benchmark::DoNotOptimize(h);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_baselineFontMetricsOfTheRowTexts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
