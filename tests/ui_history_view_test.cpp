// The history view offscreen: title, summary, table order and sorting, the
// chart's points and axes at 100 % and 200 %, saving the chart, opening the
// file, and the message that takes the chart's place.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "tests/support/history_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/window_test.h"
#include "ui/history/history_chart.h"
#include "ui/history/history_view.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::Sjis;
using testing_support::WriteHistory;

// The market is kept as Shift JIS bytes, as the history file and HistoryFileName use it.
const std::string kMarket = Sjis("東証1部");
constexpr int32_t kCode = 1234;

// Each test gets its own temporary directory. opened_ collects the targets handed to the open
// callback, and messages_ collects message-box texts, so no real dialog or desktop call is made.
class HistoryViewTest : public ::testing::Test {
  protected:
    // The open callback copies each target into a std::string, because the string_view it receives
    // need not outlive the call. The message box's title is ignored; only its text is kept.
    std::unique_ptr<ui::HistoryView> Open(int32_t code = kCode) {
        auto view = std::make_unique<ui::HistoryView>(
            code, kMarket, [this](std::string_view target) { opened_.emplace_back(target); });
        view->SetMessageBox([this](const QString&, const QString& text) {
            messages_.push_back(text.toStdString());
        });
        return view;
    }
    // The table's column as the user sees it, top to bottom.
    static std::vector<std::string> Column(const QTableView& table, int column) {
        std::vector<std::string> cells;
        const QAbstractItemModel* model = table.model();
        for (int r = 0; r < model->rowCount(); ++r) {
            cells.push_back(model->index(r, column).data().toString().toStdString());
        }
        return cells;
    }

    ScopedTempDir dir_;
    std::vector<std::string> opened_;
    std::vector<std::string> messages_;
};

// By default the rows appear newest first, which is file order reversed. The broken line keeps its
// place between its neighbours. The rate cells show their raw text, so "+1.01" appears without a
// percent sign.
TEST_F(HistoryViewTest, ShowsTitleSummaryAndTheLinesNewestFirst) {
    WriteHistory(kCode, kMarket,
                 {"20050310am,12,1234,東証1部,東都電機,1000,+10,+1.01%,5000",
                  "20050310am,150,1234,東証1部,東都電機,1000,+10,+1.01,5000",
                  "20050311pm,3,1234,東証1部,東都電機,1250,+250,+25.00%,90000", "broken line",
                  "20050314am,40,1234,東証1部,東都電機ＨＤ,900,-350,-28.00%,700"});
    auto view = Open();
    ASSERT_TRUE(testing_support::ShowActive(*view));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("1234 東証1部 東都電機ＨＤ — 履歴"));
    EXPECT_EQ(view->SummaryText(),
              QStringLiteral("20050310am 〜 20050314am / 取得 3 回, 5 行 (うち 1 行はｸﾞﾗﾌ外) / "
                             "最高 3 位 / 価格 1,000 → 900 円 (-100 円, -10.00%)"));
    EXPECT_TRUE(view->MessageText().isEmpty());
    EXPECT_TRUE(view->Chart()->isVisible());
    EXPECT_TRUE(view->SaveButton()->isEnabled());

    QTableView& table = *view->Table();
    std::vector<std::string> headings;
    for (int c = 0; c < table.model()->columnCount(); ++c) {
        headings.push_back(table.model()->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{"取得", "順位", "価格", "前日比", "上昇率", "取引数"}));
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"20050314am", "broken line", "20050311pm",
                                                          "20050310am", "20050310am"}));
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"40", "", "3", "150", "12"}));
    EXPECT_EQ(Column(table, 4),
              (std::vector<std::string>{"-28.00%", "", "+25.00%", "+1.01", "+1.01%"}));

    // Sorting by a number sorts by value; rows without one come last.
    table.sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"3", "12", "40", "150", ""}));
    table.sortByColumn(3, Qt::DescendingOrder);
    EXPECT_EQ(Column(table, 3), (std::vector<std::string>{"+250", "+10", "+10", "-350", ""}));
    // A click on the heading sorts too; the snapshot column is file order.
    const QHeaderView* header = table.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    // The direction of the first click depends on the header's default, so both orders are
    // accepted. Either way the snapshot column follows file order rather than the text, which puts
    // "broken line" fourth.
    const Qt::SortOrder firstClick = header->sortIndicatorOrder();
    const std::vector<std::string> expected =
        firstClick == Qt::AscendingOrder
            ? std::vector<std::string>{"20050310am", "20050310am", "20050311pm", "broken line",
                                       "20050314am"}
            : std::vector<std::string>{"20050314am", "broken line", "20050311pm", "20050310am",
                                       "20050310am"};
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(Column(table, 0), expected);
    // A line outside the chart says so.
    const QModelIndex broken = table.model()->index(firstClick == Qt::AscendingOrder ? 3 : 1, 0);
    // The tooltip numbers lines from 1, so the broken line, the fourth in the file, reads 4 行目.
    EXPECT_EQ(broken.data(Qt::ToolTipRole).toString(),
              QStringLiteral("4 行目: ｸﾞﾗﾌに含めていない行"));
}

