// A history file read for the history view: rows, chart positions and
// points, summary, title, and the messages that take the chart's place.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "tests/support/history_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "ui/logic/history_model.h"

namespace {

using testing_support::DiskPath;
using testing_support::ScopedTempDir;
using testing_support::Sjis;
using testing_support::WriteBytes;
using testing_support::WriteHistory;
using ui::HistoryStatus;

// The market name is held as Shift JIS bytes, as the history file stores it, so snapshots and
// stems read back from the file can be compared against Sjis text or turned back into UTF-8 with
// ToUtf8.
const std::string kMarket = Sjis("東証1部");
constexpr int32_t kCode = 1234;

// This path is relative. The tests join it to dir.path() to build the full path that the expected
// messages quote.
std::filesystem::path HistoryPath() { return DiskPath(HistoryFileName(kCode, kMarket)); }

using RankPoints = std::vector<std::pair<int, int32_t>>;

// Flattens the chart's rank points into (position, rank) pairs so that a whole case can be checked
// with one EXPECT_EQ. One position can yield several pairs, as when a snapshot holds both
// rankings.
RankPoints Ranks(const ui::History& history) {
    RankPoints points;
    for (const auto& p : history.chart.ranks) points.emplace_back(p.position, p.rank);
    return points;
}

// Converts the stems to UTF-8 so the expected stems can be written as plain literals.
std::vector<std::string> Stems(const ui::History& history) {
    std::vector<std::string> stems;
    for (const std::string& stem : history.chart.stems) stems.push_back(platform::ToUtf8(stem));
    return stems;
}

// Gives one flag per row in file order, covering every line the file holds, including the ones
// left off the chart.
std::vector<bool> Charted(const ui::History& history) {
    std::vector<bool> charted;
    for (const ui::HistoryRow& row : history.rows) charted.push_back(row.charted);
    return charted;
}

// One history file's lines and what reading it must yield. charted has one entry per line; stems
// and prices run in parallel, one per chart position; ranks lists the points; summary is the exact
// summary text.
struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<bool> charted;
    std::vector<std::string> stems;
    std::vector<int32_t> prices;
    RankPoints ranks;
    std::string summary;
};

