// A click on a column heading sorts the list, numbers as numbers; a load
// shows the file's order. Whatever the order, the code box, 履歴開く, a
// double-click and the list's menu act on the row the user selected, and a
// sort tells no row as changed.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "tests/support/history_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/window_test.h"
#include "ui/history/history_view.h"
#include "ui/ranking_dlg.h"

namespace {

using testing_support::Sjis;
using testing_support::WriteBytes;
using testing_support::WriteHistory;

// Counts the list's notifications on their way to the handler.
class WatchedDlg : public CRankingDlg {
  public:
    using CRankingDlg::CRankingDlg;
    int notifications = 0;
    void OnItemchangedList(const ListNotification& notification, long* result) override {
        ++notifications;
        CRankingDlg::OnItemchangedList(notification, result);
    }
};

class ListSortTest : public testing_support::WindowTestOf<WatchedDlg> {
  protected:
    void SetUp() override {
        // Codes in file order: 1234, 0005, 12345, 0042, and a row without a stock.
        WriteBytes("daily.csv", Sjis("1,1234,東証1部,東都電機,1200,+30,+2.56%,1500\r\n"
                                     "2,0005,JQ,ｶﾌﾞ,980,-5,-0.50%,200\r\n"
                                     "10,12345,M,あ,15000,+1000,10.5,90000\r\n"
                                     "3,0042,大証2部,か,7,+1,+14.29%,30\r\n"
                                     "0,0000,,,0,,,0\r\n"));
        WriteHistory(42, Sjis("大証2部"),
                     {"20050311am,5,0042,大証2部,か,6,+1,+20.00%,30",
                      "20050314am,3,0042,大証2部,か,7,+1,+14.29%,30"});
        WriteHistory(1234, Sjis("東証1部"),
                     {"20050314am,1,1234,東証1部,東都電機,1200,+30,+2.56%,1500"});
        Start(ServiceHosts{"http://rank.test", "http://quote.test", "http://price.test"});
        ASSERT_FALSE(HasFatalFailure());
        dlg_->resize(1100, 600);  // every heading in view
        box_->setText("daily.csv");
        dlg_->OnOpen();
        ASSERT_EQ(list_->rowCount(), 5);
    }

    std::vector<std::string> Column(int column) const {
        std::vector<std::string> cells;
        for (int row = 0; row < list_->rowCount(); ++row) {
            cells.push_back(list_->item(row, column)->text().toStdString());
        }
        return cells;
    }
    std::vector<std::string> ShownCodes() const { return Column(1); }
    int RowOf(const std::string& code) const {
        for (int row = 0; row < list_->rowCount(); ++row) {
            if (list_->item(row, 1)->text().toStdString() == code) return row;
        }
        return -1;
    }
    std::vector<std::string> SelectedCodes() const {
        std::vector<std::string> codes;
        for (int row = 0; row < list_->rowCount(); ++row) {
            if (list_->selectionModel()->isRowSelected(row, {})) {
                codes.push_back(list_->item(row, 1)->text().toStdString());
            }
        }
        return codes;
    }
    QPoint RowCentre(int row) const { return list_->visualItemRect(list_->item(row, 1)).center(); }
    void Click(const std::string& code, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, mods, RowCentre(RowOf(code)));
    }
    void ClickHeading(int column) {
        QHeaderView* header = list_->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    int Indicator() const {
        const QHeaderView* header = list_->horizontalHeader();
        return header->sortIndicatorSection() == -1
                   ? -1
                   : header->sortIndicatorSection() *
                         (header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : -1);
    }
};

using Codes = std::vector<std::string>;

TEST_F(ListSortTest, ActionsFollowTheSelectedRowWhateverTheOrder) {
    EXPECT_EQ(ShownCodes(), (Codes{"1234", "0005", "12345", "0042", "0000"}));
    EXPECT_EQ(list_->horizontalHeader()->sortIndicatorSection(), -1);  // no indicator on loading

    Click("0005");
    ASSERT_EQ(code_->text(), QStringLiteral("0005"));
    ASSERT_EQ(list_->currentRow(), 1);
    const int before = dlg_->notifications;

    ClickHeading(5);  // 上昇率, by number
    EXPECT_EQ(ShownCodes(), (Codes{"0005", "1234", "12345", "0042", "0000"}));
    EXPECT_EQ(Indicator(), 5);
    // The stock stays selected and focused at its new place; nothing was told.
    EXPECT_EQ(SelectedCodes(), (Codes{"0005"}));
    EXPECT_EQ(list_->currentRow(), 0);
    EXPECT_EQ(dlg_->notifications, before);
    EXPECT_EQ(code_->text(), QStringLiteral("0005"));
    QTest::mouseClick(dlg_->Control(IDC_HISTORY), Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{HistoryFileName(5, "JQ")}));

    ClickHeading(5);  // again: the other way, the empty cell still last
    EXPECT_EQ(ShownCodes(), (Codes{"0042", "12345", "1234", "0005", "0000"}));
    EXPECT_EQ(Indicator(), -5);
    EXPECT_EQ(SelectedCodes(), (Codes{"0005"}));
    EXPECT_EQ(dlg_->notifications, before);
    EXPECT_EQ(code_->text(), QStringLiteral("0005"));

