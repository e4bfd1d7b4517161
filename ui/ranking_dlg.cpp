// The main window is glue: Qt's signals and events go through the event
// table to the handlers, and the handlers drive the controls. What the window
// decides without Qt lives in ui/logic (row_states, list_row,
// stock_addresses, long_handler, file_error_text, capture_report); the list's
// menu and its history views are ui::HistoryMenu's (ui/history); what a main
// dialog made from a template does is ui::TemplateDialog's (ui/dialog).
//
// How a click reaches OnFetch: the constructor builds the controls from the
// IDD_MAIN template, binds them (DoDataExchange) and has ConnectEvents
// connect, for every table row that names a control, that control's signal
// to Dispatch. A click on 取得(A) emits QPushButton::clicked, whose slot calls
// Dispatch(DialogEvent::kClicked, IDC_FETCH); Dispatch finds the row
// {kClicked, IDC_FETCH, "OnFetch"}, and its invoke calls the virtual OnFetch.
// The window's own events (size, paint, window menu) reach Dispatch from
// ui::TemplateDialog.
#include "ui/ranking_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <cstdio>
#include <utility>

#include "capture/capture_unit.h"
#include "capture/daily_file_name.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "platform/internet.h"
#include "platform/shell_open.h"
#include "res/resource.h"
#include "res/templates.h"
#include "ui/dialog/about_dlg.h"
#include "ui/dialog/cp932_text.h"
#include "ui/dialog/input_hold.h"
#include "ui/history/comparison_view.h"
#include "ui/logic/capture_report.h"
#include "ui/logic/file_error_text.h"
#include "ui/logic/list_order.h"
#include "ui/logic/list_row.h"
#include "ui/settings/settings_dlg.h"

namespace {

// A page address is one long word to a message box, which would widen itself
// past the screen to show it: a zero-width space after each '/', '?', '&'
// and escaped blank ("%20") lets the line break there.
QString BreakableText(QString text) {
    for (const QString& after :
         {QStringLiteral("/"), QStringLiteral("?"), QStringLiteral("&"), QStringLiteral("%20")}) {
        text.replace(after, after + QChar(0x200B));
    }
    return text;
}

// Item data of a row: its code (column 0) and the market's bytes (column 2);
// its line in the daily file (column 0), which orders rows that sort alike.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kMarketRole = Qt::UserRole + 1;
constexpr int kLineRole = Qt::UserRole + 2;

using ui::FromCp932;
using ui::ToCp932;

}  // namespace

// --- Event table ---

const std::array<EventEntry, kEventTableSize>& CRankingDlg::EventTable() {
    static constexpr auto kTable = std::to_array<EventEntry>({
        {DialogEvent::kSysCommand, kThisWindow, "OnSysCommand",
         [](CRankingDlg& d, EventArgs& a) { d.OnSysCommand(a.command, a.param); }},
        {DialogEvent::kPaint, kThisWindow, "OnPaint",
         [](CRankingDlg& d, EventArgs&) { d.OnPaint(); }},
        {DialogEvent::kQueryDragIcon, kThisWindow, "OnQueryDragIcon",
         [](CRankingDlg& d, EventArgs& a) { a.icon = d.OnQueryDragIcon(); }},
        {DialogEvent::kClicked, IDC_FETCH, "OnFetch",
         [](CRankingDlg& d, EventArgs&) { d.OnFetch(); }},
        {DialogEvent::kClicked, IDC_OPEN, "OnOpen", [](CRankingDlg& d, EventArgs&) { d.OnOpen(); }},
        {DialogEvent::kDoubleClick, IDC_LIST, "OnDblclkList",
         [](CRankingDlg& d, EventArgs& a) { d.OnDblclkList(a.notification, &a.result); }},
        {DialogEvent::kTextChange, IDC_FILENAME, "OnChangeFileName",
         [](CRankingDlg& d, EventArgs&) { d.OnChangeFileName(); }},
        {DialogEvent::kSize, kThisWindow, "OnSize",
         [](CRankingDlg& d, EventArgs& a) { d.OnSize(a.sizeType, a.cx, a.cy); }},
        {DialogEvent::kClicked, IDC_CHART, "OnChart",
         [](CRankingDlg& d, EventArgs&) { d.OnChart(); }},
        {DialogEvent::kClicked, IDC_DETAIL, "OnDetail",
         [](CRankingDlg& d, EventArgs&) { d.OnDetail(); }},
        {DialogEvent::kClicked, IDC_HISTORY, "OnOpenHistory",
         [](CRankingDlg& d, EventArgs&) { d.OnOpenHistory(); }},
        {DialogEvent::kItemChanged, IDC_LIST, "OnItemchangedList",
         [](CRankingDlg& d, EventArgs& a) { d.OnItemchangedList(a.notification, &a.result); }},
        {DialogEvent::kClicked, IDC_TIMESERIES, "OnTimeSeries",
         [](CRankingDlg& d, EventArgs&) { d.OnTimeSeries(); }},
    });
    return kTable;
}