TEST(HistoryModelTest, LinesBecomeChartPointsAndASummary) {
    // Worked numbers from the first case: the two am lines share position 0 with ranks 5 and 120,
    // and pm is position 1. The change is 1350 − 1200 = +150, and 150 / 1200 gives +12.50%. 最高 is
    // the smallest rank, 3. In the fifth case the chart gives s1 the price 600 from its later
    // line, yet the summary runs 500 → 550, from the first and last lines that carry a price. In
    // the third case, −24,691 / 123,456 rounds to −20.00%.
    const Case cases[] = {
        {"both rankings in one snapshot",
         {"20050314am,5,1234,東証1部,東都電機,1200,+30,+2.56%,1500000",
          "20050314am,120,1234,東証1部,東都電機,1200,+30,+2.56,1500000",
          "20050314pm,3,1234,東証1部,東都電機,1350,+150,+12.50%,9000"},
         {true, true, true},
         {"20050314am", "20050314pm"},
         {1200, 1350},
         {{0, 5}, {0, 120}, {1, 3}},
         "20050314am 〜 20050314pm / 取得 2 回, 3 行 / 最高 3 位 / "
         "価格 1,200 → 1,350 円 (+150 円, +12.50%)"},
        {"malformed lines stay out of the chart",
         {"20050301am,7,1234,M,N,1500,-10,-0.66%,100", "garbage", "",
          "20050302am,1a,1234,M,N,1500,0,0,100", "20050303am,2,1234,M,N,15 00,0,0,100",
          "20050303pm,2,1234,M,N,1500,0,0,", "20050304am,4,1234,M", "20050305am,4,x,M,N,1,0,0,1",
          "20050306am,4,1234,M,N,1400,-100,-6.67%,200"},
         {true, false, false, false, false, false, false, false, true},
         {"20050301am", "20050306am"},
         {1500, 1400},
         {{0, 7}, {1, 4}},
         "20050301am 〜 20050306am / 取得 2 回, 9 行 (うち 7 行はｸﾞﾗﾌ外) / 最高 4 位 / "
         "価格 1,500 → 1,400 円 (-100 円, -6.67%)"},
        {"negative change, large prices",
         {"20050101am,200,1234,M,N,123456,0,0,1", "20050102am,150,1234,M,N,98765,0,0,1"},
         {true, true},
         {"20050101am", "20050102am"},
         {123456, 98765},
         {{0, 200}, {1, 150}},
         "20050101am 〜 20050102am / 取得 2 回, 2 行 / 最高 150 位 / "
         "価格 123,456 → 98,765 円 (-24,691 円, -20.00%)"},
        {"a single capture",
         {"20050314am,1,0005,M,N,980,+5,+0.51%,10"},
         {true},
         {"20050314am"},
         {980},
         {{0, 1}},
         "20050314am 〜 20050314am / 取得 1 回, 1 行 / 最高 1 位 / 価格 980 → 980 円 (0 円, "
         "0.00%)"},
        {"a stem seen again keeps its position; price 0 is no price; rank 0 no point",
         {"s1,10,1234,M,N,0,0,0,1", "s2,20,1234,M,N,500,0,0,1", "s1,30,1234,M,N,600,0,0,1",
          "s3,0,1234,M,N,550,0,0,1"},
         {true, true, true, true},
         {"s1", "s2", "s3"},
         {600, 500, 550},
         {{0, 10}, {1, 20}, {0, 30}},
         "s1 〜 s3 / 取得 3 回, 4 行 / 最高 10 位 / 価格 500 → 550 円 (+50 円, +10.00%)"},
        {"a stem with commas (a daily file named so) is rejoined",
         {"a,b,9,1234,M,N,100,0,0,1", ",8,1234,M,N,110,0,0,1"},
         {true, true},
         {"a,b", ""},
         {100, 110},
         {{0, 9}, {1, 8}},
         "a,b 〜  / 取得 2 回, 2 行 / 最高 8 位 / 価格 100 → 110 円 (+10 円, +10.00%)"},
        {"no prices at all",
         {"s1,10,1234,M,N,0,0,0,1", "s2,-3,1234,M,N,-5,0,0,1"},
         {true, true},
         {"s1", "s2"},
         {0, 0},
         {{0, 10}},
         "s1 〜 s2 / 取得 2 回, 2 行 / 最高 10 位 / 価格なし"},
    };
    // Each case gets a fresh ScopedTempDir, so no file carries over from one case to the next. A
    // kOk read must leave HistoryMessageText empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        WriteHistory(kCode, kMarket, c.lines);
        const ui::History history = ui::ReadHistory(kCode, kMarket);
        EXPECT_EQ(history.status, HistoryStatus::kOk);
        EXPECT_EQ(history.rows.size(), c.lines.size());
        EXPECT_EQ(Charted(history), c.charted);
        EXPECT_EQ(Stems(history), c.stems);
        EXPECT_EQ(history.chart.prices, c.prices);
        EXPECT_EQ(Ranks(history), c.ranks);
        EXPECT_EQ(ui::HistorySummaryText(history), c.summary);
        EXPECT_EQ(ui::HistoryMessageText(history), "");
    }
}

