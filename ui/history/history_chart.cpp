/*
 * Draws a snapshot history as a price line on a left axis and rank dots on an inverted right axis,
 * painting either to the widget or to an image. SetData turns the incoming data into decoded
 * labels and keeps the lowest and highest positive price and the worst rank. Those stay fixed
 * until the next SetData. MakeLayout rebuilds the plot rectangle, both scales and the label
 * spacing from the font and a size on every call. Paint and the public helpers (PlotRect, RankY,
 * PositionX and the rest) each build their own layout, so they always agree. The widest-label
 * width is cached and dropped by SetData and by font changes.
 */
#include "ui/history/history_chart.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "platform/mbcs.h"
#include "ui/dialog/cp932_text.h"

namespace ui {

namespace {

constexpr int kTick = 4;          // length of a tick mark, pixels
constexpr double kRankDot = 7.0;  // diameter of a rank point
constexpr double kPriceDot = 5.0;
constexpr int kInset = 5;  // room for half a rank point inside the plot

const QColor kGridColor(0xe4, 0xe4, 0xe4);

// 1, 2 or 5 times a power of ten, near `x`: rounded, or the next one up.
double NiceNumber(double x, bool round) {
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double f = x / power;
    double nice;
    if (round) {
        nice = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    } else {
        nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    }
    return nice * power;
}

// Lines are filled rectangles on whole pixels: sharp at any whole device ratio.
void HLine(QPainter& p, int x1, int x2, int y, const QColor& color) {
    // The +1 makes both end pixels part of the line, so HLine(p, 3, 3, y, c) still fills one
    // pixel.
    p.fillRect(QRect(QPoint(std::min(x1, x2), y), QSize(std::abs(x2 - x1) + 1, 1)), color);
}
void VLine(QPainter& p, int x, int y1, int y2, const QColor& color) {
    p.fillRect(QRect(QPoint(x, std::min(y1, y2)), QSize(1, std::abs(y2 - y1) + 1)), color);
}

}  // namespace

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    // Paint fills the whole area with the Base colour itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Base);
}

void HistoryChart::SetData(const HistoryChartData& data) {
    stems_.clear();
    stems_.reserve(data.stems.size());
    for (const std::string& stem : data.stems) {
        // Each label is cut at its first zero byte before it is decoded.
        stems_.push_back(FromCp932(platform::UpToZero(stem)));
    }
    // Labels changed, so the cached width must be measured again on next use.
    widestStem_ = -1;
    prices_ = data.prices;
    ranks_ = data.ranks;
    // Zero is the "no price yet" mark. Prices of zero or less are skipped, so {0, 120, 95} gives
    // 95 and 120, and all-zero prices leave both at 0.
    lowestPrice_ = highestPrice_ = 0;
    for (const int32_t price : prices_) {
        if (price <= 0) continue;
        lowestPrice_ = lowestPrice_ == 0 ? price : std::min(lowestPrice_, price);
        highestPrice_ = std::max(highestPrice_, price);
    }
    // Starting at 1 keeps the rank scale valid when there are no rank points.
    worstRank_ = 1;
    for (const auto& point : ranks_) worstRank_ = std::max(worstRank_, point.rank);
    updateGeometry();
    update();
}

int HistoryChart::WidestStem() const {
    // A cached value of -1 means not yet measured.
    if (widestStem_ >= 0) return widestStem_;
    // Measuring every label of a long history would cost more than reading
    // it: the widest label is one of the longest, and of those a spread of
    // at most kMeasured is measured.
    constexpr std::size_t kMeasured = 400;
    const QFontMetrics fm(font());
    qsizetype longest = 0;
    std::size_t count = 0;
    // Finds the greatest label length in characters and how many labels share it; a longer label
    // resets the count.
    for (const QString& stem : stems_) {
        if (stem.size() > longest) {
            longest = stem.size();
            count = 0;
        }
        count += stem.size() == longest;
    }
    // With 800 labels of the longest length, `every` is 2 and every second one is measured, 400 in
    // all; below 800, all of them are measured.
    const std::size_t every = std::max<std::size_t>(1, count / kMeasured);
    int widest = 0;
    std::size_t seen = 0;
    for (const QString& stem : stems_) {
        if (stem.size() != longest || seen++ % every != 0) continue;
        widest = std::max(widest, fm.horizontalAdvance(stem));
    }
    widestStem_ = widest;
    return widestStem_;
}

