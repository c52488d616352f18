// The file picker's two costs a user feels.
// A picked 100 MB document copied into the user's files folder, from the pick to the finish
// block on the main thread, against a bare QFile::copy of the same file (goal: at most 1.5 times
// the time; peak resident memory growth at most 1.2 times the file's size, counter
// "peak_growth_per_file_size").
// A tick in a list of 1,000 files (the controller reloads and lays out its table), against a bare
// platform TableView on screen reloading the same rows in plain subtitle cells (goal: at most 1.5
// times).
#include "KVDocumentManager.h"
#include "KVFileManagerHelper.h"
#include "KVFileManagerHelperDelegate.h"
#include "KVFilePickerController.h"
#include "KVNavigationController.h"
#include "ProcessMemory.h"
#include "widgets_bench_main.h"

#include <platform/Paths.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>
#include <platform/ui/Window.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>

namespace {

// Measures the picker's copy and its tick, each against a bare version of the same work. The copy
// pair shares one source file, which documentPath writes under g_home when it is first needed; the
// list pair shares the rows made by offeredFiles. main fills g_home before it hands over to the
// runner, and the benchmark bodies build their paths from it. A round or setup that fails its
// check, such as a copy of the wrong size or a table that is not visible, is reported through
// SkipWithError.
constexpr qint64 kDocumentBytes = 100 * 1000 * 1000;
constexpr int kFiles = 1000;
const QSizeF kScreen(375, 812);

// Gives the helper the same uid on each call, so no login is needed. main keeps the object on its
// stack until the runner returns.
class BenchUser : public KVFileManagerHelperDelegate {
public:
    std::optional<qint32> fileManagerCurrentUserUid() override { return 4242; }
};

QString g_home;

// A file of exactly the right size is reused, so the second copy benchmark does not write it
// again. A missing or shorter one is written from the start, as WriteOnly truncates.
QString documentPath()
{
    const QString path = g_home + QStringLiteral("/desk/report.bin");
    if (QFileInfo(path).size() == kDocumentBytes)
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 31) & 0xff);
    // The last write is a short one: 95 whole chunks of 1,048,576 bytes make 99,614,720, and the
    // 96th writes the remaining 385,280. left then drops below zero, which ends the loop.
    for (qint64 left = kDocumentBytes; left > 0; left -= chunk.size())
        f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    return path;
}