// Each row keeps its fields as raw text even when they do not parse. line counts from 1, and
// position is −1 for a row that has no chart position. The six cells cover the shown columns: the
// snapshot, rank, price, change, rate and volume.
TEST(HistoryModelTest, RowsHoldTheTextsAsTheyStand) {
    ScopedTempDir dir;
    WriteHistory(kCode, kMarket,
                 {"20050314am,5,1234,東証1部,東都電機,1200,+30,+2.56%,1500000",
                  "20050314pm,1a,1234,東証1部,東都電機,12 00,+3.0,x,", "電機,1200,+30,2.56%,1500"});
    const ui::History history = ui::ReadHistory(kCode, kMarket);
    ASSERT_EQ(history.rows.size(), 3u);
    struct Texts {
        std::size_t line;
        std::vector<std::string> cells;
        int position;
    };
    const Texts expected[] = {
        {1, {"20050314am", "5", "1200", "+30", "+2.56%", "1500000"}, 0},
        {2, {"20050314pm", "1a", "12 00", "+3.0", "x", ""}, -1},
        // Fewer than nine fields: the whole line in the first column.
        {3, {"電機,1200,+30,2.56%,1500", "", "", "", "", ""}, -1},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const ui::HistoryRow& row = history.rows[i];
        const std::vector<std::string> cells = {
            platform::ToUtf8(row.snapshot), row.rank, row.price, row.change, row.rate, row.volume};
        EXPECT_EQ(row.line, expected[i].line);
        EXPECT_EQ(cells, expected[i].cells) << "line " << i + 1;
        EXPECT_EQ(row.position, expected[i].position) << "line " << i + 1;
    }
    // The parsed values are checked only for the first row, the one that parses cleanly.
    EXPECT_EQ(history.rows[0].rankValue, 5);
    EXPECT_EQ(history.rows[0].priceValue, 1200);
    EXPECT_EQ(history.rows[0].volumeValue, 1500000);
}

// The name comes from the last line that has one. Here the third line has only four fields, so the
// name is taken from the second line. The code is padded to four digits, 12345 is shown in full,
// and an empty market is left out of the title.
TEST(HistoryModelTest, TitleNamesTheStockByItsLatestName) {
    ScopedTempDir dir;
    WriteHistory(kCode, kMarket,
                 {"s1,5,1234,東証1部,東都電機,1200,0,0,1",
                  "s2,6,1234,東証1部,東都電機HD,1200,0,0,1", "s3,6,1234,東証1部"});
    EXPECT_EQ(ui::HistoryTitleText(ui::ReadHistory(kCode, kMarket)),
              "1234 東証1部 東都電機HD — 履歴");
    // Without a line to name it, the code and the market.
    EXPECT_EQ(ui::HistoryTitleText(ui::ReadHistory(5, kMarket)), "0005 東証1部 — 履歴");
    EXPECT_EQ(ui::HistoryTitleText(ui::ReadHistory(12345, "")), "12345 — 履歴");
}

// One file is walked through each status in turn: missing, empty, nothing to chart, held and not
// opened. Every read goes back to the disk afresh.
TEST(HistoryModelTest, FilesWithoutAChartSayWhy) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / HistoryPath()).string();
    auto read = [] { return ui::ReadHistory(kCode, kMarket); };

    ui::History history = read();
    EXPECT_EQ(history.status, HistoryStatus::kMissing);
    EXPECT_EQ(ui::HistoryMessageText(history),
              "履歴ﾌｧｲﾙ " + path + " がありません。この銘柄はまだ記録されていません。");
    EXPECT_EQ(ui::HistorySummaryText(history), "");

    // A file of zero bytes is kEmpty, which is a different status from a file that does not exist.
    WriteBytes(HistoryPath(), "");
    history = read();
    EXPECT_EQ(history.status, HistoryStatus::kEmpty);
    EXPECT_EQ(ui::HistoryMessageText(history), "履歴ﾌｧｲﾙ " + path + " には行がありません。");

    // A file that holds only lines that cannot be charted still lists them.
    WriteHistory(kCode, kMarket, {"garbage", "s1,x,1234,M,N,1,2,3,4"});
    // Both lines fail to parse, one with too few fields and one with the rank "x". They are still
    // kept as rows.
    history = read();
    EXPECT_EQ(history.status, HistoryStatus::kNothingToChart);
    EXPECT_EQ(history.rows.size(), 2u);
    EXPECT_NE(ui::HistoryMessageText(history).find(path + " の 2 行には、ｸﾞﾗﾌにできる行"),
              std::string::npos)
        << ui::HistoryMessageText(history);
    EXPECT_EQ(ui::HistorySummaryText(history), "");

    {
        // A capture appending to the file holds it.
        platform::TextFile holder;
        // While this append handle stays open, ReadHistory reports kHeld and returns no rows. Once
        // the handle closes at the end of the block, the same file reads as before.
        ASSERT_TRUE(
            holder.Open(HistoryFileName(kCode, kMarket), platform::TextFile::Mode::kAppend));
        history = read();
        EXPECT_EQ(history.status, HistoryStatus::kHeld);
        EXPECT_TRUE(history.rows.empty());
        EXPECT_NE(ui::HistoryMessageText(history).find("使用中のため開けません"),
                  std::string::npos);
    }
    EXPECT_EQ(read().status, HistoryStatus::kNothingToChart);  // let go: readable again

    std::filesystem::remove(HistoryPath());
    // With a directory in the file's place, the open fails and the message carries the system's
    // error text.
    std::filesystem::create_directory(HistoryPath());
    history = read();
    EXPECT_EQ(history.status, HistoryStatus::kNotOpened);
    EXPECT_EQ(ui::HistoryMessageText(history),
              "履歴ﾌｧｲﾙ " + path + " を開けません (Is a directory)。");
}