// "nan" and "inf" in a change or rate cell are text, not numbers: they sort
// after the numbers as any text does, newest first, and every key compares.
TEST_F(HistoryViewTest, NanAndInfSortAsText) {
    WriteHistory(kCode, kMarket,
                 {"s1,1,1234,M,N,100,+5,nan%,1", "s2,1,1234,M,N,100,inf,+1%,1",
                  "s3,1,1234,M,N,100,-3,-inf,1", "s4,1,1234,M,N,100,nan,+2%,1",
                  "s5,1,1234,M,N,100,+1,infinity%,1"});
    auto view = Open();
    QTableView& table = *view->Table();
    table.sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(Column(table, 3), (std::vector<std::string>{"-3", "+1", "+5", "nan", "inf"}));
    table.sortByColumn(3, Qt::DescendingOrder);
    EXPECT_EQ(Column(table, 3), (std::vector<std::string>{"+5", "+1", "-3", "nan", "inf"}));
    table.sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(Column(table, 4),
              (std::vector<std::string>{"+1%", "+2%", "infinity%", "-inf", "nan%"}));
}

// The two s1 lines share position 0 and its price of 1000, and s2 gives position 1 the price 3000.
// RankY puts smaller ranks higher, while PriceY puts larger prices higher.
TEST_F(HistoryViewTest, ChartDrawsEveryRankInvertedAndThePriceLine) {
    // Position 0 holds both rankings; 1 and 2 one each.
    WriteHistory(kCode, kMarket,
                 {"s1,2,1234,M,N,1000,0,0,1", "s1,180,1234,M,N,1000,0,0,1",
                  "s2,90,1234,M,N,3000,0,0,1", "s3,150,1234,M,N,2000,0,0,1"});
    auto view = Open();
    view->resize(800, 600);
    ASSERT_TRUE(testing_support::ShowActive(*view));
    const ui::HistoryChart& chart = *view->Chart();
    const QSize size = chart.size();
    EXPECT_LT(chart.RankY(1, size), chart.RankY(2, size));  // rank 1 at the top
    EXPECT_LT(chart.RankY(2, size), chart.RankY(180, size));
    EXPECT_LT(chart.PriceY(3000, size), chart.PriceY(1000, size));  // prices the usual way up

    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // Render scales the image by the ratio. Sample points are given in logical coordinates,
        // and at() multiplies them into device pixels.
        const QImage image = chart.Render(ratio);
        ASSERT_EQ(image.size(), size * ratio);
        auto at = [&](int x, int y) {
            return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        };
        // Two points for the snapshot in both rankings, one for each other.
        EXPECT_EQ(at(chart.PositionX(0, size), chart.RankY(2, size)),
                  ui::HistoryChart::RankColor());
        EXPECT_EQ(at(chart.PositionX(0, size), chart.RankY(180, size)),
                  ui::HistoryChart::RankColor());
        EXPECT_EQ(at(chart.PositionX(2, size), chart.RankY(150, size)),
                  ui::HistoryChart::RankColor());
        // The price line runs from the first capture's price to the second's.
        const int priceX = (chart.PositionX(0, size) + chart.PositionX(1, size)) / 2;
        const int priceY = (chart.PriceY(1000, size) + chart.PriceY(3000, size)) / 2;
        bool onLine = false;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                onLine = onLine || at(priceX + dx, priceY + dy) == ui::HistoryChart::PriceColor();
            }
        }
        EXPECT_TRUE(onLine);

        // The axes are sharp: the bottom axis covers exactly `ratio` device rows
        // of its own colour, with the background right below.
        const QRect plot = chart.PlotRect(size);
        const int third = plot.left() + plot.width() / 3;
        const int x = static_cast<int>(third * ratio);
        const int bottom = static_cast<int>(plot.bottom() * ratio);
        for (int dy = 0; dy < static_cast<int>(ratio); ++dy) {
            EXPECT_EQ(image.pixelColor(x, bottom + dy), ui::HistoryChart::AxisColor()) << dy;
        }
        EXPECT_EQ(image.pixelColor(x, bottom + static_cast<int>(ratio)),
                  chart.palette().color(QPalette::Base));
        EXPECT_NE(image.pixelColor(x, bottom - 1), ui::HistoryChart::AxisColor());
    }
}

