// A daily file against the capture before it in its folder: pairs of small
// daily files, the order the stocks sort in, and the texts. No window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/mbcs.h"
#include "tests/support/daily_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "ui/logic/capture_comparison.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::WriteDaily;
using ui::ComparedStock;
using ui::ComparisonColumn;
using ui::ComparisonStatus;
using ui::StockMove;

// A record line of a stock: rank, code, market, a name, a price and a rate.
std::string Row(int rank, int code, const std::string& market = "T",
                const std::string& rate = "+1.00%") {
    // Eight fields, with the price set to 1000 plus the rank, so a stock's price follows its rank:
    // Row(3, 1002) gives "3,1002,T,N1002,1003,+10,+1.00%,5000".
    std::string line = std::to_string(rank);
    line += ',';
    line += std::to_string(code);
    line += ',';
    line += market;
    line += ",N";
    line += std::to_string(code);
    line += ',';
    line += std::to_string(1000 + rank);
    line += ",+10,";
    line += rate;
    line += ",5000";
    return line;
}

// The same eight fields with code 0000 and no market; the comparison counts such lines as empty
// rows and never as stocks.
const std::string kEmptyRow = "0,0000,,,0,,,0";  // a row the capture did not get

// "up 1234 T 5/2": the move, the stock and its ranks then and now.
std::string Describe(const ComparedStock& stock) {
    // Indexed by the StockMove value, so this order must follow the enumeration's: kLeft, the
    // fifth, prints as "left".
    static const char* const kMoves[] = {"new", "up", "down", "same", "left"};
    std::string text = kMoves[static_cast<int>(stock.move)];
    text += ' ';
    text += std::to_string(stock.code);
    text += ' ';
    // The market is held as code page 932 bytes, and converting it lets the expected strings stay
    // readable UTF-8, such as 東証1部.
    text += platform::ToUtf8(stock.market);
    text += ' ';
    // A missing rank prints as "-": the earlier rank of a new stock, or the later rank of one that
    // left.
    text += stock.rankBefore ? std::to_string(*stock.rankBefore) : "-";
    text += '/';
    text += stock.rankNow ? std::to_string(*stock.rankNow) : "-";
    return text;
}

std::vector<std::string> Describe(const std::vector<ComparedStock>& stocks) {
    std::vector<std::string> lines;
    for (const ComparedStock& stock : stocks) lines.push_back(Describe(stock));
    return lines;
}

using Lines = std::vector<std::string>;

