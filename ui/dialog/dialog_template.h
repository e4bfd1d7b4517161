// Builds Qt widgets from a dialog template, placed in pixels converted from
// dialog units with the dialog font's metrics. No layouts: the template is the
// one source of the window's geometry. Also the one control that needs more
// than Qt gives (the report list), and the modal dialog that the main window
// is made as (TemplateDialog).
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTableWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "res/templates.h"
#include "ui/dialog/dialog_events.h"

class QMenu;
class QWidget;

namespace ui {

// Base units of a font: average character width and character height, in pixels.
struct DialogUnits {
    int baseX = 1;
    int baseY = 1;

    int ToPixelsX(int units) const { return (units * baseX + 2) / 4; }
    int ToPixelsY(int units) const { return (units * baseY + 4) / 8; }
    QRect ToPixels(int x, int y, int cx, int cy) const {
        return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
    }
};

// The report-style list of a template. What it tells its owner, as a list
// view's notifications do: `inputHook` with true before and false after each
// mouse or key press the list handles (a press moves the current row before
// it changes the selection, so the rows' states are judged once it is over),
// `doubleClicked` with the row a left-button double-click hit, -1 below the
// rows, and `menuRequested` with the row a menu is asked for and where to
// show it: a right-click on a row (below the rows asks nothing), or the Menu
// key or Shift+F10 on the focused row while it is selected. No request goes
// on to the dialog behind. Its cells have a native report list's padding.
class ReportList : public QTableWidget {
  public:
    explicit ReportList(QWidget* parent);

    std::function<void(bool begin)> inputHook;
    std::function<void(int row)> doubleClicked;
    std::function<void(int row, QPoint globalPos)> menuRequested;

    // A column with its heading, alignment and width in pixels.
    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment, int width);
    // A cell's text, aligned as its column's heading.
    void SetItemText(int row, int column, const QString& text);
    // Whether each row is selected.
    std::vector<bool> SelectedRows() const;
    // The row that has the focus, provided it is also selected; -1 otherwise.
    int FocusedSelectedRow() const;
    // A cell's text as it is drawn: elided where it does not fit its column.
    QString ShownText(int row, int column) const;
    // Puts the rows in a new order: `order` lists the rows as they stand, in
    // the order they are to stand. Each row takes its cells, its selection
    // and the focus along; the heading's sort indicator stays as it is.
    void ReorderRows(const std::vector<std::size_t>& order);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void RequestMenuAtFocusedRow();
    bool menuKeyAnswered_ = false;  // the Menu key's own request came before the key
};

// The template's font; "ＭＳ Ｐゴシック" falls back to IPAPGothic where the system lacks it.
QFont TemplateFont(const res::DialogTemplate& tmpl);

// Average width of the 52 Latin letters, rounded, and the line height.
DialogUnits MeasureDialogUnits(const QFont& font);

struct BuiltControl {
    const res::ControlTemplate* tmpl;
    QWidget* widget;
};

// Sets the dialog's caption, font and client size, and creates its controls
// in template order (which is also their tab order). Icons show `icon`.
std::vector<BuiltControl> BuildDialog(QDialog* dialog, const res::DialogTemplate& tmpl,
                                      const QIcon& icon);

// The control of that identifier among `controls`, or null.
QWidget* ControlById(const std::vector<BuiltControl>& controls, int id);

// The program icon, IDR_MAINFRAME (16x16, 32x32 and scalable).
QIcon ProgramIcon();

// The caption of the program's message boxes: its file name without extension.
QString MessageCaption();

// A modal dialog made from a template, with what a dialog manager gives a
// main dialog: its controls by identifier, OnInitDialog once
// before it is first shown, Enter on a push button pressing it and Enter
// elsewhere ending the dialog (Escape too), and a window menu (Alt+Space, or
// a right-click on the background) that starts with Close. The menu's
// commands and the window's own size and paint events go to Dispatch.
class TemplateDialog : public QDialog {
  public:
    TemplateDialog(const res::DialogTemplate& tmpl, const QIcon& icon);

    // The control of a template identifier.
    QWidget* Control(int id) const { return ControlById(controls_, id); }

    // Shows the dialog modally until it ends; returns how it ended (1 OK, 0 cancel).
    int DoModal() { return exec(); }

    // The window menu.
    QMenu* SystemMenu() const { return systemMenu_; }
    void PopUpSystemMenu(QPoint globalPos);

    // Handles an event of the window or of one of its controls; false when
    // nothing does (the default handling applies).
    virtual bool Dispatch(DialogEvent event, int controlId, EventArgs& args);

  protected:
    // Runs once, when the dialog is first shown.
    virtual bool OnInitDialog() { return true; }
    bool Initialized() const { return initialized_; }

    // Appends a command to the window menu: choosing it dispatches kSysCommand.
    void AppendSystemCommand(const QString& text, unsigned command);

    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    std::vector<BuiltControl> controls_;
    QMenu* systemMenu_ = nullptr;
    bool initialized_ = false;
};

}  // namespace ui
