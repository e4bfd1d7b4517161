// Opening a history file of 100,000 lines for the history view (reading,
// splitting, the table's rows, the chart's points and the summary) next to
// reading the same file's lines with the text-mode reader and nothing else,
// and next to reading and splitting them; and opening a file with one line
// of 50 MB between two captures. All in one run, with the files in the page
// cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/ratio.h"
#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "tests/support/temp_dir.h"
#include "ui/logic/history_model.h"

namespace {

constexpr int kLines = 100000;
constexpr int32_t kCode = 6501;
const char* const kMarket = "\x93\x8c\x8f\xd8\x82\x50\x95\x94";  // 東証１部
const char* const kName = "\x93\x8c\x93\x73\x93\x64\x8b\x40";    // 東都電機

// Two lines a snapshot (the stock in both rankings), as captures leave them,
// under the default daily names: a morning and an afternoon a day.
void WriteHistory() {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        const int snapshot = i / 2;
        const int day = snapshot / 2;
        char line[256];
        std::snprintf(line, sizeof line, "%04d%02d%02d%s,%d,%04d,%s,%s,%d,%+d,%+.2f%%,%d\r\n",
                      1950 + day / 336, day / 28 % 12 + 1, day % 28 + 1, snapshot % 2 ? "pm" : "am",
                      i % 2 ? 150 - i % 97 : 1 + i % 53, static_cast<int>(kCode), kMarket, kName,
                      1000 + i % 3000, i % 200 - 100, (i % 1000 - 500) / 100.0, 10000 + i * 13);
        text += line;
    }
    std::ofstream(platform::ToUtf8(HistoryFileName(kCode, kMarket)), std::ios::binary) << text;
}

// Another stock's file: a capture, a line of 50 MB, a capture.
constexpr int32_t kLongLineCode = 6502;
constexpr std::size_t kLongLineBytes = std::size_t{50} << 20;

void WriteLongLineHistory() {
    const std::string capture = "20050314am,1,6502,M,N,1000,+10,+1.01%,5000\r\n";
    std::ofstream out(platform::ToUtf8(HistoryFileName(kLongLineCode, kMarket)), std::ios::binary);
    out << capture << std::string(kLongLineBytes, 'x') << "\r\n" << capture;
}

void BM_OpenHistory(benchmark::State& state) {
    for (auto _ : state) {
        const ui::History history = ui::ReadHistory(kCode, kMarket);
        if (history.rows.size() != kLines || history.summary.charted != kLines) {
            state.SkipWithError("the history did not read whole");
            break;
        }
        benchmark::DoNotOptimize(history.chart.ranks.data());
    }
}

void BM_OpenHistoryLongLine(benchmark::State& state) {
    for (auto _ : state) {
        const ui::History history = ui::ReadHistory(kLongLineCode, kMarket);
        if (history.rows.size() != 3 || !history.rows[1].overlong || history.summary.charted != 2) {
            state.SkipWithError("the long line was not read as one cut line");
            break;
        }
        benchmark::DoNotOptimize(history.rows.data());
    }
}

void BM_ReadLines(benchmark::State& state) {
    for (auto _ : state) {
        platform::TextFile file;
        if (!file.Open(HistoryFileName(kCode, kMarket), platform::TextFile::Mode::kRead)) {
            state.SkipWithError("the history file did not open");
            break;
        }
        int lines = 0;
        std::string line;
        while (file.ReadLine(line)) ++lines;
        file.Close();
        if (lines != kLines) state.SkipWithError("wrong line count");
    }
}

// The part of opening that no reader of the lines can skip: each line split
// into its fields.
void BM_ReadAndSplitLines(benchmark::State& state) {
    for (auto _ : state) {
        platform::TextFile file;
        if (!file.Open(HistoryFileName(kCode, kMarket), platform::TextFile::Mode::kRead)) {
            state.SkipWithError("the history file did not open");
            break;
        }
        std::size_t fields = 0;
        std::string line;
        while (file.ReadLine(line)) fields += SplitFields(line).size();
        file.Close();
        if (fields != std::size_t{9} * kLines) state.SkipWithError("wrong field count");
    }
}

BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenHistoryLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndSplitLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    testing_support::ScopedTempDir dir;
    WriteHistory();
    WriteLongLineHistory();
    std::printf("%d history lines\n", kLines);
    return bench::RunWithRatios(
        argc, argv,
        {
            {"opening a 100,000-line history file for the history view", "BM_OpenHistory", "",
             "<= 200 ms"},
            {"the same opening vs reading the file's lines", "BM_OpenHistory", "BM_ReadLines", "-"},
            {"the same opening vs reading and splitting the lines", "BM_OpenHistory",
             "BM_ReadAndSplitLines", "-"},
            {"opening a history file with a line of 50 MB", "BM_OpenHistoryLongLine", "", "<= 2 s"},
        });
}
