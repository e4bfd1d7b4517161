// A history file read for the history view: rows, chart positions and
// points, summary, title, and the messages that take the chart's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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

const std::string kMarket = Sjis("東証1部");
constexpr int32_t kCode = 1234;

std::filesystem::path HistoryPath() { return DiskPath(HistoryFileName(kCode, kMarket)); }

using RankPoints = std::vector<std::pair<int, int32_t>>;

RankPoints Ranks(const ui::History& history) {
    RankPoints points;
    for (const auto& p : history.chart.ranks) points.emplace_back(p.position, p.rank);
    return points;
}

std::vector<std::string> Stems(const ui::History& history) {
    std::vector<std::string> stems;
    for (const std::string& stem : history.chart.stems) stems.push_back(platform::ToUtf8(stem));
    return stems;
}

std::vector<bool> Charted(const ui::History& history) {
    std::vector<bool> charted;
    for (const ui::HistoryRow& row : history.rows) charted.push_back(row.charted);
    return charted;
}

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
    EXPECT_EQ(history.rows[0].rankValue, 5);
    EXPECT_EQ(history.rows[0].priceValue, 1200);
    EXPECT_EQ(history.rows[0].volumeValue, 1500000);
}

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

TEST(HistoryModelTest, FilesWithoutAChartSayWhy) {
    ScopedTempDir dir;
    const std::string path = (dir.path() / HistoryPath()).string();
    auto read = [] { return ui::ReadHistory(kCode, kMarket); };

    ui::History history = read();
    EXPECT_EQ(history.status, HistoryStatus::kMissing);
    EXPECT_EQ(ui::HistoryMessageText(history),
              "履歴ﾌｧｲﾙ " + path + " がありません。この銘柄はまだ記録されていません。");
    EXPECT_EQ(ui::HistorySummaryText(history), "");

    WriteBytes(HistoryPath(), "");
    history = read();
    EXPECT_EQ(history.status, HistoryStatus::kEmpty);
    EXPECT_EQ(ui::HistoryMessageText(history), "履歴ﾌｧｲﾙ " + path + " には行がありません。");

    // A file that holds only lines that cannot be charted still lists them.
    WriteHistory(kCode, kMarket, {"garbage", "s1,x,1234,M,N,1,2,3,4"});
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
    EXPECT_EQ(history.status, HistoryStatus::kReadError);
    EXPECT_EQ(ui::HistoryMessageText(history),
              (dir.path() / HistoryPath()).string() + " へのｱｸｾｽ中に不明なｴﾗｰが発生しました。");
}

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
    EXPECT_EQ(ui::GroupedNumber(0), "0");
    EXPECT_EQ(ui::GroupedNumber(999), "999");
    EXPECT_EQ(ui::GroupedNumber(-1000), "-1,000");
    EXPECT_EQ(ui::GroupedNumber(INT64_MIN), "-9,223,372,036,854,775,808");
}

}  // namespace
