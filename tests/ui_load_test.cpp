// Loading a daily file into the list: columns, history counts, item data,
// short lines, and files that cannot be opened or read.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/window_test.h"
#include "tools/sample-portal/sample_portal.h"
#include "ui/dialog/dialog_template.h"
#include "ui/ranking_dlg.h"

namespace {

using testing_support::DiskPath;
using testing_support::Lines;
using testing_support::Sjis;
using testing_support::WriteBytes;

// Name under which the tests write and load the daily file.
constexpr const char* kDaily = "20050314am.csv";

class LoadTest : public testing_support::WindowTest {
  protected:
    // Starts the fixture's window with fixed rank, quote and price addresses; nothing in these
    // tests asks them for data.
    void Start() {
        testing_support::WindowTest::Start(
            ServiceHosts{"http://r.test", "http://q.test", "http://p.test"});
    }
    // Fills the file-name box and calls OnOpen directly, as a click on Open does, so the load
    // reads whatever file the box names.
    void Load(const std::string& utf8Name) {
        box_->setText(QString::fromStdString(utf8Name));
        dlg_->OnOpen();
    }
    // The row's nine column texts, as UTF-8; "<none>" for a cell without an item.
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 9; ++c) {
            const QTableWidgetItem* item = list_->item(row, c);
            cells.push_back(item ? item->text().toStdString() : "<none>");
        }
        return cells;
    }
};