void HistoryChart::changeEvent(QEvent* e) {
    // Label widths depend on the font, so the cache is dropped; the next WidestStem call measures
    // again.
    if (e->type() == QEvent::FontChange) widestStem_ = -1;
    QWidget::changeEvent(e);
}

QString HistoryChart::PriceLabel(double value) const {
    // Rounds to the nearest whole yen before the digits are grouped, so 1234.6 is shown as the
    // grouping of 1235.
    return QString::fromStdString(GroupedNumber(static_cast<int64_t>(std::llround(value))));
}

// Nothing is cached here: each call measures the font again and recomputes everything for `size`.
HistoryChart::Layout HistoryChart::MakeLayout(QSize size) const {
    const QFontMetrics fm(font());
    const int line = fm.height();
    const int pad = std::max(4, fm.averageCharWidth());
    Layout layout;

    // The top margin holds one legend line with padding above and below; the bottom holds a tick,
    // a 2-pixel gap, one label line and padding.
    const int top = pad + line + pad;  // the legend above the plot
    const int bottom = kTick + 2 + line + pad;
    const int plotHeight = std::max(1, size.height() - top - bottom);
    // One tick per two and a half text lines, at least two. A 16-pixel line over a 200-pixel plot
    // gives 200 / 40 = 5 ticks.
    const int tickCount = std::max(2, plotHeight / std::max(1, line * 5 / 2));

    // Price: the lowest to the highest price, widened a little when they are one.
    double low = lowestPrice_;
    double high = highestPrice_;
    // With no positive price at all, a fixed 0 to 100 scale still gives the axis its labels.
    if (highestPrice_ <= 0) {
        low = 0;
        high = 100;
    } else if (high - low < 1) {
        const double margin = std::max(1.0, std::round(high * 0.05));
        low = std::max(0.0, low - margin);
        high += margin;
    }
    // For 950 to 1050 with 5 ticks, the range is 100 and the step is the rounded 25, that is 20.
    // The ends snap outward to 940 and 1060.
    const double range = NiceNumber(high - low, false);
    layout.price.step = std::max(1.0, NiceNumber(range / (tickCount - 1), true));
    layout.price.low = std::floor(low / layout.price.step) * layout.price.step;
    layout.price.high = std::ceil(high / layout.price.step) * layout.price.step;

    // Rank: 1 at the top to a round number at or below the worst rank.
    const double rankRange = std::max(1, worstRank_ - 1);
    // With a worst rank of 37 and 5 ticks, 36 / 4 = 9 rounds to a step of 10 and the top is 40.
    // The minimum of 2 keeps high above low, so RankToY never divides by zero.
    layout.rank.step = std::max(1.0, NiceNumber(rankRange / (tickCount - 1), true));
    layout.rank.low = 1;
    layout.rank.high = std::max(2.0, std::ceil(worstRank_ / layout.rank.step) * layout.rank.step);

    int priceWidth = 0;
    // The +0.5 keeps the last tick despite floating-point drift in the sum. Every tick's label is
    // measured, so the left margin fits the widest.
    for (double v = layout.price.low; v <= layout.price.high + 0.5; v += layout.price.step) {
        priceWidth = std::max(priceWidth, fm.horizontalAdvance(PriceLabel(v)));
    }
    // Ranks are positive whole numbers, so the top of the scale has the most digits.
    const int rankWidth = fm.horizontalAdvance(QString::number(static_cast<int>(layout.rank.high)));
    const int left = pad + priceWidth + kTick + 2;
    const int right = 2 + kTick + rankWidth + pad;
    layout.plot = QRect(left, top, std::max(1, size.width() - left - right), plotHeight);

    // Labels along the bottom: every labelStep-th position, so that none overlap.
    if (!stems_.empty()) {
        const int widest = WidestStem();
        const double slot =
            static_cast<double>(layout.plot.width()) / static_cast<double>(stems_.size());
        const double needed = widest + 2 * pad;
        layout.labelStep = std::max(1, static_cast<int>(std::ceil(needed / slot)));
    }
    return layout;
}

