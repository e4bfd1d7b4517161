// The comparison view offscreen: its title and two sections, the stocks
// new ones first, sorting by number, Enter and a double-click opening a
// stock's history view, the message when there is nothing to compare, and
// the window menu and the list's menu opening it for the loaded file.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "tests/support/daily_file.h"
#include "tests/support/history_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/window_test.h"
#include "ui/history/comparison_view.h"
#include "ui/history/history_view.h"
#include "ui/ranking_dlg.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::Sjis;
using testing_support::WriteDaily;
using testing_support::WriteHistory;

using Cells = std::vector<std::string>;

// Two captures of a morning and an afternoon: in ranking 1, 1005 is new,
// 1002 climbs, 1001 and 1004 fall (to rank 100), 1003 leaves; in ranking 2,
// 1006 is new and 1001 falls.
void WriteCaptures() {
    WriteDaily("20050314am.csv",
               {"1,1001,東証1部,東都電機,1000,+10,+1.01%,5000", "2,1002,JQ,B,500,+5,+1.00%,100",
                "3,1003,JQ,C,300,+3,+1.00%,100", "10,1004,JQ,D,200,+2,+1.00%,100"},
               {"1,1001,東証1部,東都電機,1000,+10,+1.01%,5000"});
    WriteDaily("20050314pm.csv",
               {"1,1002,JQ,B,550,+55,+11.00%,100", "2,1005,JQ,E,900,+90,+11.11%,100",
                "3,1001,東証1部,東都電機,1010,+20,+2.02%,5000", "100,1004,JQ,D,190,-8,-4.04%,100"},
               {"1,1006,M,F,80,+8,+11.11%,100", "2,1001,東証1部,東都電機,1010,+20,+2.02%,5000"});
    WriteHistory(1001, Sjis("東証1部"),
                 {"20050314am,1,1001,東証1部,東都電機,1000,+10,+1.01%,5000",
                  "20050314pm,3,1001,東証1部,東都電機,1010,+20,+2.02%,5000"});
}

// A table's column as the user sees it, top to bottom.
Cells Column(const QTableView& table, int column) {
    Cells cells;
    const QAbstractItemModel* model = table.model();
    for (int r = 0; r < model->rowCount(); ++r) {
        cells.push_back(model->index(r, column).data().toString().toStdString());
    }
    return cells;
}

constexpr int kMoveColumn = static_cast<int>(ui::ComparisonColumn::kMove);
constexpr int kNowColumn = static_cast<int>(ui::ComparisonColumn::kRankNow);
constexpr int kGainedColumn = static_cast<int>(ui::ComparisonColumn::kGained);
constexpr int kCodeColumn = static_cast<int>(ui::ComparisonColumn::kCode);

void ClickHeading(QTableView& table, int column) {
    QHeaderView* header = table.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

class ComparisonViewTest : public ::testing::Test {
  protected:
    std::unique_ptr<ui::ComparisonView> Open(const std::string& path) {
        return std::make_unique<ui::ComparisonView>(
            path, [this](std::string_view target) { opened_.emplace_back(target); }, nullptr);
    }

    ScopedTempDir dir_;
    std::vector<std::string> opened_;
};

TEST_F(ComparisonViewTest, TwoSectionsNewOnesFirstSortedByNumber) {
    WriteCaptures();
    auto view = Open("20050314pm.csv");
    ASSERT_TRUE(testing_support::ShowActive(*view));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("20050314pm ← 20050314am — 前回との比較"));
    EXPECT_TRUE(view->MessageText().isEmpty());
    ASSERT_EQ(view->Sections()->count(), 2);
    EXPECT_TRUE(view->Sections()->isVisible());
    EXPECT_EQ(view->Sections()->tabText(0), QStringLiteral("ﾗﾝｷﾝｸﾞ 1"));
    EXPECT_EQ(view->Sections()->tabText(1), QStringLiteral("ﾗﾝｷﾝｸﾞ 2"));
    EXPECT_EQ(view->SummaryText(0),
              QStringLiteral(
                  "新規 1 / 上昇 1 / 下降 2 / 変わらず 0 / 圏外 1 (前回 4 銘柄 → 今回 4 銘柄)"));

    QTableView& table = *view->Table(0);
    Cells headings;
    for (int c = 0; c < table.model()->columnCount(); ++c) {
        headings.push_back(table.model()->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    EXPECT_EQ(headings, (Cells{"区分", "前回", "今回", "変動", "コード", "市場", "銘柄名", "価格",
                               "上昇率"}));
    // New ones first, those that left last.
    EXPECT_EQ(Column(table, kMoveColumn), (Cells{"新規", "上昇", "下降", "下降", "圏外"}));
    EXPECT_EQ(Column(table, kCodeColumn), (Cells{"1005", "1002", "1001", "1004", "1003"}));
    EXPECT_EQ(Column(table, 1), (Cells{"", "2", "1", "10", "3"}));
    EXPECT_EQ(Column(table, kNowColumn), (Cells{"2", "1", "3", "100", ""}));
    EXPECT_EQ(Column(table, kGainedColumn), (Cells{"", "↑1", "↓2", "↓90", ""}));
    EXPECT_EQ(Column(table, 5), (Cells{"JQ", "JQ", "東証1部", "JQ", "JQ"}));
    // The one that left shows the earlier capture's price and rate.
    EXPECT_EQ(Column(table, 7), (Cells{"900", "550", "1010", "190", "300"}));
    EXPECT_EQ(Column(table, 8), (Cells{"+11.11%", "+11.00%", "+2.02%", "-4.04%", "+1.00%"}));
    EXPECT_EQ(Column(*view->Table(1), kCodeColumn), (Cells{"1006", "1001"}));

    // 今回 by number: 100 after 3; the one without a rank last, either way.
    ClickHeading(table, kNowColumn);
    EXPECT_EQ(Column(table, kNowColumn), (Cells{"1", "2", "3", "100", ""}));
    ClickHeading(table, kNowColumn);
    EXPECT_EQ(Column(table, kNowColumn), (Cells{"100", "3", "2", "1", ""}));
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // 変動 starts with the biggest climb.
    ClickHeading(table, kGainedColumn);
    EXPECT_EQ(Column(table, kGainedColumn), (Cells{"↑1", "↓2", "↓90", "", ""}));
    ClickHeading(table, kMoveColumn);
    EXPECT_EQ(Column(table, kCodeColumn), (Cells{"1005", "1002", "1001", "1004", "1003"}));
}

TEST_F(ComparisonViewTest, EnterAndADoubleClickOpenTheStocksHistory) {
    WriteCaptures();
    auto view = Open("20050314pm.csv");
    ASSERT_TRUE(testing_support::ShowActive(*view));
    QTableView& table = *view->Table(0);
    ASSERT_EQ(QApplication::focusWidget(), &table);
    table.selectRow(2);  // 1001
    QTest::keyClick(&table, Qt::Key_Return);
    std::vector<ui::HistoryView*> views = ui::HistoryView::OpenViews(view.get());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->windowTitle(), QStringLiteral("1001 東証1部 東都電機 — 履歴"));
    EXPECT_TRUE(views[0]->SummaryText().startsWith(QStringLiteral("20050314am 〜 20050314pm /")));
    // The history view hands its file to the desktop through the view's hand-off.
    QTest::mouseClick(views[0]->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{HistoryFileName(1001, Sjis("東証1部"))}));

    view->activateWindow();
    view->Sections()->setCurrentIndex(1);
    QTableView& second = *view->Table(1);
    const QPoint at = second.visualRect(second.model()->index(0, kCodeColumn)).center();
    QTest::mouseClick(second.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(second.viewport(), Qt::LeftButton, {}, at);
    views = ui::HistoryView::OpenViews(view.get());
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1]->windowTitle(), QStringLiteral("1006 M — 履歴"));  // no history file
    EXPECT_FALSE(views[1]->MessageText().isEmpty());
}