TEST(HistoryModelTest, ReadErrorKeepsTheLinesSoFarAndSaysSo) {
    ScopedTempDir dir;
    std::filesystem::create_symlink("/proc/self/mem", HistoryPath());  // opens, reading fails
    const ui::History history = ui::ReadHistory(kCode, kMarket);
    // Only the status and the message are checked here; the row count is not.
    EXPECT_EQ(history.status, HistoryStatus::kReadError);
    EXPECT_EQ(ui::HistoryMessageText(history),
              (dir.path() / HistoryPath()).string() + " へのｱｸｾｽ中に不明なｴﾗｰが発生しました。");
}

// Concatenates text the given number of times. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(HistoryModelTest, LongCellsAreCutOnAWholeCharacter) {
    ScopedTempDir dir;
    // Each 東 takes two bytes in Shift JIS, so 200 of them make 400 bytes. That is well past the
    // cell limit, which the "z" line shows is kMaxHistoryCellBytes.
    const std::string wide = Repeat("東", 200);
    WriteHistory(kCode, kMarket,
                 {"a" + wide + "1,5,1234,M," + wide + ",1200," + std::string(300, '9') + ",+1%,10",
                  // The same stem as far as it is shown: a position of its own all the same.
                  "a" + wide + "2,6,1234,M," + wide + ",1300,0,0,10",
                  // One field: the whole line in the first column.
                  "a" + wide, std::string(ui::kMaxHistoryCellBytes, 'z')});
    const ui::History history = ui::ReadHistory(kCode, kMarket);
    ASSERT_EQ(history.rows.size(), 4u);
    // "a" and 126 two-byte characters fill 253 bytes: the next would reach past
    // the 254 before the two-byte "…".
    // Built by appending: GCC 12 at -O3 takes "a" + a temporary for an
    // overlapping copy (-Wrestrict).
    std::string stemText = "a";
    stemText += Repeat("東", 126);
    stemText += "…";
    const std::string cutStem = Sjis(stemText);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(history.rows[i].snapshot, cutStem) << i;
    EXPECT_EQ(history.rows[0].change, std::string(254, '9') + Sjis("…"));
    EXPECT_EQ(history.rows[0].rate, "+1%");
    EXPECT_EQ(history.rows[3].snapshot, std::string(ui::kMaxHistoryCellBytes, 'z'));  // fits
    // Rows 1 and 2 get positions 0 and 1, because their stems differ after the cut point.
    // chart.stems nonetheless holds the same cut text twice.
    EXPECT_EQ(Charted(history), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(history.chart.stems, (std::vector<std::string>{cutStem, cutStem}));
    EXPECT_EQ(Ranks(history), (RankPoints{{0, 5}, {1, 6}}));
    EXPECT_EQ(ui::HistoryTitleText(history), "1234 東証1部 " + Repeat("東", 127) + "… — 履歴");
}