TEST(CompareWithEarlier, PairsOfCaptures) {
    struct Case {
        const char* what;
        std::optional<std::pair<Lines, Lines>> earlier;  // rankings 0 and 1; none: no such file
        std::pair<Lines, Lines> later;
        std::pair<Lines, Lines> expected;  // Describe() of each ranking, in the first order
    };
    // Expected lists follow the kMoves order (new, up, down, same, left) and, within a kind, go by
    // rank: the second case puts new 1005 (now 2) before new 1006 (now 3), and left 1003 (before
    // 3) before left 1004.
    const Case cases[] = {
        {"new, left and moved: new ones first, then up, down, and those that left last",
         {{{Row(1, 1001), Row(2, 1002), Row(3, 1003)}, {}}},
         {{Row(1, 1002), Row(2, 1004), Row(3, 1001)}, {}},
         {{"new 1004 T -/2", "up 1002 T 2/1", "down 1001 T 1/3", "left 1003 T 3/-"}, {}}},
        {"an unchanged rank is listed as such; several of a kind go by rank",
         {{{Row(1, 1001), Row(2, 1002), Row(3, 1003), Row(4, 1004)}, {}}},
         {{Row(1, 1001), Row(2, 1005), Row(3, 1006), Row(4, 1002)}, {}},
         {{"new 1005 T -/2", "new 1006 T -/3", "down 1002 T 2/4", "same 1001 T 1/1",
           "left 1003 T 3/-", "left 1004 T 4/-"},
          {}}},
        {"each ranking on its own: a stock in both is compared in both",
         {{{Row(1, 1001), Row(2, 1002)}, {Row(1, 1003), Row(5, 1001)}}},
         {{Row(1, 1002), Row(2, 1001)}, {Row(1, 1001), Row(2, 1003)}},
         {{"up 1002 T 2/1", "down 1001 T 1/2"}, {"up 1001 T 5/1", "down 1003 T 1/2"}}},
        {"a stock that moves from one ranking to the other is new in one and gone from the other",
         {{{Row(1, 1001)}, {}}},
         {{}, {Row(1, 1001)}},
         {{"left 1001 T 1/-"}, {"new 1001 T -/1"}}},
        {"the same code in another market is another stock",
         {{{Row(1, 1001, "東証1部")}, {}}},
         {{Row(1, 1001, "JQ")}, {}},
         {{"new 1001 JQ -/1", "left 1001 東証1部 1/-"}, {}}},
        {"a stock twice in a ranking counts once, at its best rank",
         {{{Row(4, 1001), Row(9, 1001)}, {}}},
         {{Row(1, 1001), Row(7, 1001)}, {}},
         {{"up 1001 T 4/1"}, {}}},
        {"an empty earlier capture: every stock is new",
         {{{}, {}}},
         {{Row(1, 1001)}, {Row(1, 1002)}},
         {{"new 1001 T -/1"}, {"new 1002 T -/1"}}},
        {"rows without a stock take part in nothing: a page the earlier capture missed",
         {{Lines(20, kEmptyRow), {}}},
         {{Row(1, 1001), kEmptyRow}, {}},
         {{"new 1001 T -/1"}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so each case starts in an empty folder and no file from one
        // case becomes the earlier capture of the next.
        const ScopedTempDir dir;
        if (c.earlier) WriteDaily("20050314am.csv", c.earlier->first, c.earlier->second);
        WriteDaily("20050314pm.csv", c.later.first, c.later.second);
        // rankings[0] and rankings[1] are compared separately, each against the same ranking in
        // the earlier file.
        const ui::CaptureComparison comparison = ui::CompareWithEarlier("20050314pm.csv");
        ASSERT_EQ(comparison.status, ComparisonStatus::kOk);
        EXPECT_EQ(comparison.earlier, "20050314am.csv");
        EXPECT_EQ(Describe(comparison.rankings[0].stocks), c.expected.first);
        EXPECT_EQ(Describe(comparison.rankings[1].stocks), c.expected.second);
    }
}

TEST(CompareWithEarlier, CountsAndTheValuesShown) {
    const ScopedTempDir dir;
    // Earlier: 1001 at rank 1, 1002 at 2, two empty rows, 1003 at 5. Later: 1003 at 1, 1004 at 2,
    // one empty row, 1001 at 4. That gives three stocks and two empty rows before, three stocks
    // and one empty row now, and one each of new, up, down and left.
    WriteDaily("20050314am.csv",
               {Row(1, 1001), Row(2, 1002, "T", "-0.50%"), kEmptyRow, kEmptyRow, Row(5, 1003)});
    WriteDaily("20050314pm.csv",
               {Row(1, 1003, "T", "12.5"), Row(2, 1004), kEmptyRow, Row(4, 1001)});
    const ui::CaptureComparison comparison = ui::CompareWithEarlier("20050314pm.csv");
    ASSERT_EQ(comparison.status, ComparisonStatus::kOk);
    const ui::RankingComparison& r = comparison.rankings[0];
    EXPECT_EQ(r.stocksBefore, 3u);
    EXPECT_EQ(r.stocksNow, 3u);
    EXPECT_EQ(r.emptyBefore, 2u);
    EXPECT_EQ(r.emptyNow, 1u);
    // Counts are in kMoves order: new, up, down, same, left.
    EXPECT_EQ(r.counts, (std::array<std::size_t, ui::kStockMoves>{1, 1, 1, 0, 1}));
    ASSERT_EQ(Describe(r.stocks),
              (Lines{"new 1004 T -/2", "up 1003 T 5/1", "down 1001 T 1/4", "left 1002 T 2/-"}));
    // The later capture's values, whatever the rate's format; the earlier
    // one's for the stock that left.
    EXPECT_EQ(r.stocks[1].price, 1001);
    EXPECT_EQ(r.stocks[1].rate, 12.5);
    EXPECT_EQ(r.stocks[1].rateText, "12.5");
    EXPECT_EQ(r.stocks[1].name, "N1003");
    // 1002 appears only in the earlier file, at rank 2, so its price 1002 and rate -0.5 come from
    // there, and its position now is 0.
    EXPECT_EQ(r.stocks[3].price, 1002);
    EXPECT_EQ(r.stocks[3].rate, -0.5);
    EXPECT_EQ(r.stocks[3].positionBefore, 2);
    EXPECT_EQ(r.stocks[3].positionNow, 0);
    // Gained is the earlier rank minus the later one: 1001 went from 1 to 4, giving -3; a new
    // stock has no earlier rank, so it has none.
    EXPECT_EQ(r.stocks[2].Gained(), -3);
    EXPECT_EQ(r.stocks[0].Gained(), std::nullopt);

    EXPECT_EQ(ui::ComparisonTitleText(comparison), "20050314pm ← 20050314am — 前回との比較");
    EXPECT_EQ(ui::ComparisonMessageText(comparison), "");
    // The summary gives the counts in kMoves order, then the stock totals before and now, then one
    // line for each capture that had empty rows; ranking 1, with no rows at all, has no such line.
    EXPECT_EQ(ui::ComparisonSummaryText(comparison, 0),
              "新規 1 / 上昇 1 / 下降 1 / 変わらず 0 / 圏外 1 (前回 3 銘柄 → 今回 3 銘柄)\n"
              "前回の取得には銘柄のない行が 2 行あります (取得できなかった行やﾍﾟｰｼﾞ)。\n"
              "今回の取得には銘柄のない行が 1 行あります (取得できなかった行やﾍﾟｰｼﾞ)。");
    EXPECT_EQ(ui::ComparisonSummaryText(comparison, 1),
              "新規 0 / 上昇 0 / 下降 0 / 変わらず 0 / 圏外 0 (前回 0 銘柄 → 今回 0 銘柄)");
}

// The capture before is the daily file whose name sorts just before, in the
// file's own folder; other files do not count.
TEST(CompareWithEarlier, TheCaptureBeforeInTheSameFolder) {
    const ScopedTempDir dir;
    // Of the names in caps, only 20050311pm.csv qualifies as the earlier capture: .bak is not
    // .csv, X is not a digit, a folder is skipped, 20050315am sorts later, and the file in the
    // working folder is outside caps.
    std::filesystem::create_directory("caps");
    WriteDaily("caps/20050311pm.csv", {Row(1, 1001)});
    WriteDaily("caps/20050314am.csv.bak", {Row(1, 1002)});
    WriteDaily("caps/2005031Xpm.csv", {Row(1, 1003)});
    std::filesystem::create_directory("caps/20050314am.csv");  // a folder is no capture
    WriteDaily("caps/20050314pm.csv", {Row(1, 1001)});
    WriteDaily("caps/20050315am.csv", {Row(1, 1004)});  // later: not the one before
    WriteDaily("20050314am.csv", {Row(1, 1005)});       // another folder
    const ui::CaptureComparison comparison = ui::CompareWithEarlier("caps/20050314pm.csv");
    ASSERT_EQ(comparison.status, ComparisonStatus::kOk);
    // folder holds the capture's folder as it was given, while earlier holds only the file name
    // within it.
    EXPECT_EQ(comparison.folder, "caps");
    EXPECT_EQ(comparison.earlier, "20050311pm.csv");
    EXPECT_EQ(Describe(comparison.rankings[0].stocks), (Lines{"same 1001 T 1/1"}));
    EXPECT_EQ(ui::ComparisonTitleText(comparison), "20050314pm ← 20050311pm — 前回との比較");

    // Absolute paths too.
    const std::string absolute = (dir.path() / "caps" / "20050315am.csv").string();
    // 20050314pm.csv is the last name before 20050315am.csv, because the day digits decide before
    // am or pm does.
    const ui::CaptureComparison next = ui::CompareWithEarlier(absolute);
    ASSERT_EQ(next.status, ComparisonStatus::kOk);
    EXPECT_EQ(next.earlier, "20050314pm.csv");
    EXPECT_EQ(Describe(next.rankings[0].stocks), (Lines{"new 1004 T -/1", "left 1001 T 1/-"}));
}

TEST(CompareWithEarlier, NothingToCompare) {
    struct Case {
        const char* what;
        const char* path;
        ComparisonStatus status;
        int error;
        std::string message;
    };
    const Case cases[] = {
        {"no earlier capture", "20050314am.csv", ComparisonStatus::kNoEarlier, 0,
         "このﾌｫﾙﾀﾞには 20050314am より前の取得 (日次ﾌｧｲﾙ) がないため、比較できません。"
         "前回の取得が同じﾌｫﾙﾀﾞにあれば比較できます。"},
        {"an earlier capture that cannot be read (a capture holds it)", "20050314pm.csv",
         ComparisonStatus::kEarlierUnreadable, EWOULDBLOCK,
         "前回の取得 20050314am.csv を読めないため、比較できません (ほかのﾌﾟﾛｸﾞﾗﾑ "
         "(書き込み中の取得など) が使用中です)。"},
        {"the file itself is gone", "20050315am.csv", ComparisonStatus::kUnreadable, ENOENT,
         "20050315am.csv を読めないため、比較できません (見つかりません)。"},
        {"a name that is no daily file's", "daily.csv", ComparisonStatus::kNotDailyName, 0,
         "daily.csv は日次ﾌｧｲﾙの名前 (YYYYMMDDam.csv または YYYYMMDDpm.csv) ではないため、"
         "前回の取得がわかりません。"},
    };
    const ScopedTempDir dir;
    WriteDaily("20050314am.csv", {Row(1, 1001)});
    WriteDaily("20050314pm.csv", {Row(1, 1001)});
    WriteDaily("daily.csv", {Row(1, 1001)});
    // A capture writing the earlier file holds it for itself.
    const int held = ::open("20050314am.csv", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // While this exclusive flock is held, comparing the pm file is expected to report its earlier
    // capture unreadable with EWOULDBLOCK.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case compares the locked am file itself, so the lock is released for that call
        // and taken again after it; only the earlier-capture case meets the lock.
        if (c.status == ComparisonStatus::kNoEarlier) ::flock(held, LOCK_UN);
        const ui::CaptureComparison comparison = ui::CompareWithEarlier(c.path);
        if (c.status == ComparisonStatus::kNoEarlier) ::flock(held, LOCK_EX);
        EXPECT_EQ(comparison.status, c.status);
        EXPECT_EQ(comparison.error, c.error);
        EXPECT_EQ(ui::ComparisonMessageText(comparison), c.message);
        // Whatever the failure, the summary is empty and no ranking holds stocks; only the message
        // differs.
        EXPECT_EQ(ui::ComparisonSummaryText(comparison, 0), "");
        for (const ui::RankingComparison& ranking : comparison.rankings) {
            EXPECT_TRUE(ranking.stocks.empty());
        }
    }
    ::close(held);
    // With the lock gone the am file can be read, and since it has no earlier capture, the title
    // names only its own stem.
    const ui::CaptureComparison none = ui::CompareWithEarlier("20050314am.csv");
    EXPECT_EQ(ui::ComparisonTitleText(none), "20050314am — 前回との比較");
}

TEST(SortComparedStocks, NumbersAsNumbersAndMissingValuesLast) {
    const ScopedTempDir dir;
    // In the first order: 1005 new, 1002 up 10→3, 1003 up 100→10, 1001 down 2→100, 1004 left; 1001
    // and 1004 have an empty rate.
    WriteDaily("20050314am.csv", {Row(2, 1001, "T", "+9.5%"), Row(10, 1002, "JQ", "+10.1%"),
                                  Row(100, 1003, "T", "-2.00%"), Row(3, 1004, "東証1部", "")});
    WriteDaily("20050314pm.csv", {Row(2, 1005, "T", "+100.00%"), Row(3, 1002, "JQ", "-0.5%"),
                                  Row(10, 1003, "T", "+20.00%"), Row(100, 1001, "T", "")});
    const ui::CaptureComparison comparison = ui::CompareWithEarlier("20050314pm.csv");
    ASSERT_EQ(comparison.status, ComparisonStatus::kOk);
    const std::vector<ComparedStock>& stocks = comparison.rankings[0].stocks;
    ASSERT_EQ(Describe(stocks), (Lines{"new 1005 T -/2", "up 1002 JQ 10/3", "up 1003 T 100/10",
                                       "down 1001 T 2/100", "left 1004 東証1部 3/-"}));
    struct Case {
        ComparisonColumn column;
        bool ascending;
        std::vector<int32_t> codes;
    };
    // Sorting is stable and puts missing values last in either direction: kRankNow descending
    // still ends with 1004, which has no rank now. Rates compare as numbers, so +100.00% comes
    // before +20.00% when descending, although as text "+1" sorts before "+2".
    const Case cases[] = {
        {ComparisonColumn::kMove, true, {1005, 1002, 1003, 1001, 1004}},
        {ComparisonColumn::kMove,
         false,
         {1004, 1001, 1002, 1003, 1005}},  // ties keep the first order
        {ComparisonColumn::kRankNow, true, {1005, 1002, 1003, 1001, 1004}},  // 2, 3, 10, 100, none
        {ComparisonColumn::kRankNow, false, {1001, 1003, 1002, 1005, 1004}},
        {ComparisonColumn::kRankBefore, true, {1001, 1004, 1002, 1003, 1005}},
        {ComparisonColumn::kRankBefore, false, {1003, 1002, 1004, 1001, 1005}},
        {ComparisonColumn::kGained, false, {1003, 1002, 1001, 1005, 1004}},  // ↑90, ↑7, ↓98
        {ComparisonColumn::kGained, true, {1001, 1002, 1003, 1005, 1004}},
        {ComparisonColumn::kCode, false, {1005, 1004, 1003, 1002, 1001}},
        // Bytes of code page 932: ASCII before kanji; ties in the first order.
        {ComparisonColumn::kMarket, true, {1002, 1005, 1003, 1001, 1004}},
        {ComparisonColumn::kPrice,
         true,
         {1005, 1002, 1004, 1003, 1001}},  // 1002, 1003, 1003, 1010, 1100
        // +100, +20, -0.5 (the rate of the one that left is the earlier one's: none).
        {ComparisonColumn::kRate, false, {1005, 1003, 1002, 1001, 1004}},
        {ComparisonColumn::kRate, true, {1002, 1003, 1005, 1001, 1004}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ui::ComparisonHeading(c.column) +
                     (c.ascending ? " ascending" : " descending"));
        std::vector<int32_t> codes;
        // SortComparedStocks returns positions into stocks rather than reordering it, so the same
        // vector serves every case.
        for (const std::size_t i : ui::SortComparedStocks(stocks, c.column, c.ascending)) {
            codes.push_back(stocks[i].code);
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(ComparisonTexts, MovesAndRankings) {
    ComparedStock stock;
    // GainedText is empty while either rank is missing; otherwise it gives an arrow and the
    // distance, before minus now: 15 to 3 gives ↑12, 3 to 43 gives ↓40, and equal ranks give →.
    EXPECT_EQ(ui::GainedText(stock), "");
    stock.rankNow = 3;
    EXPECT_EQ(ui::GainedText(stock), "");  // new
    stock.rankBefore = 15;
    EXPECT_EQ(ui::GainedText(stock), "↑12");
    stock.rankBefore = 3;
    EXPECT_EQ(ui::GainedText(stock), "→");
    stock.rankNow = 43;
    EXPECT_EQ(ui::GainedText(stock), "↓40");
    // RankingText takes the zero-based index and numbers from 1.
    EXPECT_EQ(ui::RankingText(0), "ﾗﾝｷﾝｸﾞ 1");
    EXPECT_EQ(ui::RankingText(1), "ﾗﾝｷﾝｸﾞ 2");
    EXPECT_EQ(ui::StockMoveText(StockMove::kLeft), "圏外");
}

}  // namespace
