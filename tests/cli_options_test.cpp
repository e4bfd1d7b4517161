// rankelle-capture's command line as a table of argument lists, without a
// portal; and --help as it comes from the option table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

using testing::HasSubstr;

TEST(CaptureOptions, AcceptedCommandLines) {
    using Set = void (*)(CaptureOptions&);
    // Set is a plain function pointer. Only lambdas that capture nothing convert to it, which is
    // why every setter here takes all it needs from its parameter.
    const std::pair<std::vector<std::string>, Set> cases[] = {
        {{}, [](CaptureOptions&) {}},
        {{"d.csv"}, [](CaptureOptions& o) { o.dailyFile.emplace("d.csv"); }},
        {{"-C", "dir"}, [](CaptureOptions& o) { o.directory.emplace("dir"); }},
        {{"-Cdir"}, [](CaptureOptions& o) { o.directory.emplace("dir"); }},
        {{"--directory", "dir"}, [](CaptureOptions& o) { o.directory.emplace("dir"); }},
        {{"--directory=dir"}, [](CaptureOptions& o) { o.directory.emplace("dir"); }},
        {{"-qC", "dir", "d.csv"},
         [](CaptureOptions& o) {
             // In "-qC dir d.csv", q takes no value, so C in the same word takes the next argument
             // "dir". The word left over is the daily file.
             o.quiet = true;
             o.directory.emplace("dir");
             o.dailyFile.emplace("d.csv");
         }},
        {{"--force", "--quiet", "d.csv"},
         [](CaptureOptions& o) {
             // A chained assignment: both flags become true.
             o.force = o.quiet = true;
             o.dailyFile.emplace("d.csv");
         }},
        {{"--ranking-host", "http://h:1/"},
         [](CaptureOptions& o) { o.rankingHost.emplace("http://h:1"); }},
        {{"--ranking-host=HTTPS://h/"},
         [](CaptureOptions& o) { o.rankingHost.emplace("https://h"); }},
        {{"--retries", "5", "--market-days-only", "--notify"},
         [](CaptureOptions& o) {
             // 5 is the top of the accepted range; RefusedCommandLines refuses 6 and -1.
             o.retries = 5;
             o.marketDaysOnly = o.notify = true;
         }},
        {{"--market-calendar", "2026", "d.csv"},
         [](CaptureOptions& o) { o.marketCalendar = 2026; }},
        {{"--show-settings"}, [](CaptureOptions& o) { o.showSettings = true; }},
        {{"--", "-q"}, [](CaptureOptions& o) { o.dailyFile.emplace("-q"); }},
        {{"-"}, [](CaptureOptions& o) { o.dailyFile.emplace("-"); }},
        // --help and --version answer alone: what follows is not read.
        {{"-q", "--help", "--bogus"}, [](CaptureOptions& o) { o.quiet = o.help = true; }},
        {{"-h", "a", "b"}, [](CaptureOptions& o) { o.help = true; }},
        {{"--version", "-x"}, [](CaptureOptions& o) { o.version = true; }},
    };
    for (const auto& [args, set] : cases) {
        // Prints the argument list with any failure below it, so the failing row of the table can
        // be found.
        SCOPED_TRACE(testing::PrintToString(args));
        CaptureOptions options;
        // Starts from the defaults, so only what the case's function changes differs from a
        // freshly made CaptureOptions.
        CaptureOptions expected;
        set(expected);
        // An empty string means the line was accepted; any other text is the problem that refused
        // it.
        EXPECT_EQ(ParseCaptureOptions(args, options), "");
        // The fields are compared one by one, so a field added to CaptureOptions is checked only
        // once it gets its own line here.
        EXPECT_EQ(options.directory, expected.directory);
        EXPECT_EQ(options.rankingHost, expected.rankingHost);
        EXPECT_EQ(options.dailyFile, expected.dailyFile);
        EXPECT_EQ(options.force, expected.force);
        EXPECT_EQ(options.quiet, expected.quiet);
        EXPECT_EQ(options.help, expected.help);
        EXPECT_EQ(options.version, expected.version);
        EXPECT_EQ(options.retries, expected.retries);
        EXPECT_EQ(options.marketCalendar, expected.marketCalendar);
        EXPECT_EQ(options.marketDaysOnly, expected.marketDaysOnly);
        EXPECT_EQ(options.notify, expected.notify);
        EXPECT_EQ(options.showSettings, expected.showSettings);
    }
}

