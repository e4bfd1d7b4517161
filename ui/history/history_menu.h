// The list's own menu, no event of the dialog's table: 履歴グラフ(&G)...,
// which opens the history view of the row the menu was asked for (right
// button on a row, the Menu key, Shift+F10), and 前回との比較(&D)..., which
// has the owner open the comparison of the loaded capture with the one
// before it. The views are windows of the owner's and close when it is
// hidden for good.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/history/history_view.h"

class QMenu;

namespace ui {

class ReportList;

class HistoryMenu : public QObject {
  public:
    // A row's stock: its code and its market's own bytes; false for a row without them.
    using RowStockFn = std::function<bool(int row, int32_t& code, std::string& market)>;

    // `shellOpen` is what the views hand their file to the desktop with;
    // `openComparison` opens the comparison view.
    HistoryMenu(QWidget* owner, ReportList* list, RowStockFn rowStock,
                HistoryView::ShellOpenFn shellOpen, std::function<void()> openComparison);
    ~HistoryMenu() override;
    HistoryMenu(const HistoryMenu&) = delete;
    HistoryMenu& operator=(const HistoryMenu&) = delete;

    QMenu* Menu() const { return menu_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OpenView() const;

    QWidget* owner_;
    ReportList* list_;
    RowStockFn rowStock_;
    HistoryView::ShellOpenFn shellOpen_;
    std::function<void()> openComparison_;
    QMenu* menu_;
    int row_ = -1;  // the row the menu was opened for
};

}  // namespace ui
