// rankelle-export over ten years of captures (5,000 daily files of 400
// rows, 2,000,000 rows, with the history files those captures leave) next
// to the SQLite shell importing the same rows from one prepared CSV file
// into the same schema; and one new capture into a database that holds
// them all. Both programs run as processes, with the files in the page
// cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "capture/ranking_record.h"
#include "platform/mbcs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kCaptures = 5000;  // ten years of weekdays, two a day
constexpr int kStocks = 4000;
constexpr int kRankingRows = 200;

fs::path g_root;    // everything the benchmark writes
fs::path g_folder;  // the captures
fs::path g_csv;     // the rows as the shell imports them
fs::path g_fullDb;  // a database of all the captures, for the new captures
int g_nextDay = 0;  // the day of the next new capture, counted from the first
bool g_failed = false;

struct Stock {
    int code;
    std::string market;  // code page 932
    std::string name;
    int price;
};

std::vector<Stock> MakeStocks(std::mt19937& random) {
    static const char* const kMarkets[] = {"東証1部", "東証2部", "マザーズ",
                                           "JASDAQ",  "名証2部", "東証1部"};
    static const char* const kSyllables[] = {"ア", "イ", "カ", "サ", "タ", "ナ", "ハ", "マ",
                                             "ヤ", "ラ", "ワ", "ン", "ト", "ミ", "キ", "ス"};
    static const char* const kKinds[] = {
        "電機", "工業", "銀行", "製薬", "商事", "建設", "ホールディングス", "化学", ""};
    std::vector<Stock> stocks;
    for (int i = 0; i < kStocks; ++i) {
        std::string name;
        const int syllables = 2 + static_cast<int>(random() % 4);
        for (int s = 0; s < syllables; ++s) name += kSyllables[random() % 16];
        name += kKinds[random() % 9];
        stocks.push_back({1301 + i * 2, platform::FromUtf8(kMarkets[i % 6]),
                          platform::FromUtf8(name), 100 + static_cast<int>(random() % 50000)});
    }
    return stocks;
}

// Day `day` (0, 1, ...) as the weekdays from Monday 5 January 2015 count them.
std::string Stem(int day, bool pm) {
    const int weeks = day / 5;
    std::tm date{};
    date.tm_year = 2015 - 1900;
    date.tm_mon = 0;
    date.tm_mday = 5 + weeks * 7 + day % 5;
    date.tm_hour = 12;
    std::mktime(&date);
    char stem[48];
    std::snprintf(stem, sizeof stem, "%04d%02d%02d%s", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday, pm ? "pm" : "am");
    return stem;
}