bool CRankingDlg::Dispatch(DialogEvent event, int controlId, EventArgs& args) {
    for (const EventEntry& entry : EventTable()) {
        if (entry.event == event && entry.controlId == controlId) {
            entry.invoke(*this, args);
            return true;
        }
    }
    return false;
}

// Turns the controls' signals into events of the table.
void CRankingDlg::ConnectEvents() {
    for (const EventEntry& entry : EventTable()) {
        auto raise = [this, event = entry.event, id = entry.controlId] {
            EventArgs args;
            Dispatch(event, id, args);
        };
        switch (entry.event) {
            case DialogEvent::kClicked:
                connect(static_cast<QPushButton*>(Control(entry.controlId)), &QPushButton::clicked,
                        this, raise);
                break;
            case DialogEvent::kTextChange:
                // textChanged also fires for a text set by the program, as the
                // start-up's file-name step expects.
                connect(static_cast<QLineEdit*>(Control(entry.controlId)), &QLineEdit::textChanged,
                        this, raise);
                break;
            case DialogEvent::kDoubleClick:
                m_list->doubleClicked = [this](int row) {
                    EventArgs args;
                    args.notification.item = row;
                    Dispatch(DialogEvent::kDoubleClick, IDC_LIST, args);
                };
                break;
            case DialogEvent::kItemChanged: {
                // A press is judged once it has been applied in full.
                m_list->inputHook = [this](bool begin) {
                    if (begin) {
                        rowStates_.Hold();
                    } else {
                        rowStates_.Release();
                        ReportRowStates();
                    }
                };
                const QItemSelectionModel* selection = m_list->selectionModel();
                connect(selection, &QItemSelectionModel::selectionChanged, this,
                        [this] { ReportRowStates(); });
                connect(selection, &QItemSelectionModel::currentRowChanged, this,
                        [this] { ReportRowStates(); });
                break;
            }
            default:  // events of the window itself
                break;
        }
    }
}

void CRankingDlg::ReportRowStates() {
    const int focused = m_list->currentRow();
    for (const ListNotification& change : rowStates_.Update(m_list->SelectedRows(), focused)) {
        EventArgs args;
        args.notification = change;
        Dispatch(DialogEvent::kItemChanged, IDC_LIST, args);
    }
}

// --- Construction and start-up ---

CRankingDlg::CRankingDlg(ServiceHosts hosts) : CRankingDlg() { fixedHosts_ = std::move(hosts); }

CRankingDlg::CRankingDlg()
    : TemplateDialog(res::MainTemplate(), ui::ProgramIcon()),
      env_(platform::Environment::FromProcess()),
      shellOpen_([](std::string_view target) { platform::ShellOpen(target); }),
      fileErrorBox_([this](const QString& caption, const QString& text) {
          QMessageBox::critical(this, caption, text);
      }),
      warningBox_([this](const QString& caption, const QString& text) {
          QMessageBox::warning(this, caption, BreakableText(text));
      }),
      runAbout_([](CAboutDlg& about) { about.exec(); }),
      runSettings_([](ui::SettingsDlg& settings) { settings.exec(); }),
      m_hIcon(ui::ProgramIcon()) {
    CRankingDlg::DoDataExchange();  // this class's binding: the controls exist from here on
    ConnectEvents();
    // The history views hand their file to the desktop as this window does.
    historyMenu_ = std::make_unique<ui::HistoryMenu>(
        this, m_list,
        [this](int row, int32_t& code, std::string& market) { return RowStock(row, code, market); },
        [this](std::string_view target) { shellOpen_(target); }, [this] { OpenComparison(); });
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortList(column); });
}

CRankingDlg::~CRankingDlg() {
    // The controls outlive this part of the window: they report to it no more.
    m_list->inputHook = nullptr;
    m_list->doubleClicked = nullptr;
    m_list->selectionModel()->disconnect(this);
}

