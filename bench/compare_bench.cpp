// Opening the comparison of a daily file with the capture before it (list
// the folder to find it, read and parse both files, match the stocks of
// each ranking, the first order) in a folder of ten years of captures, next
// to reading and parsing the same two files and nothing else, and next to
// listing the folder. All in one run, with the files in the page cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/record_lines.h"
#include "capture/daily_capture.h"
#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "tests/support/temp_dir.h"
#include "ui/logic/capture_comparison.h"

namespace {

// Ten years of captures: a morning and an afternoon on 240 days a year. The
// files other than the last two are empty: only their names are looked at.
constexpr int kCaptures = 5000;
// And the history files those captures leave, which the listing passes over.
constexpr int kHistoryFiles = 4000;
constexpr const char* kEarlier = "20151231am.csv";
constexpr const char* kLater = "20151231pm.csv";

using bench::kMarkets;
using bench::RecordLine;

// A capture: two rankings of 200 rows. `shift` moves the stocks: the later
// capture keeps about two thirds of the earlier one's stocks, at other ranks,
// and has a page the portal did not give (twenty rows without a stock).
void WriteCapture(const char* name, int shift, bool missingPage) {
    std::ofstream out(name, std::ios::binary);
    for (int ranking = 0; ranking < 2; ++ranking) {
        for (int position = 1; position <= 200; ++position) {
            if (missingPage && ranking == 1 && position > 100 && position <= 120) {
                out << "0,0000,,,0,,,0\r\n";
                continue;
            }
            const int stock = (position * 37 + shift) % 300;
            out << RecordLine(position, 1300 + stock * 17 + ranking, position + shift) << "\r\n";
        }
    }
}

void WriteFolder() {
    for (int i = 0; i < kCaptures - 2; ++i) {
        const int day = i / 2;
        char name[32];
        std::snprintf(name, sizeof name, "%04d%02d%02d%s.csv", 2005 + day / 240, day / 20 % 12 + 1,
                      day % 20 + 1, i % 2 ? "pm" : "am");
        const std::ofstream empty(name);
    }
    for (int i = 0; i < kHistoryFiles; ++i) {
        const std::ofstream empty(platform::ToUtf8(HistoryFileName(1300 + i, kMarkets[i % 3])));
    }
    WriteCapture(kEarlier, 0, false);
    WriteCapture(kLater, 100, true);
}

void BM_CompareWithEarlier(benchmark::State& state) {
    for (auto _ : state) {
        const ui::CaptureComparison comparison = ui::CompareWithEarlier(kLater);
        if (comparison.status != ui::ComparisonStatus::kOk || comparison.earlier != kEarlier ||
            comparison.rankings[1].emptyNow != 20) {
            state.SkipWithError("the captures were not compared");
            break;
        }
        benchmark::DoNotOptimize(comparison.rankings[0].stocks.data());
    }
}

// What no comparison can skip: both files read and their lines parsed.
void BM_ReadTwoDailyFiles(benchmark::State& state) {
    for (auto _ : state) {
        DailyCapture earlier;
        DailyCapture later;
        if (ReadDailyFile(kEarlier, earlier) != 0 || ReadDailyFile(kLater, later) != 0 ||
            earlier.rows.size() != kDailyLines || later.rows.size() != kDailyLines) {
            state.SkipWithError("the daily files did not read");
            break;
        }
        benchmark::DoNotOptimize(later.rows.data());
    }
}

// Finding the capture before: the folder's daily files, listed and sorted.
void BM_ListDailyFiles(benchmark::State& state) {
    std::vector<std::string> names;
    for (auto _ : state) {
        if (!ListDailyFiles("", names) || names.size() != kCaptures) {
            state.SkipWithError("the folder did not list");
            break;
        }
        benchmark::DoNotOptimize(names.data());
    }
}

BENCHMARK(BM_CompareWithEarlier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTwoDailyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDailyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    testing_support::ScopedTempDir dir;
    WriteFolder();
    std::printf("%d daily files and %d history files in the folder\n", kCaptures, kHistoryFiles);
    return bench::RunWithRatios(argc, argv,
                                {
                                    {"comparing a daily file with the capture before it",
                                     "BM_CompareWithEarlier", "", "<= 20 ms"},
                                    {"the same vs reading and parsing the two files",
                                     "BM_CompareWithEarlier", "BM_ReadTwoDailyFiles", "-"},
                                    {"the same vs listing the folder's daily files",
                                     "BM_CompareWithEarlier", "BM_ListDailyFiles", "-"},
                                });
}
