// The history view: a modeless window over one stock's history file, with
// the chart, a summary line and the file's lines as a sortable table, newest
// first. It reads the file once, when it opens.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/logic/history_model.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace ui {

class HistoryChart;
class HistoryTableModel;

class HistoryView : public QWidget {
  public:
    using ShellOpenFn = std::function<void(std::string_view target)>;
    // Asks where to save the chart, `suggested` being a full path; empty for "do not save".
    using SaveNameFn = std::function<QString(QWidget* parent, const QString& suggested)>;
    using MessageBoxFn = std::function<void(const QString& caption, const QString& text)>;

    // Reads the history file of `code` and `market` (code page 932).
    // `shellOpen` hands the history file to the desktop, as the main window does.
    HistoryView(int32_t code, std::string_view market, ShellOpenFn shellOpen,
                QWidget* parent = nullptr);
    ~HistoryView() override;

    // A new view of that stock's history, shown as a window of `owner`'s
    // that goes away when it is closed.
    static HistoryView* Open(int32_t code, std::string_view market, ShellOpenFn shellOpen,
                             QWidget* owner);
    // The views `owner` has open, oldest first; closing them all.
    static std::vector<HistoryView*> OpenViews(const QWidget* owner);
    static void CloseAll(const QWidget* owner);

    // Replaceable for tests: the save dialog and the message box.
    void SetSaveName(SaveNameFn saveName) { saveName_ = std::move(saveName); }
    void SetMessageBox(MessageBoxFn box) { messageBox_ = std::move(box); }

    const History& Model() const { return history_; }
    QString SummaryText() const;
    // What stands in place of the chart; empty while the chart shows.
    QString MessageText() const;
    HistoryChart* Chart() const { return chart_; }
    QTableView* Table() const { return table_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* OpenButton() const { return open_; }

    // Writes the chart as a PNG at the screen's device ratio; false when it
    // could not be written.
    bool SaveChart(const QString& path) const;

  private:
    void OnSave();
    void OnOpenFile();

    History history_;
    ShellOpenFn shellOpen_;
    SaveNameFn saveName_;
    MessageBoxFn messageBox_;
    std::unique_ptr<HistoryTableModel> tableModel_;
    HistoryChart* chart_ = nullptr;
    QLabel* message_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* open_ = nullptr;
};

}  // namespace ui