void CRankingDlg::DoDataExchange() {
    m_code = static_cast<QLineEdit*>(Control(IDC_CODE));
    m_open = static_cast<QPushButton*>(Control(IDC_OPEN));
    m_list = static_cast<ui::ReportList*>(Control(IDC_LIST));
    m_fetch = static_cast<QPushButton*>(Control(IDC_FETCH));
    m_progress = static_cast<QProgressBar*>(Control(IDC_PROGRESS));
    m_fileName = static_cast<QLineEdit*>(Control(IDC_FILENAME));
}

bool CRankingDlg::OnInitDialog() {
    // The window menu gets the comparison, the settings and the About item.
    AppendSystemCommand(QStringLiteral("前回との比較(&D)..."), IDM_COMPARISON);
    AppendSystemCommand(QStringLiteral("接続先の設定(&S)..."), IDM_SETTINGS);
    const std::string_view about = res::LoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        SystemMenu()->addSeparator();
        AppendSystemCommand(QString::fromUtf8(about.data(), static_cast<qsizetype>(about.size())),
                            IDM_ABOUTBOX);
    }

    setWindowIcon(m_hIcon);

    // Default daily file name; setting it runs OnChangeFileName at once.
    const std::string name = DefaultDailyFileName(platform::Now());
    m_fileName->setText(FromCp932(name));
    if (platform::NameExists(name)) {
        m_fetch->setEnabled(false);
        m_open->setEnabled(true);
    }

    for (std::size_t i = 0; i < kListColumns.size(); ++i) {
        const ListColumn& column = kListColumns[i];
        m_list->InsertColumn(
            static_cast<int>(i), QString::fromUtf8(column.heading),
            (column.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, column.width);
    }
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);

    // Grid lines and whole-row selection.
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A heading sorts by its column; no indicator until one is clicked.
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    // The focus starts on the first tab stop.
    m_fileName->setFocus();
    return true;
}

// --- Ending the window ---