QRect HistoryChart::PlotRect(QSize size) const { return MakeLayout(size).plot; }

int HistoryChart::X(const Layout& layout, int position) const {
    // The position sits at the middle of its slot: with left 60, width 600 and 100 snapshots,
    // position 0 is at 63. The max(1, …) keeps an empty chart from dividing by zero.
    const double slot = static_cast<double>(layout.plot.width()) /
                        static_cast<double>(std::max<std::size_t>(1, stems_.size()));
    return layout.plot.left() + static_cast<int>(std::floor(slot * (position + 0.5)));
}

// Values are placed a point's width inside the plot's top and bottom, so
// that a point at either end is drawn whole.
int HistoryChart::RankToY(const Layout& layout, double rank) {
    // Rank 1 (rank.low) gives t = 0, at the top. bottom() is top + height − 1, hence the −1 in the
    // span.
    const double t = (rank - layout.rank.low) / (layout.rank.high - layout.rank.low);
    const int span = std::max(0, layout.plot.height() - 1 - 2 * kInset);
    return layout.plot.top() + kInset + static_cast<int>(std::lround(t * span));
}

int HistoryChart::PriceToY(const Layout& layout, double price) {
    const double t = (price - layout.price.low) / (layout.price.high - layout.price.low);
    const int span = std::max(0, layout.plot.height() - 1 - 2 * kInset);
    // Inverted against RankToY: the lowest price is kInset above the bottom edge.
    return layout.plot.bottom() - kInset - static_cast<int>(std::lround(t * span));
}

int HistoryChart::PositionX(int position, QSize size) const {
    // Each of these helpers builds a full layout, font measurements included, for a single answer.
    return X(MakeLayout(size), position);
}

int HistoryChart::RankY(int rank, QSize size) const { return RankToY(MakeLayout(size), rank); }

int HistoryChart::PriceY(double price, QSize size) const {
    return PriceToY(MakeLayout(size), price);
}

std::vector<int> HistoryChart::Labelled(const Layout& layout) const {
    std::vector<int> positions;
    // Positions 0, labelStep, 2·labelStep and so on; none when there are no labels.
    for (int i = 0; i < static_cast<int>(stems_.size()); i += layout.labelStep) {
        positions.push_back(i);
    }
    return positions;
}

std::vector<QRect> HistoryChart::LabelRectsOf(const Layout& layout, QSize size) const {
    const QFontMetrics fm(font());
    std::vector<QRect> rects;
    for (const int i : Labelled(layout)) {
        const int width = fm.horizontalAdvance(stems_[static_cast<std::size_t>(i)]);
        // Each label is centred under its position but clamped to stay inside the widget's width,
        // so edge labels shift inward.
        const int x = std::clamp(X(layout, i) - width / 2, 0, std::max(0, size.width() - width));
        // The label starts below the axis line, the tick and a 2-pixel gap, which fits the bottom
        // margin MakeLayout reserved.
        rects.emplace_back(x, layout.plot.bottom() + 1 + kTick + 2, width, fm.height());
    }
    return rects;
}

std::vector<int> HistoryChart::LabelledPositions(QSize size) const {
    return Labelled(MakeLayout(size));
}

std::vector<QRect> HistoryChart::LabelRects(QSize size) const {
    return LabelRectsOf(MakeLayout(size), size);
}

