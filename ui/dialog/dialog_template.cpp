/*
 * Turns a resource dialog template into Qt widgets, and supplies the report list and the dialog
 * base the program's windows build on. BuildDialog picks the template font, measures dialog units
 * from it, sizes the dialog and makes one widget per control in template order, returning entries
 * that pair each template control with its widget for ControlById. ReportList is a table whose
 * delegate draws and measures cell text the same way, whose ReportItem cells let ReorderRows use
 * the table's own sort, and whose handlers report double clicks, menu requests and input through
 * callbacks. TemplateDialog builds itself from a template, turns Qt events into Dispatch calls
 * with EventArgs, and runs OnInitDialog once on first show.
 */
#include "ui/dialog/dialog_template.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>
#include <utility>
#include <vector>

#include "res/resource.h"

namespace ui {

namespace {

// Changes nothing when the face is installed or already maps to the fallback, so repeated calls
// add the substitution only once.
void EnsureFontSubstitute(const QString& face) {
    const QString kFallbackFace = QStringLiteral("IPAPGothic");
    if (QFontDatabase::families().contains(face)) return;
    if (QFont::substitutes(face).contains(kFallbackFace)) return;
    QFont::insertSubstitution(face, kFallbackFace);
}

// The dialog is each widget's parent and owner; a kind the switch does not handle yields nullptr.
QWidget* MakeControl(const res::ControlTemplate& c, QDialog* parent, const QIcon& icon) {
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
        case res::ControlKind::kEdit: {
            auto* edit = new QLineEdit(parent);
            edit->setFrame((c.style & res::kBorder) != 0);
            return edit;
        }
        case res::ControlKind::kPushButton: {
            auto* button = new QPushButton(text, parent);
            const bool isDefault = (c.style & res::kDefPushButton) != 0;
            // Only a kDefPushButton control is default and auto-default; other buttons do not turn
            // default when focused.
            button->setAutoDefault(isDefault);
            button->setDefault(isDefault);
            return button;
        }
        case res::ControlKind::kProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            // The template text becomes the accessible name, not visible text.
            bar->setTextVisible(false);
            bar->setAccessibleName(text);
            return bar;
        }
        case res::ControlKind::kLabel: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setText(text);
            return label;
        }
        case res::ControlKind::kListView: {
            auto* list = new ReportList(parent);
            list->setAccessibleName(text);
            list->setFrameShape((c.style & res::kBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            list->setSortingEnabled(false);
            list->setWordWrap(false);
            list->setShowGrid(false);
            list->setTabKeyNavigation(false);
            list->verticalHeader()->hide();
            // The header row shows only with the kReport style; clicking a heading neither sorts
            // nor highlights.
            list->horizontalHeader()->setVisible((c.style & res::kReport) != 0);
            list->horizontalHeader()->setSectionsClickable(false);
            list->horizontalHeader()->setHighlightSections(false);
            list->horizontalHeader()->setStretchLastSection(false);
            list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            // The list's menu requests are its own: none reaches the dialog.
            list->setContextMenuPolicy(Qt::DefaultContextMenu);
            return list;
        }
        case res::ControlKind::kIcon: {
            auto* label = new QLabel(parent);
            // Taken at 32 by 32 pixels, the size BuildDialog forces on icon controls.
            label->setPixmap(icon.pixmap(32, 32));
            return label;
        }
    }
    return nullptr;
}

// Draws a cell of the report list with a native list's padding: the text
// begins 2 pixels in from the side it is aligned to and may run on to the
// other edge of its column, where the grid line is drawn over it. (Qt keeps
// 3 pixels on both sides, within the grid line, which cut the ranks from 100
// on to "1…" in the 25-pixel # column.)
class ReportCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Pixels between the text and the side it is aligned to.
    static constexpr int kLead = 2;

    // The cell's text as it is drawn, elided where it does not fit.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        // Elides to the same area paint draws in, so ReportList::ShownText matches what is on
        // screen.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        return opt.fontMetrics.elidedText(opt.text, opt.textElideMode, TextArea(opt).width());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString text = ShownText(option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Text is measured above before opt.text is cleared, as the elision needs it.
        opt.text.clear();  // background, selection and focus as the style draws them
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        // Disabled, active-window and other cells take the disabled, normal and inactive colours;
        // selected cells use the highlighted text colour.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)
                                               ? QPalette::Normal
                                               : QPalette::Inactive;
        const QPalette::ColorRole role =
            (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        // Saving and restoring keeps this pen and font out of the next cell's painting.
        painter->save();
        painter->setPen(opt.palette.color(group, role));
        painter->setFont(opt.font);
        painter->drawText(TextArea(opt), static_cast<int>(opt.displayAlignment), text);
        painter->restore();
    }

