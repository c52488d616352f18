// The main of a benchmark that needs widgets: the offscreen platform unless another one is asked
// for, a QApplication, then Google Benchmark (unknown arguments are an error). `setUp` runs once
// the application exists, before the first benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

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
inline void runUntil(const std::function<bool()> &condition)
{
    QTimer tick;
    tick.start(1);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
