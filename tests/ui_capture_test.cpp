// A capture through the window's Fetch button against the local sample
// portal: requests, files, progress bar, buttons, and file errors.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "platform/internet.h"
#include "platform/mbcs.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/window_test.h"
#include "tools/sample-portal/sample_portal.h"
#include "ui/ranking_dlg.h"

namespace {

using testing_support::Crlf;
using testing_support::DiskPath;
using testing_support::Lines;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr const char* kDaily = "20050314am.csv";
constexpr const char* kStem = "20050314am";

class CaptureTest : public testing_support::WindowTest {
  protected:
    // A page that fails is not tried again unless a test asks (the test main
    // gives this binary a settings folder of its own).
    void SetUp() override { testing_support::WriteSettingsFile("[capture]\nretries=0\n"); }
    void TearDown() override { testing_support::WriteSettingsFile(""); }

    void Start() {
        const std::string base = portal_->BaseUrl();
        testing_support::WindowTest::Start(ServiceHosts{base, base, base});
        ASSERT_FALSE(HasFatalFailure());
        dlg_->SetWarningBox([this](const QString& caption, const QString& text) {
            // Shown after the run's own last step: the buttons are already set.
            warnings_.push_back({caption.toStdString(), text.toStdString()});
            fetchEnabledAtWarning_ = fetch_->isEnabled();
        });
        dlg_->SetShellOpen([](std::string_view) { ADD_FAILURE() << "nothing opens here"; });
        QObject::connect(bar_, &QProgressBar::valueChanged, [this](int value) {
            positions_.push_back(value);
            fetchEnabledDuringRun_ = fetchEnabledDuringRun_ || fetch_->isEnabled();
        });
    }

    std::vector<std::string> ExpectedRequests() const {
        std::vector<std::string> paths;
        for (const RankingPage& page : kCapturePages) {
            paths.push_back(
                portal_->PageUrl(page.kind, page.offset).substr(portal_->BaseUrl().size()));
        }
        return paths;
    }

    std::unique_ptr<sample_portal::Portal> portal_ = std::make_unique<sample_portal::Portal>();
    std::vector<int> positions_;
    bool fetchEnabledDuringRun_ = false;
    bool fetchEnabledAtWarning_ = false;
};

TEST_F(CaptureTest, WholeCaptureWritesTheDailyAndHistoryFiles) {
    Start();
    ASSERT_TRUE(fetch_->isEnabled());
    ASSERT_FALSE(open_->isEnabled());
    QTest::mouseClick(fetch_, Qt::LeftButton);

    EXPECT_EQ(portal_->RequestLog(), ExpectedRequests());
    EXPECT_EQ(ReadBytes(kDaily), Crlf(portal_->ExpectedDailyLines()));

    // One history line per row, in capture order, each with the snapshot stem.
    const std::map<std::string, std::string> history = portal_->ExpectedHistoryFiles(kStem);
    std::size_t rows = 0;
    for (const auto& [name, content] : history) {
        EXPECT_EQ(ReadBytes(DiskPath(name)), content) << name;
        rows += Lines(content).size();
    }
    EXPECT_EQ(rows, 400u);

    std::vector<int> expected;
    for (const RankingPage& page : kCapturePages) expected.push_back(page.offset);
    expected.push_back(200);
    EXPECT_EQ(positions_, expected);
    EXPECT_EQ(bar_->maximum(), 200);
    EXPECT_FALSE(fetchEnabledDuringRun_);

    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(open_->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), open_);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(warnings_.empty());
}

// With the portal down nothing is captured and nothing is left behind: no
// daily file, no history file; Fetch stays available, Open does not, and the
// user is told. Pressing Fetch again, once the portal is back, captures.
TEST_F(CaptureTest, WithThePortalDownNothingIsLeftAndFetchCanBePressedAgain) {
    const int port = portal_->Port();
    portal_->Stop();
    Start();
    QTest::mouseClick(fetch_, Qt::LeftButton);

    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_EQ(positions_.back(), 200);
    EXPECT_TRUE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_TRUE(messages_.empty());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].caption, "ui_capture_test");
    const std::string& text = warnings_[0].text;
    EXPECT_EQ(text.rfind("20 ﾍﾟｰｼﾞ中 20 ﾍﾟｰｼﾞを取得できませんでした。", 0), 0u) << text;
    EXPECT_NE(text.find("日次ﾌｧｲﾙは残していません"), std::string::npos) << text;
    EXPECT_NE(text.find("取得(A) をもう一度押すと"), std::string::npos) << text;
    EXPECT_NE(text.find(portal_->PageUrl(0, 1)), std::string::npos) << text;
    EXPECT_TRUE(fetchEnabledAtWarning_);

    sample_portal::Options options;
    options.port = port;
    portal_ = std::make_unique<sample_portal::Portal>(options);
    warnings_.clear();
    QTest::mouseClick(fetch_, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(kDaily), Crlf(portal_->ExpectedDailyLines()));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(open_->isEnabled());
}

