// The default daily file name in the box, and the rule that ties Fetch and Open to the
// existence of the boxed name.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/window_test.h"
#include "ui/ranking_dlg.h"

namespace {

using testing_support::WriteBytes;

// Counts how often the rule ran.
struct CountingDlg : CRankingDlg {
    using CRankingDlg::CRankingDlg;
    int changes = 0;
    void OnChangeFileName() override {
        ++changes;
        CRankingDlg::OnChangeFileName();
    }
};

class FileNameTest : public testing_support::WindowTestOf<CountingDlg> {
  protected:
    static constexpr const char* kDefault = "20050314am.csv";
};

TEST_F(FileNameTest, StartWithoutTheDailyFile) {
    Start();
    EXPECT_EQ(box_->text().toStdString(), kDefault);  // the default name of 10:00
    EXPECT_EQ(dlg_->changes, 1);                      // the start-up's own text change
    EXPECT_TRUE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_EQ(Focus(), box_);
}

TEST_F(FileNameTest, StartWithTheDailyFileOrAFolderOfThatName) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        if (folder) {
            std::filesystem::remove(kDefault);
            std::filesystem::create_directory(kDefault);
        } else {
            WriteBytes(kDefault, "");
        }
        Start();
        EXPECT_EQ(dlg_->changes, 1);
        EXPECT_FALSE(fetch_->isEnabled());
        EXPECT_TRUE(open_->isEnabled());
        EXPECT_EQ(Focus(), box_);  // the focus ends on the first tab stop
    }
}

TEST_F(FileNameTest, ChangingTheBoxFollowsTheNamesExistence) {
    WriteBytes("other.csv", "x\n");
    std::filesystem::create_directory("folder");
    Start();
    ASSERT_TRUE(fetch_->isEnabled());

    // A name that does not exist: Open disabled, Fetch and focus untouched.
    box_->setText("missing.csv");
    EXPECT_TRUE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_EQ(Focus(), box_);

    // An existing name: Fetch disabled, Open enabled and focused.
    box_->setText("other.csv");
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(open_->isEnabled());
    EXPECT_EQ(Focus(), open_);

    // Back to a new name: Open disabled, Fetch stays disabled.
    box_->setFocus();
    box_->setText("new.csv");
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_EQ(Focus(), box_);

    // A folder counts as existing; the empty text names nothing.
    box_->setText("folder");
    EXPECT_TRUE(open_->isEnabled());
    box_->setFocus();
    box_->clear();
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_EQ(Focus(), box_);
}

TEST_F(FileNameTest, ClearingTheBoxLeavesFetchEnabled) {
    Start();
    box_->clear();
    EXPECT_TRUE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
}

TEST_F(FileNameTest, TypingStopsGoingIntoTheBoxOnceTheNameExists) {
    WriteBytes("ab", "");
    Start();
    box_->clear();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) QTest::keyClick(Focus(), key);
    // After "ab" the rule enabled Open and moved the focus there; "c" went to Open.
    EXPECT_EQ(box_->text(), QStringLiteral("ab"));
    EXPECT_EQ(Focus(), open_);
    EXPECT_TRUE(open_->isEnabled());
    EXPECT_FALSE(fetch_->isEnabled());
}

TEST_F(FileNameTest, JapaneseNamesAreLookedUpInCodePage932) {
    // The box shows UTF-8; the file system holds the code page 932 name converted back.
    WriteBytes(std::filesystem::u8path("株価.csv"), "");
    Start();
    box_->setText(QStringLiteral("株価.csv"));
    EXPECT_TRUE(open_->isEnabled());
}

}  // namespace
