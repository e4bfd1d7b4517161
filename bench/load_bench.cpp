// Loading a daily file of 400 rows whose history files total about 70 MB:
// the loader's own work per row (read the line, split it, take the code, name
// and count the history file) next to the least a count must do (read each
// file in large blocks and count its line feeds a vector at a time), and next
// to `wc -l` over the same 400 files, all in one run with the files in the
// page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/record_lines.h"
#include "capture/ranking_record.h"
#include "capture/text_cursor.h"
#include "platform/mbcs.h"
#include "platform/simd.h"
#include "platform/text_file.h"
#include "tests/support/temp_dir.h"

#if RANKELLE_HAVE_SSE2
#include <emmintrin.h>
#endif

extern char** environ;

namespace {

constexpr int kRows = 400;
constexpr std::size_t kHistoryBytes = std::size_t{175} * 1024;
constexpr const char* kDailyName = "20050314a.csv";

using bench::kMarkets;
using bench::RecordLine;

std::vector<std::string> g_historyNames;
std::int64_t g_historyLines = 0;

// The daily file and one history file per row, each about kHistoryBytes of
// CR LF history lines from earlier snapshots.
void WriteFiles() {
    std::ofstream daily(kDailyName, std::ios::binary);
    for (int row = 0; row < kRows; ++row) {
        const int code = 1300 + row * 17;
        daily << RecordLine(row % 200 + 1, code, row) << "\r\n";
        // Names are code page 932 texts; on disk they are UTF-8.
        const std::string name = platform::ToUtf8(HistoryFileName(code, kMarkets[code % 3]));
        g_historyNames.push_back(name);
        std::string text;
        for (int snapshot = 0; text.size() < kHistoryBytes; ++snapshot) {
            char stem[32];
            std::snprintf(stem, sizeof stem, "2004%02d%02d%c", snapshot / 62 % 12 + 1,
                          snapshot / 2 % 31 + 1, snapshot % 2 ? 'b' : 'a');
            text += stem;
            text += ',';
            text += RecordLine(snapshot % 200 + 1, code, snapshot);
            text += "\r\n";
            ++g_historyLines;
        }
        std::ofstream(name, std::ios::binary) << text;
    }
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        platform::TextFile daily;
        if (!daily.Open(kDailyName, platform::TextFile::Mode::kRead)) {
            state.SkipWithError("the daily file did not open");
            break;
        }
        std::int64_t total = 0;
        std::string line;
        while (daily.ReadLine(line)) {
            const std::vector<std::string> fields = SplitFields(line);
            const int32_t code = DecimalValue(fields.at(1));
            benchmark::DoNotOptimize(HistoryFileName(code, fields.at(2)));
            total += CountHistoryLines(code, fields.at(2));
        }
        daily.Close();
        if (total != g_historyLines) state.SkipWithError("history counts do not add up");
    }
}

// Line feeds in [p, p + n), sixteen bytes at a time where SSE2 is there and
// wanted (platform/simd.h), otherwise a byte at a time.
std::int64_t CountLineFeeds(const char* p, std::size_t n) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if RANKELLE_HAVE_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        count +=
            __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))));
    }
#endif
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

// The limit: each history file read in 128 KiB blocks, its line feeds counted.
void BM_ReadAndCount(benchmark::State& state) {
    std::vector<char> buffer(std::size_t{128} * 1024);
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const std::string& name : g_historyNames) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                state.SkipWithError("a history file did not open");
                return;
            }
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
                total += CountLineFeeds(buffer.data(), static_cast<std::size_t>(n));
            }
            ::close(fd);
        }
        if (total != g_historyLines) state.SkipWithError("history counts do not add up");
    }
}

void BM_WcL(benchmark::State& state) {
    std::vector<char*> argv;
    std::string program = "wc", option = "-l";
    argv.push_back(program.data());
    argv.push_back(option.data());
    for (std::string& name : g_historyNames) argv.push_back(name.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "wc", &actions, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("wc -l failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    testing_support::ScopedTempDir dir;
    WriteFiles();
    std::printf("%d rows, %lld history lines in %zu files\n", kRows,
                static_cast<long long>(g_historyLines), g_historyNames.size());
    return bench::RunWithRatios(
        argc, argv,
        {
            {"history line counts of a 400-row load (~70 MB) vs read + vector count", "BM_Load",
             "BM_ReadAndCount", "<= 1.2x"},
            {"the same load vs wc -l over the same files", "BM_Load", "BM_WcL", "<= 0.6x"},
        });
}
