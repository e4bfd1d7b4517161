/*
 * Drives the settings dialog through Qt Test against a temporary config folder: how the host boxes
 * are filled from the file, how each host is checked as it is typed, what OK writes and Cancel
 * leaves alone, and how the connection test uses the typed host. Every test first sets up the file
 * or `env_`, then calls `Open`, because the dialog is built from the path, the defaults and `env_`
 * when it is created. The dialog's message box is swapped for a recorder, so a save failure is
 * counted in `messages_` instead of waiting on a modal box.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/temp_dir.h"
#include "ui/settings/settings_dlg.h"

namespace {

using platform::HostTexts;
using platform::Service;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;
using ui::SettingsDlg;
namespace fs = std::filesystem;

// The defaults appear as placeholders in empty boxes, and an empty ranking box is tested against
// its default.
const HostTexts kDefaults{"http://ranking.default", "http://quote.default", "http://price.default"};

// A temporary XDG_CONFIG_HOME and no host in the environment; the dialog's
// message box recorded.
class SettingsDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        // Clearing these keeps host variables set in the shell that runs the tests out of the
        // process.
        for (const char* name :
             {"RANKELLE_RANKING_HOST", "RANKELLE_QUOTE_HOST", "RANKELLE_PRICE_HOST"}) {
            ::unsetenv(name);
        }
        env_.xdgConfigHome = dir_.path().string();
        // `path_` is derived from `env_`, so a test that changes `xdgConfigHome` afterwards must
        // recompute it.
        path_ = platform::SettingsPath(env_);
    }

    void WriteFile(const std::string& text) {
        // The settings folder does not exist yet inside a fresh temporary directory.
        fs::create_directories(fs::path(path_).parent_path());
        WriteBytes(path_, text);
    }

    void Open() {
        dlg_ = std::make_unique<SettingsDlg>(path_, kDefaults, env_);
        dlg_->SetMessageBox([this](const QString&, const QString& text) {
            messages_.push_back(text.toStdString());
        });
        dlg_->show();
        // A failed wait ends only this helper; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
    }

    void Type(Service service, const QString& text) {
        QLineEdit* edit = dlg_->HostEdit(service);
        // Clearing and typing go through key events, one character at a time, so the dialog
        // re-checks the text after every keystroke, as it would for a user.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // The status label holds a host's problem or the environment note, and is empty when there is
    // nothing to say.
    QString Problem(Service service) const { return dlg_->StatusLabel(service)->text(); }

    ScopedTempDir dir_;
    platform::Environment env_;
    std::string path_;
    std::unique_ptr<SettingsDlg> dlg_;
    std::vector<std::string> messages_;
};

TEST_F(SettingsDlgTest, ShowsTheHostsAsTheFileHasThemAndTheDefaultsWhereItHasNone) {
    // `price` is absent and `quote` uses a scheme other than http or https, so the first shows the
    // default as a placeholder and the second is refused.
    WriteFile("[services]\nranking=http://ranking.test:8080/\nquote=ftp://quote.test\n");
    Open();
    EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("接続先の設定"));
    EXPECT_EQ(dlg_->HostEdit(Service::kRanking)->text(),
              QStringLiteral("http://ranking.test:8080/"));
    EXPECT_EQ(dlg_->HostEdit(Service::kQuote)->text(), QStringLiteral("ftp://quote.test"));
    EXPECT_EQ(dlg_->HostEdit(Service::kPrice)->text(), QString());
    EXPECT_EQ(dlg_->HostEdit(Service::kPrice)->placeholderText(),
              QStringLiteral("http://price.default"));
    // The bad host from the file is refused at once.
    EXPECT_EQ(Problem(Service::kRanking), QString());
    EXPECT_EQ(Problem(Service::kQuote), QStringLiteral("http:// か https:// で始めてください"));
    // OK stays disabled while any box has a problem.
    EXPECT_FALSE(dlg_->OkButton()->isEnabled());
    EXPECT_TRUE(dlg_->FileLabel()->text().contains(QString::fromStdString(path_)));

    EXPECT_FALSE(dlg_->IntroLabel()->isVisible());
    dlg_->SetIntro(QStringLiteral("取得する前に接続先を設定してください。"));
    EXPECT_TRUE(dlg_->IntroLabel()->isVisible());
    EXPECT_EQ(dlg_->IntroLabel()->text(), QStringLiteral("取得する前に接続先を設定してください。"));
}

TEST_F(SettingsDlgTest, EachHostIsCheckedAsItIsTyped) {
    Open();
    EXPECT_TRUE(dlg_->OkButton()->isEnabled());  // all empty: the defaults
    struct Case {
        QString typed;
        QString problem;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("quote.test"), QStringLiteral("http:// か https:// で始めてください")},
        {QStringLiteral("http://quote.test/q?s=1"),
         QStringLiteral("ﾎｽﾄ名とﾎﾟｰﾄ番号の後ろにﾊﾟｽは付けられません")},
        {QStringLiteral("http://quote.test:70000"),
         QStringLiteral("ﾎﾟｰﾄ番号は 1 から 65535 までです")},
        {QStringLiteral("http://me@quote.test"),
         QStringLiteral("ﾕｰｻﾞｰ名 (user@) は指定できません")},
        {QStringLiteral("http://::1"),
         QStringLiteral("IPv6 ｱﾄﾞﾚｽが正しくありません ([::1] のように括弧で囲みます)")},
        {QStringLiteral("http://quote test"), QStringLiteral("空白や制御文字は使えません")},
    };
    // Each case replaces the previous text, so every reason is shown alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Type(Service::kQuote, c.typed);
        EXPECT_EQ(Problem(Service::kQuote), c.problem);
        EXPECT_FALSE(dlg_->OkButton()->isEnabled());
    }
    // Every reason has words of its own.
    for (int code = 1; code <= static_cast<int>(platform::HostProblem::kBadPort); ++code) {
        EXPECT_FALSE(SettingsDlg::ProblemText(static_cast<platform::HostProblem>(code)).isEmpty());
    }

    // Surrounding spaces and the trailing slash are accepted. `Hosts` returns the trimmed text
    // without the slash, and an empty string for empty boxes rather than their defaults.
    Type(Service::kQuote, QStringLiteral(" http://quote.test:8080/ "));
    EXPECT_EQ(Problem(Service::kQuote), QString());
    EXPECT_TRUE(dlg_->OkButton()->isEnabled());
    EXPECT_EQ(dlg_->Hosts(), (HostTexts{"", "http://quote.test:8080", ""}));
}

TEST_F(SettingsDlgTest, NamesTheEnvironmentVariableThatOverridesAHost) {
    // Must be set before `Open`, because the dialog reads `env_` only when it is created.
    env_.hosts.quote = "http://quote.env";
    Open();
    const QString note = QStringLiteral("環境変数 RANKELLE_QUOTE_HOST が優先されます");
    EXPECT_EQ(Problem(Service::kQuote), note);
    EXPECT_EQ(Problem(Service::kRanking), QString());
    EXPECT_EQ(Problem(Service::kPrice), QString());
    // The box still edits the file's host, not the environment's.
    EXPECT_EQ(dlg_->HostEdit(Service::kQuote)->text(), QString());
    // A bad host's reason comes first; the note is back once it is good.
    Type(Service::kQuote, QStringLiteral("http://quote.test/x"));
    EXPECT_EQ(Problem(Service::kQuote),
              QStringLiteral("ﾎｽﾄ名とﾎﾟｰﾄ番号の後ろにﾊﾟｽは付けられません"));
    Type(Service::kQuote, QStringLiteral("http://quote.test"));
    EXPECT_EQ(Problem(Service::kQuote), note);
}

TEST_F(SettingsDlgTest, OkWritesTheFileAndKeepsWhatTheDialogDoesNotKnow) {
    // Holds a comment, a key the dialog does not know and another section; all three must survive
    // the save.
    WriteFile("# mine\n[services]\nranking=http://old\ncolour=blue\n[capture]\nretries=4\n");
    Open();
    Type(Service::kRanking, QStringLiteral("https://ranking.new/"));
    Type(Service::kPrice, QStringLiteral("http://[::1]:9000"));
    QTest::mouseClick(dlg_->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dlg_->result(), QDialog::Accepted);
    EXPECT_TRUE(messages_.empty());
    // `ranking` is replaced in place, `price` is appended at the end of `[services]` before
    // `[capture]`, and every other line keeps its place.
    EXPECT_EQ(ReadBytes(path_),
              "# mine\n[services]\nranking=https://ranking.new\ncolour=blue\n"
              "price=http://[::1]:9000\n[capture]\nretries=4\n");
    const platform::SettingsFile file = platform::ReadSettings(path_);
    EXPECT_FALSE(file.problem);
    EXPECT_EQ(file.hosts, (HostTexts{"https://ranking.new", "", "http://[::1]:9000"}));
    // Reading the file back proves the `[capture]` section still parses after the rewrite.
    EXPECT_EQ(file.retries, 4);
}

TEST_F(SettingsDlgTest, AFailedWriteShowsTheReasonAndKeepsTheDialogOpen) {
    // A plain file where the config folder belongs makes creating the folder fail.
    WriteBytes(dir_.path() / "plain", "");  // a file where the folder should be
    env_.xdgConfigHome = (dir_.path() / "plain").string();
    // Recomputed because `xdgConfigHome` changed.
    path_ = platform::SettingsPath(env_);
    Open();
    Type(Service::kRanking, QStringLiteral("http://ranking.new"));
    QTest::mouseClick(dlg_->OkButton(), Qt::LeftButton);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("接続先の設定を保存できませんでした。"), std::string::npos);
    EXPECT_NE(messages_[0].find((dir_.path() / "plain").string()), std::string::npos);
    EXPECT_TRUE(dlg_->isVisible());
    // A failed save leaves the dialog open and not accepted.
    EXPECT_NE(dlg_->result(), QDialog::Accepted);
}

TEST_F(SettingsDlgTest, CancelWritesNothing) {
    // No file exists at first, so Cancel must not create one.
    Open();
    Type(Service::kRanking, QStringLiteral("http://ranking.new"));
    QTest::mouseClick(dlg_->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dlg_->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(path_));

    WriteFile("[services]\nranking=http://old\n");
    // Replaces the previous dialog, which is destroyed, so this one reads the file written just
    // above.
    Open();
    Type(Service::kRanking, QStringLiteral("http://ranking.new"));
    // Escape rejects just as Cancel does.
    QTest::keyClick(dlg_.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg_->result(), QDialog::Rejected);
    EXPECT_EQ(ReadBytes(path_), "[services]\nranking=http://old\n");
}

TEST_F(SettingsDlgTest, ConnectionTestRunsOnTheTypedHostAndShowsWhatItSays) {
    Open();
    // With no connection test set, the button stays disabled.
    EXPECT_FALSE(dlg_->TestButton()->isEnabled());  // no test given
    std::vector<std::string> asked;
    bool enabledWhileRunning = true;
    QString shownWhileRunning;
    ui::ConnectionResult answer{false, "ホストが見つかりません: http://ranking.typed"};
    // The test runs inside the click, so it records the button state and the label text the dialog
    // sets just before calling it. `answer` is captured by reference, so the change further down
    // alters the next result.
    dlg_->SetConnectionTest([&](const std::string& host) {
        asked.push_back(host);
        enabledWhileRunning = dlg_->TestButton()->isEnabled();
        shownWhileRunning = dlg_->TestResultLabel()->text();
        return answer;
    });
    // An empty box tests the default.
    ASSERT_TRUE(dlg_->TestButton()->isEnabled());
    // The box is empty, so the ranking default is tested.
    QTest::mouseClick(dlg_->TestButton(), Qt::LeftButton);

    Type(Service::kRanking, QStringLiteral("http://ranking.typed/"));
    QTest::mouseClick(dlg_->TestButton(), Qt::LeftButton);
    // The typed host reaches the test with its trailing slash dropped.
    EXPECT_EQ(asked, (std::vector<std::string>{"http://ranking.default", "http://ranking.typed"}));
    EXPECT_FALSE(enabledWhileRunning);
    EXPECT_EQ(shownWhileRunning, QStringLiteral("http://ranking.typed に接続しています..."));
    EXPECT_EQ(dlg_->TestResultLabel()->text(),
              QStringLiteral("ホストが見つかりません: http://ranking.typed"));
    EXPECT_TRUE(dlg_->TestButton()->isEnabled());

    answer = {true, "ﾗﾝｷﾝｸﾞの表を受け取りました"};
    QTest::mouseClick(dlg_->TestButton(), Qt::LeftButton);
    EXPECT_EQ(dlg_->TestResultLabel()->text(), QStringLiteral("ﾗﾝｷﾝｸﾞの表を受け取りました"));

    // A new host clears the old result; a bad one cannot be tested.
    Type(Service::kRanking, QStringLiteral("ranking.typed"));
    EXPECT_EQ(dlg_->TestResultLabel()->text(), QString());
    // A host without a scheme disables the button, and `asked` still has 3 entries, which shows
    // that no test ran after the edit.
    EXPECT_FALSE(dlg_->TestButton()->isEnabled());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(fs::exists(path_));  // testing writes nothing
}

}  // namespace
