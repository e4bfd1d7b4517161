// Whole captures over loopback against the sample portal: real sockets, real
// libcurl, real files in a temporary working directory.
#include "capture/fetch_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Crlf;
using testing_support::DiskPath;
using testing_support::Lines;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

using Files = std::map<std::string, std::string>;  // code page 932 name -> bytes

constexpr const char* kDailyName = "20050314a.csv";
constexpr const char* kStem = "20050314a";
constexpr const char* kZeroLine = "0,0000,,,0,,,0\n";

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Every "code*" file in the working directory with its bytes, by its code
// page 932 name (names are UTF-8 on disk).
Files HistoryFilesOnDisk() {
    Files files;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("code", 0) == 0) files[platform::FromUtf8(name)] = ReadBytes(entry.path());
    }
    return files;
}

// The pages numbered 0 .. count - 1 in capture order.
std::vector<int> FirstPages(std::size_t count) {
    std::vector<int> pages;
    for (std::size_t page = 0; page < count; ++page) pages.push_back(static_cast<int>(page));
    return pages;
}

class FetchRunTest : public testing::Test {
  protected:
    // Path and query that the portal logs for a page.
    std::string LoggedPath(const sample_portal::Portal& portal, const RankingPage& page) const {
        return portal.PageUrl(page.kind, page.offset).substr(portal.BaseUrl().size());
    }

    // The daily file's lines (as written, LF) for these pages, numbered in capture order.
    std::string DailyLines(const sample_portal::Portal& portal,
                           const std::vector<int>& pages) const {
        std::string daily;
        for (const int page : pages) {
            daily +=
                portal.ExpectedRecordLines(kCapturePages[page].kind, kCapturePages[page].offset);
        }
        return daily;
    }

    ScopedTempDir dir_;
    std::vector<int> progress_;
    std::function<void(int)> record_ = [this](int position) { progress_.push_back(position); };
};

// The order of a capture, written out.
TEST(CapturePagesTest, KindZeroThenKindOneAtTheTenOffsets) {
    std::vector<RankingPage> expected;
    for (const int kind : {0, 1}) {
        for (const int offset : {1, 21, 41, 61, 81, 101, 121, 141, 161, 181}) {
            expected.push_back({kind, offset});
        }
    }
    EXPECT_EQ(std::vector<RankingPage>(kCapturePages.begin(), kCapturePages.end()), expected);
    EXPECT_EQ(kCaptureProgressEnd, 200);
}

TEST(RankingAddressTest, SearchAndPageAddressesAreExact) {
    EXPECT_EQ(RankingSearchAddress("http://127.0.0.1:8080"),
              "http://127.0.0.1:8080/ranking/search?b=");
    const std::string search = "http://r.test/ranking/search?b=";
    EXPECT_EQ(RankingPageAddress(search, 1, 0),
              "http://r.test/ranking/search?b=1&mk=11%2c%2012%2c%2021%2c%2022%2c%2031%2c%2032%"
              "2c%2043%2c%2047%2c%2083%2c%2087%2c%2094%2c%2017%2c%20A1%2c%20A7%2c%2037&kd=1&ca=1&"
              "tm=day&");
    EXPECT_EQ(RankingPageAddress(search, 181, 1),
              "http://r.test/ranking/search?b=181&mk=11%2c%2012%2c%2021%2c%2022%2c%2031%2c%"
              "2032%2c%2043%2c%2047%2c%2083%2c%2087%2c%2094%2c%2017%2c%20A1%2c%20A7%2c%2037&kd=2&"
              "ca=1&tm=day&");
    // The search address is joined as plain text, percent signs and all.
    EXPECT_EQ(RankingPageAddress("http://h/%d%s?b=", 41, 0).substr(0, 18), "http://h/%d%s?b=41");
}

