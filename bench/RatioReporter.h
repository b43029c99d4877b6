#pragma once
// The benches' report: google benchmark's usual console table, then the bench's
// own table of the program beside its floor, printed from what each benchmark
// measured once they have all run.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Bench {

// What one benchmark measured, per iteration.
struct Measure {
    double real = 0; // wall-clock time, in `unit`
    double cpu = 0;  // CPU time, in `unit`
    benchmark::TimeUnit unit = benchmark::kNanosecond;
    std::map<std::string, double> counters;

    const char* unitName() const { return benchmark::GetTimeUnitString(unit); }
    double realMs() const { return real * msPer(); }
    double cpuMs() const { return cpu * msPer(); }

private:
    double msPer() const { return 1e3 / benchmark::GetTimeUnitMultiplier(unit); }
};

// Keeps each benchmark's measure under its name with its arguments
// ("Next/1000"). With repetitions the median stands for it: a burst of other
// work on the machine moves the mean of one short run by several times. A run
// that failed is left out, so its line is missing from the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Table = std::function<void(const RatioReporter&)>;

    explicit RatioReporter(Table table)
        : ConsoleReporter(OO_Tabular)
        , m_table(std::move(table))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            if (!m_measures.count(name))
                m_names.push_back(name);
            Measure& measure = m_measures[name];
            measure.real = run.GetAdjustedRealTime();
            measure.cpu = run.GetAdjustedCPUTime();
            measure.unit = run.time_unit;
            for (const auto& [counter, value] : run.counters)
                measure.counters[counter] = double(value);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        m_table(*this);
    }

    // Whether every one of `names` was measured.
    template <typename... Names>
    bool has(const Names&... names) const
    {
        return (m_measures.count(names) && ...);
    }
    const Measure& operator[](const std::string& name) const { return m_measures.at(name); }
    // The benchmarks measured, in the order they ran.
    const std::vector<std::string>& names() const { return m_names; }

private:
    Table m_table;
    std::map<std::string, Measure> m_measures;
    std::vector<std::string> m_names;
};

} // namespace Orvane::Bench
