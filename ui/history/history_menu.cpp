#include "ui/history/history_menu.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <utility>

#include "ui/dialog/dialog_template.h"
#include "ui/history/comparison_view.h"

namespace ui {

HistoryMenu::HistoryMenu(QWidget* owner, ReportList* list, RowStockFn rowStock,
                         HistoryView::ShellOpenFn shellOpen, std::function<void()> openComparison)
    : owner_(owner),
      list_(list),
      rowStock_(std::move(rowStock)),
      shellOpen_(std::move(shellOpen)),
      openComparison_(std::move(openComparison)),
      menu_(new QMenu(owner)) {
    connect(menu_->addAction(QStringLiteral("履歴グラフ(&G)...")), &QAction::triggered, this,
            [this] { OpenView(); });
    connect(menu_->addAction(QStringLiteral("前回との比較(&D)...")), &QAction::triggered, this,
            [this] {
                if (openComparison_) openComparison_();
            });
    list_->menuRequested = [this](int row, QPoint globalPos) {
        row_ = row;
        menu_->popup(globalPos);
    };
    owner_->installEventFilter(this);
}

HistoryMenu::~HistoryMenu() {
    // The list outlives the menu's owner part: it asks for the menu no more.
    list_->menuRequested = nullptr;
    owner_->removeEventFilter(this);
}

bool HistoryMenu::eventFilter(QObject* watched, QEvent* event) {
    // The owner ends, however it was asked to: its history and comparison
    // views close with it. (A minimised window is hidden by the window
    // system, spontaneously.)
    if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous()) {
        HistoryView::CloseAll(owner_);
        ComparisonView::CloseAll(owner_);
    }
    return false;
}

void HistoryMenu::OpenView() const {
    int32_t code = 0;
    std::string market;
    if (!rowStock_(row_, code, market)) return;
    HistoryView::Open(code, market, shellOpen_, owner_);
}

}  // namespace ui
