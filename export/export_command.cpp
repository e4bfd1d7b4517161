/*
 * Runs one rankelle-export command from its arguments to its exit status. It parses the arguments
 * against the option table and checks how they combine. With -C it moves into the folder under a
 * guard, and with --if-configured it takes the database from the settings. It then passes one
 * Messages and one RunCounts to either WriteCsvFile or ImportIntoDatabase. Those counts decide the
 * exit status and the summary line. Messages reads the working directory when it is built, so it
 * has to be created after any -C change for its paths to name that folder.
 */
#include "export/export_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "capture/daily_capture.h"
#include "export/export_run.h"
#include "export/folder_scan.h"
#include "export/utf8_text.h"
#include "platform/command_line.h"
#include "platform/folder.h"
#include "platform/settings.h"

#ifndef RANKELLE_VERSION
#error "RANKELLE_VERSION must be defined by the build"
#endif

namespace exporter {

// getcwd with a null buffer and size 0 allocates the path, which is why it is freed here. When
// getcwd fails, folder_ stays empty and names are shown as they were given. The trailing slash
// lets Path join a folder and a name by plain concatenation; "/" already ends in one.
Messages::Messages(std::ostream& err) : err_(err) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd) {
        folder_ = cwd;
        std::free(cwd);
        if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    }
}

// "." shows the folder itself without its trailing slash, so "/home/u/caps/" gives "/home/u/caps".
// The root "/" is kept as it is, since removing its slash would leave nothing. Every result passes
// through ShownName, so the bytes of a name that cannot be shown are escaped.
std::string Messages::Path(std::string_view name) const {
    if (name == ".")
        return ShownName(folder_.size() > 1 ? folder_.substr(0, folder_.size() - 1) : folder_);
    if (!name.empty() && name[0] == '/') return ShownName(name);
    return ShownName(folder_ + std::string(name));
}

void Messages::About(std::string_view name, const std::string& what) {
    err_ << kProgram << ": " << Path(name) << ": " << what << "\n";
}

// Maps the errno values that reading a capture file produces to plain reasons: EWOULDBLOCK for a
// file that another program holds locked, EISDIR and EINVAL for names that are not regular files.
// Any other value is given through strerror. `consequence` follows after a semicolon.
void Messages::Unreadable(std::string_view name, int err, const char* consequence) {
    const std::string why = err == EWOULDBLOCK ? "is being written by another program"
                            : err == EISDIR    ? "is a folder"
                            : err == EINVAL    ? "is not a regular file"
                                            : std::string("cannot be read: ") + std::strerror(err);
    About(name, why + "; " + consequence);
}

void Messages::Skipped(std::string_view name, std::size_t lines, std::size_t firstLine) {
    std::string what = std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                       " skipped: not a record line of eight fields with whole numbers as rank, "
                       "code, price and volume";
    if (firstLine > 0) what += " (the first is line " + std::to_string(firstLine) + ")";
    About(name, what);
}