TEST_F(FetchRunTest, CompleteRunFetchesTwentyPagesInOrderAndWritesAllFiles) {
    sample_portal::Portal portal;
    ASSERT_TRUE(RunCapture(kDailyName, RankingSearchAddress(portal.BaseUrl()), record_));

    std::vector<std::string> wantedRequests;
    for (const RankingPage& page : kCapturePages) {
        wantedRequests.push_back(LoggedPath(portal, page));
    }
    EXPECT_EQ(portal.RequestLog(), wantedRequests);
    EXPECT_EQ(wantedRequests.front().rfind("/ranking/search?b=1&mk=", 0), 0u);

    std::vector<int> wantedProgress;
    for (const RankingPage& page : kCapturePages) wantedProgress.push_back(page.offset);
    wantedProgress.push_back(200);
    EXPECT_EQ(progress_, wantedProgress);

    const std::string daily = DailyLines(portal, FirstPages(kCapturePages.size()));
    ASSERT_EQ(Lines(daily).size(), 400u);
    EXPECT_EQ(ReadBytes(kDailyName), Crlf(daily));

    const Files history = portal.ExpectedHistoryFiles(kStem);
    EXPECT_EQ(HistoryFilesOnDisk(), history);
    // The portal repeats stocks across pages and kinds, so some history file
    // must have gained more than one line from this single run.
    bool someStockTwice = false;
    for (const auto& [name, text] : history) someStockTwice |= Lines(text).size() > 1;
    EXPECT_TRUE(someStockTwice);
}

TEST_F(FetchRunTest, HistoryFilesGrowAcrossRuns) {
    sample_portal::Portal portal;
    const std::string search = RankingSearchAddress(portal.BaseUrl());
    ASSERT_TRUE(RunCapture("20050314a.csv", search, nullptr));
    ASSERT_TRUE(RunCapture("20050314b.csv", search, nullptr));

    Files wantedFiles = portal.ExpectedHistoryFiles("20050314a");
    for (const auto& [name, text] : portal.ExpectedHistoryFiles("20050314b")) {
        wantedFiles[name] += text;
    }
    EXPECT_EQ(HistoryFilesOnDisk(), wantedFiles);
}

// A run that captured nothing leaves nothing: no daily file (so the day's
// capture can be tried again) and no history file, not even code0000.csv.
TEST_F(FetchRunTest, UnreachablePortalLeavesNothingBehind) {
    std::string search;
    {
        sample_portal::Portal portal;
        search = RankingSearchAddress(portal.BaseUrl());
        portal.Stop();
    }
    CaptureSummary summary;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RunCapture(kDailyName, search, record_, summary));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(kDailyName));
    EXPECT_TRUE(summary.dailyFileRemoved);
    EXPECT_TRUE(HistoryFilesOnDisk().empty());
    EXPECT_EQ(progress_.size(), 21u);
    EXPECT_EQ(progress_.back(), 200);

    EXPECT_EQ(summary.pagesCaptured, 0);
    EXPECT_EQ(summary.pagesFailed, 20);
    EXPECT_TRUE(summary.NothingCaptured());
    EXPECT_EQ(summary.firstFailure.fault, PageFault::kDownload);
    EXPECT_EQ(summary.firstFailure.address, RankingPageAddress(search, 1, 0));
    EXPECT_FALSE(summary.firstFailure.reason.empty());
    EXPECT_EQ(summary.history.written + summary.history.notWritten, 0);
}

// A daily file that was there before the run (another capture's, say) is
// never removed: it gets this run's lines, as any existing daily file does.
TEST_F(FetchRunTest, NothingCapturedIntoAnExistingDailyFileKeepsTheFile) {
    std::string search;
    {
        sample_portal::Portal portal;
        search = RankingSearchAddress(portal.BaseUrl());
    }
    WriteBytes(kDailyName, "9,9999,old,old,9,+9,9%,9\r\n");
    CaptureSummary summary;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RunCapture(kDailyName, search, nullptr, summary));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(summary.NothingCaptured());
    EXPECT_FALSE(summary.dailyFileRemoved);
    EXPECT_EQ(ReadBytes(kDailyName), Crlf(Repeat(kZeroLine, 400)));
    EXPECT_TRUE(HistoryFilesOnDisk().empty());
}

