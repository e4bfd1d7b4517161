// Retries of pages whose table did not arrive, giving up on a service that is
// plainly down, and the capture's time bound: over loopback against the
// sample portal, with the waits and the clock replaced (no test sleeps 30 s).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "capture/fetch_run.h"
#include "capture/page_parser.h"
#include "platform/internet.h"
#include "platform/text_file.h"
#include "tests/support/closed_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

using testing_support::ClosedPort;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::Lines;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;

// Keeps the history lines handed over, as the capture unit would.
class KeptLines final : public HistorySink {
  public:
    void Add(int32_t, std::string_view, std::string_view stem,
             std::string_view recordLine) override {
        lines += std::string(stem) + "," + std::string(recordLine);
    }
    std::string lines;
};

// A capture into daily.csv whose waits pass on a clock of its own: each
// wait moves the clock on at once, and every download takes `perDownload`.
struct Captured {
    CaptureSummary summary;
    std::vector<PageOutcome> pages;
    std::vector<std::chrono::milliseconds> waits;
    std::string daily;
    std::string history;
};

Captured Capture(const std::string& search, CaptureHooks hooks,
                 std::chrono::milliseconds perDownload = 0ms) {
    Captured run;
    Clock::time_point now{};
    hooks.clock = [&now] { return now; };
    hooks.sleep = [&](std::chrono::milliseconds slice) { now += slice; };
    hooks.pageStarted = [&](int) { now += perDownload; };
    hooks.pageDone = [&](const PageOutcome& page) { run.pages.push_back(page); };
    KeptLines history;
    {
        platform::TextFile daily;
        EXPECT_TRUE(daily.Open("daily.csv", platform::TextFile::Mode::kWrite));
        // The waits, told apart by the pages they came between.
        auto sleep = hooks.sleep;
        std::chrono::milliseconds waited = 0ms;
        hooks.sleep = [&](std::chrono::milliseconds slice) {
            sleep(slice);
            waited += slice;
        };
        auto started = hooks.pageStarted;
        hooks.pageStarted = [&](int page) {
            if (waited > 0ms) run.waits.push_back(waited);
            waited = 0ms;
            started(page);
        };
        run.summary = CapturePages(daily, "s", search, hooks, history);
        daily.Close();
    }
    run.daily = ReadBytes("daily.csv");
    run.history = history.lines;
    return run;
}

// A page that fails once and then serves is written as if it had come at
// once: the files equal those of a capture without faults.
TEST(CaptureRetries, AFlakyPageComesOnItsRetry) {
    ScopedTempDir dir;
    sample_portal::Portal clean;
    CaptureHooks plain;
    const Captured reference = Capture(clean.SearchAddress(), plain);
    ASSERT_EQ(reference.summary.pagesCaptured, 20);

    for (const auto fault : {sample_portal::Fault::kNotFound, sample_portal::Fault::kCutBody}) {
        SCOPED_TRACE(sample_portal::FaultName(fault));
        sample_portal::Options options;
        options.fault = fault;
        options.faultPages = {3, 14};
        options.faultTimes = 1;
        sample_portal::Portal flaky(options);
        CaptureHooks hooks;
        hooks.retries = 2;
        hooks.giveUpOnDownService = true;
        const Captured run = Capture(flaky.SearchAddress(), hooks);
        EXPECT_EQ(run.summary.pagesCaptured, 20);
        EXPECT_EQ(run.summary.pagesRetried, 2);
        EXPECT_TRUE(run.summary.Complete());
        EXPECT_EQ(run.daily, reference.daily);
        EXPECT_EQ(run.history, reference.history);
        EXPECT_EQ(run.pages[3].tries, 2);
        EXPECT_EQ(run.pages[4].tries, 1);
        EXPECT_EQ(run.waits, (std::vector<std::chrono::milliseconds>{2s, 2s}));
        EXPECT_EQ(flaky.RequestLog().size(), 22u);
    }
}

// Every try of a page that keeps failing, after 2 s, 8 s and 30 s (the last
// repeating); the page then fails with its cause, and the rest goes on.
TEST(CaptureRetries, APageThatKeepsFailingIsTriedUpToTheLimit) {
    ScopedTempDir dir;
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kNotFound;
    options.faultPages = {0};
    sample_portal::Portal portal(options);
    CaptureHooks hooks;
    hooks.retries = 5;
    hooks.giveUpOnDownService = true;
    const Captured run = Capture(portal.SearchAddress(), hooks);
    EXPECT_EQ(run.pages[0].tries, 6);
    EXPECT_EQ(run.pages[0].cause, PageCause::kHttpStatus);
    EXPECT_EQ(run.pages[0].reason, "HTTP 404");
    EXPECT_EQ(run.waits, (std::vector<std::chrono::milliseconds>{2s, 8s, 30s, 30s, 30s}));
    EXPECT_EQ(run.summary.pagesCaptured, 19);
    EXPECT_EQ(run.summary.pagesFailed, 1);
    EXPECT_FALSE(run.summary.gaveUp);
    EXPECT_EQ(portal.RequestLog().size(), 25u);
}

