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

struct Accepted {
    std::vector<std::string> args;
    std::optional<std::string> directory;
    std::optional<std::string> rankingHost;
    std::optional<std::string> dailyFile;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

TEST(CaptureOptions, AcceptedCommandLines) {
    const Accepted cases[] = {
        {{}},
        {{"d.csv"}, {}, {}, "d.csv"},
        {{"-C", "dir"}, "dir"},
        {{"-Cdir"}, "dir"},
        {{"--directory", "dir"}, "dir"},
        {{"--directory=dir"}, "dir"},
        {{"-qC", "dir", "d.csv"}, "dir", {}, "d.csv", false, true},
        {{"--force", "--quiet", "d.csv"}, {}, {}, "d.csv", true, true},
        {{"--ranking-host", "http://h:1/"}, {}, "http://h:1"},
        {{"--ranking-host=https://h//"}, {}, "https://h"},
        {{"--", "-q"}, {}, {}, "-q"},
        {{"-"}, {}, {}, "-"},
        // --help and --version answer alone: what follows is not read.
        {{"-q", "--help", "--bogus"}, {}, {}, {}, false, true, true},
        {{"-h", "a", "b"}, {}, {}, {}, false, false, true},
        {{"--version", "-x"}, {}, {}, {}, false, false, false, true},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CaptureOptions options;
        EXPECT_EQ(ParseCaptureOptions(c.args, options), "");
        EXPECT_EQ(options.directory, c.directory);
        EXPECT_EQ(options.rankingHost, c.rankingHost);
        EXPECT_EQ(options.dailyFile, c.dailyFile);
        EXPECT_EQ(options.force, c.force);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.help, c.help);
        EXPECT_EQ(options.version, c.version);
    }
}

TEST(CaptureOptions, RefusedCommandLines) {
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
        {{"--ranking-host", "http:///"}, "got 'http://'"},
        {{"株価😀.csv"}, "has characters that code page 932 (Shift_JIS) lacks"},
    };
    for (const auto& [args, problem] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        CaptureOptions options;
        EXPECT_THAT(ParseCaptureOptions(args, options), HasSubstr(problem));
    }
}

// Every option of the table is listed, its help aligned in one column.
TEST(CaptureOptions, HelpListsEveryOptionInOneColumn) {
    const std::string help = CaptureHelpText();
    EXPECT_THAT(help, testing::StartsWith("Usage: rankelle-capture [OPTIONS] [DAILY-FILE]\n"));
    for (const char* line : {
             "  -C, --directory DIR     capture in DIR: the daily and history files go there\n",
             "      --force             replace an existing daily file; it keeps its content\n"
             "                          unless this capture brings in at least one page\n",
             "      --ranking-host URL  take the pages from URL (http://host[:port]) instead\n",
             "  -q, --quiet             no progress, and no summary when everything arrived;\n",
             "  -h, --help              show this help and exit\n",
             "      --version           show the version and exit\n",
             "  64  the command line is wrong\n",
         }) {
        EXPECT_THAT(help, HasSubstr(line));
    }
    EXPECT_EQ(CaptureUsageLine().back(), '\n');
}

}  // namespace