  private:
    // For a 25-pixel column at x 0..24 without grid, left-aligned text starts at 2 and
    // right-aligned text ends at 22; a shown grid first moves the right edge to 25.
    static QRect TextArea(const QStyleOptionViewItem& opt) {
        QRect area = opt.rect;
        const auto* table = qobject_cast<const QTableView*>(opt.widget);
        if (table && table->showGrid()) area.setRight(area.right() + 1);  // up to the grid line
        if (opt.displayAlignment & Qt::AlignRight) {
            area.setRight(area.right() - kLead);
        } else {
            area.setLeft(area.left() + kLead);
        }
        return area;
    }
};

// A cell of the report list. Its row's place in a reordering, when it is
// set, decides where it sorts; otherwise it sorts by its text.
class ReportItem : public QTableWidgetItem {
  public:
    using QTableWidgetItem::QTableWidgetItem;
    // A copy of another cell: its texts, data and flags.
    explicit ReportItem(const QTableWidgetItem& other) : QTableWidgetItem(other) {}
    ReportItem(const ReportItem&) = default;
    ReportItem& operator=(const ReportItem&) = delete;

    // The table copies cells through clone, so copies stay ReportItems and keep their place.
    QTableWidgetItem* clone() const override { return new ReportItem(*this); }
    // Places decide only when both cells are ReportItems with a place set; otherwise the base
    // comparison, by text, applies.
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* item = dynamic_cast<const ReportItem*>(&other);
        if (item && place >= 0 && item->place >= 0) return place < item->place;
        return QTableWidgetItem::operator<(other);
    }

    // -1 means no place; ReorderRows sets places for one sort and resets them afterwards.
    int place = -1;
};

}  // namespace

ReportList::ReportList(QWidget* parent) : QTableWidget(parent) {
    // ShownText relies on this delegate staying the list's item delegate.
    setItemDelegate(new ReportCellDelegate(this));
}

void ReportList::InsertColumn(int column, const QString& heading, Qt::Alignment alignment,
                              int width) {
    // The column count only grows: column 3 in a two-column list makes four columns; an existing
    // column just gets a new heading and width.
    if (columnCount() <= column) setColumnCount(column + 1);
    auto* header = new QTableWidgetItem(heading);
    header->setTextAlignment(alignment);
    setHorizontalHeaderItem(column, header);
    setColumnWidth(column, width);
}

void ReportList::SetItemText(int row, int column, const QString& text) {
    // Each call replaces the cell; its alignment follows the column's heading item, or stays
    // default without one.
    auto* item = new ReportItem(text);
    if (const QTableWidgetItem* header = horizontalHeaderItem(column)) {
        item->setTextAlignment(Qt::Alignment(header->textAlignment()));
    }
    setItem(row, column, item);
}

std::vector<bool> ReportList::SelectedRows() const {
    std::vector<bool> selected(static_cast<std::size_t>(rowCount()));
    for (std::size_t row = 0; row < selected.size(); ++row) {
        selected[row] = selectionModel()->isRowSelected(static_cast<int>(row), QModelIndex());
    }
    return selected;
}

int ReportList::FocusedSelectedRow() const {
    const int row = currentRow();
    // -1 when there is no current row or it is not selected.
    return row >= 0 && selectionModel()->isRowSelected(row, QModelIndex()) ? row : -1;
}

QString ReportList::ShownText(int row, int column) const {
    QStyleOptionViewItem option;
    // The option is set up as for painting, with the cell's visible rectangle, so the delegate
    // elides to the drawn width.
    initViewItemOption(&option);
    const QModelIndex index = model()->index(row, column);
    option.rect = visualRect(index);
    return static_cast<const ReportCellDelegate*>(itemDelegate())->ShownText(option, index);
}