TEST_F(HistoryViewTest, SnapshotLabelsAreThinnedSoThatNoneOverlap) {
    std::vector<std::string> lines;
    // The stems run "20051000" to "20051299", which gives 300 distinct snapshots.
    for (int day = 0; day < 300; ++day) {
        lines.push_back("2005" + std::to_string(1000 + day) + ",5,1234,M,N,100,0,0,1");
    }
    WriteHistory(kCode, kMarket, lines);
    auto view = Open();
    const ui::HistoryChart& chart = *view->Chart();
    std::vector<std::size_t> counts;
    for (const QSize size : {QSize(400, 200), QSize(1600, 400), QSize(6000, 400)}) {
        // Label rectangles must never touch, because each one ends strictly before the next
        // begins. The first position is always labelled.
        const std::vector<int> labelled = chart.LabelledPositions(size);
        const std::vector<QRect> rects = chart.LabelRects(size);
        ASSERT_FALSE(labelled.empty());
        EXPECT_EQ(labelled.front(), 0);
        ASSERT_EQ(rects.size(), labelled.size());
        for (std::size_t i = 1; i < rects.size(); ++i) {
            EXPECT_LT(rects[i - 1].right(), rects[i].left()) << size.width() << " label " << i;
        }
        counts.push_back(labelled.size());
    }
    // A wider chart labels more of the 300 snapshots, never all at these widths.
    EXPECT_LT(counts[0], counts[1]);
    EXPECT_LT(counts[1], counts[2]);
    EXPECT_LT(counts[2], 300u);
}

TEST_F(HistoryViewTest, SavesTheChartAsPngAndOpensTheFile) {
    WriteHistory(kCode, kMarket, {"s1,2,1234,M,N,1000,0,0,1", "s2,3,1234,M,N,1100,0,0,1"});
    auto view = Open();
    ASSERT_TRUE(testing_support::ShowActive(*view));
    QString suggested;
    QString answer = QString::fromStdString((dir_.path() / "chart.png").string());
    // Replaces the file dialog. The dialog's parent must be the view. An empty answer stands for a
    // cancelled dialog.
    view->SetSaveName([&](QWidget* parent, const QString& name) {
        EXPECT_EQ(parent, view.get());
        suggested = name;
        return answer;
    });
    QTest::mouseClick(view->SaveButton(), Qt::LeftButton);
    // The suggested name is code1234 followed by the market, with .png, inside the temporary
    // directory.
    EXPECT_EQ(suggested.toStdString(),
              (dir_.path() / platform::ToUtf8("code1234" + kMarket + ".png")).string());
    QImage saved;
    ASSERT_TRUE(saved.load(answer, "PNG"));
    // The PNG is saved at device resolution, so its size is the widget size times
    // devicePixelRatioF.
    EXPECT_EQ(saved.size(), view->Chart()->size() * view->Chart()->devicePixelRatioF());
    EXPECT_TRUE(messages_.empty());

    // A place that cannot be written to is told; a cancelled dialog does nothing.
    answer = QString::fromStdString((dir_.path() / "no-such-folder" / "x.png").string());
    QTest::mouseClick(view->SaveButton(), Qt::LeftButton);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "ｸﾞﾗﾌを " + answer.toStdString() + " に保存できませんでした。");
    answer.clear();
    QTest::mouseClick(view->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(messages_.size(), 1u);

    // The file goes to the desktop by the same name as 履歴開く gives it.
    QTest::mouseClick(view->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{HistoryFileName(kCode, kMarket)}));
}

