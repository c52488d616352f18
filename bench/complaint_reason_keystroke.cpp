// One keystroke into the complaint form's reason when it holds close to 2,000 characters: the
// reason row's change handling (the limit check, the height measured on every change, the row
// resized through the table's updates) with the editor's own work, against measuring the same
// text in the same box with a bare QFontMetricsF, as the row's height needs.
//   BM_reasonKeystroke       a letter typed and deleted again at 1,990 units (under the limit)
//   BM_reasonKeystrokeAtLimit a letter typed into a full reason (2,000 units): cut again, with
//                            the overlay that says so
#include "KVApp.h"
#include "Complaint/KVComplaintCells.h"
#include "Complaint/KVComplaintController.h"
#include "KVCalculateHelper.h"
#include "widgets_bench_main.h"

#include <platform/Device.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TextView.h>
#include <platform/ui/Window.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <memory>

namespace {

// Chinese with some ASCII and line breaks, as a long reason is typed.
QString reasonText(int units)
{
    QString s;
    while (s.size() < units)
        s += QStringLiteral("翻译在通话中多次打断我说话，态度不好，ok 请处理。\n");
    return s.left(units);
}

void reasonKey(QWidget *editor, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
}

// The form on screen in a window, its reason holding `units` characters with the cursor at the end.
struct ReasonForm {
    platform::Window window;
    KVComplaintController *form = nullptr;
    KVComplaintRemarkCell *row = nullptr;
    QWidget *editor = nullptr;

    explicit ReasonForm(int units)
    {
        form = new KVComplaintController(KVApp::shared().screenLinks());
        form->listItem = std::make_shared<KVHomePageListItem>();
        window.setRootViewController(new platform::NavigationController(form));
        window.makeKeyAndVisible();
        QCoreApplication::processEvents();
        row = qobject_cast<KVComplaintRemarkCell *>(form->listTableView()->cellForRowAtIndexPath(platform::IndexPath{0, 1}));
        if (!row)
            return;
        row->becomeResponder();
        row->textView()->setText(reasonText(units));
        row->textViewDidChange(row->textView());
        row->textView()->setSelectedRange(platform::TextRange{units, 0});
        editor = row->textView()->focusProxy();
        QCoreApplication::processEvents();
    }
};

// The box the row measures in: the screen's width less the row's sides, 400 high, 16 points.
QRectF reasonBox() { return QRectF(0, 0, platform::Device::current().screen().size.width() - 28, 400); }

void BM_reasonKeystroke(benchmark::State &state)
{
    ReasonForm f(1990);
    if (!f.editor) {
        state.SkipWithError("no reason row");
        return;
    }
    // The keys must reach the row's change handling, not pass it by.
    reasonKey(f.editor, Qt::Key_A, QStringLiteral("a"));
    if (f.form->remarkText().size() != 1991) {
        state.SkipWithError("the keystroke did not reach the reason row");
        return;
    }
    reasonKey(f.editor, Qt::Key_Backspace, QString());
    for (auto _ : state) {
        reasonKey(f.editor, Qt::Key_A, QStringLiteral("a"));
        reasonKey(f.editor, Qt::Key_Backspace, QString());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_reasonKeystroke)->Unit(benchmark::kMillisecond);

void BM_reasonKeystrokeAtLimit(benchmark::State &state)
{
    ReasonForm f(2000);
    if (!f.editor) {
        state.SkipWithError("no reason row");
        return;
    }
    reasonKey(f.editor, Qt::Key_A, QStringLiteral("a"));
    if (f.form->remarkText() != reasonText(2000)) {
        state.SkipWithError("the keystroke was not held to the limit");
        return;
    }
    for (auto _ : state)
        reasonKey(f.editor, Qt::Key_A, QStringLiteral("a"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_reasonKeystrokeAtLimit)->Unit(benchmark::kMillisecond);

// The bare measurement of what each keystroke above leaves in the box.
void BM_baselineMeasureTwice(benchmark::State &state)
{
    const QFontMetricsF metrics(KVCalculateHelper::systemFontOfSize(16));
    const QRectF box = reasonBox();
    const QString typed = reasonText(1990) + QLatin1Char('a');
    const QString deleted = reasonText(1990);
    for (auto _ : state) {
        benchmark::DoNotOptimize(metrics.boundingRect(box, Qt::TextWordWrap, typed));
        benchmark::DoNotOptimize(metrics.boundingRect(box, Qt::TextWordWrap, deleted));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_baselineMeasureTwice)->Unit(benchmark::kMillisecond);

void BM_baselineMeasureAtLimit(benchmark::State &state)
{
    const QFontMetricsF metrics(KVCalculateHelper::systemFontOfSize(16));
    const QRectF box = reasonBox();
    const QString full = reasonText(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(metrics.boundingRect(box, Qt::TextWordWrap, full));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_baselineMeasureAtLimit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
