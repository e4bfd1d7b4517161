// rankelle-capture's settings and its unattended options: where the ranking
// host comes from, a bad or missing setting (78), the market's calendar (5)
// and the desktop notification. In process, with this binary's own settings
// folder (the test main isolates it) and the clock set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "capture/market_calendar.h"
#include "cli/capture_command.h"
#include "platform/clock.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::Crlf;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteSettingsFile;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> notified;  // title, then body, for each notification
};

class SettingsCommandTest : public testing::Test {
  protected:
    void TearDown() override {
        WriteSettingsFile("");
        ::unsetenv("RANKELLE_RANKING_HOST");
    }

    Result Run(const std::vector<std::string>& args) {
        Result result;
        CaptureConsole console;
        console.notify = [&result](std::string_view title, std::string_view body, std::string&) {
            result.notified.emplace_back(title);
            result.notified.emplace_back(body);
            return true;
        };
        std::ostringstream out;
        std::ostringstream err;
        result.status = RunCaptureCommand(args, out, err, console);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    static std::string SettingsPath() {
        return (testing_support::IsolatedConfigHome() / "rankelle" / "rankelle.conf").string();
    }

    ScopedTempDir dir_;
};

// The order of the sources: option, environment, file, built in.
TEST_F(SettingsCommandTest, TheRankingHostComesFromTheFirstSourceThatGivesOne) {
    const struct {
        const char* option;
        const char* environment;
        const char* file;
        const char* shown;
    } cases[] = {
        {"http://option.test", "http://env.test", "http://file.test",
         "ranking: http://option.test (from the option --ranking-host)"},
        {nullptr, "http://env.test", "http://file.test",
         "ranking: http://env.test (from the environment variable RANKELLE_RANKING_HOST)"},
        {nullptr, nullptr, "http://file.test/",
         "ranking: http://file.test (from the settings file "},
        {nullptr, nullptr, nullptr, "ranking: http://ranking.example.invalid (built in)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        WriteSettingsFile(c.file ? std::string("[services]\nranking=") + c.file + "\n" : "");
        if (c.environment) {
            ::setenv("RANKELLE_RANKING_HOST", c.environment, 1);
        } else {
            ::unsetenv("RANKELLE_RANKING_HOST");
        }
        std::vector<std::string> args = {"--show-settings"};
        if (c.option) args.insert(args.begin(), {"--ranking-host", c.option});
        const Result run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("settings file: " + SettingsPath()));
        EXPECT_THAT(run.out, HasSubstr(c.shown));
        EXPECT_THAT(run.out, HasSubstr("retries: 2\n"));
    }
}

// Only the settings file names the sample portal: the same files as with
// --ranking-host.
TEST_F(SettingsCommandTest, ACaptureWithOnlyTheSettingsFileIsTheSame) {
    sample_portal::Portal portal;
    WriteSettingsFile("; the portal\n[services]\nranking=" + portal.BaseUrl() + "\n[other]\nx=1\n");
    const Result fromFile = Run({"-q", "a.csv"});
    EXPECT_EQ(fromFile.status, capture_status::kComplete) << fromFile.err;
    WriteSettingsFile("");
    const Result fromOption = Run({"-q", "--ranking-host", portal.BaseUrl(), "b.csv"});
    EXPECT_EQ(fromOption.status, capture_status::kComplete) << fromOption.err;
    EXPECT_EQ(ReadBytes("a.csv"), ReadBytes("b.csv"));
    EXPECT_EQ(ReadBytes("a.csv"), Crlf(portal.ExpectedDailyLines()));
}

// A bad settings file (or a bad environment value) stops the command with 78
// and says where; --show-settings still prints what it could read.
TEST_F(SettingsCommandTest, ABadSettingGivesSeventyEight) {
    sample_portal::Portal portal;
    const struct {
        const char* file;
        const char* environment;
        const char* says;
    } cases[] = {
        {"[services]\nranking=http://h\nthis line is no setting\n", nullptr, ":3: "},
        {"[services]\nranking=ftp://h\n", nullptr, ":2: "},
        {"[capture]\nretries=9\n", nullptr, ":2: "},
        {"", "http://h/path", "RANKELLE_RANKING_HOST: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        WriteSettingsFile(c.file);
        if (c.environment) ::setenv("RANKELLE_RANKING_HOST", c.environment, 1);
        // A bad file stops the command whatever else gives the host; a bad
        // variable is looked at where nothing before it gives one.
        std::vector<std::string> args = {"--notify", "d.csv"};
        if (c.environment == nullptr)
            args.insert(args.begin(), {"--ranking-host", portal.BaseUrl()});
        Result run = Run(args);
        EXPECT_EQ(run.status, capture_status::kConfig);
        EXPECT_THAT(run.err, HasSubstr(c.says));
        if (c.environment == nullptr) {
            EXPECT_THAT(run.err, HasSubstr(SettingsPath() + c.says));
        }
        EXPECT_FALSE(fs::exists("d.csv"));
        ASSERT_EQ(run.notified.size(), 2u);
        EXPECT_EQ(run.notified[0], "Rankelle: the settings need attention");
        run = Run({"--show-settings"});
        EXPECT_EQ(run.status, capture_status::kConfig);
        EXPECT_THAT(run.out, HasSubstr("ranking: "));
        ::unsetenv("RANKELLE_RANKING_HOST");
    }
    EXPECT_TRUE(portal.RequestLog().empty());
}

// First use: nothing gives the ranking service but the build's placeholder.
TEST_F(SettingsCommandTest, AnUnsetServiceGivesSeventyEight) {
    const Result run = Run({"d.csv"});
    EXPECT_EQ(run.status, capture_status::kConfig);
    EXPECT_THAT(run.err, HasSubstr("the ranking service is not set"));
    EXPECT_THAT(run.err, HasSubstr(SettingsPath()));
    EXPECT_THAT(run.err, HasSubstr("RANKELLE_RANKING_HOST"));
    EXPECT_FALSE(fs::exists("d.csv"));
}

std::int64_t Utc(int year, int month, int day, int hour) {
    // Days from 1970-01-01 (civil-from-days, inverted).
    const int y = year - (month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097LL + doe - 719468;
    return days * 86400 + std::int64_t{hour} * 3600;
}

// --market-days-only: nothing on a day the exchange is closed, in Tokyo's
// date whatever the clock's zone; a trading day captures as always.
TEST_F(SettingsCommandTest, MarketDaysOnly) {
    sample_portal::Portal portal;
    {
        // 15:00 UTC on 21 September is 22 September in Tokyo: 国民の休日.
        const platform::ScopedUtcOverride clock(Utc(2026, 9, 21, 15));
        const Result run =
            Run({"--market-days-only", "--notify", "--ranking-host", portal.BaseUrl(), "d.csv"});
        EXPECT_EQ(run.status, capture_status::kMarketClosed);
        EXPECT_EQ(run.out, "market closed: 2026-09-22 国民の休日\n");
        EXPECT_TRUE(run.notified.empty());
        EXPECT_TRUE(portal.RequestLog().empty());
    }
    {
        const platform::ScopedUtcOverride clock(Utc(2026, 9, 24, 2));
        const Result run =
            Run({"-q", "--market-days-only", "--ranking-host", portal.BaseUrl(), "d.csv"});
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        EXPECT_EQ(ReadBytes("d.csv"), Crlf(portal.ExpectedDailyLines()));
    }
}

TEST_F(SettingsCommandTest, MarketCalendarPrintsTheClosedWeekdays) {
    const Result run = Run({"--market-calendar", "2026"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, MarketCalendarText(2026));
    EXPECT_THAT(run.out, HasSubstr("2026-09-22\t国民の休日\n"));
    EXPECT_THAT(run.out, testing::StartsWith("2026-01-01\t元日\n2026-01-02\t年末年始休業日\n"));
}

// --notify: a word for 1, 2, 4 and 78 with the summary and the folder;
// nothing for a complete capture.
TEST_F(SettingsCommandTest, NotificationsSayWhatWentWrong) {
    sample_portal::Portal portal;
    Result run = Run({"-q", "--notify", "--ranking-host", portal.BaseUrl(), "a.csv"});
    EXPECT_EQ(run.status, capture_status::kComplete);
    EXPECT_TRUE(run.notified.empty());

    sample_portal::Options options;
    options.fault = sample_portal::Fault::kNotFound;
    sample_portal::Portal down(options);
    run = Run({"-q", "--notify", "--retries", "0", "--ranking-host", down.BaseUrl(), "b.csv"});
    EXPECT_EQ(run.status, capture_status::kNothingCaptured);
    ASSERT_EQ(run.notified.size(), 2u);
    EXPECT_EQ(run.notified[0], "Rankelle: nothing was captured");
    EXPECT_THAT(run.notified[1], HasSubstr("b.csv: 0 of 20 pages captured"));
    EXPECT_THAT(run.notified[1], testing::EndsWith("\nFolder: " + dir_.path().string()));
}

}  // namespace
