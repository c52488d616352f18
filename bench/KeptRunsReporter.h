// The console reporter the benchmarks print their closing ratios with: it keeps, per benchmark
// function (its name without arguments), the real and CPU time per iteration in the benchmark's
// own unit and its counters. A repeated benchmark's median, reported after its runs, replaces them.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class KeptRunsReporter : public benchmark::ConsoleReporter {
public:
    struct Kept {
        double realTime = 0;
        double cpuTime = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median)
                continue;
            Kept &kept = m_kept[run.run_name.function_name];
            kept.realTime = run.GetAdjustedRealTime();
            kept.cpuTime = run.GetAdjustedCPUTime();
            for (const auto &[name, counter] : run.counters)
                kept.counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 for a benchmark that did not run.
    double realTime(const std::string &function) const { return kept(function).realTime; }
    double cpuTime(const std::string &function) const { return kept(function).cpuTime; }
    double counter(const std::string &function, const std::string &name) const
    {
        const Kept &k = kept(function);
        const auto it = k.counters.find(name);
        return it == k.counters.end() ? 0 : it->second;
    }

private:
    const Kept &kept(const std::string &function) const
    {
        static const Kept none;
        const auto it = m_kept.find(function);
        return it == m_kept.end() ? none : it->second;
    }
    std::map<std::string, Kept> m_kept;
};
