// The fixture of the window tests: a fresh working folder, the clock at
// 14 March 2005 10:00, and a main window whose platform actions (the shell's
// open action, the message boxes) are recorded instead of carried out.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "res/resource.h"
#include "tests/support/temp_dir.h"
#include "ui/ranking_dlg.h"

namespace testing_support {

// Shows a top-level widget and makes it the active window, so that focus and
// shortcuts behave as on a desktop.
inline bool ShowActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The identifier the template gave a control, or -2 for none.
inline int ControlId(const QWidget* widget) {
    if (!widget) return -2;
    const QVariant id = widget->property("controlId");
    return id.isValid() ? id.toInt() : -2;
}

inline constexpr platform::LocalTime kMorning{2005, 3, 14, 10, 0, 0};

// `Dlg` is CRankingDlg or a class derived from it that a test watches.
template <typename Dlg>
class WindowTestOf : public ::testing::Test {
  protected:
    struct Message {
        std::string caption;
        std::string text;
    };

    // Makes the window with these hosts, records its platform actions, shows
    // it as the active window and finds its controls.
    void Start(ServiceHosts hosts = ServiceHosts::Compiled()) {
        dlg_ = std::make_unique<Dlg>(std::move(hosts));
        dlg_->SetShellOpen([this](std::string_view target) { opened_.emplace_back(target); });
        dlg_->SetFileErrorBox([this](const QString& caption, const QString& text) {
            messages_.push_back({caption.toStdString(), text.toStdString()});
        });
        dlg_->SetWarningBox([this](const QString& caption, const QString& text) {
            warnings_.push_back({caption.toStdString(), text.toStdString()});
        });
        ASSERT_TRUE(ShowActive(*dlg_));
        box_ = qobject_cast<QLineEdit*>(dlg_->Control(IDC_FILENAME));
        fetch_ = qobject_cast<QPushButton*>(dlg_->Control(IDC_FETCH));
        open_ = qobject_cast<QPushButton*>(dlg_->Control(IDC_OPEN));
        bar_ = qobject_cast<QProgressBar*>(dlg_->Control(IDC_PROGRESS));
        code_ = qobject_cast<QLineEdit*>(dlg_->Control(IDC_CODE));
        list_ = qobject_cast<QTableWidget*>(dlg_->Control(IDC_LIST));
    }

    static QWidget* Focus() { return QApplication::focusWidget(); }

    ScopedTempDir dir_;
    platform::ScopedClockOverride clock_{kMorning};
    std::unique_ptr<Dlg> dlg_;
    QLineEdit* box_ = nullptr;  // the file-name box
    QPushButton* fetch_ = nullptr;
    QPushButton* open_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLineEdit* code_ = nullptr;
    QTableWidget* list_ = nullptr;
    std::vector<std::string> opened_;  // targets handed to the shell, code page 932
    std::vector<Message> messages_;    // file-error messages
    std::vector<Message> warnings_;    // warnings after a capture
};

using WindowTest = WindowTestOf<CRankingDlg>;

}  // namespace testing_support