TEST_F(FetchRunTest, ExistingDailyFileIsReplaced) {
    sample_portal::Portal portal;
    // Longer than what the run writes, so any leftover tail would show.
    WriteBytes(kDailyName, Repeat("9,9999,old,old,9,+9,9%,9\r\n", 10000));
    ASSERT_TRUE(RunCapture(kDailyName, RankingSearchAddress(portal.BaseUrl()), nullptr));
    EXPECT_EQ(ReadBytes(kDailyName), Crlf(portal.ExpectedDailyLines()));
}

// Only some pages fail: a dropped connection, a 404 page without a table.
// Exactly those are counted; every other line is as in a whole capture,
// the failed pages give zero lines in their place, and no code0000.csv appears.
TEST_F(FetchRunTest, SomePagesFailingAreCountedAndTheRestIsCaptured) {
    struct Case {
        sample_portal::Fault fault;
        PageFault expected;
    };
    for (const Case& c : {Case{sample_portal::Fault::kNotFound, PageFault::kNoTable},
                          Case{sample_portal::Fault::kCutBody, PageFault::kDownload}}) {
        SCOPED_TRACE(sample_portal::FaultName(c.fault));
        ScopedTempDir dir;
        sample_portal::Options options;
        options.fault = c.fault;
        options.faultPages = {3, 12, 19};
        sample_portal::Portal portal(options);

        CaptureSummary summary;
        CaptureHooks hooks;
        int reported = 0;
        hooks.pageDone = [&](const PageOutcome& page) {
            reported += page.fault != PageFault::kNone;
        };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(RunCapture(kDailyName, RankingSearchAddress(portal.BaseUrl()), hooks, summary));
        // The capture prints nothing: what went wrong reaches the caller.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(reported, 3);

        EXPECT_EQ(summary.pagesFailed, 3);
        EXPECT_EQ(summary.pagesCaptured, 17);
        EXPECT_FALSE(summary.Complete());
        EXPECT_FALSE(summary.NothingCaptured());
        EXPECT_EQ(summary.firstFailure.fault, c.expected);
        EXPECT_EQ(summary.firstFailure.address, portal.PageUrl(0, 61));

        auto failed = [](std::size_t page) { return page == 3 || page == 12 || page == 19; };
        std::vector<int> captured;
        for (std::size_t i = 0; i < kCapturePages.size(); ++i) {
            if (!failed(i)) captured.push_back(static_cast<int>(i));
        }
        const std::string daily = DailyLines(portal, captured);
        const std::vector<std::string> dailyLines = Lines(ReadBytes(kDailyName));
        ASSERT_EQ(dailyLines.size(), 400u);
        const std::vector<std::string> wantedLines = Lines(daily);
        for (std::size_t i = 0, kept = 0; i < kCapturePages.size(); ++i) {
            for (std::size_t row = 0; row < 20; ++row) {
                const std::string& line = dailyLines[i * 20 + row];
                if (!failed(i)) {
                    EXPECT_EQ(line, Crlf(wantedLines[kept * 20 + row]));
                } else if (c.fault == sample_portal::Fault::kNotFound) {
                    // A 404 page has no rows; a cut body keeps those before the cut.
                    EXPECT_EQ(line, Crlf(kZeroLine));
                }
            }
            if (!failed(i)) ++kept;
        }
        EXPECT_EQ(HistoryFilesOnDisk().count("code0000.csv"), 0u);
        if (c.fault == sample_portal::Fault::kNotFound) {
            EXPECT_EQ(HistoryFilesOnDisk(), portal.ExpectedHistoryFiles(kStem, captured));
            EXPECT_EQ(summary.history.written, 17 * 20);
        }
    }
}

