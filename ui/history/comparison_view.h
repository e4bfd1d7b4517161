// The comparison view: a modeless window over a daily file and the capture
// before it in the same folder, one tab a ranking, each a sortable table of
// the stocks new in it, those that left it and where the others moved, new
// ones first. It reads both files once, when it opens. Enter or a
// double-click on a row opens that stock's history view.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ui/history/history_view.h"
#include "ui/logic/capture_comparison.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;

namespace ui {

class ComparisonTableModel;

class ComparisonView : public QWidget {
  public:
    using ShellOpenFn = HistoryView::ShellOpenFn;

    // Compares the daily file `path` (code page 932, as the file-name box
    // names it) with the capture before it. The history views it opens are
    // windows of `historyOwner` (of the view itself when null); `shellOpen`
    // is what they hand their file to the desktop with.
    ComparisonView(const std::string& path, ShellOpenFn shellOpen, QWidget* historyOwner,
                   QWidget* parent = nullptr);
    ~ComparisonView() override;

    // A new view, shown as a window of `owner`'s that goes away when it is
    // closed; its history views are `owner`'s too.
    static ComparisonView* Open(const std::string& path, ShellOpenFn shellOpen, QWidget* owner);
    // The views `owner` has open, oldest first; closing them all.
    static std::vector<ComparisonView*> OpenViews(const QWidget* owner);
    static void CloseAll(const QWidget* owner);

    const CaptureComparison& Model() const { return comparison_; }
    // What stands in place of the rankings; empty while they show.
    QString MessageText() const;
    QTabWidget* Sections() const { return sections_; }
    QTableView* Table(int ranking) const { return tables_[static_cast<std::size_t>(ranking)]; }
    QString SummaryText(int ranking) const;
    QPushButton* HistoryButton() const { return history_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The history view of the current row of the ranking on show.
    void OpenHistory() const;

    CaptureComparison comparison_;
    ShellOpenFn shellOpen_;
    QWidget* historyOwner_;
    std::array<std::unique_ptr<ComparisonTableModel>, 2> models_;
    std::array<QTableView*, 2> tables_{};
    std::array<QLabel*, 2> summaries_{};
    QTabWidget* sections_ = nullptr;
    QLabel* message_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* history_ = nullptr;
};

}  // namespace ui
