// The main of a benchmark that needs widgets: the offscreen platform unless another one is asked
// for, a QApplication, then Google Benchmark (unknown arguments are an error). `setUp` runs once
// the application exists, before the first benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

inline int runWidgetsBenchmarks(int argc, char **argv, const std::function<void()> &setUp = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the event loop asleep until the condition holds. (processEvents with a time limit never
// sleeps: it drops the flag to wait, and a loop over it spins on the core that the threads being
// waited for need.) A 1 ms tick wakes the loop for a condition that changes without an event.
// With a bound, gives up after that many milliseconds; answers whether the condition holds.
inline bool runUntil(const std::function<bool()> &condition, qint64 boundMs = -1)
{
    QElapsedTimer waited;
    waited.start();
    QTimer tick;
    tick.start(1);
    while (!condition()) {
        if (boundMs >= 0 && waited.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// While installed on the application, sees a paint that reaches the watched widget or one
// inside it, once `ready` (when set) holds; `painted` calls back once, if set.
class PaintWatch : public QObject {
public:
    QPointer<QWidget> target;
    std::function<bool()> ready;
    std::function<void()> onPainted;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && target && watched->isWidgetType() && (!ready || ready())) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == target || target->isAncestorOf(widget)) {
                painted = true;
                if (onPainted)
                    onPainted();
            }
        }
        return false;
    }
};