// Every page that failed reaches the hooks once, in order, with its address and fault.
std::vector<PageOutcome> FailedPages(const std::string& search, CaptureSummary& summary) {
    std::vector<PageOutcome> failed;
    CaptureHooks hooks;
    hooks.pageDone = [&](const PageOutcome& page) {
        if (page.fault != PageFault::kNone) failed.push_back(page);
    };
    EXPECT_TRUE(RunCapture(kDailyName, search, hooks, summary));
    return failed;
}

// A whole page without a table says so; one that came with an error status
// says the status, which points at a wrong address rather than a changed page.
TEST_F(FetchRunTest, PagesWithoutRankingTableAreReportedThroughTheHooks) {
    for (const auto& [fault, cause, reason] :
         {std::tuple(sample_portal::Fault::kCrlf, PageCause::kNoTable, "no ranking table"),
          std::tuple(sample_portal::Fault::kNotFound, PageCause::kHttpStatus, "HTTP 404")}) {
        SCOPED_TRACE(reason);
        ScopedTempDir dir;
        sample_portal::Options options;
        options.fault = fault;
        sample_portal::Portal portal(options);

        CaptureSummary summary;
        const std::vector<PageOutcome> reported =
            FailedPages(RankingSearchAddress(portal.BaseUrl()), summary);

        EXPECT_FALSE(fs::exists(kDailyName));
        EXPECT_TRUE(summary.dailyFileRemoved);
        EXPECT_EQ(summary.pagesFailed, 20);
        EXPECT_EQ(summary.firstFailure.fault, PageFault::kNoTable);
        EXPECT_EQ(summary.firstFailure.cause, cause);
        EXPECT_EQ(summary.firstFailure.reason, reason);
        ASSERT_EQ(reported.size(), 20u);
        for (std::size_t i = 0; i < reported.size(); ++i) {
            const RankingPage page = kCapturePages[i];
            EXPECT_EQ(reported[i].address, portal.PageUrl(page.kind, page.offset));
            EXPECT_EQ(reported[i].fault, PageFault::kNoTable);
        }
    }
}

TEST_F(FetchRunTest, BrokenDownloadIsReportedOnceWithItsReason) {
    // Half of every body arrives: the fetcher names the transfer's fault, and
    // that the half page then lacks its table is no second report.
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kCutBody;
    sample_portal::Portal portal(options);

    CaptureSummary summary;
    const std::vector<PageOutcome> reported =
        FailedPages(RankingSearchAddress(portal.BaseUrl()), summary);
    EXPECT_EQ(summary.pagesFailed, 20);
    EXPECT_EQ(summary.firstFailure.fault, PageFault::kDownload);
    ASSERT_EQ(reported.size(), 20u);
    for (std::size_t i = 0; i < reported.size(); ++i) {
        const RankingPage page = kCapturePages[i];
        EXPECT_EQ(reported[i].address, portal.PageUrl(page.kind, page.offset));
        EXPECT_EQ(reported[i].fault, PageFault::kDownload);
        EXPECT_NE(reported[i].reason, "no ranking table");
        EXPECT_FALSE(reported[i].reason.empty());
    }
}

TEST_F(FetchRunTest, FullDailyFileStopsAfterFirstPageWithItsHistoryWritten) {
    sample_portal::Portal portal;
    try {
        RunCapture("/dev/full", RankingSearchAddress(portal.BaseUrl()), record_);
        FAIL() << "no FileError";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.cause(), platform::FileError::Cause::kDiskFull);
        EXPECT_EQ(error.fullPath(), "/dev/full");
    }
    const RankingPage first{0, 1};
    EXPECT_EQ(portal.RequestLog(), std::vector<std::string>{LoggedPath(portal, first)});
    EXPECT_TRUE(progress_.empty());

    // "/dev/full" holds no '.', so its stem is empty.
    EXPECT_EQ(HistoryFilesOnDisk(), portal.ExpectedHistoryFiles("", {0}));
}