void CRankingDlg::closeEvent(QCloseEvent* e) {
    if (longHandler_.HoldEnd(QDialog::Rejected)) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void CRankingDlg::done(int result) {
    if (longHandler_.HoldEnd(result)) return;  // ends once the long handler has finished
    QDialog::done(result);
}

// --- Handlers of the window ---

void CRankingDlg::OnSysCommand(unsigned id, long) {
    const unsigned command = id & ~0xFu;  // the low four bits are the window system's
    if (command == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        runAbout_(about);
        return;
    }
    if (command == IDM_SETTINGS) {
        OpenSettings();
        return;
    }
    if (command == IDM_COMPARISON) {
        OpenComparison();
        return;
    }
    if (command == kSysCommandClose) close();
}

void CRankingDlg::OnPaint() {
    if (!isMinimized()) return;  // the widgets paint themselves
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int side = style()->pixelMetric(QStyle::PM_LargeIconSize);
    const QPoint at = MinimizedIconOrigin(size(), QSize(side, side));
    m_hIcon.paint(&painter, QRect(at, QSize(side, side)));
}

QIcon CRankingDlg::OnQueryDragIcon() { return m_hIcon; }

void CRankingDlg::OnSize(int, int cx, int cy) {
    // The size events of the window's making come before its start-up, when
    // the list is not there for them yet: it keeps its template geometry.
    if (!Initialized()) return;
    m_list->setGeometry(ListGeometryAfterResize(m_list->geometry(), cx, cy));
}

// --- File name and command availability ---

std::string CRankingDlg::FileNameBoxText() const { return ToCp932(m_fileName->text()); }

std::string CRankingDlg::CodeBoxText() const { return ToCp932(m_code->text()); }

void CRankingDlg::OnChangeFileName() {
    if (platform::NameExists(FileNameBoxText())) {
        m_fetch->setEnabled(false);
        m_open->setEnabled(true);
        m_open->setFocus();
    } else {
        m_open->setEnabled(false);
    }
}

// --- Capture, load and stock actions ---

void CRankingDlg::OnFetch() {
    platform::SettingsFile settings;
    const ServiceHosts hosts = CurrentHosts(&settings);
    // First use: a capture from the build's placeholder could only fail.
    if (!fixedHosts_ && platform::IsPlaceholderHost(hosts.ranking)) {
        OpenSettings(QStringLiteral("取得する前に、ﾗﾝｷﾝｸﾞの接続先を設定してください。"));
        return;
    }
    const std::string given = FileNameBoxText();
    // A name that cannot make sound files is refused before anything starts.
    const DailyName name =
        CheckDailyFileName(given, SnapshotStem(DefaultDailyFileName(platform::Now())));
    if (name.problem != DailyNameProblem::kNone) {
        warningBox_(ui::MessageCaption(),
                    QString::fromStdString(DailyNameProblemText(name.problem, given)));
        return;
    }
    const int oldMinimum = m_progress->minimum();
    const int oldMaximum = m_progress->maximum();
    const int oldValue = m_progress->value();
    m_fetch->setEnabled(false);
    m_progress->setRange(0, kCaptureProgressEnd);
    // Nothing was written: the window is as it was before the press.
    auto putBack = [&] {
        m_progress->setRange(oldMinimum, oldMaximum);
        m_progress->setValue(oldValue);
        m_fetch->setEnabled(true);
    };
    auto warn = [this](const std::string& text) {
        warningBox_(ui::MessageCaption(), QString::fromStdString(text));
    };
    const std::string folder = CurrentFolder();
    const std::string fullPath = name.device ? name.file : folder + "/" + name.file;

    const LongHandler::Scope running(longHandler_);
    CaptureUnit unit;
    // The same folder lock as rankelle-capture: one capture at a time writes
    // here. An existing daily file (Fetch is then normally off) is replaced
    // only when it is the newest capture, its history lines with it.
    switch (unit.Begin(name, true)) {
        case CaptureUnit::Start::kStarted:
            break;
        case CaptureUnit::Start::kBusy:
            putBack();
            warn(CaptureBusyText(folder));
            return;
        case CaptureUnit::Start::kExists:
        case CaptureUnit::Start::kNotNewest:
            putBack();
            warn(NotNewestText(name.stem, unit.LaterCapture()));
            return;
        case CaptureUnit::Start::kInUse:
            putBack();
            warn(DailyFileInUseText(fullPath));
            return;
        case CaptureUnit::Start::kNotAFile:
            putBack();
            ShowFileError(platform::FileError::Cause::kGeneric, fullPath, EISDIR);
            return;
        case CaptureUnit::Start::kFileError:
            putBack();
            ShowFileError(platform::FileError::Cause::kGeneric,
                          unit.ErrorPath() == "." ? folder : folder + "/" + unit.ErrorPath(),
                          unit.Errno());
            return;
        case CaptureUnit::Start::kJournalBad:
            putBack();
            fileErrorBox_(ui::MessageCaption(),
                          QString::fromStdString(JournalBadText(folder, unit.ErrorPath())));
            return;
    }

    // While the capture runs the window keeps painting; the user's input
    // waits until it is over, but Escape stops it.
    ui::InputHold input;
    CaptureHooks hooks;
    hooks.progress = [this](int position) { m_progress->setValue(position); };
    hooks.idle = [] { QCoreApplication::processEvents(); };
    hooks.stopRequested = [&input] { return input.StopRequested(); };
    hooks.retries = settings.retries;
    hooks.giveUpOnDownService = true;
    hooks.pageStarted = [this](int page) {
        m_progress->setFormat(QStringLiteral("%1/%2").arg(page).arg(kCapturePages.size()));
        m_progress->setTextVisible(true);
    };
    // Why a page or a history line went missing, on standard error for a
    // window started from a terminal.
    hooks.pageDone = [](const PageOutcome& page) {
        if (page.fault != PageFault::kNone && page.tries > 0) {
            std::fputs(PageFailureLine(page).c_str(), stderr);
        }
    };
    auto endPageText = [this] { m_progress->setTextVisible(false); };
    auto stopped = [&] {
        unit.Rollback();
        endPageText();
        putBack();
        OnChangeFileName();
        warn(CaptureStoppedText());
    };
    // A file error: the run stops there; Fetch stays disabled, the bar
    // where it was. The temporary file stands for the daily file.
    auto fileError = [&](const platform::FileError& error) {
        const bool daily = error.fullPath() == unit.Daily().FullPath();
        unit.Rollback();
        endPageText();
        ShowFileError(error.cause(), daily ? fullPath : error.fullPath(), error.sysErrno());
        // A disk still full kept the rollback from putting every line back:
        // its journal stays, for the next capture or Open to finish.
        if (unit.RollbackLeft()) warn(RollbackLeftText());
    };
    CaptureSummary summary;
    try {
        summary = CapturePages(unit.Daily(), name.stem, RankingSearchAddress(hosts.ranking), hooks,
                               unit.History());
    } catch (const platform::FileError& error) {
        fileError(error);
        return;
    } catch (const CaptureStopped&) {
        stopped();
        return;
    }
    endPageText();
    if (summary.NothingCaptured()) {
        // Nothing is left, so that the day's capture can simply be tried again.
        unit.Rollback();
        summary.dailyFileRemoved = !unit.Replacing();
        if (summary.dailyFileRemoved) std::fputs(DailyFileRemovedLine(name.file).c_str(), stderr);
    } else {
        bool renamedAway = false;
        try {
            summary.history = unit.Commit(
                hooks.stopRequested,
                [](const HistoryFailure& failure) {
                    std::fputs(HistoryFailureLine(failure).c_str(), stderr);
                },
                renamedAway);
        } catch (const platform::FileError& error) {
            fileError(error);
            return;
        } catch (const CaptureStopped&) {
            stopped();
            return;
        }
        if (renamedAway) {
            putBack();
            OnChangeFileName();
            warn(DailyFileInUseText(fullPath));
            return;
        }
    }
    m_fetch->setEnabled(true);
    OnChangeFileName();
    // Pages that did not arrive, or history lines that could not be written,
    // are told; standard error is out of a desktop user's sight.
    const std::string report = CaptureReportText(summary);
    if (!report.empty()) warn(report);
}

std::string CRankingDlg::CurrentFolder() const { return ToCp932(QDir::currentPath()); }

void CRankingDlg::OnOpen() {
    // A capture killed part-way leaves nothing to be read: it is rolled back
    // first, unless a capture holds the folder (then the files are read as
    // they are).
    RecoverStoppedCapture();
    const std::string name = FileNameBoxText();
    platform::TextFile file;
    const bool opened = file.Open(name, platform::TextFile::Mode::kRead);
    {
        // Rows that go away change no one's selection: the code box keeps its text.
        const RowStates::Held held(rowStates_);
        m_list->setRowCount(0);
        rowStates_.Forget();
        // A load shows the file's order.
        sortColumn_ = -1;
        m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    if (!opened) return;  // a folder or a file someone else holds: an empty list
    try {
        std::string line;
        while (file.ReadLine(line)) AddListRow(line);
        file.Close();
    } catch (const platform::FileError& error) {
        ShowFileError(error.cause(), FromCp932(error.fullPath()));
    }
}

// The handler's form takes a copy of the line.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CRankingDlg::AddListRow(std::string line) {
    const ListRow row = ListRowFromLine(line);
    const int index = m_list->rowCount();
    m_list->insertRow(index);
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
        if (column == kHistoryCountColumn) continue;
        m_list->SetItemText(index, static_cast<int>(column), FromCp932(row.cells[column]));
    }
    m_list->item(index, 0)->setData(kCodeRole, row.code);
    m_list->item(index, 0)->setData(kLineRole, index);
    // The market's own bytes name the history file, whatever the display makes of them.
    m_list->item(index, 2)->setData(kMarketRole, QByteArray::fromStdString(row.market));
    const int count = CountHistoryLines(row.code, row.market);
    m_list->SetItemText(index, static_cast<int>(kHistoryCountColumn), QString::number(count));
}

