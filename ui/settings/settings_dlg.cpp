/*
 * Builds the host-settings dialog and keeps its buttons in step with what is typed. The
 * constructor reads the settings file once and makes one row per service: a box filled with the
 * host the file has written, and a status label under it. Every change of a box runs OnEdited,
 * which checks the trimmed text, shows the refusal or the environment note, and calls
 * UpdateButtons. UpdateButtons enables OK only when all hosts pass and Test only when there is a
 * test function and the ranking host passes, and neither while a test runs. OnTest runs the
 * injected test on this thread, and accept writes the checked hosts, closing only when the write
 * succeeds.
 */
#include "ui/settings/settings_dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <utility>

#include "res/templates.h"
#include "ui/dialog/dialog_template.h"

namespace ui {

namespace {

using platform::HostProblem;
using platform::Service;

// Passes the size explicitly, so the view need not end in a null character.
QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The "&" marks the mnemonic letter; pressing it moves focus to the label's buddy, the row's box.
QString RowLabel(Service service) {
    switch (service) {
        case Service::kRanking:
            return QStringLiteral("ﾗﾝｷﾝｸﾞ(&R):");
        case Service::kQuote:
            return QStringLiteral("株価(&Q):");
        case Service::kPrice:
            return QStringLiteral("時系列(&P):");
    }
    // Reached only for a value outside the enum; the label is then empty.
    return {};
}

// A label that keeps its lines when empty, so that the dialog does not jump
// as texts come and go.
QLabel* MessageLabel(QWidget* parent, int lines) {
    // The minimum height is line spacing times lines, so two lines at 15-pixel spacing reserve 30
    // pixels even with no text.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(lines > 1);
    label->setMinimumHeight(QFontMetrics(parent->font()).lineSpacing() * lines);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its text never widens the dialog: the boxes are wide enough for it.
    label->setSizePolicy(QSizePolicy::Ignored,
                         lines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    return label;
}

// The non-warning colour is taken from the parent, so a label that was red goes back to normal;
// the label must have a parent.
void SetTextColour(QLabel* label, bool warning) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     warning ? QColor(0xC0, 0x00, 0x00)
                             : label->parentWidget()->palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

}  // namespace

SettingsDlg::SettingsDlg(std::string path, platform::HostTexts defaults,
                         const platform::Environment& env, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), defaults_(std::move(defaults)) {
    // CustomizeWindowHint drops the default title-bar buttons, leaving only the title, system menu
    // and close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowTitle(QStringLiteral("接続先の設定"));
    setWindowIcon(ProgramIcon());
    setFont(TemplateFont(res::MainTemplate()));
    // The default reports a failed write in a warning box over this dialog; tests replace it
    // through SetMessageBox.
    messageBox_ = [this](const QString& caption, const QString& text) {
        QMessageBox::warning(this, caption, text);
    };

    const DialogUnits du = MeasureDialogUnits(font());
    const QFontMetrics fm(font());
    // Read once: the boxes show the hosts written in the file, not those the environment supplies.
    const platform::SettingsFile file = platform::ReadSettings(path_);

    intro_ = new QLabel(this);
    intro_->setTextFormat(Qt::PlainText);
    intro_->setWordWrap(true);
    intro_->hide();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(du.ToPixelsX(4));
    grid->setVerticalSpacing(du.ToPixelsY(2));
    int gridRow = 0;
    for (Service service : platform::kServices) {
        Row& row = rows_[service];
        auto* label = new QLabel(RowLabel(service), this);
        row.edit = new QLineEdit(this);
        // The box holds up to 16 characters beyond the host limit, so a host over the limit can be
        // entered and the check refuses it as kTooLong.
        row.edit->setMaxLength(static_cast<int>(platform::kMaxHostLength) + 16);
        row.edit->setMinimumWidth(fm.averageCharWidth() * 60);
        // An empty box means the compiled-in host, so that host is shown as the placeholder.
        row.edit->setPlaceholderText(Utf8(defaults_[service]));
        row.edit->setText(Utf8(file.writtenHosts[service]));
        label->setBuddy(row.edit);
        row.status = MessageLabel(this, 1);
        // Only a service the environment sets gets a note; the tooltip shows the environment's
        // value.
        if (!env.hosts[service].empty()) {
            row.environmentNote = QStringLiteral("環境変数 %1 が優先されます")
                                      .arg(Utf8(platform::ServiceEnvironmentVariable(service)));
            row.status->setToolTip(Utf8(env.hosts[service]));
        }
        grid->addWidget(label, gridRow, 0);
        grid->addWidget(row.edit, gridRow, 1);
        // Each service takes two grid rows: label and box, then its status label under the box.
        grid->addWidget(row.status, gridRow + 1, 1);
        gridRow += 2;
        // The service is captured by value, so each box refreshes only its own row.
        connect(row.edit, &QLineEdit::textChanged, this, [this, service] { OnEdited(service); });
    }

    file_ =
        new QLabel(QStringLiteral("保存先: %1").arg(QDir::toNativeSeparators(Utf8(path_))), this);
    file_->setTextFormat(Qt::PlainText);
    file_->setWordWrap(true);
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    test_ = new QPushButton(QStringLiteral("接続確認(&T)"), this);
    // Without auto-default, Enter in a box goes to OK rather than Test.
    test_->setAutoDefault(false);
    testResult_ = MessageLabel(this, 2);
    connect(test_, &QPushButton::clicked, this, [this] { OnTest(); });

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel_->setAutoDefault(false);
    const QSize buttonSize(du.ToPixelsX(50), du.ToPixelsY(14));
    for (QPushButton* button : {test_, ok_, cancel_}) {
        // At least 50 by 14 dialog units, or larger when the button's text needs more.
        button->setMinimumSize(buttonSize.expandedTo(button->sizeHint()));
    }
    connect(ok_, &QPushButton::clicked, this, &SettingsDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &SettingsDlg::reject);

    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(du.ToPixelsX(4));
    testRow->addWidget(test_, 0, Qt::AlignTop);
    testRow->addWidget(testResult_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(du.ToPixelsX(4));
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.ToPixelsX(7), du.ToPixelsY(7), du.ToPixelsX(7), du.ToPixelsY(7));
    layout->setSpacing(du.ToPixelsY(4));
    layout->addWidget(intro_);
    layout->addLayout(grid);
    layout->addWidget(file_);
    layout->addLayout(testRow);
    layout->addLayout(buttons);

    // Fills every status label and sets the button states before the dialog is shown.
    for (Service service : platform::kServices) OnEdited(service);
    rows_.ranking.edit->setFocus();
}

void SettingsDlg::SetIntro(const QString& text) {
    intro_->setText(text);
    intro_->setVisible(!text.isEmpty());
}

void SettingsDlg::SetConnectionTest(ConnectionTestFn test) {
    testFn_ = std::move(test);
    // The Test button's state depends on whether a test function is set.
    UpdateButtons();
}

platform::HostCheck SettingsDlg::Check(Service service) const {
    // Spaces around a pasted address are no part of it.
    const QString text = rows_[service].edit->text().trimmed();
    if (text.isEmpty()) return {};  // the compiled-in host
    // The text is passed on as UTF-8.
    return platform::CheckHost(text.toStdString());
}

platform::HostTexts SettingsDlg::Hosts() const {
    platform::HostTexts hosts;
    // A box left empty gives an empty host, since Check returns a default result for it.
    for (Service service : platform::kServices) hosts[service] = Check(service).host;
    return hosts;
}

bool SettingsDlg::HostsValid() const {
    for (Service service : platform::kServices) {
        // Stops at the first refused host.
        if (!Check(service).ok()) return false;
    }
    return true;
}

QString SettingsDlg::ProblemText(HostProblem problem) {
    switch (problem) {
        case HostProblem::kNone:
            return {};
        case HostProblem::kEmpty:
            return QStringLiteral("ｱﾄﾞﾚｽがありません");
        case HostProblem::kTooLong:
            return QStringLiteral("ｱﾄﾞﾚｽが長すぎます (2048 文字まで)");
        case HostProblem::kSpace:
            return QStringLiteral("空白や制御文字は使えません");
        case HostProblem::kScheme:
            return QStringLiteral("http:// か https:// で始めてください");
        case HostProblem::kUserInfo:
            return QStringLiteral("ﾕｰｻﾞｰ名 (user@) は指定できません");
        case HostProblem::kPath:
            return QStringLiteral("ﾎｽﾄ名とﾎﾟｰﾄ番号の後ろにﾊﾟｽは付けられません");
        case HostProblem::kQuery:
            return QStringLiteral("「?」以降は付けられません");
        case HostProblem::kFragment:
            return QStringLiteral("「#」以降は付けられません");
        case HostProblem::kNoHost:
            return QStringLiteral("ﾎｽﾄ名がありません");
        case HostProblem::kHostTooLong:
            return QStringLiteral("ﾎｽﾄ名が長すぎます (253 文字まで)");
        case HostProblem::kBadHostName:
            return QStringLiteral("ﾎｽﾄ名に使えない文字があります (英数字と「-」「_」「.」)");
        case HostProblem::kBadIpv6:
            return QStringLiteral("IPv6 ｱﾄﾞﾚｽが正しくありません ([::1] のように括弧で囲みます)");
        case HostProblem::kBadPort:
            return QStringLiteral("ﾎﾟｰﾄ番号は 1 から 65535 までです");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("ｱﾄﾞﾚｽが正しくありません");
}

void SettingsDlg::OnEdited(Service service) {
    const Row& row = rows_[service];
    const QString problem = ProblemText(Check(service).problem);
    SetTextColour(row.status, !problem.isEmpty());
    // A valid host shows the environment note instead, which is empty when no variable overrides
    // the host.
    row.status->setText(problem.isEmpty() ? row.environmentNote : problem);
    // A result belongs to the host it was found for.
    if (service == Service::kRanking && !testing_) testResult_->clear();
    UpdateButtons();
}

void SettingsDlg::UpdateButtons() {
    ok_->setEnabled(HostsValid() && !testing_);
    // Test needs a function, a ranking host that passes the check, and no test already running.
    test_->setEnabled(testFn_ && Check(Service::kRanking).ok() && !testing_);
}

void SettingsDlg::OnTest() {
    // Guards against re-entry while processEvents runs during a test.
    if (!testFn_ || testing_) return;
    const platform::HostCheck check = Check(Service::kRanking);
    if (!check.ok()) return;
    // An empty ranking box is tested against the compiled-in ranking host, the same host an empty
    // box stands for.
    const std::string host = check.host.empty() ? defaults_.ranking : check.host;

    // Set before UpdateButtons, so OK and Test are disabled for the whole call.
    testing_ = true;
    UpdateButtons();
    SetTextColour(testResult_, false);
    testResult_->setText(QStringLiteral("%1 に接続しています...").arg(Utf8(host)));
    // Painted before the test takes the thread; input waits until it is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ConnectionResult result;
    try {
        // An exception becomes a failed result with its message, so testing_ is still reset and
        // the buttons come back.
        result = testFn_(host);
    } catch (const std::exception& e) {
        result = ConnectionResult{false, e.what()};
    }
    testing_ = false;
    SetTextColour(testResult_, !result.ok);
    testResult_->setText(Utf8(result.text));
    UpdateButtons();
}

void SettingsDlg::accept() {
    // Rechecks the same conditions that disable OK, since accept can also be called directly.
    if (!HostsValid() || testing_) return;
    // An engaged result is the error text; the dialog then stays open with the typed hosts kept.
    if (const auto error = platform::WriteSettings(path_, Hosts())) {
        messageBox_(MessageCaption(),
                    QStringLiteral("接続先の設定を保存できませんでした。\n%1").arg(Utf8(*error)));
        return;
    }
    QDialog::accept();
}

}  // namespace ui
