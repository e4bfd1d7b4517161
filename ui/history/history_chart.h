// The history view's chart, drawn with QPainter: one position per snapshot
// along the bottom, the price as a line on the left axis, and every rank as
// a point on the right axis, drawn inverted so that rank 1 is at the top.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "ui/logic/history_model.h"

class QPainter;

namespace ui {

class HistoryChart : public QWidget {
  public:
    explicit HistoryChart(QWidget* parent = nullptr);

    // Takes the positions and points to draw; stems are converted from code page 932.
    void SetData(const HistoryChartData& data);

    // Draws the chart as the widget shows it, into `size` (pixels).
    void Paint(QPainter& painter, QSize size) const;
    // The chart at the widget's size, `ratio` device pixels to a pixel.
    QImage Render(qreal ratio) const;

    // Where the plot area lies and which positions get a label, for a chart of `size`.
    QRect PlotRect(QSize size) const;
    std::vector<int> LabelledPositions(QSize size) const;
    // The rectangles of the snapshot labels along the bottom, in position order.
    std::vector<QRect> LabelRects(QSize size) const;
    // Vertical place of a rank and of a price in the plot of a chart of `size`.
    int RankY(int rank, QSize size) const;
    int PriceY(double price, QSize size) const;
    // Horizontal place of a position.
    int PositionX(int position, QSize size) const;

    static QColor PriceColor() { return QColor(0x1f, 0x5f, 0xbf); }
    static QColor RankColor() { return QColor(0xe0, 0x6c, 0x00); }
    static QColor AxisColor() { return QColor(0x60, 0x60, 0x60); }

    // Width of the widest snapshot label, measured once per font.
    int WidestStem() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    // Ticks of an axis: values from `low` to `high` in steps of `step`.
    struct Scale {
        double low = 0;
        double high = 1;
        double step = 1;
    };
    struct Layout {
        QRect plot;
        Scale price;
        Scale rank;  // low is rank 1, at the top
        int labelStep = 1;
    };
    Layout MakeLayout(QSize size) const;
    int X(const Layout& layout, int position) const;
    static int RankToY(const Layout& layout, double rank);
    static int PriceToY(const Layout& layout, double price);
    std::vector<int> Labelled(const Layout& layout) const;
    std::vector<QRect> LabelRectsOf(const Layout& layout, QSize size) const;
    QString PriceLabel(double value) const;

    std::vector<QString> stems_;
    std::vector<int32_t> prices_;
    std::vector<HistoryChartData::RankPoint> ranks_;
    int32_t lowestPrice_ = 0;
    int32_t highestPrice_ = 0;
    int32_t worstRank_ = 1;
    mutable int widestStem_ = -1;
};

}  // namespace ui