// The 400 record lines of one capture (CR LF each), with its history lines
// added to `history` by file name on disk.
std::string CaptureLines(const std::vector<Stock>& stocks, std::mt19937& random,
                         const std::string& stem, std::map<std::string, std::string>& history) {
    std::string daily;
    std::vector<int> order(stocks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    for (int ranking = 0; ranking < 2; ++ranking) {
        // Two hundred different stocks of all, the first ones more often.
        for (int row = 0; row < kRankingRows; ++row) {
            const std::size_t pick =
                row + random() % std::min<std::size_t>(order.size() - row, 1 + random() % kStocks);
            std::swap(order[row], order[pick]);
        }
        for (int row = 0; row < kRankingRows; ++row) {
            const Stock& stock = stocks[static_cast<std::size_t>(order[row])];
            const int hundredths = ranking == 0 ? static_cast<int>(random() % 4001) - 2000
                                                : 3000 - row * 12 + static_cast<int>(random() % 10);
            char change[32];
            char rate[32];
            std::snprintf(change, sizeof change, "%+lld",
                          static_cast<long long>(stock.price) * hundredths / 10000);
            std::snprintf(rate, sizeof rate, "%+d.%02d%s", hundredths / 100,
                          std::abs(hundredths % 100), ranking == 0 ? "%" : "");
            // Now and then a cell the page left empty.
            if (random() % 500 == 0) change[0] = rate[0] = '\0';
            char line[512];
            std::snprintf(line, sizeof line, "%d,%04d,%s,%s,%d,%s,%s,%d\r\n", row + 1, stock.code,
                          stock.market.c_str(), stock.name.c_str(), stock.price, change, rate,
                          static_cast<int>(random() % 2000000000));
            daily += line;
            std::string& lines =
                history[platform::ToUtf8(HistoryFileName(stock.code, stock.market))];
            lines += stem;
            lines += ',';
            lines += line;
        }
    }
    return daily;
}

void WriteFile(const fs::path& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

std::vector<Stock>& Stocks() {
    static std::mt19937 random(7);
    static std::vector<Stock> stocks = MakeStocks(random);
    return stocks;
}

std::mt19937& CaptureRandom() {
    static std::mt19937 random(11);
    return random;
}

void GenerateCaptures() {
    std::map<std::string, std::string> history;
    for (int capture = 0; capture < kCaptures; ++capture) {
        const std::string stem = Stem(capture / 2, capture % 2 == 1);
        WriteFile(g_folder / (stem + ".csv"),
                  CaptureLines(Stocks(), CaptureRandom(), stem, history));
    }
    for (const auto& [name, lines] : history) WriteFile(g_folder / name, lines);
    g_nextDay = kCaptures / 2;
}

// Runs a program with its output to files beside the data; its exit status,
// or -1.
int Run(const std::vector<std::string>& args, const fs::path& input = {}) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (g_root / "run.out").string();
    const std::string err = (g_root / "run.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Fail(benchmark::State& state, const std::string& what) {
    state.SkipWithError(what.c_str());
    std::fprintf(stderr, "%s\n%s", what.c_str(), ReadText(g_root / "run.err").c_str());
    g_failed = true;
}

// Removes a database, and lets the disk settle before the next timing: the
// removed file's blocks and the last run's writes are not the next one's.
void RemoveDatabase(const fs::path& db) {
    fs::remove(db);
    fs::remove(db.string() + "-journal");
    ::sync();
}

void BM_ExportImport(benchmark::State& state) {
    const fs::path db = g_root / "export.db";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveDatabase(db);
        state.ResumeTiming();
        if (Run({RANKELLE_EXPORT_PROGRAM, "-C", g_folder.string(), db.string()}) != 0) {
            Fail(state, "rankelle-export failed");
            break;
        }
    }
}

void BM_ShellImport(benchmark::State& state) {
    const fs::path db = g_root / "shell.db";
    const fs::path script = g_root / "import.sql";
    // The settings rankelle-export uses (a larger page cache for this
    // connection), and the same one transaction .import makes.
    WriteFile(script,
              "PRAGMA cache_size = -65536;\n.import --csv --skip 1 " + g_csv.string() + " rows\n");
    for (auto _ : state) {
        state.PauseTiming();
        RemoveDatabase(db);
        if (Run({RANKELLE_SQLITE3_PROGRAM, db.string()}, RANKELLE_SCHEMA_SQL) != 0) {
            Fail(state, "the schema did not go into the shell's database");
            break;
        }
        state.ResumeTiming();
        if (Run({RANKELLE_SQLITE3_PROGRAM, "-bail", db.string()}, script) != 0) {
            Fail(state, "the shell's import failed");
            break;
        }
    }
}

void BM_NewCapture(benchmark::State& state) {
    const fs::path db = g_fullDb;
    std::map<std::string, std::string> history;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string stem = Stem(g_nextDay++, false);
        history.clear();
        WriteFile(g_folder / (stem + ".csv"),
                  CaptureLines(Stocks(), CaptureRandom(), stem, history));
        for (const auto& [name, lines] : history) WriteFile(g_folder / name, lines, true);
        // The imports measured next to this one write hundreds of megabytes:
        // a capture comes after the disk has written them.
        ::sync();
        state.ResumeTiming();
        if (Run({RANKELLE_EXPORT_PROGRAM, "-C", g_folder.string(), db.string()}) != 0) {
            Fail(state, "rankelle-export failed on a new capture");
            break;
        }
        state.PauseTiming();
        if (ReadText(g_root / "run.out").find(": 1 capture imported") == std::string::npos) {
            Fail(state, "the new capture was not imported alone: " + ReadText(g_root / "run.out"));
            break;
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ExportImport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellImport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewCapture)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The captures, a database of them all, and the CSV file of its rows in the
// columns of the rows table, as the shell's .import takes them.
bool Prepare() {
    std::string pattern = (fs::temp_directory_path() / "rankelle-export-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    g_root = pattern;
    g_folder = g_root / "captures";
    g_csv = g_root / "rows.csv";
    g_fullDb = g_root / "full.db";
    fs::create_directory(g_folder);
    std::fprintf(stderr, "writing %d captures into %s ...\n", kCaptures, g_folder.c_str());
    GenerateCaptures();
    if (Run({RANKELLE_EXPORT_PROGRAM, "-C", g_folder.string(), g_fullDb.string()}) != 0) {
        std::fprintf(stderr, "rankelle-export failed:\n%s", ReadText(g_root / "run.err").c_str());
        return false;
    }
    std::fprintf(stderr, "%s", ReadText(g_root / "run.out").c_str());
    const fs::path dump = g_root / "dump.sql";
    WriteFile(dump, ".headers on\n.mode csv\n.output " + g_csv.string() +
                        "\nSELECT capture, ranking, position, rank, code, market, name, price, "
                        "change, rate, volume, history_file FROM rows ORDER BY rowid;\n");
    if (Run({RANKELLE_SQLITE3_PROGRAM, g_fullDb.string()}, dump) != 0) return false;
    std::fprintf(stderr, "rows.csv: %ju bytes\n",
                 static_cast<std::uintmax_t>(fs::file_size(g_csv)));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 1;
    if (Prepare()) {
        status = bench::RunWithRatios(
            argc, argv,
            {{"import of 5,000 captures (2,000,000 rows) vs the sqlite3 shell", "BM_ExportImport",
              "BM_ShellImport", "<= 1.5x"},
             {"one new capture into that database", "BM_NewCapture", "", "<= 50 ms"}});
    }
    // RANKELLE_EXPORT_BENCH_KEEP=1 keeps the files, to look at or profile a run.
    const char* keep = std::getenv("RANKELLE_EXPORT_BENCH_KEEP");
    std::error_code ec;
    if (keep && std::string(keep) == "1") {
        std::fprintf(stderr, "the files are kept in %s\n", g_root.c_str());
    } else if (!g_root.empty()) {
        fs::remove_all(g_root, ec);
    }
    return g_failed ? 1 : status;
}
