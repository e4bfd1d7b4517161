/*
 * Parses the capture's command line from one table, kOptions, in which each row pairs a short and
 * long name, a value placeholder, help text and a setter lambda. platform::ParseCommandLine
 * applies the setters, and platform::OptionsHelp builds the --help list from the same rows, so the
 * two cannot drift apart. A setter returns an empty text on success, or the message for a bad
 * value. Once the whole line is read, ParseCaptureOptions returns early for --help, --version,
 * --show-settings and --market-calendar. Otherwise it runs CheckValues, which judges the
 * daily-file name, the folder and the ranking host, and normalises the host.
 */
#include "cli/options.h"

#include <string_view>

#include "capture/market_calendar.h"
#include "platform/command_line.h"
#include "platform/mbcs.h"
#include "platform/settings.h"

namespace {

using OptionRow = platform::OptionRow<CaptureOptions>;

// A whole number from `low` to `high`, written in decimal digits alone.
std::optional<int> Number(const std::string& text, int low, int high) {
    // The six-digit limit keeps the value below 1,000,000, so the loop cannot overflow an int. An
    // empty text, a sign or a space is refused. "0042" against 0..5 gives 42, which is out of
    // range, so the result is nullopt.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Every option, in the order --help lists them. Adding an option is adding a row.
constexpr OptionRow kOptions[] = {
    {'C', "directory", "DIR", "capture in DIR: the daily and history files go there",
     [](CaptureOptions& o, const std::string& v) {
         // An empty value is kept here and refused later by CheckValues, once the whole line has
         // been read.
         o.directory = v;
         return std::string();
     }},
    {'\0', "force", "",
     "replace the newest capture: its daily file and its\n"
     "history lines; kept unless this capture brings one in",
     [](CaptureOptions& o, const std::string&) {
         o.force = true;
         return std::string();
     }},
    {'\0', "ranking-host", "URL",
     "take the pages from URL (http://host[:port]) instead\n"
     "of the settings' ranking service, for this run",
     [](CaptureOptions& o, const std::string& v) {
         // Stored as typed; CheckValues validates it and replaces it with the checked host.
         o.rankingHost = v;
         return std::string();
     }},
    {'\0', "retries", "N",
     "try a page whose table did not arrive up to N more\n"
     "times (0 to 5; default 2, or [capture] retries=)",
     [](CaptureOptions& o, const std::string& v) {
         // Number returns nullopt for a bad value, and that empty optional both records the
         // failure and chooses the message below. The typed value is escaped, as it is in every
         // other message.
         o.retries = Number(v, 0, platform::kMaxRetries);
         return o.retries ? std::string()
                          : "--retries wants a number from 0 to 5, got '" +
                                platform::EscapeForMessage(v) + "'";
     }},
    {'\0', "market-days-only", "",
     "capture nothing on a day the Tokyo Stock Exchange is\n"
     "closed (status 5), as the shipped timer does",
     [](CaptureOptions& o, const std::string&) {
         o.marketDaysOnly = true;
         return std::string();
     }},
    {'\0', "notify", "",
     "send a desktop notification when the capture ends\n"
     "with status 1, 2, 4 or 78",
     [](CaptureOptions& o, const std::string&) {
         o.notify = true;
         return std::string();
     }},
    {'q', "quiet", "",
     "no progress, and no summary when everything arrived;\n"
     "problems are still reported",
     [](CaptureOptions& o, const std::string&) {
         o.quiet = true;
         return std::string();
     }},
    {'\0', "show-settings", "",
     "show the service hosts, where each comes from, and\nthe settings file, and exit",
     [](CaptureOptions& o, const std::string&) {
         o.showSettings = true;
         return std::string();
     },
     true},
    {'\0', "market-calendar", "YEAR",
     "print the weekdays of YEAR on which the exchange is\nclosed, and exit",
     [](CaptureOptions& o, const std::string& v) {
         // The accepted years are the bounds the market calendar declares, so a year outside them
         // is refused here rather than later.
         o.marketCalendar = Number(v, kMarketCalendarFirstYear, kMarketCalendarLastYear);
         return o.marketCalendar ? std::string()
                                 : "--market-calendar wants a year from " +
                                       std::to_string(kMarketCalendarFirstYear) + " to " +
                                       std::to_string(kMarketCalendarLastYear) + ", got '" +
                                       platform::EscapeForMessage(v) + "'";
     },
     true},
    {'h', "help", "", "show this help and exit",
     [](CaptureOptions& o, const std::string&) {
         o.help = true;
         return std::string();
     },
     true},
    {'\0', "version", "", "show the version and exit",
     [](CaptureOptions& o, const std::string&) {
         o.version = true;
         return std::string();
     },
     true},
};

// What the values say about themselves, once the whole line is read.
std::string CheckValues(CaptureOptions& options) {
    // An explicitly empty DAILY-FILE is refused. This differs from giving none, which means the
    // name for this moment.
    if (options.dailyFile && options.dailyFile->empty()) return "the DAILY-FILE name is empty";
    // The capture names its files in code page 932: a name it cannot hold
    // would be written as another one.
    if (options.dailyFile &&
        platform::ToUtf8(platform::FromUtf8(*options.dailyFile)) != *options.dailyFile) {
        // Reached when converting the name to code page 932 and back did not give the same text,
        // which happens for a character with no code page 932 form.
        return "the DAILY-FILE name '" + platform::EscapeForMessage(*options.dailyFile) +
               "' has characters that code page 932 (Shift_JIS) lacks";
    }
    // -C with an empty value is refused; leaving -C out is how the working folder is chosen.
    if (options.directory && options.directory->empty()) return "the folder name is empty";
    if (options.rankingHost) {
        // The one host check of the settings; a trailing slash is dropped,
        // so that the page addresses do not double the path's own.
        const platform::HostCheck check = platform::CheckHost(*options.rankingHost);
        if (!check.ok()) {
            return "--ranking-host wants http://host[:port] or https://host[:port]: " +
                   std::string(check.reason()) + ", got '" +
                   platform::EscapeForMessage(*options.rankingHost) + "'";
        }
        // Later code sees check.host, not the text that was typed.
        options.rankingHost = check.host;
    }
    return {};
}

}  // namespace

// The positional callback takes the single DAILY-FILE. A second positional argument is an error
// that names both.
std::string ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options) {
    std::string problem = platform::ParseCommandLine<CaptureOptions>(
        args, kOptions, options, [](CaptureOptions& o, const std::string& arg) -> std::string {
            if (o.dailyFile) {
                return "one DAILY-FILE only, got '" + platform::EscapeForMessage(*o.dailyFile) +
                       "' and '" + platform::EscapeForMessage(arg) + "'";
            }
            o.dailyFile = arg;
            return {};
        });
    // A parse problem is returned before any value check, so CheckValues never sees a half-read
    // line.
    if (!problem.empty()) return problem;
    // These options skip CheckValues. With --help, for example, an empty -C or a bad
    // --ranking-host on the same line goes unreported.
    if (options.help || options.version || options.showSettings || options.marketCalendar) {
        return {};
    }
    return CheckValues(options);
}