void ReportList::ReorderRows(const std::vector<std::size_t>& order) {
    // The table's own sort moves the rows with their selection and focus: it
    // is given each row's place in column 0's cells to sort by.
    const int rows = rowCount();
    // order[place] is the row that ends at place: {2, 0, 1} puts row 2 first, then rows 0 and 1.
    // Lists under two rows and orders of the wrong length stay as they are.
    if (rows < 2 || order.size() != static_cast<std::size_t>(rows)) return;
    // Any order that is not a permutation is rejected before a cell is touched, so it changes
    // nothing.
    std::vector<bool> listed(order.size());
    for (const std::size_t row : order) {
        if (row >= listed.size() || listed[row]) return;  // no order of these rows
        listed[row] = true;
    }
    for (std::size_t place = 0; place < order.size(); ++place) {
        const int row = static_cast<int>(order[place]);
        QTableWidgetItem* cell = item(row, 0);
        auto* reportItem = dynamic_cast<ReportItem*>(cell);
        // The place comparison needs ReportItems in column 0; another cell is replaced by a
        // ReportItem copy, an empty one by a blank ReportItem.
        if (!reportItem) {
            reportItem = cell ? new ReportItem(*cell) : new ReportItem;
            setItem(row, 0, reportItem);  // the old cell goes
        }
        reportItem->place = static_cast<int>(place);
    }
    QHeaderView* header = horizontalHeader();
    // sortItems moves the sort indicator to column 0, so the old one is saved and put back.
    const int section = header->sortIndicatorSection();
    const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
    sortItems(0, Qt::AscendingOrder);
    header->setSortIndicator(section, sortOrder);
    // Every column-0 cell is a ReportItem by now; clearing the places makes later comparisons go
    // by text.
    for (int row = 0; row < rows; ++row) static_cast<ReportItem*>(item(row, 0))->place = -1;
    if (currentIndex().isValid()) scrollTo(currentIndex());  // the row the user is on stays in view
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only left double clicks are reported, with -1 below the rows, before the table's usual
    // handling.
    if (doubleClicked && e->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(e->position().toPoint());
        doubleClicked(index.isValid() ? index.row() : -1);
    }
    QTableWidget::mouseDoubleClickEvent(e);
}

void ReportList::mousePressEvent(QMouseEvent* e) {
    // The hook brackets the table's own handling, so selection and focus changes from this press
    // come between its true and false calls.
    if (inputHook) inputHook(true);
    QTableWidget::mousePressEvent(e);
    if (inputHook) inputHook(false);
}

void ReportList::keyPressEvent(QKeyEvent* e) {
    // The X11 platform turns the Menu key into a menu request of its own and
    // then delivers the key; elsewhere the key is all there is.
    const bool menuKey = e->key() == Qt::Key_Menu && e->modifiers() == Qt::NoModifier;
    const bool shiftF10 = e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        // A keyboard menu request that came first set menuKeyAnswered_; std::exchange reads and
        // clears it, so that Menu press opens no second menu, while Shift+F10 always asks.
        if (!(menuKey && std::exchange(menuKeyAnswered_, false))) RequestMenuAtFocusedRow();
        // Accepting and returning keeps the table from handling these keys.
        e->accept();
        return;
    }
    if (inputHook) inputHook(true);
    QTableWidget::keyPressEvent(e);
    if (inputHook) inputHook(false);
}

// A mouse's request comes through the viewport, in its coordinates; a key's
// comes to the list itself.
void ReportList::contextMenuEvent(QContextMenuEvent* e) {
    // Accepting stops the request from propagating to the parent dialog's window-menu handler.
    e->accept();
    if (e->reason() != QContextMenuEvent::Mouse) {
        // Lets the Menu key press that may follow skip its own request.
        menuKeyAnswered_ = true;
        RequestMenuAtFocusedRow();
        return;
    }
    const QModelIndex index = indexAt(e->pos());
    // A mouse request over empty space opens nothing.
    if (index.isValid() && menuRequested) menuRequested(index.row(), e->globalPos());
}

void ReportList::RequestMenuAtFocusedRow() {
    const int row = FocusedSelectedRow();
    if (row < 0 || !menuRequested) return;
    const QRect cell = visualRect(model()->index(row, 0));
    // The menu opens at the bottom-left of the row's first cell, mapped from viewport to screen
    // coordinates.
    menuRequested(row, viewport()->mapToGlobal(cell.bottomLeft()));
}

