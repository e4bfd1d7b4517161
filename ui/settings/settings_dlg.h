// The settings dialog "接続先の設定": the three service hosts of the settings
// file, each checked as it is typed, a connection test of the ranking host,
// and OK to write the file (Cancel changes nothing). A modal dialog in the
// window's font, laid out with Qt's layouts in dialog-unit spacing.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "platform/settings.h"
#include "ui/logic/connection_result.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class SettingsDlg : public QDialog {
  public:
    // Fetches something from the ranking host ("http://host[:port]") and
    // says how it went; synchronous, run on the window's thread.
    using ConnectionTestFn = std::function<ConnectionResult(const std::string& rankingHost)>;
    using MessageBoxFn = std::function<void(const QString& caption, const QString& text)>;

    // Edits the hosts of the settings file at `path` (see platform::SettingsPath),
    // filled with the hosts as the file has them. `defaults` are the
    // compiled-in hosts, shown in an empty box; `env` says which hosts the
    // environment overrides.
    SettingsDlg(std::string path, platform::HostTexts defaults, const platform::Environment& env,
                QWidget* parent = nullptr);

    // A line above the hosts, e.g. on first use; empty hides it.
    void SetIntro(const QString& text);
    // The connection test; without one the button stays disabled.
    void SetConnectionTest(ConnectionTestFn test);
    // Replaceable for tests: the message box of a failed write.
    void SetMessageBox(MessageBoxFn box) { messageBox_ = std::move(box); }

    // The boxes' hosts, checked and normalised; empty for an empty box.
    // Meaningful when HostsValid().
    platform::HostTexts Hosts() const;
    bool HostsValid() const;

    // The reason for a refused host, in the dialog's words; empty for kNone.
    static QString ProblemText(platform::HostProblem problem);

    // Writes the file; stays open with a message when that fails.
    void accept() override;

    // The controls, for tests and for the caller's focus.
    QLineEdit* HostEdit(platform::Service service) const { return rows_[service].edit; }
    // Under each box: why its host is refused, or else the environment
    // variable that overrides it.
    QLabel* StatusLabel(platform::Service service) const { return rows_[service].status; }
    QLabel* IntroLabel() const { return intro_; }
    QLabel* FileLabel() const { return file_; }
    QLabel* TestResultLabel() const { return testResult_; }
    QPushButton* TestButton() const { return test_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

  private:
    struct Row {
        QLineEdit* edit = nullptr;
        QLabel* status = nullptr;
        QString environmentNote;  // empty when the environment does not override it
    };

    platform::HostCheck Check(platform::Service service) const;
    void OnEdited(platform::Service service);
    void OnTest();
    void UpdateButtons();

    std::string path_;
    platform::HostTexts defaults_;
    ConnectionTestFn testFn_;
    MessageBoxFn messageBox_;
    platform::PerService<Row> rows_;
    QLabel* intro_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* testResult_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool testing_ = false;
};

}  // namespace ui