TEST_F(FetchRunTest, UnwritableHistoryFileStopsTheRunAndKeepsEarlierPages) {
    sample_portal::Portal portal;
    const auto& pages = kCapturePages;

    // The first row, from the third page on, whose stock has not appeared
    // before: its history file is first written there.
    std::set<std::string> seen;
    std::size_t failingPage = 0;
    std::string failingName;
    for (std::size_t p = 0; p < pages.size() && failingName.empty(); ++p) {
        for (const auto& [code, market] :
             portal.ExpectedHistoryKeys(pages[p].kind, pages[p].offset)) {
            const std::string name = HistoryFileName(code, market);
            if (p >= 2 && !seen.count(name)) {
                failingPage = p;
                failingName = name;
                break;
            }
            seen.insert(name);
        }
    }
    ASSERT_FALSE(failingName.empty());
    fs::create_symlink("/dev/full", platform::ToUtf8(failingName));

    try {
        RunCapture(kDailyName, RankingSearchAddress(portal.BaseUrl()), record_);
        FAIL() << "no FileError";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.cause(), platform::FileError::Cause::kDiskFull);
        EXPECT_EQ(error.fullPath(), fs::current_path().string() + "/" + failingName);
    }

    EXPECT_EQ(ReadBytes(kDailyName), Crlf(DailyLines(portal, FirstPages(failingPage))));
    EXPECT_EQ(portal.RequestLog().size(), failingPage + 1);
    std::vector<int> wantedProgress;
    for (std::size_t page = 0; page < failingPage; ++page) {
        wantedProgress.push_back(pages[page].offset);
    }
    EXPECT_EQ(progress_, wantedProgress);
}

// Cells as real pages write them (wrapped names, CR LF, a lone CR, 0x1A,
// control bytes, markets like paths), over three captures: the daily file is
// 400 lines of eight fields, every history line has nine, and the counts the
// loader shows are right.
TEST_F(FetchRunTest, HostileCellsKeepEveryFileOneRecordALine) {
    sample_portal::Options options;
    options.hostileCells = true;
    sample_portal::Portal portal(options);
    const std::string search = RankingSearchAddress(portal.BaseUrl());
    const char* const days[] = {"20050314am.csv", "20050314pm.csv", "20050315am.csv"};
    for (const char* day : days) ASSERT_TRUE(RunCapture(day, search, nullptr));

    std::map<std::string, int> appearances;  // history file name -> rows per capture
    std::set<std::string> hostileNames;
    for (const RankingPage& page : kCapturePages) {
        for (const auto& [code, market] : portal.ExpectedHistoryKeys(page.kind, page.offset)) {
            ++appearances[HistoryFileName(code, market)];
            if (market.find_first_of("/\n.") != std::string::npos) {
                hostileNames.insert(HistoryFileName(code, market));
            }
        }
    }
    ASSERT_FALSE(hostileNames.empty());

    platform::TextFile file;
    ASSERT_TRUE(file.Open(days[2], platform::TextFile::Mode::kRead));
    std::string line;
    int lines = 0;
    while (file.ReadLine(line)) {
        EXPECT_EQ(SplitFields(line).size(), 8u) << line;
        ++lines;
    }
    file.Close();
    EXPECT_EQ(lines, 400);
    EXPECT_EQ(ReadBytes(days[2]), Crlf(portal.ExpectedDailyLines()));

    const auto files = HistoryFilesOnDisk();
    EXPECT_EQ(files.size(), appearances.size());
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(name.find_first_of("/\n\r"), std::string::npos) << name;
        const std::vector<std::string> historyLines = Lines(bytes);
        for (const std::string& l : historyLines) {
            ASSERT_GE(l.size(), 2u);
            EXPECT_EQ(l.substr(l.size() - 2), "\r\n") << l;
            EXPECT_EQ(l.find_first_of("\r\x1A"), l.size() - 2) << l;
            EXPECT_EQ(SplitFields(l.substr(0, l.size() - 2)).size(), 9u) << l;
        }
        EXPECT_EQ(static_cast<int>(historyLines.size()), 3 * appearances[name]) << name;
    }
    for (const RankingPage& page : kCapturePages) {
        for (const auto& [code, market] : portal.ExpectedHistoryKeys(page.kind, page.offset)) {
            EXPECT_EQ(CountHistoryLines(code, market),
                      3 * appearances[HistoryFileName(code, market)]);
        }
    }
}