// Written by hand and kept in step with kOptions, unlike the options list in CaptureHelpText,
// which comes from the table.
std::string CaptureUsageLine() {
    return "Usage: rankelle-capture [-q] [--force] [-C DIR] [--ranking-host URL] [--retries N]\n"
           "                        [--market-days-only] [--notify] [DAILY-FILE]\n";
}

std::string CaptureHelpText() {
    std::string text =
        "Usage: rankelle-capture [OPTIONS] [DAILY-FILE]\n"
        "Captures the day's two stock rankings once, exactly as the Fetch button of the\n"
        "Rankelle window does: twenty pages into the daily file, and each stock's row\n"
        "appended to its history file (code<CODE><MARKET>.csv) in the working folder.\n"
        "\n"
        "DAILY-FILE is taken as the window takes its file-name box: by default the name\n"
        "for this moment (YYYYMMDDam.csv, pm from 13:00), and its part before the first\n"
        "'.' starts every history line (so it needs one after its first character).\n"
        "It names a file in the capture's folder (the working folder, or DIR): give\n"
        "the folder with -C. An existing daily file is not captured again.\n"
        "\n"
        "Options:\n";
    // "  -C, --directory DIR" and the help from the 27th column on.
    text += platform::OptionsHelp<CaptureOptions>(kOptions, 26);
    text +=
        "\n"
        "A capture is one unit: the daily file is written under a hidden temporary name\n"
        "and the history lines wait until every page has come; then the history lines\n"
        "are appended and the daily file gets its name. A capture that is stopped (a\n"
        "signal, a full disk) leaves every file as it was, and one that was killed is\n"
        "rolled back by the next program that uses the folder. When no page delivered a\n"
        "ranking table, nothing is written. One capture at a time runs in a folder.\n"
        "Progress goes to standard error (a bar on a terminal, else a line a page), the\n"
        "summary line to standard output.\n"
        "\n"
        "Settings:\n"
        "The ranking service's host comes from --ranking-host, else the environment\n"
        "variable RANKELLE_RANKING_HOST, else the settings file\n"
        "$XDG_CONFIG_HOME/rankelle/rankelle.conf (~/.config/rankelle/rankelle.conf),\n"
        "which the window writes from its window menu (the connection settings):\n"
        "\n"
        "  [services]\n"
        "  ranking=http://ranking.example.com\n"
        "  [capture]\n"
        "  retries=2\n"
        "\n"
        "Exit status:\n"
        "   0  all twenty pages arrived with a table and every history line was written\n"
        "   1  some pages failed or history lines were not written\n"
        "   2  a file, or standard output, could not be written (the message names it)\n"
        "   3  the daily file exists and --force was not given, another capture is\n"
        "      running in its folder, or --force was asked of a capture that is not the\n"
        "      newest\n"
        "   4  nothing was captured: no page delivered a ranking table\n"
        "   5  the market is closed today (--market-days-only)\n"
        "  64  the command line is wrong\n"
        "  78  the settings are wrong, or the ranking service is not set yet\n";
    return text;
}