void BM_pickedDocumentCopiedIntoTheFilesFolder(benchmark::State &state)
{
    const QString source = documentPath();
    KVDocumentManager &manager = KVDocumentManager::shared();
    // A limit of 200 MB leaves the 100 MB document well below it.
    manager.setMaxDocumentBytes(2 * kDocumentBytes);
    double worstGrowth = 0;
    for (auto _ : state) {
        testsupport::PeakMemory peak;
        QString copy;
        // quit() acts only on a running loop, so the blocks have to be called from the event loop,
        // after didPickDocumentsAtURLs has returned.
        QEventLoop loop;
        manager.setDocumentPickerFinishBlock([&](const QString &path, const QString &, qint64) {
            copy = path;
            loop.quit();
        });
        // A failure must end the wait too, or exec() would never return. copy then stays unset and
        // the size check below reports the round.
        manager.setDocumentPickerFailureBlock([&](KVDocumentPickFailure) { loop.quit(); });
        manager.didPickDocumentsAtURLs(nullptr, {QUrl::fromLocalFile(source)});
        loop.exec();
        // The growth comes in units of 1,048,576 bytes and is turned into a share of the file:
        // 114.4 MB above the start gives about 1.2. The worst round counts.
        worstGrowth = qMax(worstGrowth, peak.aboveStartMb() * 1024 * 1024 / double(kDocumentBytes));
        // Checking and deleting the copy are kept out of the time, and deleting it keeps the
        // copies from piling up on disk.
        state.PauseTiming();
        if (QFileInfo(copy).size() != kDocumentBytes)
            state.SkipWithError("the copy is not whole");
        QFile::remove(copy);
        state.ResumeTiming();
    }
    // The manager is shared and outlives this function, while the blocks hold references to locals
    // of a finished round, so they must not stay set.
    manager.setDocumentPickerFinishBlock({});
    manager.setDocumentPickerFailureBlock({});
    state.counters["peak_growth_per_file_size"] = worstGrowth;
}
BENCHMARK(BM_pickedDocumentCopiedIntoTheFilesFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_baselineBareFileCopy(benchmark::State &state)
{
    const QString source = documentPath();
    const QString target = g_home + QStringLiteral("/desk/copy.bin");
    double worstGrowth = 0;
    for (auto _ : state) {
        testsupport::PeakMemory peak;
        // QFile::copy refuses to overwrite, so the copy of the round before has to go first. In
        // the first round there is nothing to remove.
        QFile::remove(target);
        if (!QFile::copy(source, target))
            state.SkipWithError("copy failed");
        worstGrowth = qMax(worstGrowth, peak.aboveStartMb() * 1024 * 1024 / double(kDocumentBytes));
    }
    QFile::remove(target);
    state.counters["peak_growth_per_file_size"] = worstGrowth;
}
BENCHMARK(BM_baselineBareFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

QList<KVFilePickerDataItem> offeredFiles()
{
    QList<KVFilePickerDataItem> items;
    for (int i = 0; i < kFiles; ++i) {
        KVFilePickerDataItem item;
        // Each row differs in name, path, size and time: sizes run from 1,000 to 7,912,081 bytes,
        // and each time is 3,600 less than the one before.
        item.fileName = QStringLiteral("季度报告-%1.pdf").arg(i);
        item.filePath = g_home + QStringLiteral("/files/%1/").arg(i) + item.fileName;
        item.filesize = 1000 + qint64(i) * 7919;
        item.msgTime = 1765848600 - i * 3600;
        items.append(item);
    }
    return items;
}

class Offered : public KVFilePickerDataSource {
public:
    QList<KVFilePickerDataItem> dataListWithFilePickerCtl(KVFilePickerController *) override { return items; }
    QList<KVFilePickerDataItem> items = offeredFiles();
};

void BM_tickInAListOf1000Files(benchmark::State &state)
{
    // Declared before the window so that it is destroyed after it: the picker holds a plain
    // pointer to this data source.
    Offered offered;
    auto *picker = new KVFilePickerController;
    KVFilePickerConfig config;
    config.maxCount = 9;
    picker->setConfig(config);
    picker->setDataSource(&offered);
    // As the chat shows it: the root of a navigation controller in the phone's window.
    platform::Window window;
    window.setRootViewController(new KVNavigationController(picker));
    window.makeKeyAndVisible();
    QCoreApplication::processEvents();
    platform::TableView *table = picker->tableView();
    if (!table || table->numberOfRowsInSection(0) != kFiles) {
        state.SkipWithError("the picker lists no files");
        return;
    }
    // Lays out the first cells before the loop, so building them is not timed as part of a tick.
    table->layoutCells();
    if (!table->isVisible()) {
        state.SkipWithError("the picker's list is not on screen");
        return;
    }
    int row = 0;
    for (auto _ : state) {
        // Rounds 0 to 4 tick rows 0 to 4 and rounds 5 to 9 untick them, so at most 5 are ticked at
        // once, below the limit of 9.
        picker->toggleItemAtIndex(row % 5); // tick and untick within the limit
        table->layoutCells();
        ++row;
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}
BENCHMARK(BM_tickInAListOf1000Files)->Unit(benchmark::kMicrosecond);

class BareRows : public platform::TableViewDataSource {
public:
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return items.size(); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override
    {
        auto *cell = tableView->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = new platform::TableViewCell(platform::TableViewCell::Style::Subtitle, QStringLiteral("row"));
        const KVFilePickerDataItem &item = items.at(indexPath.row);
        // Both texts are set on each call, because a reused cell still carries those of its former
        // row.
        cell->textLabel()->setText(item.fileName);
        cell->detailTextLabel()->setText(QLocale().formattedDataSize(item.filesize));
        return cell;
    }
    QList<KVFilePickerDataItem> items = offeredFiles();
};

void BM_baselineBareTableReload(benchmark::State &state)
{
    BareRows rows;
    // On screen as the picker's list is: a shown table shows its cells.
    platform::Window window;
    auto *screen = new platform::ViewController;
    auto *table = new platform::TableView(platform::TableView::Style::Plain, screen->view());
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    // The list is 748 high, so with rows of 64 it shows 11 whole rows and part of a twelfth.
    table->setFrame(QRectF(0, 64, kScreen.width(), kScreen.height() - 64));
    table->setRowHeight(64);
    table->setDataSource(&rows);
    QCoreApplication::processEvents();
    table->reloadData();
    table->layoutCells();
    if (!table->isVisible() || table->visibleCells().isEmpty()) {
        state.SkipWithError("the bare table is not on screen");
        return;
    }
    for (auto _ : state) {
        table->reloadData();
        table->layoutCells();
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}
BENCHMARK(BM_baselineBareTableReload)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Removed with its contents, the 100 MB document included, when main returns, which is after
    // the benchmarks have ended.
    QTemporaryDir home;
    g_home = home.path();
    BenchUser user;
    return runWidgetsBenchmarks(argc, argv, [&] {
        platform::Paths::setHome(home.path());
        KVFileManagerHelper::shared().setDelegate(&user);
    });
}
