#include "cli/options.h"

#include <string_view>

#include "platform/mbcs.h"

namespace {

// What an option does with its value (empty for a flag); returns a problem,
// or an empty text.
using Apply = std::string (*)(CaptureOptions& options, const std::string& value);

struct OptionSpec {
    char shortName;              // '\0' when it has none
    std::string_view longName;   // without the leading "--"
    std::string_view valueName;  // empty for a flag
    std::string_view help;       // lines after the first are indented under it
    Apply apply;
    bool answersAlone = false;  // --help, --version: the rest is not read
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every option, in the order --help lists them. Adding an option is adding a row.
constexpr OptionSpec kOptions[] = {
    {'C', "directory", "DIR", "capture in DIR: the daily and history files go there",
     [](CaptureOptions& o, const std::string& v) {
         o.directory = v;
         return std::string();
     }},
    {'\0', "force", "",
     "replace an existing daily file; it keeps its content\n"
     "unless this capture brings in at least one page",
     [](CaptureOptions& o, const std::string&) {
         o.force = true;
         return std::string();
     }},
    {'\0', "ranking-host", "URL",
     "take the pages from URL (http://host[:port]) instead\n"
     "of the built-in ranking service",
     [](CaptureOptions& o, const std::string& v) {
         o.rankingHost = v;
         return std::string();
     }},
    {'q', "quiet", "",
     "no progress, and no summary when everything arrived;\n"
     "problems are still reported",
     [](CaptureOptions& o, const std::string&) {
         o.quiet = true;
         return std::string();
     }},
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

const OptionSpec* FindLong(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.longName == name) return &spec;
    }
    return nullptr;
}

const OptionSpec* FindShort(char letter) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName != '\0' && spec.shortName == letter) return &spec;
    }
    return nullptr;
}

// What the values say about themselves, once the whole line is read.
std::string CheckValues(CaptureOptions& options) {
    if (options.dailyFile && options.dailyFile->empty()) return "the DAILY-FILE name is empty";
    // The capture names its files in code page 932: a name it cannot hold
    // would be written as another one.
    if (options.dailyFile &&
        platform::ToUtf8(platform::FromUtf8(*options.dailyFile)) != *options.dailyFile) {
        return "the DAILY-FILE name '" + *options.dailyFile +
               "' has characters that code page 932 (Shift_JIS) lacks";
    }
    if (options.directory && options.directory->empty()) return "the folder name is empty";
    if (options.rankingHost) {
        std::string& host = *options.rankingHost;
        const std::size_t scheme = StartsWith(host, "http://")    ? 7
                                   : StartsWith(host, "https://") ? 8
                                                                  : 0;
        // The page addresses are joined to the host as it stands: a
        // trailing slash would double the path's own.
        while (host.size() > scheme && host.back() == '/') host.pop_back();
        if (scheme == 0 || host.size() == scheme) {
            return "--ranking-host wants http://host[:port] or https://host[:port], got '" + host +
                   "'";
        }
    }
    return {};
}

}  // namespace

std::string ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options) {
    auto operand = [&options](const std::string& arg) -> std::string {
        if (options.dailyFile) {
            return "one DAILY-FILE only, got '" + *options.dailyFile + "' and '" + arg + "'";
        }
        options.dailyFile = arg;
        return {};
    };
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (StartsWith(arg, "--")) {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const OptionSpec* spec = FindLong(std::string_view(name).substr(2));
            if (!spec) return "unknown option '" + name + "'";
            std::optional<std::string> value;
            if (equals != std::string::npos) value = arg.substr(equals + 1);
            if (spec->valueName.empty() && value) return "option '" + name + "' takes no value";
            if (!spec->valueName.empty() && !value) {
                if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
                value = args[++i];
            }
            if (std::string problem = spec->apply(options, value.value_or("")); !problem.empty()) {
                return problem;
            }
            if (spec->answersAlone) return {};
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // A cluster of letters; one that takes a value takes the rest of
            // the argument, or the next one.
            for (std::size_t c = 1; c < arg.size(); ++c) {
                const OptionSpec* spec = FindShort(arg[c]);
                if (!spec) return std::string("unknown option '-") + arg[c] + "'";
                std::string value;
                const bool takesValue = !spec->valueName.empty();
                if (takesValue) {
                    if (c + 1 < arg.size()) {
                        value = arg.substr(c + 1);
                    } else if (i + 1 < args.size()) {
                        value = args[++i];
                    } else {
                        return std::string("option '-") + arg[c] + "' needs a value";
                    }
                }
                if (std::string problem = spec->apply(options, value); !problem.empty()) {
                    return problem;
                }
                if (spec->answersAlone) return {};
                if (takesValue) break;
            }
            continue;
        }
        if (std::string problem = operand(arg); !problem.empty()) return problem;
    }
    for (; i < args.size(); ++i) {
        if (std::string problem = operand(args[i]); !problem.empty()) return problem;
    }
    return CheckValues(options);
}

std::string CaptureUsageLine() {
    return "Usage: rankelle-capture [-q] [--force] [-C DIR] [--ranking-host URL] [DAILY-FILE]\n";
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
        "'.' starts every history line. An existing daily file is not captured again.\n"
        "\n"
        "Options:\n";
    // "  -C, --directory DIR" and the help from the 27th column on.
    constexpr std::size_t kHelpColumn = 26;
    for (const OptionSpec& spec : kOptions) {
        std::string left = "  ";
        left += spec.shortName != '\0' ? std::string("-") + spec.shortName + ", " : "    ";
        left += "--";
        left += spec.longName;
        if (!spec.valueName.empty()) {
            left += ' ';
            left += spec.valueName;
        }
        left.resize(left.size() + 2 > kHelpColumn ? left.size() + 2 : kHelpColumn, ' ');
        text += left;
        std::string_view help = spec.help;
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
            text += help.substr(0, end);
            text += '\n';
            text += std::string(kHelpColumn, ' ');
            help.remove_prefix(end + 1);
        }
        text += help;
        text += '\n';
    }
    text +=
        "\n"
        "The daily file is written under a hidden temporary name beside it and gets its\n"
        "name at the end, so no reader ever sees half of it. When no page delivered a\n"
        "ranking table, no daily file is left. One capture at a time runs in a folder.\n"
        "Progress goes to standard error (a bar on a terminal, else a line a page), the\n"
        "summary line to standard output.\n"
        "\n"
        "Exit status:\n"
        "   0  all twenty pages arrived with a table and every history line was written\n"
        "   1  some pages failed or history lines were not written\n"
        "   2  a file, or standard output, could not be written (the message names it)\n"
        "   3  the daily file exists and --force was not given, or another capture is\n"
        "      running in its folder\n"
        "  64  the command line is wrong\n";
    return text;
}
