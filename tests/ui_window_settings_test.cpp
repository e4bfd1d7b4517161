// The window and the settings: the window menu's 接続先の設定, first use, the
// hosts of the settings file used from the next action on, a bad settings
// file, and the dialog's connection test against the sample portal and a
// refused port. The test main gives this binary a settings folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/closed_port.h"
#include "tests/support/environment.h"
#include "tests/support/window_test.h"
#include "tools/sample-portal/sample_portal.h"
#include "ui/ranking_dlg.h"
#include "ui/settings/settings_dlg.h"

namespace {

using testing_support::ClosedPort;

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ShowActive;
using testing_support::WriteSettingsFile;

class WindowSettingsTest : public ::testing::Test {
  protected:
    void TearDown() override { WriteSettingsFile(""); }

    // The window as the program makes it: hosts from the settings.
    void Start() {
        dlg_ = std::make_unique<CRankingDlg>();
        dlg_->SetShellOpen([this](std::string_view target) { opened_.emplace_back(target); });
        dlg_->SetWarningBox([this](const QString&, const QString& text) {
            warnings_.push_back(text.toStdString());
        });
        dlg_->SetSettingsRunner([this](ui::SettingsDlg& settings) {
            intros_.push_back(settings.IntroLabel()->isVisibleTo(&settings)
                                  ? settings.IntroLabel()->text().toStdString()
                                  : std::string());
            if (inDialog_) inDialog_(settings);
        });
        ASSERT_TRUE(ShowActive(*dlg_));
    }

    testing_support::ScopedTempDir dir_;
    platform::ScopedClockOverride clock_{testing_support::kMorning};
    std::unique_ptr<CRankingDlg> dlg_;
    std::vector<std::string> opened_;
    std::vector<std::string> warnings_;
    std::vector<std::string> intros_;
    std::function<void(ui::SettingsDlg&)> inDialog_;
};

TEST_F(WindowSettingsTest, TheWindowMenuOpensTheSettingsAboveTheAboutItem) {
    Start();
    const QList<QAction*> actions = dlg_->SystemMenu()->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[actions.size() - 3]->text(), QStringLiteral("接続先の設定(&S)..."));
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    actions[actions.size() - 3]->trigger();
    ASSERT_EQ(intros_.size(), 1u);
    EXPECT_EQ(intros_[0], "");
}

// First use: the ranking host is the build's placeholder and nothing else
// gives one: 取得(A) opens the settings with a line saying why, and fetches
// nothing.
TEST_F(WindowSettingsTest, FirstUseOpensTheSettingsInsteadOfCapturing) {
    Start();
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg_->Control(IDC_FETCH)), Qt::LeftButton);
    ASSERT_EQ(intros_.size(), 1u);
    EXPECT_THAT(intros_[0], HasSubstr("接続先を設定してください"));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

    // Set in the dialog, the next press captures from the new host.
    sample_portal::Portal portal;
    inDialog_ = [&](ui::SettingsDlg& settings) {
        settings.HostEdit(platform::Service::kRanking)
            ->setText(QString::fromStdString(portal.BaseUrl()));
        settings.accept();
    };
    dlg_->OpenSettings();
    inDialog_ = nullptr;
    WriteSettingsFile(testing_support::ReadBytes(testing_support::IsolatedConfigHome() /
                                                 "rankelle/rankelle.conf") +
                      "[capture]\nretries=0\n");
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg_->Control(IDC_FETCH)), Qt::LeftButton);
    EXPECT_EQ(intros_.size(), 2u);
    EXPECT_EQ(portal.RequestLog().size(), 20u);
    EXPECT_TRUE(std::filesystem::exists("20050314am.csv"));
}

// The settings file's hosts are used from the next stock action on, without
// a restart.
TEST_F(WindowSettingsTest, HostsOfTheSettingsFileAreUsedAtOnce) {
    Start();
    qobject_cast<QLineEdit*>(dlg_->Control(IDC_CODE))->setText(QStringLiteral("1234"));
    dlg_->OnDetail();
    WriteSettingsFile("[services]\nquote=http://quote.test:8080\n");
    dlg_->OnDetail();
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_THAT(opened_[0], StartsWith("http://quote.example.invalid/q?s=1234"));
    EXPECT_EQ(opened_[1], "http://quote.test:8080/q?s=1234&d=t");
}

// A bad settings file never stops the window: one warning with the path and
// the line, the defaults for what it could not read, the file untouched.
TEST_F(WindowSettingsTest, ABadSettingsFileIsToldOnceAndLeftAlone) {
    const std::string text = "[services]\nquote=http://good.test\nprice=not a host\n";
    WriteSettingsFile(text);
    Start();
    qobject_cast<QLineEdit*>(dlg_->Control(IDC_CODE))->setText(QStringLiteral("1"));
    dlg_->OnDetail();
    dlg_->OnTimeSeries();
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_THAT(warnings_[0], HasSubstr("rankelle.conf の 3 行目"));
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_THAT(opened_[0], StartsWith("http://good.test/"));
    EXPECT_THAT(opened_[1], StartsWith("http://price.example.invalid/"));
    EXPECT_EQ(testing_support::ReadBytes(testing_support::IsolatedConfigHome() /
                                         "rankelle/rankelle.conf"),
              text);
}

// 接続確認 fetches the first ranking page from the host as typed.
TEST_F(WindowSettingsTest, TheConnectionTestSaysWhatCameBack) {
    sample_portal::Portal portal;
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());
    Start();
    std::vector<std::string> results;
    inDialog_ = [&](ui::SettingsDlg& settings) {
        for (const std::string& host : {portal.BaseUrl(), refused}) {
            settings.HostEdit(platform::Service::kRanking)->setText(QString::fromStdString(host));
            QTest::mouseClick(settings.TestButton(), Qt::LeftButton);
            results.push_back(settings.TestResultLabel()->text().toStdString());
        }
    };
    dlg_->OpenSettings();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_THAT(results[0], HasSubstr("ﾗﾝｷﾝｸﾞの表を受け取りました"));
    EXPECT_THAT(results[1], HasSubstr("接続を拒否されました: " + refused + "/ranking/search?b=1"));
    EXPECT_EQ(portal.RequestLog().size(), 1u);
    EXPECT_FALSE(
        std::filesystem::exists(testing_support::IsolatedConfigHome() / "rankelle/rankelle.conf"));
}

}  // namespace
