// The list's menu: right button on a row, the Menu key and Shift+F10 open
// it; its first item opens the row's history view, its second the
// comparison with the capture before; several views may be open and they
// close with the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/window_test.h"
#include "ui/history/comparison_view.h"
#include "ui/history/history_view.h"
#include "ui/ranking_dlg.h"

namespace {

using testing_support::DiskPath;
using testing_support::Sjis;
using testing_support::WriteBytes;

class HistoryMenuTest : public testing_support::WindowTest {
  protected:
    void SetUp() override {
        const std::string tosho = Sjis("東証1部");
        WriteBytes("daily.csv", "1,1234," + tosho + "," + Sjis("東都電機") +
                                    ",1200,+30,2.56%,1500\r\n2,0005,M,B,1,2,3,4\r\n");
        WriteBytes(DiskPath(HistoryFileName(1234, tosho)),
                   Sjis("20050311am,7,1234,東証1部,東都電機,1000,+10,+1.01%,5000\r\n"
                        "20050311am,150,1234,東証1部,東都電機,1000,+10,+1.01,5000\r\n"
                        "20050314am,1,1234,東証1部,東都電機,1200,+30,+2.56%,1500\r\n"));
        Start(ServiceHosts{"http://rank.test", "http://quote.test", "http://price.test"});
        ASSERT_FALSE(HasFatalFailure());
        box_->setText("daily.csv");
        dlg_->OnOpen();
        ASSERT_EQ(list_->rowCount(), 2);
    }
    std::vector<ui::HistoryView*> Views() const { return ui::HistoryView::OpenViews(dlg_.get()); }
    QPoint RowCentre(int row) const { return list_->visualItemRect(list_->item(row, 1)).center(); }
    // What a window system delivers for a right-click: the press, the menu
    // request (to the rows' viewport, in its coordinates), the release.
    void RightClick(QPoint at) {
        QTest::mousePress(list_->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, list_->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list_->viewport(), &request);
        QTest::mouseRelease(list_->viewport(), Qt::RightButton, {}, at);
    }
    // Chooses the history item as a user would: by its accelerator.
    void ChooseHistoryGraph() {
        QMenu* menu = dlg_->ListMenu();
        ASSERT_TRUE(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_G);
        EXPECT_FALSE(menu->isVisible());
    }
};

TEST_F(HistoryMenuTest, RightClickOnARowOpensItsHistoryView) {
    RightClick(RowCentre(0));
    const QList<QAction*> items = dlg_->ListMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("履歴グラフ(&G)..."));
    EXPECT_EQ(items[1]->text(), QStringLiteral("前回との比較(&D)..."));
    EXPECT_FALSE(dlg_->SystemMenu()->isVisible());
    ChooseHistoryGraph();

    const std::vector<ui::HistoryView*> views = Views();
    ASSERT_EQ(views.size(), 1u);
    ui::HistoryView& view = *views[0];
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isWindow());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("1234 東証1部 東都電機 — 履歴"));
    EXPECT_EQ(view.SummaryText(),
              QStringLiteral("20050311am 〜 20050314am / 取得 2 回, 3 行 / 最高 1 位 / "
                             "価格 1,000 → 1,200 円 (+200 円, +20.00%)"));
    // The press made the row the focused one, as a left click would.
    EXPECT_EQ(code_->text(), QStringLiteral("1234"));
    // The view hands its file to the desktop through the window's own hand-off.
    QTest::mouseClick(view.OpenButton(), Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{HistoryFileName(1234, Sjis("東証1部"))}));
}