TEST_F(ComparisonViewTest, SaysWhenThereIsNothingToCompare) {
    WriteDaily("20050314am.csv", {"1,1001,JQ,A,1000,+10,+1.01%,5000"});
    auto view = Open("20050314am.csv");
    ASSERT_TRUE(testing_support::ShowActive(*view));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("20050314am — 前回との比較"));
    EXPECT_EQ(view->MessageText(),
              QStringLiteral("このﾌｫﾙﾀﾞには 20050314am より前の取得 (日次ﾌｧｲﾙ) がないため、"
                             "比較できません。前回の取得が同じﾌｫﾙﾀﾞにあれば比較できます。"));
    EXPECT_FALSE(view->Sections()->isVisible());
    EXPECT_FALSE(view->HistoryButton()->isEnabled());
    QTest::keyClick(view->Table(0), Qt::Key_Return);
    EXPECT_TRUE(ui::HistoryView::OpenViews(view.get()).empty());
    // Escape closes it.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

// The window's menu and the list's menu open it for the file in the box, as
// windows of the main window's that close with it.
class ComparisonFromTheWindowTest : public testing_support::WindowTest {};

TEST_F(ComparisonFromTheWindowTest, WindowMenuAndListMenuOpenIt) {
    WriteCaptures();
    Start();
    ASSERT_FALSE(HasFatalFailure());
    box_->setText("20050314pm.csv");
    dlg_->OnOpen();
    ASSERT_EQ(list_->rowCount(), 202);

    // Above the settings, the About item's separator and the About item.
    const QList<QAction*> actions = dlg_->SystemMenu()->actions();
    ASSERT_GE(actions.size(), 4);
    QAction* compare = actions[actions.size() - 4];
    EXPECT_EQ(compare->text(), QStringLiteral("前回との比較(&D)..."));
    compare->trigger();
    std::vector<ui::ComparisonView*> views = ui::ComparisonView::OpenViews(dlg_.get());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0]->isWindow());
    EXPECT_TRUE(views[0]->isVisible());
    EXPECT_EQ(views[0]->windowTitle(), QStringLiteral("20050314pm ← 20050314am — 前回との比較"));
    EXPECT_EQ(Column(*views[0]->Table(0), kCodeColumn),
              (Cells{"1005", "1002", "1001", "1004", "1003"}));

    // The command, whatever the window system puts in the low four bits.
    dlg_->OnSysCommand(IDM_COMPARISON | 0x5, 0);
    ASSERT_EQ(ui::ComparisonView::OpenViews(dlg_.get()).size(), 2u);

    // The list's menu, on any row.
    dlg_->activateWindow();
    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_Down);
    QTest::keyClick(list_, Qt::Key_Menu);
    ASSERT_TRUE(dlg_->ListMenu()->isVisible());
    QTest::keyClick(dlg_->ListMenu(), Qt::Key_D);
    views = ui::ComparisonView::OpenViews(dlg_.get());
    ASSERT_EQ(views.size(), 3u);

    // Its history views are the main window's, as the list's are.
    views[2]->Table(0)->setFocus();
    views[2]->Table(0)->selectRow(0);
    QTest::keyClick(views[2]->Table(0), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(ui::HistoryView::OpenViews(dlg_.get()).size(), 1u);

    QPointer<ui::ComparisonView> first = views[0];
    EXPECT_TRUE(dlg_->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(ui::HistoryView::OpenViews(dlg_.get()).empty());
}

}  // namespace
