/*
 * Routes each problem text to the installed sink, or warns and keeps it for the next sink. One
 * mutex guards both, and the sink is called through a copy after unlocking, so it may itself
 * report a problem.
 */
#include "Diagnostics.h"

#include <QStringList>

#include <mutex>

namespace platform {

namespace {
// Enough for the few files the platform keeps; a flood of reports cannot grow it.
constexpr int kKeptReports = 16;

std::mutex g_diagnosticsMutex;
std::function<void(const QString &)> g_sink;
QStringList g_kept;
} // namespace

void reportProblem(const QString &text)
{
    std::function<void(const QString &)> sink;
    {
        std::lock_guard lock(g_diagnosticsMutex);
        sink = g_sink;
        if (!sink) {
            g_kept.append(text);
            if (g_kept.size() > kKeptReports)
                g_kept.removeFirst();
        }
    }
    if (sink)
        sink(text);
    else
        qWarning("%s", qPrintable(text));
}

void setProblemSink(std::function<void(const QString &)> sink)
{
    QStringList kept;
    {
        std::lock_guard lock(g_diagnosticsMutex);
        g_sink = sink;
        // An empty sink leaves the kept reports in place, and the loop below then has nothing to
        // call.
        if (sink)
            kept.swap(g_kept);
    }
    for (const QString &text : kept)
        sink(text);
}

} // namespace platform