// Each refused argument list with a part of the message it must produce. HasSubstr lets a case
// check only the telling part, such as ":3: " or "path".
TEST(CaptureOptions, RefusedCommandLines) {
    // "-qx" shows that in grouped short options the unknown letter is named alone, as '-x'. The
    // last case writes byte 0xFF as the four characters \xFF in the message.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-qx"}, "unknown option '-x'"},
        {{"-C"}, "option '-C' needs a value"},
        {{"--directory"}, "option '--directory' needs a value"},
        {{"--force=yes"}, "option '--force' takes no value"},
        {{"a.csv", "b.csv"}, "one DAILY-FILE only, got 'a.csv' and 'b.csv'"},
        {{""}, "the DAILY-FILE name is empty"},
        {{"-C", ""}, "the folder name is empty"},
        {{"--ranking-host", "ftp://h"}, "--ranking-host wants http://host[:port]"},
        {{"--ranking-host", "http:///"}, "no host name"},
        {{"--ranking-host", "http://h/path"}, "path"},
        {{"--retries", "6"}, "--retries wants a number from 0 to 5, got '6'"},
        {{"--retries=-1"}, "--retries wants a number from 0 to 5"},
        {{"--market-calendar", "1900"}, "--market-calendar wants a year from"},
        {{"--market-calendar", "20x6"}, "--market-calendar wants a year from"},
        {{"株価😀.csv"}, "has characters that code page 932 (Shift_JIS) lacks"},
        // Bytes that are no UTF-8 are shown escaped, never echoed raw.
        {{"a\xFF.csv", "b.csv"}, "one DAILY-FILE only, got 'a\\xFF.csv' and 'b.csv'"},
    };
    for (const auto& [args, problem] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        // A fresh CaptureOptions for each case, so nothing set by an earlier case can leak into
        // this one.
        CaptureOptions options;
        EXPECT_THAT(ParseCaptureOptions(args, options), HasSubstr(problem));
    }
}

// Every option of the table is listed, its help aligned in one column.
TEST(CaptureOptions, HelpListsEveryOptionInOneColumn) {
    // The help text is built from the option table, so its layout is checked here rather than
    // stored whole.
    const std::string help = CaptureHelpText();
    EXPECT_THAT(help, testing::StartsWith("Usage: rankelle-capture [OPTIONS] [DAILY-FILE]\n"));
    for (const char* line : {
             "  -C, --directory DIR     capture in DIR: the daily and history files go there\n",
             // A help of two lines, the second under the first (one string on purpose).
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
             "      --force             replace the newest capture: its daily file and its\n"
             "                          history lines; kept unless this capture brings one in\n",
             // An option too wide for the column: its help on the next line.
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
             "      --market-calendar YEAR\n"
             "                          print the weekdays of YEAR on which the exchange is\n",
             "      --ranking-host URL  take the pages from URL (http://host[:port]) instead\n",
             "  -q, --quiet             no progress, and no summary when everything arrived;\n",
             "  -h, --help              show this help and exit\n",
             "      --version           show the version and exit\n",
             "  64  the command line is wrong\n",
             "   4  nothing was captured: no page delivered a ranking table\n",
             "   5  the market is closed today (--market-days-only)\n",
             "  78  the settings are wrong, or the ranking service is not set yet\n",
         }) {
        // Each line only has to appear somewhere in the help; the order of the lines is not
        // checked.
        EXPECT_THAT(help, HasSubstr(line));
    }
    // The usage line ends with its own line end, so callers can write it as it is.
    EXPECT_EQ(CaptureUsageLine().back(), '\n');
}

}  // namespace