// Some pages fail (a 404 page without a table): the message counts exactly
// those and names the first with its cause; the captured pages are as always.
TEST_F(CaptureTest, PagesThatFailAreCountedInOneWarning) {
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kNotFound;
    options.faultPages = {5, 6, 15};
    portal_.reset();
    portal_ = std::make_unique<sample_portal::Portal>(options);
    Start();
    QTest::mouseClick(fetch_, Qt::LeftButton);

    ASSERT_EQ(warnings_.size(), 1u);
    const std::string& text = warnings_[0].text;
    EXPECT_EQ(text, "20 ﾍﾟｰｼﾞ中 3 ﾍﾟｰｼﾞを取得できませんでした。\n\n最初の原因: " +
                        portal_->PageUrl(0, 101) +
                        "\nﾗﾝｷﾝｸﾞの表がありません。\n\n書き込めなかった履歴の行: 0 行");
    EXPECT_FALSE(fetchEnabledAtWarning_);  // the daily file exists
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(open_->isEnabled());
    EXPECT_FALSE(std::filesystem::exists("code0000.csv"));
    const std::vector<std::string> lines = Lines(ReadBytes(kDaily));
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines[100], "0,0000,,,0,,,0\r\n");
    EXPECT_EQ(lines[99], Crlf(Lines(portal_->ExpectedRecordLines(0, 81))[19]));
}

// A page that trickles in holds the run for a while: meanwhile the window
// keeps painting (its timers and repaints run), and the page ends by the
// low-speed bound and is reported.
TEST_F(CaptureTest, WindowKeepsPaintingDuringASlowPage) {
    platform::InternetLimits limits = platform::GetInternetLimits();
    const platform::InternetLimits saved = limits;
    limits.lowSpeedTime = std::chrono::milliseconds(1000);
    platform::SetInternetLimits(limits);
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kTrickle;
    options.faultPages = {0};
    portal_.reset();
    portal_ = std::make_unique<sample_portal::Portal>(options);
    Start();

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    bar_->installEventFilter(&counter);
    int ticks = 0;
    int paintsDuringFirstPage = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        bar_->update();  // as an exposed area would ask
    });
    QObject::connect(bar_, &QProgressBar::valueChanged, [&](int value) {
        if (value == 1 && paintsDuringFirstPage < 0) paintsDuringFirstPage = counter.paints;
    });
    timer.start(50);
    QTest::mouseClick(fetch_, Qt::LeftButton);
    timer.stop();
    platform::SetInternetLimits(saved);

    // The first page took at least the 1 s bound: a window that did not
    // paint meanwhile would show no tick and no paint before its end.
    EXPECT_GE(ticks, 5);
    EXPECT_GE(paintsDuringFirstPage, 5);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].text.find("20 ﾍﾟｰｼﾞ中 1 ﾍﾟｰｼﾞを取得できませんでした。"),
              std::string::npos)
        << warnings_[0].text;
    EXPECT_NE(warnings_[0].text.find(portal_->PageUrl(0, 1)), std::string::npos);
}

TEST_F(CaptureTest, CaptureIntoAnExistingDailyFileReplacesItsLines) {
    std::string old;
    for (int i = 0; i < 1000; ++i) old += "9,9999,old,old,9,9,9,9\r\n";
    WriteBytes(kDaily, old);
    Start();
    ASSERT_FALSE(fetch_->isEnabled());  // the rule keeps Fetch off for an existing file
    dlg_->OnFetch();
    EXPECT_EQ(ReadBytes(kDaily), Crlf(portal_->ExpectedDailyLines()));
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(open_->isEnabled());
}

TEST_F(CaptureTest, DailyFileGoneAtTheEndLeavesFetchEnabledAndOpenDisabled) {
    Start();
    // Someone removes the daily file as soon as it has its name: when Fetch
    // comes back, just before the availability rule runs.
    struct RemoveWhenEnabled : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::EnabledChange) std::filesystem::remove(kDaily);
            return false;
        }
    } remover;
    fetch_->installEventFilter(&remover);
    QTest::mouseClick(fetch_, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(kDaily));
    EXPECT_TRUE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CaptureTest, CloseRequestDuringARunIsHonouredAfterIt) {
    Start();
    bool closedAtOnce = true;
    bool asked = false;
    QObject::connect(bar_, &QProgressBar::valueChanged, [&] {
        if (asked) return;
        asked = true;
        closedAtOnce = dlg_->close();  // as the window system's close box would
    });
    QTest::mouseClick(fetch_, Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(closedAtOnce);
    EXPECT_EQ(portal_->RequestLog().size(), 20u);  // the capture ran to its end
    EXPECT_EQ(ReadBytes(kDaily), Crlf(portal_->ExpectedDailyLines()));
    EXPECT_FALSE(dlg_->isVisible());
    EXPECT_EQ(dlg_->result(), QDialog::Rejected);
}

TEST_F(CaptureTest, FullDiskForTheDailyFileStopsTheRun) {
    Start();
    box_->setText("/dev/full");
    dlg_->OnFetch();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, "ui_capture_test");
    EXPECT_EQ(messages_[0].text, "/dev/full へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。");
    EXPECT_EQ(portal_->RequestLog().size(), 1u);  // no page after the failing one
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(dlg_->isVisible());
}

