/*
 * Shows one stock's history in its own window: a chart, or a message when the history could not be
 * charted, above a summary line and a sortable table. The constructor recovers a stopped capture
 * and then reads the history once, into `history_`. The chart, the summary and the message all
 * take their data from that history. HistoryTableModel holds a reference to the same `history_`
 * and sorts only a list of row numbers. Open, OpenViews and CloseAll keep the views as windows of
 * an owner widget. Saving goes through the `saveName_` and `messageBox_` functions set in the
 * constructor.
 */
#include "ui/history/history_view.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <utility>

#include "capture/capture_unit.h"
#include "platform/mbcs.h"
#include "res/templates.h"
#include "ui/dialog/cp932_text.h"
#include "ui/dialog/dialog_template.h"
#include "ui/history/history_chart.h"
#include "ui/history/owned_views.h"

namespace ui {

namespace {

// How long the view waits for a capture that is appending to the file.
constexpr int kHeldWaitMs = 300;

// A cell's text as the table shows it: up to its first zero byte.
QString CellText(std::string_view cp932) { return FromCp932(platform::UpToZero(cp932)); }

// Change and rate as the page wrote them: "+30", "-0.66%", "+2.56". "nan" and
// "inf" are no numbers here: they stay text, so that every key compares.
bool LooseNumber(std::string_view text, double& value) {
    // A trailing % and then a leading + are dropped, because from_chars takes neither: "+2.56%"
    // becomes 2.56 and "-0.66%" becomes -0.66.
    if (!text.empty() && text.back() == '%') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Text that was only "+", only "%" or empty holds no number.
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be read ("12abc" fails). from_chars does read "nan" and "inf", and
    // isfinite turns those away.
    return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

// The history's lines as the table's rows; sorting reorders a list of row
// numbers and never touches the rows themselves.
class HistoryTableModel : public QAbstractTableModel {
  public:
    // kColumns is the column count, not a column.
    enum Column { kSnapshot, kRank, kPrice, kChange, kRate, kVolume, kColumns };

    explicit HistoryTableModel(const History& history) : history_(history) {
        // The display order starts as file order: 0, 1, …, n−1.
        order_.resize(history_.rows.size());
        std::iota(order_.begin(), order_.end(), std::size_t{0});
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(order_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(order_.size())) return {};
        // The display row goes through `order_` to the history row.
        const HistoryRow& row = history_.rows[order_[static_cast<std::size_t>(index.row())]];
        switch (role) {
            case Qt::DisplayRole:
                return CellText(Cell(row, index.column()));
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(
                    Qt::Alignment((index.column() == kSnapshot ? Qt::AlignLeft : Qt::AlignRight) |
                                  Qt::AlignVCenter));
            case Qt::ForegroundRole:
                // A row left out of the chart is greyed, and its tooltip below says why.
                return row.charted ? QVariant() : QVariant(QBrush(Qt::gray));
            case Qt::ToolTipRole:
                if (row.charted) return {};
                if (row.overlong) {
                    // Shows the file line number and the byte limit in KiB (the limit shifted
                    // right by 10).
                    return QStringLiteral("%1 行目: %2 KiB を超える行 (先頭だけを表示、ｸﾞﾗﾌ外)")
                        .arg(static_cast<qulonglong>(row.line))
                        .arg(static_cast<qulonglong>(kMaxHistoryLineBytes >> 10));
                }
                return QStringLiteral("%1 行目: ｸﾞﾗﾌに含めていない行")
                    .arg(static_cast<qulonglong>(row.line));
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
        if (role == Qt::DisplayRole) return Headings()[static_cast<std::size_t>(section)];
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment(
                (section == kSnapshot ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
        }
        return {};
    }

    // Snapshot sorts by file order; the numbers by value, with the rows that
    // hold none after the others; equal keys keep the newer line first.
    void sort(int column, Qt::SortOrder order) override {
        // The layout signals bracket the reorder, so that attached views keep their selection and
        // current cell on the same rows.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The persistent indexes and the old order are taken before `order_` changes, because the
        // old display rows must be traced back to history rows.
        const QModelIndexList before = persistentIndexList();
        const std::vector<std::size_t> oldOrder = order_;

        const bool ascending = order == Qt::AscendingOrder;
        if (column == kSnapshot) {
            // File order, or its reverse: the rows are held in file order.
            std::iota(order_.begin(), order_.end(), std::size_t{0});
            // The rows are held in file order, so descending is its plain reverse.
            if (!ascending) std::reverse(order_.begin(), order_.end());
        } else {
            SortByValue(column, ascending);
        }

        // `where` inverts the new order: where[history row] = new display row. With old order [2,
        // 0, 1] and new order [0, 1, 2], old display row 0 is history row 2 and now sits at row 2.
        std::vector<int> where(order_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) where[order_[i]] = static_cast<int>(i);
        QModelIndexList after;
        for (const QModelIndex& index : before) {
            const std::size_t row = oldOrder[static_cast<std::size_t>(index.row())];
            after << this->index(where[row], index.column());
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    static const std::array<QString, kColumns>& Headings() {
        static const std::array<QString, kColumns> headings = {
            QStringLiteral("取得"),   QStringLiteral("順位"),   QStringLiteral("価格"),
            QStringLiteral("前日比"), QStringLiteral("上昇率"), QStringLiteral("取引数"),
        };
        return headings;
    }

  private:
    // Each cell is parsed once into a key before sorting, rather than inside the comparison.
    void SortByValue(int column, bool ascending) {
        struct Key {
            bool has = false;
            double value = 0;
        };
        std::vector<Key> keys(history_.rows.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string& text = Cell(history_.rows[i], column);
            // Change and rate may carry a sign or a % mark; the other columns must be whole
            // numbers.
            if (column == kChange || column == kRate) {
                keys[i].has = LooseNumber(text, keys[i].value);
            } else {
                int32_t value = 0;
                keys[i].has = ParseWholeNumber(text, value);
                keys[i].value = value;
            }
        }
        std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            const Key& ka = keys[a];
            const Key& kb = keys[b];
            // Rows with a number come first in either direction.
            if (ka.has != kb.has) return ka.has;
            if (ka.has && ka.value != kb.value) {
                return ascending ? ka.value < kb.value : ka.value > kb.value;
            }
            // Ties and rows without numbers put the later file line first. This also gives
            // std::sort, which is not stable, an order that is the same on every run.
            return a > b;
        });
    }

    static const std::string& Cell(const HistoryRow& row, int column) {
        // The snapshot column and any other column number both give the snapshot text.
        switch (column) {
            case kRank:
                return row.rank;
            case kPrice:
                return row.price;
            case kChange:
                return row.change;
            case kRate:
                return row.rate;
            case kVolume:
                return row.volume;
            default:
                return row.snapshot;
        }
    }

    // A reference only: the History must outlive the model. HistoryView owns both.
    const History& history_;
    std::vector<std::size_t> order_;  // row numbers in display order
};

namespace {

// A capture killed part-way is rolled back before the history is read,
// unless a capture holds the folder (then the file is read as it is).
History ReadAfterRecovery(int32_t code, std::string_view market) {
    // Recovery runs first, so the read sees the rolled-back file. kHeldWaitMs bounds the wait
    // while a capture is still appending.
    RecoverStoppedCapture();
    return ReadHistory(code, market, kHeldWaitMs);
}

}  // namespace

HistoryView::HistoryView(int32_t code, std::string_view market, ShellOpenFn shellOpen,
                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      history_(ReadAfterRecovery(code, market)),
      shellOpen_(std::move(shellOpen)) {
    // A modal save dialog that returns the chosen path, or an empty string on cancel, which OnSave
    // treats as doing nothing.
    saveName_ = [](QWidget* owner, const QString& suggested) {
        QFileDialog dialog(owner, QStringLiteral("ｸﾞﾗﾌを PNG で保存"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("PNG 画像 (*.png)"));
        dialog.setDefaultSuffix(QStringLiteral("png"));
        dialog.selectFile(suggested);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    messageBox_ = [this](const QString& caption, const QString& text) {
        QMessageBox::warning(this, caption, text);
    };

    // The font is set before any child exists, so the chart inherits it and its cached label width
    // matches the table's font too.
    setFont(TemplateFont(res::MainTemplate()));
    setWindowTitle(QString::fromStdString(HistoryTitleText(history_)));
    setWindowIcon(ProgramIcon());
    const QFontMetrics fm(font());

    chart_ = new HistoryChart(this);
    chart_->SetData(history_.chart);
    message_ = new QLabel(QString::fromStdString(HistoryMessageText(history_)), this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setMargin(fm.height());
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(chart_);
    stack_->addWidget(message_);
    // Any status other than kOk shows the message in place of the chart.
    stack_->setCurrentWidget(history_.status == HistoryStatus::kOk
                                 ? static_cast<QWidget*>(chart_)
                                 : static_cast<QWidget*>(message_));

    summary_ = new QLabel(QString::fromStdString(HistorySummaryText(history_)), this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setWordWrap(true);
    // An empty summary is hidden rather than left as a blank row.
    summary_->setVisible(!summary_->text().isEmpty());

    // The model is owned by the view through unique_ptr, not by Qt's parent chain. The destructor
    // detaches it from the table first.
    tableModel_ = std::make_unique<HistoryTableModel>(history_);
    table_ = new QTableView(this);
    table_->setModel(tableModel_.get());
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setStretchLastSection(false);
    const int pad = 3 * fm.averageCharWidth();
    // The snapshot column fits its heading and the widest label, capped at 40 average characters.
    const int widestStem =
        std::max(fm.horizontalAdvance(HistoryTableModel::Headings()[0]), chart_->WidestStem());
    table_->setColumnWidth(HistoryTableModel::kSnapshot,
                           std::min(widestStem, 40 * fm.averageCharWidth()) + pad);
    // Entry 0 is not used, because the snapshot column's width is set just above.
    const int widths[] = {0, 6, 10, 9, 9, 13};  // in average characters
    for (int c = 1; c < HistoryTableModel::kColumns; ++c) {
        table_->setColumnWidth(c, fm.averageCharWidth() * widths[c] + pad);
    }
    table_->setSortingEnabled(true);
    // File order reversed: the last line of the file, the newest, comes first.
    table_->sortByColumn(HistoryTableModel::kSnapshot, Qt::DescendingOrder);  // newest first

    save_ = new QPushButton(QStringLiteral("PNG で保存(&S)..."), this);
    open_ = new QPushButton(QStringLiteral("履歴ﾌｧｲﾙを開く(&O)"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    // With auto-default off, Enter in the table does not press a button.
    for (QPushButton* button : {save_, open_, close}) button->setAutoDefault(false);
    // Saving needs a drawn chart. Opening needs only that the file exists.
    save_->setEnabled(history_.status == HistoryStatus::kOk);
    open_->setEnabled(history_.status != HistoryStatus::kMissing);
    connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(open_, &QPushButton::clicked, this, [this] { OnOpenFile(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the view like the Close button.
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_);
    buttons->addWidget(open_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    // The chart area and the table share spare height 3 : 2.
    layout->addWidget(stack_, 3);
    layout->addWidget(summary_);
    layout->addWidget(table_, 2);
    layout->addLayout(buttons);
    resize(fm.averageCharWidth() * 110, fm.height() * 40);
}

HistoryView::~HistoryView() {
    // The table lets go of its model before the model goes.
    table_->setModel(nullptr);
}

HistoryView* HistoryView::Open(int32_t code, std::string_view market, ShellOpenFn shellOpen,
                               QWidget* owner) {
    // The owner becomes the Qt parent, which is how OpenViews and CloseAll find the view again.
    auto* view = new HistoryView(code, market, std::move(shellOpen), owner);
    ShowOwnedView(view);
    return view;
}

std::vector<HistoryView*> HistoryView::OpenViews(const QWidget* owner) {
    return OwnedViews<HistoryView>(owner);
}

void HistoryView::CloseAll(const QWidget* owner) { CloseOwnedViews<HistoryView>(owner); }

QString HistoryView::SummaryText() const { return summary_->text(); }

QString HistoryView::MessageText() const {
    // Empty while the chart is shown.
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

bool HistoryView::SaveChart(const QString& path) const {
    // The render uses the chart's own device ratio, so the PNG has the pixels seen on screen. save
    // returns false if writing fails.
    return chart_->Render(chart_->devicePixelRatioF()).save(path, "PNG");
}

void HistoryView::OnSave() {
    std::string name = history_.fileName;
    // "7203.csv" becomes "7203", which is suggested as "7203.png"; a name without ".csv" just gets
    // ".png" added.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".csv") == 0)
        name.resize(name.size() - 4);
    const QString suggested =
        QDir::current().absoluteFilePath(FromCp932(platform::UpToZero(name + ".png")));
    const QString path = saveName_(this, suggested);
    if (path.isEmpty()) return;
    if (!SaveChart(path)) {
        messageBox_(MessageCaption(), QStringLiteral("ｸﾞﾗﾌを %1 に保存できませんでした。")
                                          .arg(QDir::toNativeSeparators(path)));
    }
}

void HistoryView::OnOpenFile() {
    // The file name's own bytes are handed on as they are; with no function set, nothing happens.
    if (shellOpen_) shellOpen_(history_.fileName);
}

}  // namespace ui