QFont TemplateFont(const res::DialogTemplate& tmpl) {
    const QString face = QString::fromUtf8(tmpl.fontFace);
    EnsureFontSubstitute(face);
    QFont font(face, tmpl.pointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

DialogUnits MeasureDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    // 52 letters divided by 26 give twice the average width; adding 1 and halving rounds it: width
    // 364 gives 14, then (14 + 1) / 2 = 7. Both units are at least 1.
    units.baseX = std::max(1, (width / 26 + 1) / 2);
    units.baseY = std::max(1, metrics.height());
    return units;
}

std::vector<BuiltControl> BuildDialog(QDialog* dialog, const res::DialogTemplate& tmpl,
                                      const QIcon& icon) {
    const QFont font = TemplateFont(tmpl);
    dialog->setFont(font);
    dialog->setWindowTitle(QString::fromUtf8(tmpl.caption));
    const DialogUnits units = MeasureDialogUnits(font);
    dialog->resize(units.ToPixelsX(tmpl.cx), units.ToPixelsY(tmpl.cy));
    if (tmpl.style & res::kModalFrame) dialog->setFixedSize(dialog->size());

    std::vector<BuiltControl> built;
    built.reserve(tmpl.controls.size());
    for (const res::ControlTemplate& c : tmpl.controls) {
        QWidget* widget = MakeControl(c, dialog, icon);
        widget->setProperty("controlId", c.id);
        QRect rect = units.ToPixels(c.x, c.y, c.cx, c.cy);
        // Icons are forced to 32 by 32 at the template position.
        if (c.kind == res::ControlKind::kIcon) rect.setSize(QSize(32, 32));
        widget->setGeometry(rect);
        // Without kTabStop a control takes focus by click but not by Tab; labels and icons keep
        // QLabel's no-focus default.
        if ((c.style & res::kTabStop) == 0 && c.kind != res::ControlKind::kIcon &&
            c.kind != res::ControlKind::kLabel) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        if (c.kind == res::ControlKind::kProgressBar) widget->setFocusPolicy(Qt::NoFocus);
        // Entries point into tmpl.controls, so the template must outlive the returned list.
        built.push_back({&c, widget});
    }

    // Tab order is template order; a label's mnemonic moves the focus to the
    // control after it.
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < built.size(); ++i) {
        QWidget* widget = built[i].widget;
        if (built[i].tmpl->kind == res::ControlKind::kLabel &&
            (built[i].tmpl->style & res::kNoPrefix) == 0 && i + 1 < built.size()) {
            // A label without kNoPrefix gets the next control in template order as buddy.
            static_cast<QLabel*>(widget)->setBuddy(built[i + 1].widget);
        }
        // Widgets taking no focus stay out of the tab chain; each other one follows the previous.
        if (widget->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    return built;
}

QWidget* ControlById(const std::vector<BuiltControl>& controls, int id) {
    for (const BuiltControl& c : controls) {
        // The first control with the id wins; nullptr when none has it.
        if (c.tmpl->id == id) return c.widget;
    }
    return nullptr;
}

QString MessageCaption() {
    // The program file's name without its last suffix: "tool.exe" gives "tool".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QIcon ProgramIcon() {
    // Qt here renders no SVG; the scalable picture is for the desktop entry.
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/rankelle-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/rankelle-32.png"), QSize(32, 32));
    return icon;
}

TemplateDialog::TemplateDialog(const res::DialogTemplate& tmpl, const QIcon& icon)
    : QDialog(nullptr) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    controls_ = BuildDialog(this, tmpl, icon);

    systemMenu_ = new QMenu(this);
    // The window menu starts with a close entry sending kSysCommandClose; Alt+Space opens it at
    // the dialog's top-left corner.
    AppendSystemCommand(QStringLiteral("閉じる(&C)"), kSysCommandClose);
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { PopUpSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

// Handles nothing; the handlers below route through Dispatch, so an override decides what each
// event does.
bool TemplateDialog::Dispatch(DialogEvent, int, EventArgs&) { return false; }

void TemplateDialog::PopUpSystemMenu(QPoint globalPos) { systemMenu_->popup(globalPos); }

void TemplateDialog::AppendSystemCommand(const QString& text, unsigned command) {
    QAction* action = systemMenu_->addAction(text);
    // Each action dispatches kSysCommand from the window itself with its command; the result is
    // unused.
    connect(action, &QAction::triggered, this, [this, command] {
        EventArgs args;
        args.command = command;
        Dispatch(DialogEvent::kSysCommand, kThisWindow, args);
    });
}

void TemplateDialog::showEvent(QShowEvent* e) {
    // Runs once, on the first show and before Qt's handling; later shows do not repeat it.
    if (!initialized_) {
        initialized_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(e);
}

void TemplateDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    EventArgs args;
    // Sent after Qt resizes: 1 minimised, 2 maximised, 0 otherwise, with the new size in pixels.
    args.sizeType = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
    args.cx = e->size().width();
    args.cy = e->size().height();
    Dispatch(DialogEvent::kSize, kThisWindow, args);
}

void TemplateDialog::paintEvent(QPaintEvent*) {
    EventArgs args;
    // Painting is left to the handler; QDialog's own paintEvent is not called.
    Dispatch(DialogEvent::kPaint, kThisWindow, args);
}

void TemplateDialog::keyPressEvent(QKeyEvent* e) {
    // Keypad Enter carries KeypadModifier, so it counts as plain; Enter with Shift or Ctrl goes to
    // QDialog.
    const bool plain = e->modifiers() == Qt::NoModifier ||
                       (e->modifiers() == Qt::KeypadModifier && e->key() == Qt::Key_Enter);
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Enter presses the focused push button; anywhere else it ends the dialog.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button && button->isEnabled()) {
            button->click();
        } else {
            // With focus elsewhere, such as an edit box or a disabled button, Enter closes the
            // dialog with IDOK.
            done(IDOK);
        }
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);  // Escape ends the dialog
}

void TemplateDialog::contextMenuEvent(QContextMenuEvent* e) {
    // A menu request reaching the dialog opens the window menu at the request's screen position.
    PopUpSystemMenu(e->globalPos());
    e->accept();
}

}  // namespace ui