TEST_F(HistoryMenuTest, MenuKeyAndShiftF10TakeTheFocusedRow) {
    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_Down);  // row 0 focused and selected
    QTest::keyClick(list_, Qt::Key_Down);  // row 1
    QTest::keyClick(list_, Qt::Key_Menu);
    ASSERT_TRUE(dlg_->ListMenu()->isVisible());
    // It opens by the focused row.
    const QRect row = list_->visualItemRect(list_->item(1, 0));
    EXPECT_TRUE(dlg_->ListMenu()->geometry().contains(
        list_->viewport()->mapToGlobal(row.bottomLeft()) + QPoint(1, 1)));
    ChooseHistoryGraph();
    ASSERT_EQ(Views().size(), 1u);
    EXPECT_EQ(Views()[0]->windowTitle(), QStringLiteral("0005 M — 履歴"));
    EXPECT_NE(Views()[0]->MessageText().indexOf(QStringLiteral("がありません")), -1);

    dlg_->activateWindow();
    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_Up);
    QTest::keyClick(list_, Qt::Key_F10, Qt::ShiftModifier);
    ChooseHistoryGraph();
    ASSERT_EQ(Views().size(), 2u);  // several views may be open
    EXPECT_EQ(Views()[1]->windowTitle(), QStringLiteral("1234 東証1部 東都電機 — 履歴"));

    // X11 turns the Menu key into a request of its own, then delivers the
    // key: one menu, not two.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1),
                              list_->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(list_, &request);
    ASSERT_TRUE(dlg_->ListMenu()->isVisible());
    dlg_->ListMenu()->hide();
    QTest::keyClick(list_, Qt::Key_Menu);
    EXPECT_FALSE(dlg_->ListMenu()->isVisible());

    // A focused row that is not selected has no menu, as it has no history to open.
    QTest::keyClick(list_, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_FALSE(list_->selectionModel()->isRowSelected(list_->currentRow(), {}));
    QTest::keyClick(list_, Qt::Key_Menu);
    EXPECT_FALSE(dlg_->ListMenu()->isVisible());
}

TEST_F(HistoryMenuTest, RightClickBelowTheRowsShowsNothing) {
    RightClick(QPoint(5, list_->viewport()->height() - 5));
    EXPECT_FALSE(dlg_->ListMenu()->isVisible());
    EXPECT_FALSE(dlg_->SystemMenu()->isVisible());
    // The window's own menu still opens outside the boxes and the list.
    QContextMenuEvent background(QContextMenuEvent::Mouse, QPoint(3, 3),
                                 dlg_->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(dlg_.get(), &background);
    EXPECT_TRUE(dlg_->SystemMenu()->isVisible());
    EXPECT_FALSE(dlg_->ListMenu()->isVisible());
    dlg_->SystemMenu()->hide();
}

// The comparison is of the file in the box: one whose name is no daily
// file's has no capture before it, and the view says so.
TEST_F(HistoryMenuTest, ComparisonItemOpensTheComparisonOfTheLoadedFile) {
    RightClick(RowCentre(1));
    ASSERT_TRUE(dlg_->ListMenu()->isVisible());
    QTest::keyClick(dlg_->ListMenu(), Qt::Key_D);
    EXPECT_FALSE(dlg_->ListMenu()->isVisible());
    EXPECT_TRUE(Views().empty());
    const std::vector<ui::ComparisonView*> views = ui::ComparisonView::OpenViews(dlg_.get());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0]->isVisible());
    EXPECT_EQ(views[0]->windowTitle(), QStringLiteral("daily — 前回との比較"));
    EXPECT_EQ(views[0]->MessageText(),
              QStringLiteral("daily.csv は日次ﾌｧｲﾙの名前 (YYYYMMDDam.csv または "
                             "YYYYMMDDpm.csv) ではないため、前回の取得がわかりません。"));
}

TEST_F(HistoryMenuTest, ClosingTheWindowClosesItsViews) {
    for (int i = 0; i < 2; ++i) {
        RightClick(RowCentre(i));
        ChooseHistoryGraph();
    }
    RightClick(RowCentre(0));
    QTest::keyClick(dlg_->ListMenu(), Qt::Key_D);
    ASSERT_EQ(ui::ComparisonView::OpenViews(dlg_.get()).size(), 1u);
    QPointer<ui::ComparisonView> comparison = ui::ComparisonView::OpenViews(dlg_.get())[0];
    const std::vector<ui::HistoryView*> views = Views();
    ASSERT_EQ(views.size(), 2u);
    QPointer<ui::HistoryView> first = views[0];
    QPointer<ui::HistoryView> second = views[1];
    // Closing one view leaves the window and the other view.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(dlg_->isVisible());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());

    EXPECT_TRUE(dlg_->close());
    EXPECT_FALSE(dlg_->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(comparison.isNull());
}

}  // namespace
