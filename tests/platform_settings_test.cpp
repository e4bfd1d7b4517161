/*
 * Exercises the platform settings code: the check that accepts and normalises a service host
 * address, where the settings file lives, reading that file into hosts, retries and an export
 * database, choosing each of the three service hosts from option, environment, file or built-in
 * default, and rewriting the file in place. The fixture points XDG_CONFIG_HOME at a temporary
 * folder, clears the three host variables and derives path_ from that folder, so fixture tests
 * touch only a private copy. Most tests run a table of cases under SCOPED_TRACE, so a failure
 * names its case. Writing tests compare the exact bytes and then read them back, so both
 * directions must agree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;
using platform::CheckHost;
using platform::Environment;
using platform::HostOptions;
using platform::HostProblem;
using platform::HostSource;
using platform::HostTexts;
using platform::ReadSettings;
using platform::ResolveHosts;
using platform::Service;
using platform::SettingsFile;
using platform::WriteSettings;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

// A temporary folder as the working directory and as XDG_CONFIG_HOME, and no
// host in the environment: nothing here reaches the user's own settings.
class SettingsTest : public ::testing::Test {
  protected:
    // setenv with overwrite 1 replaces any value the user had. Unsetting the host variables means
    // Environment::FromProcess sees only what a test sets itself.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        // These variables map to the ranking, quote and price slots of HostTexts, in that order,
        // as the FromProcess and DescribeHosts tests show.
        for (const char* name :
             {"RANKELLE_RANKING_HOST", "RANKELLE_QUOTE_HOST", "RANKELLE_PRICE_HOST"}) {
            ::unsetenv(name);
        }
        // Only xdgConfigHome is filled in, and it is the first place SettingsPath looks, so path_
        // becomes <temp>/rankelle/rankelle.conf.
        env_.xdgConfigHome = dir_.path().string();
        path_ = platform::SettingsPath(env_);
    }

    // The rankelle folder does not exist after SetUp, so it is made here. Each call overwrites the
    // previous file, which lets a table loop reuse one path.
    SettingsFile ReadText(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        WriteBytes(path_, text);
        return ReadSettings(path_);
    }

    ScopedTempDir dir_;
    // Tests that need a home or host values build their own Environment instead of changing this
    // one.
    Environment env_;
    std::string path_;
};

// ---------------------------------------------------------------------------
// The host check

TEST(CheckHost, Table) {
    // 253 characters in labels of 63; one more is too long.
    const std::string longestName =
        std::string(253, 'a').replace(63, 1, ".").replace(127, 1, ".").replace(191, 1, ".");
    // Here the labels are 63, 63, 63 and 61 characters long, with three dots: 63+1+63+1+63+1+61 =
    // 253. One more 'a' makes 254, which fails on total host length even though every label stays
    // within 63.
    const std::string longName = longestName + "a";
    // For a rejected text, host is expected to be empty, so problem and host are checked together.
    struct Case {
        std::string text;
        HostProblem problem;
        std::string host;  // normalised, when good
    };
    const std::vector<Case> cases = {
        {"http://ranking.example.com", HostProblem::kNone, "http://ranking.example.com"},
        {"https://ranking.example.com", HostProblem::kNone, "https://ranking.example.com"},
        {"HTTP://Ranking.Example.com", HostProblem::kNone, "http://Ranking.Example.com"},
        {"http://127.0.0.1:8080", HostProblem::kNone, "http://127.0.0.1:8080"},
        {"http://localhost:1", HostProblem::kNone, "http://localhost:1"},
        {"http://localhost:65535/", HostProblem::kNone, "http://localhost:65535"},
        {"http://sample_portal", HostProblem::kNone, "http://sample_portal"},
        {"http://h/", HostProblem::kNone, "http://h"},
        {"http://[::1]", HostProblem::kNone, "http://[::1]"},
        {"http://[::1]:8080/", HostProblem::kNone, "http://[::1]:8080"},
        {"https://[2001:db8::ff00:42:8329]:443", HostProblem::kNone,
         "https://[2001:db8::ff00:42:8329]:443"},
        {"http://" + longestName + ":80/", HostProblem::kNone, "http://" + longestName + ":80"},
        {"", HostProblem::kEmpty, ""},
        {"http://" + std::string(2042, 'a'), HostProblem::kTooLong, ""},
        {"http://" + std::string(2041, 'a'), HostProblem::kHostTooLong, ""},  // 2048 in all
        {"http://ranking example.com", HostProblem::kSpace, ""},
        {" http://h", HostProblem::kSpace, ""},
        {"http://h\t", HostProblem::kSpace, ""},
        {"http://h\n", HostProblem::kSpace, ""},
        {"ranking.example.com", HostProblem::kScheme, ""},
        {"ftp://ranking.example.com", HostProblem::kScheme, ""},
        {"http:/h", HostProblem::kScheme, ""},
        {"httpx://h", HostProblem::kScheme, ""},
        {"http://user@h", HostProblem::kUserInfo, ""},
        {"http://user:secret@h:80", HostProblem::kUserInfo, ""},
        {"http://h/path", HostProblem::kPath, ""},
        {"http://h//", HostProblem::kPath, ""},
        {"http://h:80/a@b", HostProblem::kPath, ""},
        {"http://h?q=1", HostProblem::kQuery, ""},
        {"http://h/?q=1", HostProblem::kQuery, ""},
        {"http://h#top", HostProblem::kFragment, ""},
        {"http://h/#top", HostProblem::kFragment, ""},
        {"http://", HostProblem::kNoHost, ""},
        {"http:///", HostProblem::kNoHost, ""},
        {"http://:8080", HostProblem::kNoHost, ""},
        {"http://" + longName, HostProblem::kHostTooLong, ""},
        {"http://a..b", HostProblem::kBadHostName, ""},
        {"http://.h", HostProblem::kBadHostName, ""},
        {"http://h.", HostProblem::kBadHostName, ""},
        {"http://h%41", HostProblem::kBadHostName, ""},
        {"http://\xE6\x97\xA5\xE6\x9C\xAC.jp", HostProblem::kBadHostName, ""},
        {"http://" + std::string(64, 'a') + ".com", HostProblem::kBadHostName, ""},
        {"http://::1", HostProblem::kBadIpv6, ""},
        {"http://[::1", HostProblem::kBadIpv6, ""},
        {"http://[::g]", HostProblem::kBadIpv6, ""},
        {"http://[h]", HostProblem::kBadIpv6, ""},
        {"http://[::1]x", HostProblem::kBadIpv6, ""},
        {"http://[fe80::1%25eth0]", HostProblem::kBadIpv6, ""},
        {"http://h:", HostProblem::kBadPort, ""},
        {"http://h:0", HostProblem::kBadPort, ""},
        {"http://h:65536", HostProblem::kBadPort, ""},
        {"http://h:123456", HostProblem::kBadPort, ""},
        {"http://h:-1", HostProblem::kBadPort, ""},
        {"http://h:8o", HostProblem::kBadPort, ""},
        {"http://[::1]:", HostProblem::kBadPort, ""},
        {"http://[::1]:99999", HostProblem::kBadPort, ""},
    };
    for (const Case& c : cases) {
        // Some texts are over 2000 characters, so the trace keeps only the first 80.
        SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) + "..." : c.text);
        const platform::HostCheck check = CheckHost(c.text);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.host, c.host);
        // ok() and an empty reason() must both go exactly with kNone, so callers may test either
        // one.
        EXPECT_EQ(check.ok(), c.problem == HostProblem::kNone);
        EXPECT_EQ(check.reason().empty(), c.problem == HostProblem::kNone);
    }
}

// ---------------------------------------------------------------------------
// Where the file is

TEST(SettingsPath, XdgConfigHomeFirstThenHome) {
    struct Case {
        std::string xdg;
        std::string home;
        std::string path;
    };
    // XDG_CONFIG_HOME counts only when it is absolute, and a trailing '/' is trimmed. Otherwise
    // HOME/.config is used, and HOME "/" gives "/.config". When neither is absolute, the result is
    // empty, and WriteSettings later reports that.
    const std::vector<Case> cases = {
        {"/x/config", "/home/me", "/x/config/rankelle/rankelle.conf"},
        {"/x/config/", "/home/me", "/x/config/rankelle/rankelle.conf"},
        {"", "/home/me", "/home/me/.config/rankelle/rankelle.conf"},
        {"relative/config", "/home/me", "/home/me/.config/rankelle/rankelle.conf"},
        {"", "/home/me/", "/home/me/.config/rankelle/rankelle.conf"},
        {"", "/", "/.config/rankelle/rankelle.conf"},
        {"", "", ""},
        {"relative", "relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg + " | " + c.home);
        // A fresh Environment for each case, so no field carries over from the row before.
        Environment env;
        env.xdgConfigHome = c.xdg;
        env.home = c.home;
        EXPECT_EQ(platform::SettingsPath(env), c.path);
    }
}

// Unsetting the variables after FromProcess must not change env, which shows the values are copied
// at that call.
TEST_F(SettingsTest, EnvironmentIsTakenFromTheProcessOnce) {
    ::setenv("RANKELLE_QUOTE_HOST", "http://q.test", 1);
    ::setenv("RANKELLE_PRICE_HOST", "", 1);
    ::setenv("HOME", "/home/someone", 1);
    const Environment env = Environment::FromProcess();
    ::unsetenv("RANKELLE_QUOTE_HOST");
    ::unsetenv("RANKELLE_PRICE_HOST");
    EXPECT_EQ(env.xdgConfigHome, dir_.path().string());
    EXPECT_EQ(env.home, "/home/someone");
    // An empty RANKELLE_PRICE_HOST reads the same as an unset one, and ranking is empty because
    // SetUp removed it.
    EXPECT_EQ(env.hosts, (HostTexts{"", "http://q.test", ""}));
    EXPECT_EQ(platform::SettingsPath(env), (dir_.path() / "rankelle/rankelle.conf").string());
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(SettingsTest, MissingFileGivesDefaultsAndNoProblem) {
    // A missing file is not an error: exists is false, problem is empty and every value keeps its
    // default.
    const SettingsFile settings = ReadSettings(path_);
    EXPECT_FALSE(settings.exists);
    EXPECT_FALSE(settings.problem);
    EXPECT_EQ(settings.hosts, HostTexts{});
    EXPECT_EQ(settings.retries, platform::kDefaultRetries);
    EXPECT_EQ(settings.exportDatabase, "");
}

TEST_F(SettingsTest, ReadsEverySectionAndIgnoresWhatItDoesNotKnow) {
    // This text covers a UTF-8 byte order mark and CRLF endings. It also has trimmed and
    // case-insensitive keys and sections, ':' as a separator, and ';' and '#' only as whole-line
    // comments. It ends with a ';' kept inside a value, plus unknown keys and an unknown section
    // that are skipped.
    const SettingsFile settings = ReadText(
        "\xEF\xBB\xBF; written by hand\r\n"
        "[services]\r\n"
        "ranking=http://ranking.test:8080/\r\n"
        "  Quote = HTTPS://quote.test  \r\n"
        "# price below\n"
        "price:http://[::1]:9000\n"
        "colour=blue\n"
        "\n"
        "[ CAPTURE ]\n"
        "retries=0\n"
        "calendar=tokyo\n"
        "[export]\n"
        "database=/data/my captures;1.sqlite\n"
        "[someday]\n"
        "anything=at all\n");
    EXPECT_TRUE(settings.exists);
    // The streamed message is evaluated only when the check fails, that is, when problem holds a
    // value, so the dereference is reached only then.
    EXPECT_FALSE(settings.problem) << settings.problem->Message();
    EXPECT_EQ(settings.hosts,
              (HostTexts{"http://ranking.test:8080", "https://quote.test", "http://[::1]:9000"}));
    // writtenHosts keeps each value as typed, with the trailing '/' and the uppercase scheme,
    // while hosts holds the normalised form.
    EXPECT_EQ(settings.writtenHosts,
              (HostTexts{"http://ranking.test:8080/", "HTTPS://quote.test", "http://[::1]:9000"}));
    EXPECT_EQ(settings.retries, 0);
    EXPECT_EQ(settings.exportDatabase, "/data/my captures;1.sqlite");
}

TEST_F(SettingsTest, LastOfARepeatedKeyCountsAndAnEmptyValueIsNone) {
    const SettingsFile settings = ReadText(
        "[services]\nranking=http://one\nranking=http://two\nquote=http://q\n"
        "[services]\nquote=\n[capture]\nretries=5\n");
    EXPECT_FALSE(settings.problem);
    EXPECT_EQ(settings.hosts, (HostTexts{"http://two", "", ""}));
    EXPECT_EQ(settings.retries, 5);
}

TEST_F(SettingsTest, BadFilesNameTheirFirstBadLineAndKeepTheGoodValues) {
    const std::string longPath = "/" + std::string(3000, 'd');
    struct Case {
        std::string name;
        std::string text;
        int line;
        std::string reason;  // a part of it
        HostTexts hosts;
        int retries;
    };
    // Reading goes on past a bad line, and only the first bad line is reported. A key whose value
    // is rejected loses any earlier good value, as "retries negative" (3 then -1) and "bad host
    // after a good one" show. The expected 2 is what retries holds when no valid line for it
    // survives.
    const std::vector<Case> cases = {
        {"not a pair",
         "[services]\nranking=http://r\njust words\nquote=http://q\n",
         3,
         "not a name=value",
         {"http://r", "http://q", ""},
         2},
        {"first of two bad lines",
         "[capture]\nretries=4\n[services]\nwords\nprice=ftp://p\n",
         4,
         "not a name=value",
         {"", "", ""},
         4},
        {"bad host",
         "[services]\nranking=http://r\nquote=ftp://q\nprice=http://p\n",
         3,
         "quote: the address does not start with http:// or https://",
         {"http://r", "", "http://p"},
         2},
        {"bad host after a good one",
         "[services]\nquote=http://q\nquote=http://q/path\n",
         3,
         "quote: the address has a path",
         {"", "", ""},
         2},
        {"comment after a value",
         "[services]\nranking=http://r ; the old one\n",
         2,
         "ranking: the address holds a space",
         {"", "", ""},
         2},
        {"retries too high",
         "[services]\nprice=http://p\n[capture]\nretries=6\n",
         4,
         "retries: not a whole number from 0 to 5",
         {"", "", "http://p"},
         2},
        {"retries negative", "[capture]\nretries=3\nretries=-1\n", 3, "retries:", {}, 2},
        {"retries not a number", "[capture]\nretries=two\n", 2, "retries:", {}, 2},
        {"retries empty", "[capture]\nretries=\n", 2, "retries:", {}, 2},
        {"unclosed section",
         "[services\nranking=http://r\n",
         1,
         "not a name=value",
         {"", "", ""},
         2},
        {"indented line is no continuation",
         "[services]\nranking=http://r\n  more words\n",
         3,
         "not a name=value",
         {"http://r", "", ""},
         2},
        {"no name", "[services]\n=http://r\n", 2, "no name", {}, 2},
        {"zero byte",
         "[services]\nranking=http://r\nquote=http://q\0x\n"s,
         3,
         "zero byte",
         {"http://r", "http://q", ""},
         2},
        {"long line keeps the numbering",
         "[export]\ndatabase=" + longPath + "\nbad line\n",
         3,
         "not a name=value",
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsFile settings = ReadText(c.text);
        ASSERT_TRUE(settings.problem);
        EXPECT_EQ(settings.problem->path, path_);
        EXPECT_EQ(settings.problem->line, c.line);
        EXPECT_NE(settings.problem->reason.find(c.reason), std::string::npos)
            << settings.problem->reason;
        // rfind(prefix, 0) == 0 is a starts-with test. Message() must begin "path:line: ".
        EXPECT_EQ(settings.problem->Message().rfind(path_ + ":" + std::to_string(c.line) + ": ", 0),
                  0u);
        EXPECT_EQ(settings.hosts, c.hosts);
        EXPECT_EQ(settings.retries, c.retries);
    }
    // The 3000-character value is stored whole, and the case above shows such a line does not
    // shift later line numbers.
    EXPECT_EQ(ReadText("[export]\ndatabase=" + longPath + "\n").exportDatabase, longPath);
    // A rejected address stays in writtenHosts as typed, although hosts leaves it empty.
    EXPECT_EQ(ReadText("[services]\nquote=ftp://q\n").writtenHosts.quote, "ftp://q");
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsBadAsAWhole) {
    fs::create_directories(path_);  // a folder where the file should be
    SettingsFile settings = ReadSettings(path_);
    ASSERT_TRUE(settings.problem);
    EXPECT_EQ(settings.problem->line, 0);
    EXPECT_EQ(settings.problem->Message(), path_ + ": is a folder, not a file");
    EXPECT_EQ(settings.hosts, HostTexts{});
    EXPECT_EQ(settings.retries, platform::kDefaultRetries);
    fs::remove(path_);

    // The text holds kMaxSettingsFileSize semicolons plus a valid prefix, so it is larger than the
    // limit. It is refused whole, and the ranking line at the top is dropped too.
    settings = ReadText("[services]\nranking=http://r\n" +
                        std::string(platform::kMaxSettingsFileSize, ';') + "\n");
    ASSERT_TRUE(settings.problem);
    EXPECT_EQ(settings.problem->line, 0);
    EXPECT_EQ(settings.hosts, HostTexts{});

    // The chmod to mode 0 below stops only non-root users from reading, so the unreadable case
    // runs only for them.
    if (::geteuid() != 0) {  // root reads whatever the mode says
        ReadText("[services]\nranking=http://r\n");
        ::chmod(path_.c_str(), 0);
        settings = ReadSettings(path_);
        ASSERT_TRUE(settings.problem);
        EXPECT_EQ(settings.problem->line, 0);
        EXPECT_NE(settings.problem->reason.find("cannot be read"), std::string::npos);
        EXPECT_EQ(settings.hosts, HostTexts{});
    }
}

// ---------------------------------------------------------------------------
// Where each host comes from

TEST(ResolveHosts, OptionThenEnvironmentThenFileThenDefault) {
    // Order of trust: option, then environment, then file, then default. A rejected value at one
    // level adds one error and lets the next level fill in. A given but empty option counts as an
    // error, while an empty environment or file value just means "not set". The last row has two
    // bad levels and an empty file, so it falls through to the default with two errors.
    const HostTexts defaults{"http://default-r", "http://default-q", "http://default-p"};
    struct Case {
        std::optional<std::string> option;
        std::string environment;
        std::string file;
        std::string host;
        HostSource source;
        std::size_t errors;
    };
    const std::vector<Case> cases = {
        {"http://opt/", "http://env", "http://file", "http://opt", HostSource::kOption, 0},
        {std::nullopt, "http://env/", "http://file", "http://env", HostSource::kEnvironment, 0},
        {std::nullopt, "", "http://file", "http://file", HostSource::kFile, 0},
        {std::nullopt, "", "", "http://default-r", HostSource::kDefault, 0},
        // A bad value is an error, and the next source fills in.
        {"ftp://opt", "http://env", "http://file", "http://env", HostSource::kEnvironment, 1},
        {"", "http://env", "", "http://env", HostSource::kEnvironment, 1},
        {std::nullopt, "http://env/x", "http://file", "http://file", HostSource::kFile, 1},
        {"http://a b", "env", "", "http://default-r", HostSource::kDefault, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.value_or("(none)") + " | " + c.environment + " | " + c.file);
        HostOptions options;
        options.ranking = c.option;
        Environment env;
        env.hosts.ranking = c.environment;
        SettingsFile file;
        file.hosts.ranking = c.file;
        const platform::ResolvedHosts resolved = ResolveHosts(options, env, file, defaults);
        EXPECT_EQ(resolved[Service::kRanking].host, c.host);
        EXPECT_EQ(resolved[Service::kRanking].source, c.source);
        EXPECT_EQ(resolved.errors.size(), c.errors);
        // Only ranking is set in each row, so quote and price must come from the defaults every
        // time.
        EXPECT_EQ(resolved[Service::kQuote].host, "http://default-q");
        EXPECT_EQ(resolved[Service::kPrice].source, HostSource::kDefault);
    }
}

TEST_F(SettingsTest, ShowsEachHostWithItsSource) {
    const SettingsFile file = ReadText("[services]\nprice=http://price.test\nquote=ftp://bad\n");
    Environment env;
    env.hosts.quote = "http://quote.env:81";
    env.hosts.ranking = "ranking.env";
    HostOptions options;
    options.price = "http://price.opt";
    const auto resolved =
        ResolveHosts(options, env, file, HostTexts{"http://r.default", "http://q", "http://p"});
    // There is one line per service in ranking, quote, price order, each naming where its value
    // came from.
    EXPECT_EQ(platform::DescribeHosts(resolved, file.path),
              "ranking: http://r.default (built in)\n"
              "quote: http://quote.env:81 (from the environment variable RANKELLE_QUOTE_HOST)\n"
              "price: http://price.opt (from the option --price-host)\n");
    ASSERT_EQ(resolved.errors.size(), 1u);
    // An error names the variable, gives the reason and quotes the rejected text.
    EXPECT_EQ(resolved.errors[0],
              "RANKELLE_RANKING_HOST: the address does not start with http:// or https:// "
              "('ranking.env')");
    EXPECT_EQ(platform::SourceText(Service::kPrice, HostSource::kFile, file.path),
              "from the settings file " + path_);
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(SettingsTest, WritingChangesTheHostsAndKeepsEveryOtherLine) {
    // This file uses CRLF and has no final newline. It has two [services] sections, one spelled
    // "[Services]", an indented key and a comment line inside the section.
    const std::string before =
        "# my settings\r\n"
        "[general]\r\n"
        "colour = blue ; a comment that is part of the value\r\n"
        "[Services]\r\n"
        "  Ranking = http://old-ranking\r\n"
        "; quote was here\r\n"
        "unknown=kept\r\n"
        "\r\n"
        "[capture]\r\n"
        "retries=3\r\n"
        "[services]\r\n"
        "ranking=http://second-old\r\n"
        "price=http://old-price\r\n"
        "[export]\r\n"
        "database=/data/x.sqlite";
    fs::create_directories(fs::path(path_).parent_path());
    WriteBytes(path_, before);
    const auto error =
        WriteSettings(path_, HostTexts{"http://new-ranking/", "HTTP://new-quote:8080", ""});
    ASSERT_FALSE(error) << *error;
    // The first ranking line keeps its indent and " = " spacing. Quote is added after the
    // section's last pair, before the blank line, with the file's CRLF. In the second [services]
    // the repeated ranking and the emptied price are removed but the header stays, and the missing
    // final newline stays missing.
    EXPECT_EQ(ReadBytes(path_),
              "# my settings\r\n"
              "[general]\r\n"
              "colour = blue ; a comment that is part of the value\r\n"
              "[Services]\r\n"
              "  Ranking = http://new-ranking\r\n"
              "; quote was here\r\n"
              "unknown=kept\r\n"
              "quote=http://new-quote:8080\r\n"
              "\r\n"
              "[capture]\r\n"
              "retries=3\r\n"
              "[services]\r\n"
              "[export]\r\n"
              "database=/data/x.sqlite");
    const SettingsFile after = ReadSettings(path_);
    EXPECT_FALSE(after.problem);
    // The uppercase scheme and trailing '/' were normalised before writing, so the read-back hosts
    // differ from the texts that were passed in.
    EXPECT_EQ(after.hosts, (HostTexts{"http://new-ranking", "http://new-quote:8080", ""}));
    EXPECT_EQ(after.retries, 3);
    EXPECT_EQ(after.exportDatabase, "/data/x.sqlite");
}

TEST_F(SettingsTest, WritingAddsTheSectionOrTheKeysWhereMissing) {
    struct Case {
        std::string name;
        std::string before;
        HostTexts hosts;
        std::string after;
    };
    // A new section goes at the end after one blank line, and a newline is first added to a last
    // line that lacked one. New keys go after the section's last pair, or right after the header
    // when it has none. A bad line is not a pair, so it stays below the new key. Empty hosts are
    // never written.
    const std::vector<Case> cases = {
        {"no section", "[capture]\nretries=1", HostTexts{"http://r", "", "http://p"},
         "[capture]\nretries=1\n\n[services]\nranking=http://r\nprice=http://p\n"},
        {"empty section", "[services]\n\n[export]\n", HostTexts{"", "http://q", ""},
         "[services]\nquote=http://q\n\n[export]\n"},
        {"keys after the section's last pair",
         "[services]\nranking=http://r\n# end of services\n[capture]\n",
         HostTexts{"http://r2", "http://q", "http://p"},
         "[services]\nranking=http://r2\nquote=http://q\nprice=http://p\n# end of services\n"
         "[capture]\n"},
        {"all emptied, nothing added", "[services]\nranking=http://r\nquote=http://q\n",
         HostTexts{}, "[services]\n"},
        {"a bad line stays", "[services]\nwhatever this is\n", HostTexts{"http://r", "", ""},
         "[services]\nranking=http://r\nwhatever this is\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(fs::path(path_).parent_path());
        WriteBytes(path_, c.before);
        const auto error = WriteSettings(path_, c.hosts);
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(ReadBytes(path_), c.after);
        // Every host in the table is already normalised, so reading back must return exactly what
        // was passed.
        EXPECT_EQ(ReadSettings(path_).hosts, c.hosts);
    }
}

// The deeper/config folders do not exist yet, so WriteSettings must create the whole chain.
TEST_F(SettingsTest, WritingCreatesTheFoldersAndTheFile) {
    Environment env;
    env.xdgConfigHome = (dir_.path() / "deeper/config").string();
    const std::string path = platform::SettingsPath(env);
    const auto error = WriteSettings(path, HostTexts{"http://r", "http://q", "http://p"});
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(ReadBytes(path), "[services]\nranking=http://r\nquote=http://q\nprice=http://p\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() / "deeper/config/rankelle").c_str(), &st), 0);
    // The rankelle folder is created with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadSettings(path).hosts, (HostTexts{"http://r", "http://q", "http://p"}));
}

TEST_F(SettingsTest, WritingReplacesTheFileWholeByRenaming) {
    fs::create_directories(fs::path(path_).parent_path());
    WriteBytes(path_, "[services]\nranking=http://old\n");
    ::chmod(path_.c_str(), 0640);
    // A second name for the old file: a rewrite in place would change it too.
    const fs::path oldName = dir_.path() / "old-link";
    // If the file were rewritten in place, the hard link would see the new bytes. Writing a new
    // file and renaming it over the old name leaves oldName with the old content.
    fs::create_hard_link(path_, oldName);

    ASSERT_FALSE(WriteSettings(path_, HostTexts{"http://new", "", ""}));
    EXPECT_EQ(ReadBytes(oldName), "[services]\nranking=http://old\n");
    EXPECT_EQ(ReadBytes(path_), "[services]\nranking=http://new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The new file takes over the old file's 0640 mode instead of a default one.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    // No temporary file may be left in the folder after the rename.
    EXPECT_EQ(names, std::vector<std::string>{"rankelle.conf"});
}

TEST_F(SettingsTest, WritingThroughASymbolicLinkReplacesItsTarget) {
    fs::create_directories(fs::path(path_).parent_path());
    const fs::path real = dir_.path() / "dotfiles" / "rankelle.conf";
    fs::create_directories(real.parent_path());
    WriteBytes(real, "[services]\nquote=http://old\n");
    // The settings path is a symbolic link into dotfiles. Writing must keep the link and replace
    // the file it points to.
    fs::create_symlink(real, path_);
    ASSERT_FALSE(WriteSettings(path_, HostTexts{"", "http://new", ""}));
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ReadBytes(real), "[services]\nquote=http://new\n");
}

TEST_F(SettingsTest, WritingFailsWithAReasonAndChangesNothing) {
    fs::create_directories(fs::path(path_).parent_path());
    WriteBytes(path_, "[services]\nranking=http://old\n");
    // The quote address has a path, so the call must fail before touching the file. The message
    // gives the path, "not written", the key and the check's reason.
    auto error = WriteSettings(path_, HostTexts{"http://r", "http://q/x", ""});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, path_ +
                          " not written: quote: the address has a path after the host: only "
                          "a '/' may follow the host and port");
    EXPECT_EQ(ReadBytes(path_), "[services]\nranking=http://old\n");

    // A file where a folder should be.
    WriteBytes(dir_.path() / "plain", "");
    // "plain" is a file, so the folders under it cannot be made, and the error names that first
    // part of the path that is not a folder.
    error = WriteSettings((dir_.path() / "plain/rankelle/rankelle.conf").string(),
                          HostTexts{"http://r", "", ""});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
              "cannot create the folder " + (dir_.path() / "plain").string() + ": not a folder");

    // An empty path is what SettingsPath gives when neither base folder is absolute, so the error
    // points to XDG_CONFIG_HOME.
    error = WriteSettings("", HostTexts{"http://r", "", ""});
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("XDG_CONFIG_HOME"), std::string::npos);
}

}  // namespace
