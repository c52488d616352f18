// The main of a benchmark that needs widgets: the offscreen platform unless another one is asked
// for, a QApplication, then Google Benchmark (unknown arguments are an error). `setUp` runs once
// the application exists, before the first benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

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