// Sixteen bytes hold "YYYY-MM-DD" and its terminator. snprintf cuts anything longer instead of
// overflowing the buffer.
std::string IsoDate(const DailyFileName& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// gmtime_r breaks the time down in UTC whatever the local time zone is, so 0 gives
// "1970-01-01T00:00:00Z".
std::string IsoUtcTime(std::int64_t secondsSince1970) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace exporter

namespace {

using exporter::kProgram;

// Printed after every command-line problem, before the hint to use --help.
constexpr char kUsageLines[] =
    "Usage: rankelle-export [-q] [-C DIR] DATABASE\n"
    "  or:  rankelle-export [-q] [-C DIR] --csv FILE\n"
    "  or:  rankelle-export [-q] [-C DIR] --if-configured\n";

// Followed by the option table that OptionsHelp builds from kOptions, and then by kHelpEnd.
constexpr char kHelp[] =
    "Usage: rankelle-export [OPTION]... DATABASE\n"
    "  or:  rankelle-export [OPTION]... --csv FILE\n"
    "  or:  rankelle-export [OPTION]... --if-configured\n"
    "Brings the captures of a Rankelle folder into a SQLite database: the rows of\n"
    "every daily file (YYYYMMDDam.csv, YYYYMMDDpm.csv), and, for captures whose daily\n"
    "file is gone, their lines in the history files (code<CODE><MARKET>.csv). With\n"
    "--csv, the same rows go into one CSV file instead.\n"
    "\n"
    "The database is kept up to date from run to run, cheaply enough to run after\n"
    "every capture: a capture already in it is skipped unless its daily file has\n"
    "changed, in which case its rows are replaced, and history files are read only\n"
    "from where the last run stopped. One run is one transaction. An empty or absent\n"
    "DATABASE is created; a file that is not a SQLite database, or a database of\n"
    "another program, is refused and left as it is. Texts are stored in UTF-8, the\n"
    "change and the rate as numbers (the rate in per cent), dates in ISO 8601. The\n"
    "schema and its views are described in the README.\n"
    "\n"
    "The CSV file is UTF-8 with a header line, quoted as RFC 4180 has it, and is\n"
    "written under a temporary name beside FILE that gets its name at the end.\n"
    "\n"
    "A line that is no record line is skipped, counted and reported with its file;\n"
    "it never stops the import. A one-line summary goes to standard output.\n"
    "\n"
    "Options:\n";

// After the options.
constexpr char kHelpEnd[] =
    "\n"
    "Exit status:\n"
    "   0  every capture was imported (or written)\n"
    "   1  lines that are no record lines were skipped (the summary counts them)\n"
    "   2  a file or the database could not be read or written (the message names\n"
    "      it), or the database is not rankelle-export's\n"
    "  64  the command line is wrong\n";

// The optionals tell an option that was never given apart from one given an empty value.
// ParseArguments reports these two cases differently.
struct Options {
    std::optional<std::string> directory;
    std::optional<std::string> csv;
    std::optional<std::string> database;
    bool ifConfigured = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The part after the last '/', or the whole path when it has none. For example, "out/code1234.csv"
// gives "code1234.csv".
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every option handler returns a problem text. An empty string means the value was accepted.
std::string Set(std::optional<std::string>& field, const std::string& value) {
    field = value;
    return {};
}

// Every option, in the order --help lists them.
constexpr platform::OptionRow<Options> kOptions[] = {
    {'C', "directory", "DIR",
     "read the captures in DIR instead of the working directory;\n"
     "a relative DATABASE or FILE is taken from there too",
     [](Options& o, const std::string& v) { return Set(o.directory, v); }},
    {'\0', "csv", "FILE", "write the rows into FILE as UTF-8 CSV instead of a database",
     [](Options& o, const std::string& v) { return Set(o.csv, v); }},
    {'\0', "if-configured", "",
     "take DATABASE from the settings file ([export] database=,\n"
     "in $XDG_CONFIG_HOME/rankelle/rankelle.conf); without one,\n"
     "do nothing (what the shipped timer runs after a capture)",
     [](Options& o, const std::string&) {
         // Only records the flag. ParseArguments checks afterwards that no DATABASE or --csv came
         // with it.
         o.ifConfigured = true;
         return std::string();
     }},
    {'q', "quiet", "", "no summary line when everything was imported",
     [](Options& o, const std::string&) {
         o.quiet = true;
         return std::string();
     }},
    {'h', "help", "", "display this help and exit",
     [](Options& o, const std::string&) {
         o.help = true;
         return std::string();
     },
     true},
    {'\0', "version", "", "output version information and exit",
     [](Options& o, const std::string&) {
         o.version = true;
         return std::string();
     },
     true},
};

// Fills `options`; returns what is wrong with the command line, or nothing.
std::string ParseArguments(const std::vector<std::string>& args, Options& options) {
    // The handler for words that are not options takes the first as DATABASE and rejects a second
    // one.
    std::string problem = platform::ParseCommandLine<Options>(
        args, kOptions, options, [](Options& o, const std::string& arg) -> std::string {
            if (o.database) {
                return "one DATABASE only, got '" + *o.database + "' and '" + arg + "'";
            }
            o.database = arg;
            return {};
        });
    // --help and --version skip the checks below, so they work even with an incomplete command
    // line.
    if (!problem.empty() || options.help || options.version) return problem;

    if (options.directory && options.directory->empty()) return "the folder name is empty";
    // With --if-configured the target comes from the settings later on, so an explicit target here
    // is an error and nothing else is checked.
    if (options.ifConfigured) {
        if (options.csv || options.database) {
            return "--if-configured takes the DATABASE from the settings: no DATABASE or --csv "
                   "FILE with it";
        }
        return {};
    }
    if (options.csv && options.database) {
        return "either a DATABASE or --csv FILE, not both ('" + *options.database + "' and '" +
               *options.csv + "')";
    }
    if (!options.csv && !options.database) return "no DATABASE given (or --csv FILE)";
    // Exactly one of the two is set at this point, because both-set and neither-set were rejected
    // above.
    const std::string& target = options.csv ? *options.csv : *options.database;
    if (target.empty())
        return options.csv ? "the --csv FILE name is empty" : "the DATABASE name is empty";
    // A file of those names would be read as a capture on the next run.
    const std::string base = BaseName(target);
    // For example, --csv out/code1234.csv is refused, because its base name has "code", four
    // digits and ".csv".
    if (IsDailyFileName(base) || exporter::IsHistoryFileName(base)) {
        return "'" + target + "' is named like a " + (IsDailyFileName(base) ? "daily" : "history") +
               " file, which the next run would read as one; choose another name";
    }
    return {};
}

// Picks the singular only for exactly 1, so 0 gives "0 rows".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::int64_t SystemNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const ExportConsole& console) {
    Options options;
    // The problem text can quote arguments, so it goes through ShownName before it is printed.
    if (const std::string problem = ParseArguments(args, options); !problem.empty()) {
        err << kProgram << ": " << exporter::ShownName(problem) << "\n"
            << kUsageLines << "Try 'rankelle-export --help' for more information.\n";
        return export_status::kUsage;
    }
    if (options.help) {
        out << kHelp << platform::OptionsHelp<Options>(kOptions, 23, '=') << kHelpEnd;
        return export_status::kComplete;
    }
    if (options.version) {
        out << kProgram << " " << RANKELLE_VERSION << "\n";
        return export_status::kComplete;
    }

    // The guard returns to the original working directory when the command returns, on every path
    // out of it. errno is saved before any output, which could change it.
    platform::WorkingDirectoryGuard workingDirectory;
    if (options.directory && !workingDirectory.Change(*options.directory)) {
        const int cause = errno;
        err << kProgram << ": " << exporter::ShownName(*options.directory)
            << ": cannot read the captures there: " << std::strerror(cause) << "\n";
        return export_status::kFileError;
    }

    // The settings are read after the -C change, so a relative database name in them is taken from
    // the -C folder.
    if (options.ifConfigured) {
        const platform::SettingsFile settings =
            platform::ReadSettings(platform::SettingsPath(platform::Environment::FromProcess()));
        if (settings.problem) {
            err << kProgram << ": the settings file is wrong: " << settings.problem->Message()
                << "\n";
            return export_status::kFileError;
        }
        // No database asked for: nothing to do.
        if (settings.exportDatabase.empty()) return export_status::kComplete;
        options.database = settings.exportDatabase;
    }

    // Built only now, so that Path resolves names against the -C folder.
    exporter::Messages messages(err);
    exporter::RunCounts counts;
    int result = 0;
    try {
        if (options.csv) {
            // Signal cleanup is set up only when the caller asks for it.
            if (console.cleanUpOnSignal) exporter::CleanUpCsvOnSignal();
            result = exporter::WriteCsvFile(*options.csv, console.heldFileWaitMs, messages, counts);
        } else {
            // The time source can be replaced through ExportConsole.now; without one, the system
            // clock is used.
            const std::int64_t now = console.now ? console.now() : SystemNow();
            result = exporter::ImportIntoDatabase(*options.database, now, console.heldFileWaitMs,
                                                  messages, counts);
        }
    } catch (const std::exception& error) {
        err << kProgram << ": " << error.what() << "\n";
        return export_status::kFileError;
    }
    // A nonzero result has already printed its message, so no summary follows.
    if (result != 0) return export_status::kFileError;

    // A file error outranks skipped lines. A run with an unreadable file and 3 skipped lines
    // returns 2, not 1.
    const int status = counts.fileError          ? export_status::kFileError
                       : counts.linesSkipped > 0 ? export_status::kLinesSkipped
                                                 : export_status::kComplete;
    // -q hides the summary only when the status is 0. A run with skipped lines or a file error
    // still prints its counts.
    if (options.quiet && status == export_status::kComplete) return status;
    const std::string target = exporter::ShownName(options.csv ? *options.csv : *options.database);
    out << kProgram << ": " << target << ": ";
    // A CSV file is written whole each time, so it has no unchanged or replaced counts to report.
    if (options.csv) {
        out << Count(counts.imported, "capture", "captures") << " written (" << counts.historyOnly
            << " from history lines only), ";
    } else {
        out << Count(counts.imported, "capture", "captures") << " imported (" << counts.historyOnly
            << " from history lines only), " << counts.unchanged << " unchanged, "
            << counts.replaced << " replaced; ";
    }
    out << Count(counts.rows, "row", "rows") << " written; "
        << Count(counts.linesSkipped, "line", "lines") << " skipped\n";
    return status;
}
