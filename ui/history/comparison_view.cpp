/*
 * Builds the comparison window. The comparison is computed once, in the constructor; then each of
 * the two rankings gets a tab holding a summary label and a table view over a
 * ComparisonTableModel. When the comparison's status is not kOk, a message label takes the tabs'
 * place in a stacked widget. The models read the stocks by reference from the view's own
 * comparison_, so they must be gone before it, and sorting only permutes each model's list of row
 * numbers. Enter on a row, a double-click and the history button all go through OpenHistory, which
 * maps the current row of the shown tab back to its stock.
 */
#include "ui/history/comparison_view.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <numeric>
#include <utility>

#include "capture/capture_unit.h"
#include "platform/mbcs.h"
#include "res/templates.h"
#include "ui/dialog/cp932_text.h"
#include "ui/dialog/dialog_template.h"
#include "ui/history/owned_views.h"

namespace ui {

namespace {

// How long the view waits for a capture that is writing a daily file.
constexpr int kHeldWaitMs = 300;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A cell's text as the table shows it: up to its first zero byte.
QString CellText(std::string_view cp932) { return FromCp932(platform::UpToZero(cp932)); }

// Move, code, market and name are left-aligned; every other column, including any value outside
// the enum, is right-aligned.
bool AlignsRight(int column) {
    switch (static_cast<ComparisonColumn>(column)) {
        case ComparisonColumn::kMove:
        case ComparisonColumn::kCode:
        case ComparisonColumn::kMarket:
        case ComparisonColumn::kName:
            return false;
        default:
            return true;
    }
}

// A capture killed part-way is rolled back before the files are read,
// unless a capture holds the folder (then they are read as they are).
CaptureComparison CompareAfterRecovery(const std::string& path) {
    RecoverStoppedCapture();
    return CompareWithEarlier(path, kHeldWaitMs);
}

}  // namespace

// One ranking's stocks as the table's rows; sorting reorders a list of row
// numbers and never touches the stocks themselves.
class ComparisonTableModel : public QAbstractTableModel {
  public:
    // The model keeps a reference to the ranking inside the view's comparison_; the view declares
    // models_ after comparison_, so the models are destroyed first. The display order starts as
    // the stocks' own order, e.g. {0, 1, 2} for three stocks.
    explicit ComparisonTableModel(const RankingComparison& ranking, QString earlier)
        : ranking_(ranking), earlier_(std::move(earlier)) {
        order_.resize(ranking_.stocks.size());
        std::iota(order_.begin(), order_.end(), std::size_t{0});
    }

    // A flat table: a valid parent has no children.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(order_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kComparisonColumns;
    }

