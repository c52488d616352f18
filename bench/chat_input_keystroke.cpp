// One keystroke into a chat input that holds a text just under the message length limit: the
// input view's change handling (the delegate's questions, the limit check on character
// boundaries, the line count for the full-screen button) against the same keystroke into a
// bare QTextEdit holding that text.
#include "QNAttributedTextView.h"
#include "QNMessageInputView.h"
#include "widgets_bench_main.h"

#include <platform/ui/TextView.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextEdit>

namespace {

// Mixed Chinese, ASCII and faces, 7,990 units, so no keystroke reaches the limit.
QString nearLimitText()
{
    QString s;
    while (s.size() < 7990)
        s += QStringLiteral("今天下午三点可以吗[微笑] ok ");
    return s.left(7990);
}

void key(QWidget *editor, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
}

void typeAndDelete(QWidget *editor)
{
    key(editor, Qt::Key_A, QStringLiteral("a"));
    key(editor, Qt::Key_Backspace, QString());
}

void BM_inputViewKeystroke(benchmark::State &state)
{
    QWidget screen;
    screen.resize(375, 200);
    auto *bar = new QNMessageInputView(&screen);
    bar->setGeometry(0, 100, 375, 55);
    bar->inputTextView()->setText(nearLimitText());
    bar->inputTextView()->setSelectedRange(platform::TextRange{7990, 0});
    screen.show();
    QWidget *editor = bar->inputTextView()->focusProxy();
    // The keys must reach the view's change handling, not pass it by.
    key(editor, Qt::Key_A, QStringLiteral("a"));
    if (bar->inputTextView()->text().size() != 7991) {
        state.SkipWithError("the keystroke did not reach the input view");
        return;
    }
    key(editor, Qt::Key_Backspace, QString());
    for (auto _ : state)
        typeAndDelete(editor);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_inputViewKeystroke)->Unit(benchmark::kMillisecond);

void BM_baselineBareTextEdit(benchmark::State &state)
{
    QTextEdit edit;
    edit.resize(260, 42);
    edit.setPlainText(nearLimitText());
    edit.moveCursor(QTextCursor::End);
    edit.show();
    for (auto _ : state)
        typeAndDelete(&edit);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_baselineBareTextEdit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