    // Selecting in the new order selects what the user sees.
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, RowCentre(0));
    EXPECT_EQ(code_->text(), QStringLiteral("0042"));
    opened_.clear();
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, RowCentre(1));
    QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, RowCentre(1));
    QTest::mouseRelease(list_->viewport(), Qt::LeftButton, {}, RowCentre(1));
    EXPECT_EQ(code_->text(), QStringLiteral("12345"));
    EXPECT_EQ(opened_, (std::vector<std::string>{HistoryFileName(12345, "M")}));

    // Several rows selected, the focus on the last: a sort keeps them all,
    // and 履歴開く takes the focused one.
    Click("1234");
    Click("0042", Qt::ControlModifier);
    ASSERT_EQ(code_->text(), QStringLiteral("0042"));
    const int several = dlg_->notifications;
    ClickHeading(1);  // コード, by number
    EXPECT_EQ(ShownCodes(), (Codes{"0000", "0005", "0042", "1234", "12345"}));
    EXPECT_EQ(SelectedCodes(), (Codes{"0042", "1234"}));
    EXPECT_EQ(list_->currentRow(), RowOf("0042"));
    EXPECT_EQ(dlg_->notifications, several);
    EXPECT_EQ(code_->text(), QStringLiteral("0042"));
    opened_.clear();
    QTest::mouseClick(dlg_->Control(IDC_HISTORY), Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{HistoryFileName(42, Sjis("大証2部"))}));

    // The list's menu opens the history of the row it was asked on.
    const QPoint at = RowCentre(RowOf("1234"));
    QTest::mousePress(list_->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, list_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list_->viewport(), &request);
    QTest::mouseRelease(list_->viewport(), Qt::RightButton, {}, at);
    ASSERT_TRUE(dlg_->ListMenu()->isVisible());
    QTest::keyClick(dlg_->ListMenu(), Qt::Key_G);
    const std::vector<ui::HistoryView*> views = ui::HistoryView::OpenViews(dlg_.get());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->windowTitle(), QStringLiteral("1234 東証1部 東都電機 — 履歴"));

    // A load shows the file's order again, without an indicator.
    dlg_->OnOpen();
    EXPECT_EQ(ShownCodes(), (Codes{"1234", "0005", "12345", "0042", "0000"}));
    EXPECT_EQ(list_->horizontalHeader()->sortIndicatorSection(), -1);
    ClickHeading(1);  // a first click after a load is ascending again
    EXPECT_EQ(ShownCodes(), (Codes{"0000", "0005", "0042", "1234", "12345"}));
    EXPECT_EQ(Indicator(), 1);
}

// The focused row keeps its index while another selected row moves onto an
// index that was not selected: compared by index, that would look like a
// selection and write the other row's code into the box.
TEST_F(ListSortTest, ASortWritesNothingIntoTheCodeBox) {
    Click("1234");
    Click("0042", Qt::ControlModifier);
    ASSERT_EQ(list_->currentRow(), 3);
    ASSERT_EQ(code_->text(), QStringLiteral("0042"));
    const int before = dlg_->notifications;
    ClickHeading(0);  // #: 0000, 1234, 0005, 0042, 12345
    ASSERT_EQ(ShownCodes(), (Codes{"0000", "1234", "0005", "0042", "12345"}));
    EXPECT_EQ(list_->currentRow(), 3);
    EXPECT_EQ(SelectedCodes(), (Codes{"1234", "0042"}));
    EXPECT_EQ(dlg_->notifications, before);
    EXPECT_EQ(code_->text(), QStringLiteral("0042"));
    // The next click is told as the change it is.
    Click("0005", Qt::ControlModifier);
    EXPECT_EQ(code_->text(), QStringLiteral("0005"));
    EXPECT_EQ(dlg_->notifications, before + 2);  // the focus left 0042, and 0005 was selected
}

TEST_F(ListSortTest, NumbersSortAsNumbersAndTextsAsTexts) {
    struct Case {
        int column;
        Codes codes;  // after one click: ascending
    };
    const Case cases[] = {
        {0, {"0000", "1234", "0005", "0042", "12345"}},  // # 0, 1, 2, 3, 10
        {4, {"0000", "0042", "0005", "1234", "12345"}},  // 価格 0, 7, 980, 1200, 15000
        {6, {"0005", "12345", "0000", "1234", "0042"}},  // レコード数 -1 (file order), 1, 2
        {7, {"0000", "0042", "0005", "1234", "12345"}},  // 取引数 0, 30, 200, 1500, 90000
        {2, {"0000", "0005", "12345", "0042", "1234"}},  // 市場 "", JQ, M, 大証, 東証
        // 銘柄名 "", あ, か, 東, ｶﾌﾞ: half-width kana are single bytes above the
        // first bytes of kana and kanji.
        {3, {"0000", "12345", "0042", "1234", "0005"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ClickHeading(c.column);
        EXPECT_EQ(ShownCodes(), c.codes);
        EXPECT_EQ(Indicator(), c.column);
    }
}

}  // namespace