TEST_F(LoadTest, CapturedFileShowsEveryRowWithItsHistoryCount) {
    sample_portal::Portal portal;
    // A capture from the sample portal writes the daily file and appends each of its rows to that
    // stock's history file.
    ASSERT_TRUE(RunCapture(kDaily, portal.SearchAddress(), {}));
    const std::string daily = portal.ExpectedDailyLines();
    std::vector<std::vector<std::string>> lines;
    std::map<std::pair<std::string, std::string>, int> appearances;  // (code, market) -> rows
    for (const std::string& line : Lines(daily)) {
        lines.push_back(SplitFields(line.substr(0, line.size() - 1)));
        // The count of a (code, market) pair over the daily lines is the history count the list
        // must show after one capture, since each line adds one history line.
        ++appearances[{lines.back()[1], lines.back()[2]}];
    }
    ASSERT_EQ(lines.size(), 400u);
    int inBothRankings = 0;
    // The first 200 lines and the last 200 form the two rankings; a stock in both makes a count of
    // 2 appear after a single capture.
    for (std::size_t i = 0; i < 200; ++i) {
        for (std::size_t j = 200; j < 400; ++j) {
            if (lines[i][1] == lines[j][1] && lines[i][2] == lines[j][2]) ++inBothRankings;
        }
    }
    ASSERT_GT(inBothRankings, 0) << "the sample data should hold a stock in both rankings";

    Start();
    ASSERT_TRUE(open_->isEnabled());
    auto check = [&](int factor) {
        ASSERT_EQ(list_->rowCount(), 400);
        for (int r = 0; r < 400; ++r) {
            const auto& f = lines[static_cast<std::size_t>(r)];
            // The second capture doubles every history file, so factor 2 checks the counts of the
            // next load.
            const int count = appearances[{f[1], f[2]}] * factor;
            // Column 5 shows field 6, field 5 is not shown, column 6 is the history count and
            // column 8 is "0"; texts are converted from Shift_JIS to UTF-8.
            const std::vector<std::string> expected = {
                platform::ToUtf8(f[0]), platform::ToUtf8(f[1]), platform::ToUtf8(f[2]),
                platform::ToUtf8(f[3]), platform::ToUtf8(f[4]), platform::ToUtf8(f[6]),
                std::to_string(count),  platform::ToUtf8(f[7]), "0"};
            ASSERT_EQ(Row(r), expected) << "row " << r;
            // The row's item data is the code's decimal value.
            ASSERT_EQ(dlg_->RowItemData(r), std::stoi(f[1])) << "row " << r;
        }
    };
    QTest::mouseClick(open_, Qt::LeftButton);
    check(1);
    // A second load replaces the rows instead of appending to them, so the count stays 400.
    QTest::mouseClick(open_, Qt::LeftButton);  // loading again shows the rows once
    check(1);

    // Another capture appends to every history file; a new load shows it.
    ASSERT_TRUE(RunCapture("20050314pm.csv", portal.SearchAddress(), {}));
    // Counts are read at load time: the new capture changes nothing on screen until Open is
    // clicked again.
    check(1);  // rows keep the counts of their load
    QTest::mouseClick(open_, Qt::LeftButton);
    check(2);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LoadTest, LinesBecomeRowsWithTheirHistoryCounts) {
    const std::string tosho = Sjis("東証1部");
    // Three lines count as 3 even without a final line end, an empty file counts 0, and a stock
    // whose history file does not exist shows -1.
    WriteBytes(DiskPath(HistoryFileName(1, tosho)), "a\r\nb\r\nc");  // last line without a line end
    WriteBytes(DiskPath(HistoryFileName(12, "M")), "");
    WriteBytes(DiskPath(HistoryFileName(0, "")), "x\r\n");
    std::string daily;
    daily += "1,0001," + tosho + "," + Sjis("銘柄Ａ") + ",1200,+30,2.56%,1500\r\n";
    daily += "2,12a,M,B,7,-1,-0.5%,99\r\n";
    daily += "3,0005,X,C,1,2,3,4,extra,more\r\n";
    // An empty line still becomes a row with code 0 and no market, so it takes the count of the
    // file written for (0, "").
    daily += "\r\n";
    daily += "5,0007,Y\r\n";
    WriteBytes(kDaily, daily);
    Start();
    Load(kDaily);

    using Cells = std::vector<std::string>;
    // Each pair holds the row's UTF-8 cells and its item data, the code field's decimal value.
    const std::pair<Cells, int> expected[] = {
        {{"1", "0001", "東証1部", "銘柄Ａ", "1200", "2.56%", "3", "1500", "0"}, 1},
        {{"2", "12a", "M", "B", "7", "-0.5%", "0", "99", "0"}, 12},
        {{"3", "0005", "X", "C", "1", "3", "-1", "4", "0"}, 5},
        {{"", "", "", "", "", "", "1", "", "0"}, 0},  // an empty line: code 0, no market
        {{"5", "0007", "Y", "", "", "", "-1", "", "0"}, 7},
    };
    ASSERT_EQ(list_->rowCount(), static_cast<int>(std::size(expected)));
    for (int r = 0; r < list_->rowCount(); ++r) {
        EXPECT_EQ(Row(r), expected[r].first) << "row " << r;
        EXPECT_EQ(dlg_->RowItemData(r), expected[r].second) << "row " << r;
    }
    // Right-aligned numbers, left-aligned texts.
    EXPECT_EQ(list_->item(0, 4)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(list_->item(0, 3)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_TRUE(messages_.empty());
}

// Cells have a native list's padding: every rank up to 200 shows whole in the
// 25-pixel # column at the dialog font, while a text too wide for its column
// is cut with an ellipsis.
TEST_F(LoadTest, RanksUpTo200ShowWholeInTheNumberColumn) {
    std::string daily;
    for (int rank = 1; rank <= 200; ++rank) {
        daily += std::to_string(rank) + ",1301,M,N,1,+1,1%,12345678901234567890\r\n";
    }
    WriteBytes(kDaily, daily);
    Start();
    Load(kDaily);
    // ShownText belongs to ui::ReportList, so the list must be one.
    const auto* list = dynamic_cast<const ui::ReportList*>(list_);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 200);
    // 25 is the # column's template width; a wider column would not test that "200" fits.
    ASSERT_EQ(list->columnWidth(0), 25);
    for (int row = 0; row < 200; ++row) {
        ASSERT_EQ(list->ShownText(row, 0), QString::number(row + 1)) << "row " << row;
    }
    const QString volume = list->ShownText(0, 7);
    // U+2026 is the horizontal ellipsis: the 20-digit volume is cut, and what is kept is a prefix
    // of it.
    EXPECT_TRUE(volume.endsWith(QChar(0x2026))) << volume.toStdString();
    EXPECT_TRUE(QStringLiteral("12345678901234567890").startsWith(volume.chopped(1)));
}

TEST_F(LoadTest, DailyFileThatDoesNotOpenClearsTheList) {
    WriteBytes(kDaily, "1,0001,M,A,1,2,3,4\r\n");
    // A directory with a .csv name cannot be opened as a daily file; the load then empties the
    // list, shows no message and leaves Open enabled.
    std::filesystem::create_directory("folder.csv");
    Start();
    Load(kDaily);
    ASSERT_EQ(list_->rowCount(), 1);
    Load("folder.csv");
    EXPECT_TRUE(open_->isEnabled());
    EXPECT_EQ(list_->rowCount(), 0);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LoadTest, ReadErrorInTheDailyFileStopsTheLoad) {
    Start();
    // On Linux the process's own memory file opens, but page 0 is not mapped, so the first read
    // fails.
    Load("/proc/self/mem");  // opens, but reading its first page fails
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "/proc/self/mem へのｱｸｾｽ中に不明なｴﾗｰが発生しました。");
    EXPECT_EQ(list_->rowCount(), 0);
    EXPECT_TRUE(dlg_->isVisible());
}

TEST_F(LoadTest, ReadErrorInAHistoryFileKeepsTheRowsSoFar) {
    // The history file of code 2 on market B is a link to the same memory file, so only row 2's
    // count read fails.
    std::filesystem::create_symlink("/proc/self/mem", DiskPath(HistoryFileName(2, "B")));
    WriteBytes(kDaily, "1,0001,A,x,1,2,3,4\r\n2,0002,B,y,5,6,7,8\r\n3,0003,C,z,1,1,1,1\r\n");
    Start();
    Load(kDaily);
    ASSERT_EQ(messages_.size(), 1u);
    // The message names the history file by its full path in the test directory.
    const std::string path = (dir_.path() / "code0002B.csv").string();
    EXPECT_EQ(messages_[0].text, path + " へのｱｸｾｽ中に不明なｴﾗｰが発生しました。");
    ASSERT_EQ(list_->rowCount(), 2);
    EXPECT_EQ(Row(0)[6], "-1");
    // The failing row keeps every column but the count.
    EXPECT_EQ(Row(1),
              (std::vector<std::string>{"2", "0002", "B", "y", "5", "7", "<none>", "8", "0"}));
    EXPECT_EQ(dlg_->RowItemData(1), 2);
}

}  // namespace