TEST_F(HistoryViewTest, AFileWithoutAChartShowsWhyInItsPlace) {
    // No file exists for code 42, and the title pads the code to 0042. With no file, the chart is
    // hidden and both buttons are disabled.
    auto missing = Open(42);
    ASSERT_TRUE(testing_support::ShowActive(*missing));
    EXPECT_EQ(missing->windowTitle(), QStringLiteral("0042 東証1部 — 履歴"));
    EXPECT_EQ(missing->MessageText().toStdString(), ui::HistoryMessageText(missing->Model()));
    EXPECT_NE(missing->MessageText().indexOf(QStringLiteral("がありません")), -1);
    EXPECT_FALSE(missing->Chart()->isVisible());
    EXPECT_FALSE(missing->SaveButton()->isEnabled());
    EXPECT_FALSE(missing->OpenButton()->isEnabled());
    EXPECT_EQ(missing->Table()->model()->rowCount(), 0);
    EXPECT_TRUE(missing->SummaryText().isEmpty());

    // Lines that cannot be charted are still listed below the message.
    WriteHistory(kCode, kMarket, {"garbage", "s1,x,1234,M,N,1,2,3,4"});
    // When the file exists but has nothing to chart, it can still be opened, but there is no chart
    // to save.
    auto unusable = Open();
    ASSERT_TRUE(testing_support::ShowActive(*unusable));
    EXPECT_NE(unusable->MessageText().indexOf(QStringLiteral("ｸﾞﾗﾌにできる行")), -1);
    EXPECT_EQ(unusable->Table()->model()->rowCount(), 2);
    EXPECT_TRUE(unusable->OpenButton()->isEnabled());
    EXPECT_FALSE(unusable->SaveButton()->isEnabled());
}

// Concatenates text the given number of times. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A line of 50 MB is listed cut, the lines around it are charted, and
// 閉じる closes the view at once; it goes, as when the main window opens it.
TEST_F(HistoryViewTest, AHugeLineIsListedCutAndTheViewClosesAtOnce) {
    // The head ends with "a" and 600 東. Then comes a hole of 50 MiB, and a CRLF closes that line
    // before s2. The huge line therefore sits between two captures that chart.
    testing_support::WriteWithHole(testing_support::DiskPath(HistoryFileName(kCode, kMarket)),
                                   Sjis("s1,3,1234,M,N,1000,0,0,1\r\na" + Repeat("東", 600)),
                                   std::uintmax_t{50} << 20, "\r\ns2,2,1234,M,N,1100,0,0,1\r\n");
    QWidget owner;
    // A QPointer is used because the view deletes itself on close. The pointer turns null once
    // that happens.
    QPointer<ui::HistoryView> view = ui::HistoryView::Open(
        kCode, kMarket, [](std::string_view) {}, &owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_TRUE(view->Chart()->isVisible());
    EXPECT_EQ(view->Model().chart.stems.size(), 2u);
    const QTableView& table = *view->Table();
    std::string cut = "a";  // appended: GCC 12 -O3 warns of "a" + a temporary (-Wrestrict)
    cut += Repeat("東", 126);
    cut += "…";
    // The huge line's cell is cut like any long cell: "a" plus 126 東 fills 253 bytes before the
    // "…".
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"s2", cut, "s1"}));
    EXPECT_EQ(table.model()->index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("2 行目: 64 KiB を超える行 (先頭だけを表示、ｸﾞﾗﾌ外)"));
    EXPECT_NE(view->SummaryText().indexOf(QStringLiteral("3 行 (うち 1 行はｸﾞﾗﾌ外)")), -1);

    QPushButton* close = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("閉じる(&C)")) close = button;
    }
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // Clicking 閉じる only hides the view at first. The view is destroyed when the deferred-delete
    // events are delivered, which sendPostedEvents forces here.
    ASSERT_FALSE(view.isNull());
    EXPECT_FALSE(view->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST_F(HistoryViewTest, AFileOverTheSizeLimitIsRefusedInPlaceOfTheChart) {
    // A hole one byte over kMaxHistoryFileBytes makes the file too large while taking almost no
    // disk space.
    testing_support::WriteWithHole(testing_support::DiskPath(HistoryFileName(kCode, kMarket)), "",
                                   ui::kMaxHistoryFileBytes + 1, "");
    auto view = Open();
    ASSERT_TRUE(testing_support::ShowActive(*view));
    EXPECT_EQ(view->MessageText().toStdString(), ui::HistoryMessageText(view->Model()));
    EXPECT_NE(view->MessageText().indexOf(QStringLiteral("大きすぎるため表示できません")), -1);
    EXPECT_NE(view->MessageText().indexOf(QStringLiteral("64 MiB")), -1);
    EXPECT_FALSE(view->Chart()->isVisible());
    EXPECT_EQ(view->Table()->model()->rowCount(), 0);
    EXPECT_TRUE(view->SummaryText().isEmpty());
    EXPECT_FALSE(view->SaveButton()->isEnabled());
    EXPECT_TRUE(view->OpenButton()->isEnabled());  // the desktop may still open it
}

}  // namespace