TEST(HistoryModelTest, AFileOverTheLimitsIsRefusedWithItsMessage) {
    ScopedTempDir dir;
    // This capture line is 25 bytes long including its CRLF. The holes below are sized against it
    // so that the file totals just the limit or one byte over.
    const std::string capture = "s1,1,1234,M,N,100,0,0,1\r\n";
    const std::string message = "履歴ﾌｧｲﾙ " + (dir.path() / HistoryPath()).string() +
                                " は大きすぎるため表示できません。"
                                "表示できるのは 64 MiB、1,000,000 行までです。";
    struct Limit {
        const char* what;
        std::string head;
        std::uintmax_t hole;
        HistoryStatus status;
        std::size_t rows;
    };
    // The size cases decide on the total bytes alone. At exactly kMaxHistoryFileBytes the file
    // reads as kOk with the capture and one line of zeros. The count case uses kMaxHistoryLines +
    // 1 empty lines, which come to only a few bytes.
    const Limit cases[] = {
        {"a byte over the size", capture, ui::kMaxHistoryFileBytes - capture.size() + 1,
         HistoryStatus::kTooLarge, 0},
        // The zeros after the capture are one line, too long to chart.
        {"just the size", capture, ui::kMaxHistoryFileBytes - capture.size(), HistoryStatus::kOk,
         2},
        {"a line over the count", std::string(ui::kMaxHistoryLines + 1, '\n'), 0,
         HistoryStatus::kTooLarge, 0},
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::WriteWithHole(HistoryPath(), c.head, c.hole, "");
        const ui::History history = ui::ReadHistory(kCode, kMarket);
        EXPECT_EQ(history.status, c.status);
        EXPECT_EQ(history.rows.size(), c.rows);
        // A refused file has no rows, so the title falls back to the code and the market, and the
        // summary is empty.
        if (c.status == HistoryStatus::kTooLarge) {
            EXPECT_EQ(ui::HistoryMessageText(history), message);
            EXPECT_EQ(ui::HistorySummaryText(history), "");
            EXPECT_EQ(ui::HistoryTitleText(history), "1234 東証1部 — 履歴");
        }
    }
}

// AddressSanitizer reserves more address space than any useful limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, whereas GCC defines __SANITIZE_ADDRESS__.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs `body` in a child process whose address space may grow by at most
// `headroom` bytes; returns what `body` returned, or how the child ended
// when it did not get that far.
std::string InChildWithAddressLimit(std::uintmax_t headroom,
                                    const std::function<std::string()>& body) {
    // The child's report comes back through this pipe. Flushing every stdio buffer before fork
    // stops output that is still buffered from being written twice, once by each process.
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The first field of /proc/self/statm is the whole address-space size in pages. Adding
        // headroom to it gives a cap that sits just above what the child already uses. The same
        // value is set as the soft and the hard limit.
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            char text[32] = {};
            if (std::fgets(text, sizeof text, statm)) pages = std::strtoul(text, nullptr, 10);
            std::fclose(statm);
        }
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit rl{limit, limit};
        // Exit status 3 means the cap could not be read or set. The parent then reports "exited
        // with 3", which cannot equal any expected shape.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
        std::string report;
        // Using _exit on every path skips exit handlers and the test runner's teardown in the
        // child. An exception escaping body, such as std::bad_alloc, becomes status 4 and the
        // result "threw".
        try {
            report = body();
        } catch (...) {
            ::_exit(4);  // never back into the test runner
        }
        (void)!::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The pipe is read until end of file before waitpid is called. A report larger than the pipe's
    // buffer would otherwise block the child while the parent waits on it. Closing the parent's
    // write end first is what lets end of file arrive.
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, for example one that overruns its stack under the cap, is
    // reported by its signal number.
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4) return "threw";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "exited with " + std::to_string(WEXITSTATUS(status));
    }
    return report;
}

// What the reading made of a file, in a few numbers.
std::string Shape(HistoryStatus status, std::size_t rows, std::size_t overlong,
                  std::size_t widestCell) {
    // The status is written as its integer value, and all four numbers are joined into one string.
    // The child can then send plain text, and a mismatch shows every number at once.
    return "status " + std::to_string(static_cast<int>(status)) + ", " + std::to_string(rows) +
           " rows, " + std::to_string(overlong) + " overlong, widest cell " +
           std::to_string(widestCell);
}