// A service that is plainly down: the first page failed every try with its
// connection refused, and the rest is not tried; they fail with that cause.
TEST(CaptureRetries, ADeadHostIsGivenUpAfterTheFirstPagesTries) {
    ScopedTempDir dir;
    const std::string search =
        RankingSearchAddress("http://127.0.0.1:" + std::to_string(ClosedPort()));
    CaptureHooks hooks;
    hooks.retries = 2;
    hooks.giveUpOnDownService = true;
    const Captured run = Capture(search, hooks);
    ASSERT_EQ(run.pages.size(), 20u);
    EXPECT_EQ(run.pages[0].tries, 3);
    EXPECT_EQ(run.pages[0].cause, PageCause::kRefused);
    EXPECT_EQ(run.pages[0].reason, "connection refused");
    for (std::size_t i = 1; i < run.pages.size(); ++i) {
        EXPECT_EQ(run.pages[i].tries, 0) << i;
        EXPECT_EQ(run.pages[i].cause, PageCause::kRefused) << i;
    }
    EXPECT_TRUE(run.summary.gaveUp);
    EXPECT_TRUE(run.summary.NothingCaptured());
    EXPECT_EQ(run.waits, (std::vector<std::chrono::milliseconds>{2s, 8s}));
    EXPECT_EQ(Lines(run.daily).size(), 400u);
    EXPECT_EQ(run.history, "");
}

// Without the rule (the library's own default), every page is tried.
TEST(CaptureRetries, GivingUpIsTheCallersChoice) {
    ScopedTempDir dir;
    const std::string search =
        RankingSearchAddress("http://127.0.0.1:" + std::to_string(ClosedPort()));
    const Captured run = Capture(search, CaptureHooks{});
    for (const PageOutcome& page : run.pages) EXPECT_EQ(page.tries, 1);
    EXPECT_FALSE(run.summary.gaveUp);
}

// Three pages in a row that failed every try: the rest is not tried.
TEST(CaptureRetries, ThreeFailedPagesInARowGiveUpTheRest) {
    ScopedTempDir dir;
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kNotFound;
    options.faultPages = {4, 5, 6, 8};
    sample_portal::Portal portal(options);
    CaptureHooks hooks;
    hooks.retries = 1;
    hooks.giveUpOnDownService = true;
    const Captured run = Capture(portal.SearchAddress(), hooks);
    EXPECT_EQ(run.summary.pagesCaptured, 4);
    EXPECT_EQ(run.summary.pagesFailed, 16);
    EXPECT_TRUE(run.summary.gaveUp);
    EXPECT_EQ(run.pages[6].tries, 2);
    EXPECT_EQ(run.pages[7].tries, 0);
    EXPECT_EQ(run.pages[7].cause, PageCause::kHttpStatus);
    EXPECT_EQ(portal.RequestLog().size(), 4u + 3u * 2u);
}

// Whatever the service does, the capture ends within its bound: a page not
// started by then fails, too slow, and a retry is not waited for past it.
TEST(CaptureRetries, TheWholeCaptureEndsWithinItsBound) {
    ScopedTempDir dir;
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kNotFound;
    options.faultPages = {2};
    sample_portal::Portal portal(options);
    CaptureHooks hooks;
    hooks.retries = 2;
    hooks.timeBound = 15min;
    // Every download takes three minutes on this clock.
    const Captured run = Capture(portal.SearchAddress(), hooks, 3min);
    // Pages 1 and 2 (6 min); page 3 and its retries (9 min, 2 s and 8 s of
    // waits: 15 min 10 s would pass the bound: its second wait is cut).
    ASSERT_EQ(run.pages.size(), 20u);
    EXPECT_EQ(run.pages[2].cause, PageCause::kHttpStatus);
    for (std::size_t i = 3; i < run.pages.size(); ++i) {
        EXPECT_EQ(run.pages[i].tries, 0) << i;
        EXPECT_EQ(run.pages[i].cause, PageCause::kTooSlow) << i;
        EXPECT_EQ(run.pages[i].reason, "too slow") << i;
    }
    EXPECT_EQ(run.summary.pagesCaptured, 2);
    std::chrono::milliseconds waited = 0ms;
    for (const auto wait : run.waits) waited += wait;
    EXPECT_LE(3 * 3min + waited, 15min);
}

}  // namespace
