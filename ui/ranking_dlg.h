// The main window: file-name box with Fetch and Open, the progress bar, the
// code box with the four stock buttons, and the list of a loaded daily file.
#pragma once

#include <QIcon>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "platform/text_file.h"
#include "ui/dialog/dialog_events.h"
#include "ui/dialog/dialog_template.h"
#include "ui/history/history_menu.h"
#include "ui/logic/long_handler.h"
#include "ui/logic/row_states.h"
#include "ui/logic/stock_addresses.h"
#include "ui/window_geometry.h"

class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class CAboutDlg;
class CRankingDlg;
namespace ui {
class SettingsDlg;
}

// One row of the main window's event table: an event from a source, bound to
// a handler.
struct EventEntry {
    DialogEvent event;
    int controlId;        // IDC_ identifier, or kThisWindow
    const char* handler;  // the handler's name
    void (*invoke)(CRankingDlg& dlg, EventArgs& args);
};

// The number of rows in the event table.
inline constexpr std::size_t kEventTableSize = 13;

class CRankingDlg : public ui::TemplateDialog {
  public:
    using ShellOpenFn = std::function<void(std::string_view target)>;
    using MessageBoxFn = std::function<void(const QString& caption, const QString& text)>;
    using ModalRunFn = std::function<void(CAboutDlg& about)>;
    using SettingsRunFn = std::function<void(ui::SettingsDlg& settings)>;

    // The hosts come from the environment as the program started and from
    // the settings file as it is at each capture and stock action, then the
    // compiled-in defaults.
    CRankingDlg();
    // Fixed hosts (tests, the demo); the settings file still gives the retries.
    explicit CRankingDlg(ServiceHosts hosts);
    ~CRankingDlg() override;

    // The event table: each row binds one event of the window or of a
    // control to its handler.
    static const std::array<EventEntry, kEventTableSize>& EventTable();

    // Runs the handler of the first row for this event and source; false
    // when no row matches (default handling applies).
    bool Dispatch(DialogEvent event, int controlId, EventArgs& args) override;

    // Replaceable platform actions (tests record them instead).
    void SetShellOpen(ShellOpenFn open) { shellOpen_ = std::move(open); }
    void SetFileErrorBox(MessageBoxFn box) { fileErrorBox_ = std::move(box); }
    // The warning after a capture that missed pages or history lines.
    void SetWarningBox(MessageBoxFn box) { warningBox_ = std::move(box); }
    void SetAboutRunner(ModalRunFn run) { runAbout_ = std::move(run); }
    // How the settings dialog is run (modally, by default).
    void SetSettingsRunner(SettingsRunFn run) { runSettings_ = std::move(run); }

    // The window menu's 接続先の設定: the settings dialog; `intro` above the
    // hosts when given (first use).
    void OpenSettings(const QString& intro = QString());

    // The list's own menu: right button on a row, the Menu key, Shift+F10.
    QMenu* ListMenu() const { return historyMenu_->Menu(); }

    // Opens a comparison view of the daily file named in the file-name box
    // against the capture before it (the list's menu and the window menu).
    void OpenComparison();

    // Event handlers.
    virtual void OnSysCommand(unsigned id, long param);
    virtual void OnPaint();
    virtual QIcon OnQueryDragIcon();
    virtual void OnFetch();
    virtual void OnOpen();
    virtual void OnDblclkList(const ListNotification& notification, long* result);
    virtual void OnChangeFileName();
    virtual void OnSize(int type, int cx, int cy);
    virtual void OnChart();
    virtual void OnDetail();
    virtual void OnOpenHistory();
    virtual void OnItemchangedList(const ListNotification& notification, long* result);
    virtual void OnTimeSeries();

    // Appends one row for a record line of a daily file.
    void AddListRow(std::string line);

    // The item data of a list row: its stock code.
    int RowItemData(int row) const;

    void done(int result) override;

  protected:
    bool OnInitDialog() override;
    virtual void DoDataExchange();

    void closeEvent(QCloseEvent* e) override;

  private:
    void ConnectEvents();
    void ReportRowStates();
    // A click on a column heading: the rows sorted by that column, the other
    // way on a second click. The rows keep their states: no notification.
    void SortList(int column);
    void ShowFileError(platform::FileError::Cause cause, const QString& fullPath);
    // `fullPath` code page 932; the message says what the system's reason tells.
    void ShowFileError(platform::FileError::Cause cause, const std::string& fullPath, int sysErrno);
    // The working directory, where the window's captures go (code page 932).
    std::string CurrentFolder() const;
    std::string FileNameBoxText() const;  // code page 932
    std::string CodeBoxText() const;      // code page 932
    // A row's stock: its code (item data) and its market's own bytes; false
    // for a row without them. The list menu's history view and OnOpenHistory
    // name the history file from it.
    bool RowStock(int row, int32_t& code, std::string& market) const;

    // The hosts for an action now, and the settings file as read for it.
    ServiceHosts CurrentHosts(platform::SettingsFile* settings = nullptr);
    // Shows a problem of the settings file once (the first time it is met).
    void TellSettingsProblem(const platform::SettingsFile& settings);

    std::optional<ServiceHosts> fixedHosts_;
    platform::Environment env_;
    std::string settingsProblemTold_;
    ShellOpenFn shellOpen_;
    MessageBoxFn fileErrorBox_;
    MessageBoxFn warningBox_;
    ModalRunFn runAbout_;
    SettingsRunFn runSettings_;
    RowStates rowStates_;
    int sortColumn_ = -1;  // the column the list is sorted by; -1 for the file's order
    bool sortAscending_ = true;
    std::unique_ptr<ui::HistoryMenu> historyMenu_;
    LongHandler longHandler_{[this](int result) { QDialog::done(result); }};

    // Controls, bound by DoDataExchange once the dialog is built.
    QLineEdit* m_code = nullptr;
    QPushButton* m_open = nullptr;
    ui::ReportList* m_list = nullptr;
    QPushButton* m_fetch = nullptr;
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_fileName = nullptr;
    QIcon m_hIcon;
};