// Sums row.overlong over the rows and finds the longest of the six text cells. In the huge cases,
// a widest cell of kMaxHistoryCellBytes shows that the long line was cut rather than kept whole.
std::string ShapeOf(const ui::History& history) {
    std::size_t overlong = 0;
    std::size_t widest = 0;
    for (const ui::HistoryRow& row : history.rows) {
        overlong += row.overlong;
        for (const std::string* cell :
             {&row.snapshot, &row.rank, &row.price, &row.change, &row.rate, &row.volume}) {
            widest = std::max(widest, cell->size());
        }
    }
    return Shape(history.status, history.rows.size(), overlong, widest);
}

// A huge line or file is read in bounded memory, and memory that runs out
// all the same is a read error, never an exception.
TEST(HistoryModelTest, HugeLinesAndFilesStayWithinAMemoryLimit) {
    if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit and AddressSanitizer do not mix";
    constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;
    const std::string first = "s1,1,1234,M,N,100,0,0,1\r\n";
    const std::string last = "\r\ns2,2,1234,M,N,110,0,0,1\r\n";
    // Each capture line is 25 bytes, so 200,000 of them make 5,000,000 bytes. That is under both
    // file limits, so the file is read, but the rows do not fit in 4 MiB of headroom and must end
    // as kReadError.
    std::string captures;  // 200,000 lines need far more than 4 MiB as rows
    for (int i = 0; i < 200000; ++i) captures += first;
    struct Huge {
        const char* what;
        std::string head;
        std::uintmax_t hole;
        std::string tail;
        std::uintmax_t headroom;
        std::string shape;
    };
    // The 50 MiB hole sits inside the line that starts with 1,000 x's and ends at last's CRLF,
    // which gives three rows with one overlong. With no line end, the whole file is one uncharted
    // row. At 1 GiB, the size limit refuses the file before it is read.
    const Huge cases[] = {
        {"a 50 MB line between two captures", first + std::string(1000, 'x'), 50 * kMiB, last,
         96 * kMiB, Shape(HistoryStatus::kOk, 3, 1, ui::kMaxHistoryCellBytes)},
        {"50 MB without a line end", "", 50 * kMiB, "", 96 * kMiB,
         Shape(HistoryStatus::kNothingToChart, 1, 1, ui::kMaxHistoryCellBytes)},
        {"1 GiB without a line end", "", 1024 * kMiB, "", 96 * kMiB,
         Shape(HistoryStatus::kTooLarge, 0, 0, 0)},
        {"memory runs out", captures, 0, "", 4 * kMiB, Shape(HistoryStatus::kReadError, 0, 0, 0)},
    };
    for (const Huge& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        testing_support::WriteWithHole(HistoryPath(), c.head, c.hole, c.tail);
        EXPECT_EQ(InChildWithAddressLimit(c.headroom,
                                          [] { return ShapeOf(ui::ReadHistory(kCode, kMarket)); }),
                  c.shape);
    }
}

// Only an optional "-" followed by digits within the int32 range is accepted. A "+", spaces,
// grouping commas and overflow are all refused. On success, std::to_string gives back exactly the
// input text. On failure the value is not checked.
TEST(HistoryModelTest, WholeNumbersAreWrittenOnesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"0", true},
        {"-5", true},
        {"2147483647", true},
        {"-2147483648", true},
        {"2147483648", false},
        {"", false},
        {"-", false},
        {"+5", false},
        {" 5", false},
        {"5 ", false},
        {"1,200", false},
        {"12a", false},
        {"99999999999999999999", false},
    };
    for (const auto& [text, whole] : cases) {
        int32_t value = 77;
        EXPECT_EQ(ui::ParseWholeNumber(text, value), whole) << text;
        if (whole) {
            EXPECT_EQ(std::to_string(value), text);
        }
    }
    // GroupedNumber takes 64-bit values and puts a comma every three digits. Even INT64_MIN, whose
    // magnitude does not fit in int64, comes out fully grouped.
    EXPECT_EQ(ui::GroupedNumber(0), "0");
    EXPECT_EQ(ui::GroupedNumber(999), "999");
    EXPECT_EQ(ui::GroupedNumber(-1000), "-1,000");
    EXPECT_EQ(ui::GroupedNumber(INT64_MIN), "-9,223,372,036,854,775,808");
}

}  // namespace
