// What every benchmark program here shares: each figure is a benchmark run
// next to its limit in the same process, repetitions of all of them randomly
// interleaved, and a table at the end with the ratio of the medians.
//
// Besides the console output, every figure is printed once as a line
//   figure<TAB>label<TAB>ours<TAB>limit<TAB>ratio<TAB>goal
// which bench/ratios collects from all the programs into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Figure {
    std::string label;     // what is measured, for the table
    std::string measured;  // benchmark name ("BM_Capture", "BM_ParsePageSize/65536")
    std::string limit;     // the benchmark it is held against; empty: an absolute figure
    std::string goal;      // as printed ("<= 1.2x", "<= 0.1 s")
    bool cpuTime = false;  // CPU time of the benchmark's thread instead of wall-clock time
};

// "1.23 ms" and the like.
inline std::string FormatSeconds(double seconds) {
    char text[32];
    if (seconds >= 1) {
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    } else if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
    } else if (seconds >= 1e-6) {
        std::snprintf(text, sizeof text, "%.3g us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.3g ns", seconds * 1e9);
    }
    return text;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Figure> figures) : figures_(std::move(figures)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // With repetitions the median stands for the benchmark; without
            // them, the single run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = Key(run);
            Times& times = times_[name];
            if (times.fromMedian && !median) continue;
            times.fromMedian = median;
            const double n = static_cast<double>(run.iterations);
            times.real = run.real_accumulated_time / n;
            times.cpu = run.cpu_accumulated_time / n;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (const Figure& figure : figures_) {
            const auto m = times_.find(figure.measured);
            if (m == times_.end()) continue;  // filtered out or failed
            const double ours = figure.cpuTime ? m->second.cpu : m->second.real;
            std::string limit = "-";
            std::string ratio = "-";
            if (!figure.limit.empty()) {
                const auto b = times_.find(figure.limit);
                if (b == times_.end()) continue;
                const double base = figure.cpuTime ? b->second.cpu : b->second.real;
                if (base <= 0) continue;
                limit = FormatSeconds(base);
                char text[32];
                std::snprintf(text, sizeof text, "%.2fx", ours / base);
                ratio = text;
            }
            std::printf("figure\t%s\t%s\t%s\t%s\t%s\n", figure.label.c_str(),
                        FormatSeconds(ours).c_str(), limit.c_str(), ratio.c_str(),
                        figure.goal.c_str());
        }
        std::fflush(stdout);
    }

  private:
    struct Times {
        double real = 0;
        double cpu = 0;
        bool fromMedian = false;
    };

    // The benchmark's name with its arguments, without "/real_time",
    // "/repeats:" and the like.
    static std::string Key(const Run& run) {
        std::string key = run.run_name.function_name;
        if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
        return key;
    }

    std::vector<Figure> figures_;
    std::map<std::string, Times> times_;
};

// Loopback benchmarks must never go through a proxy from the environment.
inline void UnsetProxyVariables() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
}

// Runs the registered benchmarks and prints the figures; returns main's result.
// Unless the command line says otherwise, each benchmark is repeated five
// times and the repetitions of all benchmarks run in random order, so that a
// figure and its limit see the same machine.
inline int RunWithRatios(int argc, char** argv, std::vector<Figure> figures) {
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Defaults go first: a flag given on the command line comes later and wins.
    args.insert(args.begin() + 1, {repetitions, interleave});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter(std::move(figures));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