void HistoryChart::Paint(QPainter& p, QSize size) const {
    // Order matters: background, then grid, then axes over the grid, then legend, then the data on
    // top.
    const Layout layout = MakeLayout(size);
    const QRect& plot = layout.plot;
    const QFontMetrics fm(font());
    const QColor text = palette().color(QPalette::Text);
    p.save();
    p.setFont(font());
    // Antialiasing stays off for the whole-pixel grid and axes; it is turned on for the legend and
    // the data.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(QPoint(0, 0), size), palette().color(QPalette::Base));

    // Price grid and ticks on the left, with their values.
    p.setPen(text);
    // The grid line lies inside the plot, while the tick and its right-aligned value lie to the
    // left of it.
    for (double v = layout.price.low; v <= layout.price.high + 0.5; v += layout.price.step) {
        const int y = PriceToY(layout, v);
        HLine(p, plot.left(), plot.right(), y, kGridColor);
        HLine(p, plot.left() - kTick, plot.left() - 1, y, AxisColor());
        const QRect box(0, y - fm.height() / 2, plot.left() - kTick - 2, fm.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, PriceLabel(v));
    }
    // Rank ticks on the right: 1 at the top, then every step.
    std::vector<int> rankTicks = {1};
    // Ticks are 1, then every multiple of the step above 1: a step of 10 with a top of 40 gives 1,
    // 10, 20, 30, 40.
    for (double r = layout.rank.step; r <= layout.rank.high + 0.5; r += layout.rank.step) {
        if (r > 1) rankTicks.push_back(static_cast<int>(r));
    }
    int lastY = -fm.height();
    for (const int r : rankTicks) {
        const int y = RankToY(layout, r);
        // A tick less than a text line below the last drawn one is skipped, but the last tick
        // always shows. The first one always passes because lastY starts a line above zero.
        if (y - lastY < fm.height() && r != rankTicks.back()) continue;
        lastY = y;
        HLine(p, plot.right() + 1, plot.right() + kTick, y, AxisColor());
        const QRect box(plot.right() + kTick + 2, y - fm.height() / 2,
                        size.width() - plot.right() - kTick - 2, fm.height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::number(r));
    }
    // Axes: price on the left, rank on the right, snapshots along the bottom.
    VLine(p, plot.left(), plot.top(), plot.bottom(), AxisColor());
    VLine(p, plot.right(), plot.top(), plot.bottom(), AxisColor());
    HLine(p, plot.left(), plot.right(), plot.bottom(), AxisColor());
    const std::vector<int> labelled = Labelled(layout);
    const std::vector<QRect> labelRects = LabelRectsOf(layout, size);
    for (std::size_t k = 0; k < labelled.size(); ++k) {
        const int x = X(layout, labelled[k]);
        VLine(p, x, plot.bottom() + 1, plot.bottom() + kTick, AxisColor());
        p.drawText(labelRects[k], Qt::AlignCenter, stems_[static_cast<std::size_t>(labelled[k])]);
    }

    // Legend above the plot.
    const int legendY = plot.top() - fm.height() / 2 - std::max(4, fm.averageCharWidth());
    int x = plot.left();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(PriceColor(), 2.0));
    // An 18-pixel line sample; the text starts 22 pixels after the sample's start.
    p.drawLine(QPointF(x, legendY + 0.5), QPointF(x + 18, legendY + 0.5));
    x += 22;
    const QString priceText = QStringLiteral("価格 (円, 左軸)");
    p.setPen(text);
    p.drawText(
        QRect(x, legendY - fm.height() / 2, fm.horizontalAdvance(priceText) + 2, fm.height()),
        Qt::AlignLeft | Qt::AlignVCenter, priceText);
    x += fm.horizontalAdvance(priceText) + 3 * fm.averageCharWidth();
    p.setPen(QPen(RankColor(), kRankDot, Qt::SolidLine, Qt::RoundCap));
    p.drawPoint(QPointF(x + 4, legendY + 0.5));
    x += 12;
    const QString rankText = QStringLiteral("順位 (右軸, 上が 1 位)");
    p.setPen(text);
    p.drawText(QRect(x, legendY - fm.height() / 2, fm.horizontalAdvance(rankText) + 2, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, rankText);

    if (!stems_.empty()) {
        // The clip reaches 4 pixels beyond the plot so that round caps and dots at the edges are
        // not cut.
        p.setClipRect(plot.adjusted(-4, -4, 4, 4));
        // The price line joins the positions that have a price. Where several
        // positions fall on one pixel column, the column's first, lowest,
        // highest and last price draw the same picture with fewer points.
        QPolygonF line;
        // `column` is the pixel column being gathered, with -1 meaning none. first, low, high and
        // last are y values, so `low` is the highest price on screen.
        int column = -1;
        int first = 0, low = 0, high = 0, last = 0;
        auto flush = [&] {
            if (column < 0) return;
            // Prices y = 50, 40, 45 in one column give the points 50, 40, 50, 45.
            for (const int y : {first, low, high, last}) line << QPointF(column + 0.5, y + 0.5);
        };
        std::size_t priced = 0;
        for (std::size_t i = 0; i < prices_.size(); ++i) {
            // Positions without a positive price are left out, so the line joins across them.
            if (prices_[i] <= 0) continue;
            ++priced;
            const int x = X(layout, static_cast<int>(i));
            const int y = PriceToY(layout, prices_[i]);
            if (x != column) {
                flush();
                column = x;
                first = low = high = y;
            }
            low = std::min(low, y);
            high = std::max(high, y);
            last = y;
        }
        flush();
        // Only neighbouring repeats are removed, such as the four equal points of a column with a
        // single price.
        line.erase(std::unique(line.begin(), line.end()), line.end());
        p.setPen(QPen(PriceColor(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(line);
        const double slot = static_cast<double>(plot.width()) / static_cast<double>(stems_.size());
        // Dots show only when slots are at least 15 pixels wide, or when there is just one priced
        // point, which the line alone would not show.
        if (slot >= 3 * kPriceDot || priced == 1) {
            p.setPen(QPen(PriceColor(), kPriceDot, Qt::SolidLine, Qt::RoundCap));
            p.drawPoints(line);
        }
        // Every rank of every capture: two rankings in one snapshot give two
        // points. A pixel is drawn once, however many ranks fall on it.
        std::vector<bool> drawn(static_cast<std::size_t>(size.width()) *
                                static_cast<std::size_t>(size.height()));
        // One dot drawn once, at the device's ratio, and stamped at every point.
        const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // A 9-pixel square leaves a pixel of room around the 7-pixel dot for its antialiased edge.
        const int side = static_cast<int>(std::ceil(kRankDot)) + 2;
        QImage dot(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        dot.setDevicePixelRatio(ratio);
        dot.fill(Qt::transparent);
        {
            // The painter lives in its own block, so it has finished with `dot` before the dot is
            // stamped.
            QPainter stamp(&dot);
            stamp.setRenderHint(QPainter::Antialiasing, true);
            stamp.setPen(QPen(RankColor(), kRankDot, Qt::SolidLine, Qt::RoundCap));
            stamp.drawPoint(QPointF(side / 2.0, side / 2.0));
        }
        for (const auto& point : ranks_) {
            const int x = X(layout, point.position);
            const int y = RankToY(layout, point.rank);
            // Points outside the widget are skipped; this also keeps `at` inside `drawn`.
            if (x < 0 || y < 0 || x >= size.width() || y >= size.height()) continue;
            const std::size_t at = static_cast<std::size_t>(y) * size.width() + x;
            if (drawn[at]) continue;
            drawn[at] = true;
            // The offset puts the dot's centre on the centre of pixel (x, y).
            p.drawImage(QPointF(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0), dot);
        }
    }
    // Undoes the font, hints, pen and clip set above, so the caller's painter is left as it was.
    p.restore();
}

QImage HistoryChart::Render(qreal ratio) const {
    // The image is sized in device pixels, while Paint works in logical ones through the ratio.
    // Paint fills the whole area, so the image needs no clearing.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    Paint(painter, size());
    return image;
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter, size());
}

QSize HistoryChart::sizeHint() const {
    const QFontMetrics fm(font());
    // Both hints are counted in the font's characters and lines, so they grow with the font.
    return QSize(fm.averageCharWidth() * 80, fm.height() * 16);
}

QSize HistoryChart::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.averageCharWidth() * 30, fm.height() * 8);
}

}  // namespace ui