    // Maps a display row through order_ to the stock it shows; any row out of range, including the
    // -1 of an invalid current index, gives null.
    const ComparedStock* StockAt(int row) const {
        if (row < 0 || row >= static_cast<int>(order_.size())) return nullptr;
        return &ranking_.stocks[order_[static_cast<std::size_t>(row)]];
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const ComparedStock* stock = index.isValid() ? StockAt(index.row()) : nullptr;
        if (!stock) return {};
        const auto column = static_cast<ComparisonColumn>(index.column());
        switch (role) {
            case Qt::DisplayRole:
                return Text(*stock, column);
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Alignment(index.column()));
            case Qt::ForegroundRole:
                // A stock that left the ranking is gray in every column; up and down colours apply
                // only to the gained and move columns.
                if (stock->move == StockMove::kLeft) return QBrush(Qt::gray);
                if (column == ComparisonColumn::kGained || column == ComparisonColumn::kMove) {
                    if (stock->move == StockMove::kUp) return QBrush(QColor(0xC0, 0x00, 0x00));
                    if (stock->move == StockMove::kDown) return QBrush(QColor(0x00, 0x40, 0xC0));
                }
                return {};
            // Only stocks that left the ranking get a tooltip, naming the earlier capture's stem.
            case Qt::ToolTipRole:
                if (stock->move != StockMove::kLeft) return {};
                return QStringLiteral("今回は圏外: 銘柄名・価格・上昇率は前回 (%1) のもの")
                    .arg(earlier_);
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= kComparisonColumns) {
            return {};
        }
        const auto column = static_cast<ComparisonColumn>(section);
        switch (role) {
            case Qt::DisplayRole:
                return Utf8(ComparisonHeading(column));
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Alignment(section));
            case Qt::InitialSortOrderRole:
                // The biggest climbs and rises are what a first click looks for.
                return column == ComparisonColumn::kGained || column == ComparisonColumn::kRate
                           ? Qt::DescendingOrder
                           : Qt::AscendingOrder;
            default:
                return {};
        }
    }

    // Emits the layout signals around the reorder, so the view keeps its selection and current row
    // on the same stocks rather than on the same row numbers.
    void sort(int column, Qt::SortOrder order) override {
        if (column < 0 || column >= kComparisonColumns) return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        const std::vector<std::size_t> oldOrder = order_;

        order_ = SortComparedStocks(ranking_.stocks, static_cast<ComparisonColumn>(column),
                                    order == Qt::AscendingOrder);

        // `where` inverts the new order, from stock to display row; it is only complete if the
        // sort lists each stock exactly once.
        std::vector<int> where(order_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) where[order_[i]] = static_cast<int>(i);
        QModelIndexList after;
        // Follows each persistent index from its old row to the stock it showed, then to that
        // stock's new row. E.g. oldOrder {2, 0, 1} and new order {0, 1, 2}: row 0 showed stock 2,
        // so it moves to where[2] = 2.
        for (const QModelIndex& index : before) {
            const std::size_t stock = oldOrder[static_cast<std::size_t>(index.row())];
            after << this->index(where[stock], index.column());
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

  private:
    static Qt::Alignment Alignment(int column) {
        return (AlignsRight(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }

    static QVariant Text(const ComparedStock& stock, ComparisonColumn column) {
        switch (column) {
            case ComparisonColumn::kMove:
                return Utf8(StockMoveText(stock.move));
            case ComparisonColumn::kRankBefore:
                return stock.rankBefore ? QString::number(*stock.rankBefore) : QString();
            case ComparisonColumn::kRankNow:
                return stock.rankNow ? QString::number(*stock.rankNow) : QString();
            case ComparisonColumn::kGained:
                return Utf8(GainedText(stock));
            case ComparisonColumn::kCode:
                // Zero-padded to four digits, so 123 shows as "0123"; longer codes are not cut.
                return QStringLiteral("%1").arg(stock.code, 4, 10, QLatin1Char('0'));
            case ComparisonColumn::kMarket:
                return CellText(stock.market);
            case ComparisonColumn::kName:
                return CellText(stock.name);
            case ComparisonColumn::kPrice:
                return QString::number(stock.price);
            case ComparisonColumn::kRate:
                return CellText(stock.rateText);
        }
        // Reached only for a column value outside the enum.
        return {};
    }

    const RankingComparison& ranking_;
    QString earlier_;                 // the earlier capture's stem, for the tooltips
    std::vector<std::size_t> order_;  // stock numbers in display order
};

// The comparison, recovery included, runs before any widget is built. Members initialize in
// declaration order: comparison_, shellOpen_, historyOwner_. A null history owner makes the view
// its own owner.
ComparisonView::ComparisonView(const std::string& path, ShellOpenFn shellOpen,
                               QWidget* historyOwner, QWidget* parent)
    : QWidget(parent, Qt::Window),
      comparison_(CompareAfterRecovery(path)),
      shellOpen_(std::move(shellOpen)),
      historyOwner_(historyOwner ? historyOwner : this) {
    setFont(TemplateFont(res::MainTemplate()));
    setWindowTitle(Utf8(ComparisonTitleText(comparison_)));
    setWindowIcon(ProgramIcon());
    const QFontMetrics fm(font());
    const bool ok = comparison_.status == ComparisonStatus::kOk;

    // The earlier file's name, up to its zero byte, loses a lowercase ".csv" suffix for the
    // tooltips; "name.csv" becomes "name". Other cases are kept.
    QString earlierStem = FromCp932(platform::UpToZero(comparison_.earlier));
    if (earlierStem.endsWith(QStringLiteral(".csv"))) earlierStem.chop(4);

    sections_ = new QTabWidget(this);
    // Each column gets its width in average characters plus three more. With an average width of
    // 7, the name column (20) gets 7*20 + 21 = 161 pixels. `widths` is indexed by column, so it
    // needs an entry for each of kComparisonColumns.
    const int pad = 3 * fm.averageCharWidth();
    const int widths[] = {8, 5, 5, 6, 6, 12, 20, 8, 8};  // in average characters
    // Both pages are built even when the comparison failed; the stack only hides them.
    for (std::size_t r = 0; r < tables_.size(); ++r) {
        models_[r] = std::make_unique<ComparisonTableModel>(comparison_.rankings[r], earlierStem);
        auto* page = new QWidget(sections_);
        auto* summary =
            new QLabel(Utf8(ComparisonSummaryText(comparison_, static_cast<int>(r))), page);
        summary->setTextFormat(Qt::PlainText);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        summary->setWordWrap(true);
        summaries_[r] = summary;

        auto* table = new QTableView(page);
        table->setModel(models_[r].get());
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setWordWrap(false);
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Rows have a fixed height of the font's line height plus four pixels.
        table->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
        table->setAlternatingRowColors(true);
        table->horizontalHeader()->setStretchLastSection(false);
        for (int c = 0; c < kComparisonColumns; ++c) {
            table->setColumnWidth(c, fm.averageCharWidth() * widths[c] + pad);
        }
        table->setSortingEnabled(true);
        // New ones first.
        table->sortByColumn(static_cast<int>(ComparisonColumn::kMove), Qt::AscendingOrder);
        // Runs after the initial sort, so the top row in sorted order is selected; an empty
        // ranking selects nothing.
        if (models_[r]->rowCount({}) > 0) table->selectRow(0);
        // The filter turns Enter on the table into opening the history view.
        table->installEventFilter(this);
        connect(table, &QTableView::doubleClicked, this, [this] { OpenHistory(); });
        tables_[r] = table;

        auto* layout = new QVBoxLayout(page);
        layout->addWidget(summary);
        layout->addWidget(table, 1);
        sections_->addTab(page, Utf8(RankingText(static_cast<int>(r))));
    }

    // Always built; the stack decides whether it or the tabs are shown, and MessageText relies on
    // that choice.
    message_ = new QLabel(Utf8(ComparisonMessageText(comparison_)), this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setMargin(fm.height());
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(sections_);
    stack_->addWidget(message_);
    stack_->setCurrentWidget(ok ? static_cast<QWidget*>(sections_)
                                : static_cast<QWidget*>(message_));

    history_ = new QPushButton(QStringLiteral("履歴グラフ(&G)..."), this);
    auto* close = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    for (QPushButton* button : {history_, close}) button->setAutoDefault(false);
    history_->setEnabled(ok);
    connect(history_, &QPushButton::clicked, this, [this] { OpenHistory(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // A plain widget window has no Escape handling of its own, unlike a dialog, so Escape closes
    // it as the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(history_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stack_, 1);
    layout->addLayout(buttons);
    // Wide enough for every column, with room for the frames and the scroll bar.
    int columns = 0;
    // Both tables were given the same column widths, so the first one's sum stands for both. Eight
    // average characters leave room for the frames and margins; the height is 40 lines of the
    // font.
    for (int c = 0; c < kComparisonColumns; ++c) columns += tables_[0]->columnWidth(c);
    resize(
        columns + tables_[0]->verticalScrollBar()->sizeHint().width() + 8 * fm.averageCharWidth(),
        fm.height() * 40);
    // When the comparison failed no table is on show, so nothing takes the focus.
    if (ok) tables_[0]->setFocus();
}

// Members, models_ among them, are destroyed before the QWidget base deletes the child tables.
// Without this, the tables would be left pointing at deleted models.
ComparisonView::~ComparisonView() {
    // The tables let go of their models before the models go.
    for (QTableView* table : tables_) table->setModel(nullptr);
}

ComparisonView* ComparisonView::Open(const std::string& path, ShellOpenFn shellOpen,
                                     QWidget* owner) {
    // The owner is both the parent (the Qt::Window flag keeps the view a separate window) and the
    // owner of the history views it opens.
    auto* view = new ComparisonView(path, std::move(shellOpen), owner, owner);
    ShowOwnedView(view);
    return view;
}

std::vector<ComparisonView*> ComparisonView::OpenViews(const QWidget* owner) {
    return OwnedViews<ComparisonView>(owner);
}

void ComparisonView::CloseAll(const QWidget* owner) { CloseOwnedViews<ComparisonView>(owner); }

QString ComparisonView::MessageText() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

// `ranking` indexes the two summaries, so it must be 0 or 1.
QString ComparisonView::SummaryText(int ranking) const {
    return summaries_[static_cast<std::size_t>(ranking)]->text();
}

// Only a key press on one of the two tables is taken; every other event goes on as usual.
bool ComparisonView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter carries the keypad modifier, so that modifier is masked off and keypad
        // Enter counts as plain. Enter with Shift, Ctrl or Alt reaches the table unchanged.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        for (QTableView* table : tables_) {
            if (watched == table && enter && plain) {
                OpenHistory();
                // Consumed, so the table does not also act on the key.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ComparisonView::OpenHistory() const {
    // Nothing opens when the comparison failed, since the tables are hidden then.
    if (comparison_.status != ComparisonStatus::kOk) return;
    const int ranking = sections_->currentIndex();
    if (ranking < 0 || ranking >= static_cast<int>(tables_.size())) return;
    const QTableView* table = tables_[static_cast<std::size_t>(ranking)];
    // With no current row, the row is -1 and StockAt gives null, so nothing opens.
    const ComparedStock* stock =
        models_[static_cast<std::size_t>(ranking)]->StockAt(table->currentIndex().row());
    if (!stock) return;
    // The history view is looked up by the stock's code and market and belongs to historyOwner_,
    // which is either the view's owner or the view itself.
    HistoryView::Open(stock->code, stock->market, shellOpen_, historyOwner_);
}

}  // namespace ui