// A disk that fills in the middle of a line, for the daily file and for a
// history file: the run stops with the file error, and the file holds whole
// lines only, as it did before the failing write.
TEST_F(FetchRunTest, ShortWriteLeavesOnlyWholeLines) {
    sample_portal::Portal portal;
    const std::string search = RankingSearchAddress(portal.BaseUrl());
    const std::string firstPage = Crlf(portal.ExpectedRecordLines(0, 1));

    // The daily file: the second page's lines stop part-way.
    auto daily = testing_support::RunWithFileSizeLimit(
        firstPage.size() + 100, [&] { RunCapture(kDailyName, search, nullptr); });
    ASSERT_TRUE(daily.finished);
    EXPECT_TRUE(daily.threw) << daily.what;
    EXPECT_EQ(daily.fullPath, (fs::current_path() / kDailyName).string());
    EXPECT_EQ(ReadBytes(kDailyName), firstPage);

    // A history file that already holds a line: the next one does not fit whole.
    for (const auto& entry : fs::directory_iterator(fs::current_path())) fs::remove(entry.path());
    const auto [code, market] = portal.ExpectedHistoryKeys(0, 1).front();
    const std::string name = HistoryFileName(code, market);
    const std::string held(200, 'x');
    WriteBytes(DiskPath(name), held + "\r\n");
    auto history = testing_support::RunWithFileSizeLimit(
        held.size() + 12, [&] { RunCapture(kDailyName, search, nullptr); });
    ASSERT_TRUE(history.finished);
    EXPECT_TRUE(history.threw) << history.what;
    EXPECT_EQ(history.fullPath, (fs::current_path() / platform::ToUtf8(name)).string());
    EXPECT_EQ(ReadBytes(DiskPath(name)), held + "\r\n");
}

// A history file that another program holds past the short wait is skipped
// and counted; the capture goes on.
TEST_F(FetchRunTest, HistoryLinesThatCannotBeWrittenAreCounted) {
    sample_portal::Portal portal;
    const auto [code, market] = portal.ExpectedHistoryKeys(0, 1).front();
    const std::string name = HistoryFileName(code, market);
    WriteBytes(DiskPath(name), "");
    int rows = 0;
    for (const RankingPage& page : kCapturePages) {
        for (const auto& key : portal.ExpectedHistoryKeys(page.kind, page.offset)) {
            rows += HistoryFileName(key.first, key.second) == name;
        }
    }
    platform::TextFile holder;
    ASSERT_TRUE(holder.Open(name, platform::TextFile::Mode::kRead));
    std::thread other([&] {
        CaptureSummary summary;
        testing::internal::CaptureStderr();
        RunCapture(kDailyName, RankingSearchAddress(portal.BaseUrl()), nullptr, summary);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(summary.pagesFailed, 0);
        EXPECT_EQ(summary.history.notWritten, rows);
        EXPECT_EQ(summary.history.written, 400 - rows);
        EXPECT_FALSE(summary.Complete());
    });
    other.join();
    holder.Close();
    EXPECT_EQ(ReadBytes(DiskPath(name)), "");
}

TEST_F(FetchRunTest, UnopenableDailyFileFetchesNothing) {
    sample_portal::Portal portal;
    fs::create_directory(kDailyName);
    EXPECT_FALSE(RunCapture(kDailyName, RankingSearchAddress(portal.BaseUrl()), record_));
    EXPECT_TRUE(portal.RequestLog().empty());
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(HistoryFilesOnDisk().empty());
}

}  // namespace