void CRankingDlg::SortList(int column) {
    const int rows = m_list->rowCount();
    if (column < 0 || column >= m_list->columnCount()) return;
    const bool ascending = !(column == sortColumn_ && sortAscending_);
    std::vector<ListSortCell> cells(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        ListSortCell& cell = cells[static_cast<std::size_t>(row)];
        if (const QTableWidgetItem* item = m_list->item(row, column)) {
            cell.text = ToCp932(item->text());
        }
        const QTableWidgetItem* first = m_list->item(row, 0);
        cell.line = first ? first->data(kLineRole).toULongLong() : static_cast<std::size_t>(row);
    }
    const std::vector<std::size_t> order =
        SortedListOrder(static_cast<std::size_t>(column), cells, ascending);
    {
        // The rows move with their states; what was reported about each goes
        // with it, so only a real change would be told.
        const RowStates::Held held(rowStates_);
        m_list->ReorderRows(order);
        rowStates_.Moved(order);
    }
    ReportRowStates();
    sortColumn_ = column;
    sortAscending_ = ascending;
    m_list->horizontalHeader()->setSortIndicator(
        column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CRankingDlg::OpenComparison() {
    ui::ComparisonView::Open(
        FileNameBoxText(), [this](std::string_view target) { shellOpen_(target); }, this);
}

int CRankingDlg::RowItemData(int row) const {
    const QTableWidgetItem* item = m_list->item(row, 0);
    return item ? item->data(kCodeRole).toInt() : 0;
}

void CRankingDlg::OnItemchangedList(const ListNotification& notification, long* result) {
    *result = 0;
    if (!SelectedByChange(notification)) return;
    if (const QTableWidgetItem* item = m_list->item(notification.item, 0)) {
        m_code->setText(QString::fromStdString(CodeText(item->data(kCodeRole).toInt())));
    }
}

void CRankingDlg::OnChart() { shellOpen_(ChartAddress(CurrentHosts().quote, CodeBoxText())); }

void CRankingDlg::OnDetail() { shellOpen_(DetailAddress(CurrentHosts().quote, CodeBoxText())); }

void CRankingDlg::OnTimeSeries() {
    const std::string code = CodeBoxText();
    shellOpen_(TimeSeriesAddress(CurrentHosts().price, code, platform::Now()));
}

bool CRankingDlg::RowStock(int row, int32_t& code, std::string& market) const {
    const QTableWidgetItem* codeItem = row >= 0 ? m_list->item(row, 0) : nullptr;
    const QTableWidgetItem* marketItem = row >= 0 ? m_list->item(row, 2) : nullptr;
    if (!codeItem || !marketItem) return false;
    code = codeItem->data(kCodeRole).toInt();
    market = marketItem->data(kMarketRole).toByteArray().toStdString();
    return true;
}

void CRankingDlg::OnOpenHistory() {
    // The focused row counts, and only while it is selected.
    int32_t code = 0;
    std::string market;
    if (RowStock(m_list->FocusedSelectedRow(), code, market)) {
        shellOpen_(HistoryFileName(code, market));
    }
}

void CRankingDlg::OnDblclkList(const ListNotification& notification, long* result) {
    if (notification.item != -1) OnOpenHistory();
    *result = 0;
}

void CRankingDlg::ShowFileError(platform::FileError::Cause cause, const QString& fullPath) {
    fileErrorBox_(ui::MessageCaption(),
                  QString::fromStdString(FileErrorText(cause, fullPath.toStdString())));
}

void CRankingDlg::ShowFileError(platform::FileError::Cause cause, const std::string& fullPath,
                                int sysErrno) {
    fileErrorBox_(ui::MessageCaption(),
                  QString::fromStdString(FileErrorText(cause, ShownName(fullPath), sysErrno)));
}

// --- Settings ---

ServiceHosts CRankingDlg::CurrentHosts(platform::SettingsFile* settings) {
    const platform::SettingsFile file = platform::ReadSettings(platform::SettingsPath(env_));
    TellSettingsProblem(file);
    if (settings) *settings = file;
    if (fixedHosts_) return *fixedHosts_;
    const ServiceHosts compiled = ServiceHosts::Compiled();
    const platform::ResolvedHosts resolved =
        platform::ResolveHosts({}, env_, file, {compiled.ranking, compiled.quote, compiled.price});
    return ServiceHosts{resolved[platform::Service::kRanking].host,
                        resolved[platform::Service::kQuote].host,
                        resolved[platform::Service::kPrice].host};
}

void CRankingDlg::TellSettingsProblem(const platform::SettingsFile& settings) {
    if (!settings.problem) return;
    const std::string told = settings.problem->Message();
    if (told == settingsProblemTold_) return;  // once, not at every action
    settingsProblemTold_ = told;
    warningBox_(ui::MessageCaption(),
                QString::fromStdString(SettingsProblemText(*settings.problem)));
}

void CRankingDlg::OpenSettings(const QString& intro) {
    const ServiceHosts compiled = ServiceHosts::Compiled();
    ui::SettingsDlg settings(platform::SettingsPath(env_),
                             {compiled.ranking, compiled.quote, compiled.price}, env_, this);
    if (!intro.isEmpty()) settings.SetIntro(intro);
    settings.SetMessageBox(
        [this](const QString& caption, const QString& text) { fileErrorBox_(caption, text); });
    // The first ranking page from the host as typed, the window painting meanwhile.
    settings.SetConnectionTest([](const std::string& rankingHost) {
        CaptureHooks hooks;
        hooks.idle = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        const PageOutcome page = ProbeRankingPage(RankingSearchAddress(rankingHost), hooks);
        return ConnectionTestResult(page);
    });
    runSettings_(settings);
}