// A history file's name comes from the page: a link planted there is not
// followed. Its line is not written and is told; the capture completes.
TEST_F(CaptureTest, HistoryFileThatIsALinkIsNotFollowed) {
    const auto first = portal_->ExpectedHistoryKeys(0, 1).front();
    const std::string history = HistoryFileName(first.first, first.second);
    std::filesystem::create_symlink("/dev/full", DiskPath(history));
    Start();
    QTest::mouseClick(fetch_, Qt::LeftButton);

    // Every row of that stock, in either ranking, is a line not written.
    int rows = 0;
    for (const RankingPage& page : kCapturePages) {
        for (const auto& key : portal_->ExpectedHistoryKeys(page.kind, page.offset)) {
            rows += key == first;
        }
    }
    EXPECT_TRUE(messages_.empty());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].text.find("書き込めなかった履歴の行: " + std::to_string(rows) + " 行"),
              std::string::npos)
        << warnings_[0].text;
    EXPECT_EQ(ReadBytes(kDaily), Crlf(portal_->ExpectedDailyLines()));
    EXPECT_TRUE(std::filesystem::is_symlink(DiskPath(history)));
    EXPECT_FALSE(fetch_->isEnabled());
    EXPECT_TRUE(open_->isEnabled());
}

// Escape during a capture stops it: the download under way is dropped,
// nothing is written (no daily file, no history line), and a short message
// says so. Other keys wait and arrive when the capture is over; the bar
// showed the page under way meanwhile.
TEST_F(CaptureTest, EscapeStopsACaptureAndOtherKeysWait) {
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kStall;
    options.faultPages = {2};
    portal_.reset();
    portal_ = std::make_unique<sample_portal::Portal>(options);
    Start();
    code_->setFocus();
    std::vector<QString> shown;
    bool pressed = false;
    QObject::connect(bar_, &QProgressBar::valueChanged, [&](int value) {
        shown.push_back(bar_->text());
        if (value != 21 || pressed) return;
        // As the keyboard would: through the window, while page 3 stalls.
        pressed = true;
        QTest::keyClick(dlg_->windowHandle(), Qt::Key_7);
        QTest::keyClick(dlg_->windowHandle(), Qt::Key_Escape);
    });
    QTest::mouseClick(fetch_, Qt::LeftButton);
    QCoreApplication::processEvents();  // the held key arrives

    ASSERT_TRUE(pressed);
    EXPECT_EQ(shown.front(), QStringLiteral("1/20"));
    EXPECT_LE(portal_->RequestLog().size(), 3u);  // the stalled page was the last
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].text, "取得を中止しました。ﾌｧｲﾙは変更していません。");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_TRUE(fetch_->isEnabled());
    EXPECT_FALSE(open_->isEnabled());
    EXPECT_FALSE(bar_->isTextVisible());
    EXPECT_TRUE(dlg_->isVisible());  // Escape during a capture does not end the window
    EXPECT_EQ(code_->text(), QStringLiteral("7"));
}

// Names that cannot make sound files are refused in the box, before
// anything starts: a folder part, no stem, a comma in the stem.
TEST_F(CaptureTest, DailyFileNamesThatCannotBeCapturedAreRefused) {
    Start();
    const std::pair<const char*, const char*> cases[] = {
        {"no-such-folder/x.csv", "は作業ﾌｫﾙﾀﾞの外にあります"},
        {"nodot", "が必要です"},
        {".hidden.csv", "が必要です"},
        {"a,b.csv", "ｺﾝﾏか改行を含む"},
    };
    for (const auto& [name, says] : cases) {
        SCOPED_TRACE(name);
        warnings_.clear();
        box_->setText(QString::fromUtf8(name));
        ASSERT_TRUE(fetch_->isEnabled());
        QTest::mouseClick(fetch_, Qt::LeftButton);
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_NE(warnings_[0].text.find(says), std::string::npos) << warnings_[0].text;
        EXPECT_TRUE(fetch_->isEnabled());
        EXPECT_FALSE(open_->isEnabled());
    }
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(portal_->RequestLog().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
