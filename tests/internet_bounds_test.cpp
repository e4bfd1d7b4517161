// The bounds that end a slow download, and the idle hook that runs while a
// download is under way, over real sockets against the sample portal. The
// limits are scaled down so that the suite stays short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "internet_test_server.h"
#include "platform/internet.h"
#include "retrieval/markup.h"
#include "retrieval/page_fetcher.h"
#include "sample_portal.h"

namespace {

using namespace std::chrono_literals;
using sample_portal::Fault;
using sample_portal::Portal;
using Clock = std::chrono::steady_clock;

std::string Normalized(std::string text) {
    NormalizeTags(text);
    return text;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class BoundsTest : public testing::Test {
  protected:
    // Trickle (one byte a second) ends by the low-speed rule after 1 s; the
    // slow endless body (about 5 KB a second) only by the 2.5 s total.
    static void SetUpTestSuite() {
        internet_testing::UseLoopbackTestSettings();
        platform::InternetLimits limits = platform::GetInternetLimits();
        limits.stall = 3s;
        limits.total = 2500ms;
        limits.lowSpeedBytesPerSecond = 1000;
        limits.lowSpeedTime = 1s;
        platform::SetInternetLimits(limits);
    }
    static void TearDownTestSuite() { platform::SetInternetLimits({}); }
    void TearDown() override { EXPECT_EQ(platform::InternetLiveHandles(), 0); }
};

TEST(InternetLimitsTest, DefaultsBoundEveryWait) {
    const platform::InternetLimits limits;
    EXPECT_EQ(limits.connect, 10s);
    EXPECT_EQ(limits.stall, 20s);
    EXPECT_EQ(limits.total, 60s);
    EXPECT_EQ(limits.lowSpeedBytesPerSecond, 1000u);
    EXPECT_EQ(limits.lowSpeedTime, 15s);
    EXPECT_EQ(limits.maxRedirects, 10);
    EXPECT_EQ(limits.bodyCap, std::size_t{16} << 20);
}

// A slow page is dropped by its rule, not earlier and not much later; the
// fetcher keeps the bytes that came, closes everything and says why once.
struct SlowCase {
    Fault fault;
    const char* reason;
    double atLeastSeconds;
};

TEST_F(BoundsTest, SlowPagesAreDroppedKeepingWhatArrived) {
    const SlowCase cases[] = {
        // libcurl rounds its own clock to the millisecond: allow it a little.
        {Fault::kTrickle, "fewer than 1000 bytes a second received over 1000 ms", 0.95},
        {Fault::kSlowEndless, "timed out", 2.45},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(sample_portal::FaultName(c.fault));
        Portal portal({.fault = c.fault});
        const std::string url = portal.PageUrl(1, 21);
        const std::string body = portal.PageBody(1, 21);
        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        CPageFetcher fetcher(url);
        EXPECT_EQ(fetcher.Fetch(), 1);
        const double seconds = SecondsSince(start);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fetcher.Complete());
        EXPECT_GE(seconds, c.atLeastSeconds);
        EXPECT_LT(seconds, 15.0);
        EXPECT_EQ(platform::InternetLiveHandles(), 0);
        EXPECT_EQ(err, "");
        EXPECT_THAT(fetcher.FailureReason(), testing::HasSubstr(c.reason));

        const std::string text = fetcher.GetText();
        std::string repeated;
        while (repeated.size() < text.size()) repeated += body;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text, Normalized(repeated.substr(0, text.size())));
        if (c.fault == Fault::kTrickle) {
            EXPECT_LT(text.size(), 10u);
        } else {
            EXPECT_GT(text.size(), 2500u);  // faster than the low-speed rule asks
        }
    }
}

// The hook runs over and over while a download is under way, never inside
// itself (a download started from the hook goes on without it), and not at
// all once its scope has ended.
TEST_F(BoundsTest, IdleHookRunsWhileADownloadIsUnderWay) {
    Portal portal({.fault = Fault::kTrickle});
    int calls = 0;
    int depth = 0;
    int deepest = 0;
    bool nestedFetched = false;
    std::string nestedText;
    testing::internal::CaptureStderr();
    {
        platform::ScopedInternetIdle idle([&] {
            ++calls;
            deepest = std::max(deepest, ++depth);
            // Only once the hook has come round a few times, so that the
            // count shows it repeats.
            if (calls == 5) {
                nestedFetched = true;
                CPageFetcher nested(portal.PageUrl(0, 1));
                nested.Fetch();
                nestedText = nested.GetText();
            }
            --depth;
        });
        CPageFetcher fetcher(portal.PageUrl(1, 1));
        EXPECT_EQ(fetcher.Fetch(), 1);
        EXPECT_FALSE(fetcher.Complete());
    }
    const int callsInScope = calls;
    CPageFetcher after(portal.PageUrl(1, 41));
    EXPECT_EQ(after.Fetch(), 1);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(nestedFetched) << callsInScope;  // the outer download lasts over a second
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(nestedText.empty());
    EXPECT_FALSE(after.GetText().empty());
    EXPECT_EQ(calls, callsInScope);
    EXPECT_EQ(err, "");
}

// An exception out of the hook ends the download and leaves nothing open.
TEST_F(BoundsTest, ExceptionFromTheHookEndsTheDownload) {
    Portal portal({.fault = Fault::kTrickle});
    platform::ScopedInternetIdle idle([] { throw std::runtime_error("window closed"); });
    platform::InternetHandle session = platform::InternetOpen("pagewhisk");
    ASSERT_NE(session, nullptr);
    EXPECT_THROW(platform::InternetOpenUrl(session, portal.PageUrl(0, 1)), std::runtime_error);
    platform::InternetCloseHandle(session);
}

// By hand, with the real limits: how long a trickle and a slow endless page
// hold the fetcher. Run with --gtest_also_run_disabled_tests.
TEST(DefaultBoundsByHand, DISABLED_SlowPagesWithTheRealLimits) {
    internet_testing::UseLoopbackTestSettings();
    platform::SetInternetLimits({});
    for (Fault fault : {Fault::kTrickle, Fault::kSlowEndless}) {
        Portal portal({.fault = fault});
        const auto start = Clock::now();
        CPageFetcher fetcher(portal.PageUrl(0, 1));
        EXPECT_EQ(fetcher.Fetch(), 1);
        const double seconds = SecondsSince(start);
        std::printf("%s: %.1f s, %zu bytes kept\n", sample_portal::FaultName(fault), seconds,
                    fetcher.GetText().size());
        EXPECT_LT(seconds, fault == Fault::kTrickle ? 20.0 : 65.0);
    }
}

}  // namespace
