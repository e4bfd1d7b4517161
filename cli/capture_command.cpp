#include "cli/capture_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "capture/daily_file_name.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "config/service_hosts.h"
#include "platform/clock.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "res/file_messages.h"

#ifndef RANKELLE_VERSION
#error "RANKELLE_VERSION must be defined by the build"
#endif

namespace {

constexpr char kProgram[] = "rankelle-capture";
constexpr int kPages = 20;

constexpr char kUsageLine[] =
    "Usage: rankelle-capture [-q] [--force] [-C DIR] [--ranking-host URL] [DAILY-FILE]\n";

constexpr char kHelp[] =
    "Usage: rankelle-capture [OPTIONS] [DAILY-FILE]\n"
    "Captures the day's two stock rankings once, exactly as the Fetch button of the\n"
    "Rankelle window does: twenty pages into the daily file, and each stock's row\n"
    "appended to its history file (code<CODE><MARKET>.csv) in the working folder.\n"
    "\n"
    "DAILY-FILE is taken as the window takes its file-name box: by default the name\n"
    "for this moment (YYYYMMDDam.csv, pm from 13:00), and its part before the first\n"
    "'.' starts every history line. An existing daily file is not captured again.\n"
    "\n"
    "Options:\n"
    "  -C, --directory DIR     capture in DIR: the daily and history files go there\n"
    "      --force             replace an existing daily file; it keeps its content\n"
    "                          unless this capture brings in at least one page\n"
    "      --ranking-host URL  take the pages from URL (http://host[:port]) instead\n"
    "                          of the built-in ranking service\n"
    "  -q, --quiet             no progress, and no summary when everything arrived;\n"
    "                          problems are still reported\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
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
    "   2  a file could not be written (the message names it)\n"
    "   3  the daily file exists and --force was not given, or another capture is\n"
    "      running in its folder\n"
    "  64  the command line is wrong\n";

// ---------------------------------------------------------------------------
// Command line

struct Options {
    std::optional<std::string> directory;
    std::optional<std::string> rankingHost;
    std::optional<std::string> dailyFile;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Fills `options`; returns what is wrong with the command line, or nothing.
std::string ParseArguments(const std::vector<std::string>& args, Options& options) {
    std::size_t i = 0;
    auto operand = [&options](const std::string& arg) -> std::string {
        if (options.dailyFile) {
            return "one DAILY-FILE only, got '" + *options.dailyFile + "' and '" + arg + "'";
        }
        options.dailyFile = arg;
        return {};
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (StartsWith(arg, "--")) {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            std::optional<std::string> value;
            if (equals != std::string::npos) value = arg.substr(equals + 1);
            const bool takesValue = name == "--directory" || name == "--ranking-host";
            const bool isFlag =
                name == "--force" || name == "--quiet" || name == "--help" || name == "--version";
            if (!takesValue && !isFlag) return "unknown option '" + name + "'";
            if (isFlag && value) return "option '" + name + "' takes no value";
            if (takesValue && !value) {
                if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
                value = args[++i];
            }
            if (name == "--directory") options.directory = *value;
            if (name == "--ranking-host") options.rankingHost = *value;
            if (name == "--force") options.force = true;
            if (name == "--quiet") options.quiet = true;
            if (name == "--help") options.help = true;
            if (name == "--version") options.version = true;
            // What was asked for is answered; the rest is not read.
            if (options.help || options.version) return {};
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t c = 1; c < arg.size(); ++c) {
                const char letter = arg[c];
                if (letter == 'q') {
                    options.quiet = true;
                } else if (letter == 'h') {
                    options.help = true;
                    return {};
                } else if (letter == 'C') {
                    if (c + 1 < arg.size()) {
                        options.directory = arg.substr(c + 1);
                    } else if (i + 1 < args.size()) {
                        options.directory = args[++i];
                    } else {
                        return "option '-C' needs a value";
                    }
                    break;
                } else {
                    return std::string("unknown option '-") + letter + "'";
                }
            }
            continue;
        }
        if (std::string problem = operand(arg); !problem.empty()) return problem;
    }
    for (; i < args.size(); ++i) {
        if (std::string problem = operand(args[i]); !problem.empty()) return problem;
    }

    if (options.dailyFile && options.dailyFile->empty()) return "the DAILY-FILE name is empty";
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

// ---------------------------------------------------------------------------
// Files and folders

// The absolute, tidied path of a name relative to the working directory, as
// the window shows it in its messages (UTF-8).
std::string FullPathOf(const std::string& sysName) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(sysName, ec);
    return (ec ? std::filesystem::path(sysName) : path).lexically_normal().string();
}

std::string FileMessage(const char* format, const std::string& utf8Path) {
    std::string text = format;
    const std::size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, utf8Path);
    return text;
}

// Goes back to the working directory it was made in when it goes.
class WorkingDirectoryGuard {
  public:
    ~WorkingDirectoryGuard() {
        if (previous_ >= 0) {
            (void)!::fchdir(previous_);
            ::close(previous_);
        }
    }
    bool Change(const std::string& folder) {
        if (previous_ < 0) previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return ::chdir(folder.c_str()) == 0;
    }

  private:
    int previous_ = -1;
};

// The whole run holds an exclusive lock on the daily file's folder, so two
// captures started together in one folder never both write there. The lock
// goes with the process: nothing is left on disk.
class FolderLock {
  public:
    enum class Result { kLocked, kHeldElsewhere, kUnavailable };
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    Result Lock(const std::string& sysFolder) {
        fd_ = ::open(sysFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return Result::kUnavailable;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            const bool held = errno == EWOULDBLOCK;
            ::close(fd_);
            fd_ = -1;
            return held ? Result::kHeldElsewhere : Result::kUnavailable;
        }
        return Result::kLocked;
    }

  private:
    int fd_ = -1;
};

// The temporary daily file's name for the signal handler; empty when none.
char g_temporaryName[4096];
volatile std::sig_atomic_t g_haveTemporary = 0;

extern "C" void RemoveTemporaryAndStop(int signal) {
    if (g_haveTemporary) ::unlink(g_temporaryName);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While it lives, an interrupt or a stop request removes the temporary daily
// file before the program ends as the signal says.
class SignalCleanup {
  public:
    explicit SignalCleanup(bool enabled) : enabled_(enabled) {
        if (!enabled_) return;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &action, &previous_[i]);
        }
    }
    ~SignalCleanup() {
        Forget();
        if (!enabled_) return;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    void Watch(const std::string& sysName) {
        if (!enabled_ || sysName.size() >= sizeof g_temporaryName) return;
        std::memcpy(g_temporaryName, sysName.c_str(), sysName.size() + 1);
        g_haveTemporary = 1;
    }
    void Forget() { g_haveTemporary = 0; }

  private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    bool enabled_;
    std::array<struct sigaction, 3> previous_{};
};

// "." + name + "." + six random letters or digits: hidden, beside the daily
// file, and never the name of anything else.
std::string TemporaryName(const std::string& folder, const std::string& base) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = folder + "." + base + ".";
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

// ---------------------------------------------------------------------------
// Progress

// The C library's standard error, sent line by line to a function while it
// lives: the capture's own lines on standard error then pass above the
// progress bar instead of through it.
class StderrRelay {
  public:
    explicit StderrRelay(std::function<void(std::string_view line)> sink) : sink_(std::move(sink)) {
        cookie_io_functions_t functions{};
        functions.write = &StderrRelay::Write;
        FILE* relay = ::fopencookie(this, "w", functions);
        if (!relay) return;
        std::setvbuf(relay, nullptr, _IONBF, 0);
        std::fflush(stderr);
        previous_ = stderr;
        stderr = relay;
    }
    ~StderrRelay() {
        if (!previous_) return;
        FILE* relay = stderr;
        stderr = previous_;
        std::fclose(relay);
        if (!pending_.empty()) sink_(pending_);
    }
    StderrRelay(const StderrRelay&) = delete;
    StderrRelay& operator=(const StderrRelay&) = delete;

  private:
    static ssize_t Write(void* cookie, const char* data, std::size_t size) {
        auto* self = static_cast<StderrRelay*>(cookie);
        self->pending_.append(data, size);
        for (std::size_t end; (end = self->pending_.find('\n')) != std::string::npos;) {
            self->sink_(std::string_view(self->pending_).substr(0, end));
            self->pending_.erase(0, end + 1);
        }
        return static_cast<ssize_t>(size);
    }

    std::function<void(std::string_view line)> sink_;
    FILE* previous_ = nullptr;
    std::string pending_;
};

// The number of a page in capture order, 1..20.
int PageNumber(int kind, int offset) { return kind * 10 + (offset - 1) / 20 + 1; }

class Progress {
  public:
    Progress(std::ostream& err, const CaptureConsole& console, bool quiet,
             std::string searchAddress)
        : err_(err),
          bar_(console.errIsTerminal && !quiet),
          lines_(!console.errIsTerminal && !quiet),
          columns_(console.columns < 20 ? 20 : console.columns),
          search_(std::move(searchAddress)) {}

    bool ShowsBar() const { return bar_; }
    int Done() const { return done_; }

    void Start() { DrawBar(); }

    void PageDone(const PageOutcome& page) {
        ++done_;
        const bool failed = page.fault != PageFault::kNone;
        if (failed) ++failed_;
        marks_ += failed ? 'x' : '#';
        if (bar_) {
            DrawBar();
        } else if (lines_) {
            err_ << kProgram << ": page " << PageNumber(page.kind, page.offset) << "/" << kPages
                 << (failed ? " failed (" + std::to_string(failed_) + " so far): " : " captured: ")
                 << platform::ToUtf8(page.address) << "\n"
                 << std::flush;
        }
    }

    // A line of someone else's that must not end up inside the bar.
    void Above(std::string_view line) {
        if (barShown_) err_ << "\r\033[K";
        err_ << line << "\n";
        barShown_ = false;
        DrawBar();
    }

    void Finish() {
        if (barShown_) err_ << "\r\033[K" << std::flush;
        barShown_ = false;
        bar_ = false;
    }

  private:
    void DrawBar() {
        if (!bar_ || done_ >= kPages) {
            Finish();
            return;
        }
        const int next = done_ + 1;
        const int kind = done_ / 10;
        const int offset = (done_ % 10) * 20 + 1;
        std::string line = "[" + marks_ + std::string(kPages - marks_.size(), '.') + "] page " +
                           std::to_string(next) + " of " + std::to_string(kPages) + ", " +
                           std::to_string(failed_) + " failed: ";
        line += platform::ToUtf8(RankingPageAddress(search_, offset, kind));
        // One terminal line, cut on a character boundary.
        const std::size_t width = static_cast<std::size_t>(columns_ - 1);
        std::size_t cut = 0;
        std::size_t shown = 0;
        while (cut < line.size() && shown < width) {
            ++cut;
            while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
                ++cut;
            }
            ++shown;
        }
        line.resize(cut);
        err_ << "\r\033[K" << line << std::flush;
        barShown_ = true;
    }

    std::ostream& err_;
    bool bar_;
    bool lines_;
    int columns_;
    std::string search_;
    std::string marks_;
    int done_ = 0;
    int failed_ = 0;
    bool barShown_ = false;
};

// ---------------------------------------------------------------------------
// The capture

std::string SummaryLine(const std::string& shownName, const CaptureSummary& summary) {
    std::string line = std::string(kProgram) + ": " + shownName + ": " +
                       std::to_string(summary.pagesCaptured) + " of " +
                       std::to_string(summary.pagesCaptured + summary.pagesFailed) +
                       " pages captured, " + std::to_string(summary.pagesFailed) + " failed";
    const PageOutcome& first = summary.firstFailure;
    if (first.fault != PageFault::kNone) {
        line += " (first: " + platform::ToUtf8(first.address) + ": " + first.reason + ")";
    }
    line += "; history lines: " + std::to_string(summary.history.written) + " written, " +
            std::to_string(summary.history.notWritten) + " not written";
    return line;
}

class CaptureRun {
  public:
    CaptureRun(const Options& options, std::ostream& out, std::ostream& err,
               const CaptureConsole& console, std::string daily, const std::string& host)
        : options_(options),
          out_(out),
          err_(err),
          daily_(std::move(daily)),
          sysDaily_(platform::ToUtf8(daily_)),
          search_(RankingSearchAddress(host)),
          progress_(err, console, options.quiet, search_),
          signals_(console.cleanUpOnSignal) {}

    int Run();

  private:
    int Refuse(const std::string& why) {
        err_ << kProgram << ": " << why << "\n";
        return capture_status::kRefused;
    }
    int FileFailure(const char* format, const std::string& utf8Path) {
        progress_.Finish();
        err_ << kProgram << ": " << FileMessage(format, utf8Path) << "\n";
        return capture_status::kFileError;
    }
    // The capture itself, into `file`; on a file error, the message, and
    // nullopt.
    std::optional<CaptureSummary> Capture(platform::TextFile& file);
    int Report(const CaptureSummary& summary, const std::string& note);

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    const std::string daily_;     // code page 932, as given
    const std::string sysDaily_;  // UTF-8, for the system and for messages
    const std::string search_;
    std::string temporary_;  // code page 932; empty when writing straight into the file
    Progress progress_;
    SignalCleanup signals_;
};

std::optional<CaptureSummary> CaptureRun::Capture(platform::TextFile& file) {
    CaptureHooks hooks;
    hooks.pageDone = [this](const PageOutcome& page) { progress_.PageDone(page); };
    try {
        std::optional<StderrRelay> relay;
        progress_.Start();
        if (progress_.ShowsBar()) {
            relay.emplace([this](std::string_view line) { progress_.Above(line); });
        }
        CaptureSummary summary = CapturePages(file, SnapshotStem(daily_), search_, hooks);
        relay.reset();
        progress_.Finish();
        return summary;
    } catch (const platform::FileError& error) {
        progress_.Finish();
        // The temporary file stands for the daily file in what the user reads.
        const bool temporary = !temporary_.empty() && error.fullPath() == file.FullPath();
        const std::string path =
            temporary ? FullPathOf(sysDaily_) : platform::ToUtf8(error.fullPath());
        const char* format = error.cause() == platform::FileError::Cause::kDiskFull
                                 ? kFileDiskFullMessage
                                 : kFileUnknownErrorMessage;
        err_ << kProgram << ": " << FileMessage(format, path) << "\n";
        out_ << kProgram << ": " << platform::ToUtf8(daily_) << ": capture stopped after "
             << progress_.Done() << " of " << kPages << " pages; "
             << (temporary_.empty() ? "the file is as far as it got"
                 : options_.force   ? "the earlier daily file, if any, is kept"
                                    : "no daily file written")
             << "\n";
        return std::nullopt;
    }
}

int CaptureRun::Report(const CaptureSummary& summary, const std::string& note) {
    const int status = summary.Complete() ? capture_status::kComplete : capture_status::kIncomplete;
    if (!options_.quiet || status != capture_status::kComplete) {
        out_ << SummaryLine(sysDaily_, summary) << note << "\n";
    }
    return status;
}

int CaptureRun::Run() {
    const std::size_t slash = daily_.rfind('/');  // never the second byte of a character
    const std::string folder = slash == std::string::npos ? "" : daily_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? daily_ : daily_.substr(slash + 1);

    FolderLock lock;
    // Where the folder cannot be locked (a file system without locks), the
    // rename at the end still never overwrites a daily file without --force.
    if (lock.Lock(folder.empty() ? "." : platform::ToUtf8(folder)) ==
        FolderLock::Result::kHeldElsewhere) {
        std::string where = FullPathOf(folder.empty() ? "." : platform::ToUtf8(folder));
        if (where.size() > 1 && where.back() == '/') where.pop_back();
        return Refuse("another capture is running in " + where + "; " + sysDaily_ +
                      " was not captured");
    }

    struct stat named {};
    struct stat target {};
    const bool exists = ::lstat(sysDaily_.c_str(), &named) == 0;
    const bool resolves = ::stat(sysDaily_.c_str(), &target) == 0;

    // A device (/dev/null, /dev/full, a terminal) is written to as it is,
    // like the window does: nothing to keep, rename or remove there.
    if (resolves && S_ISCHR(target.st_mode)) {
        platform::TextFile file;
        if (!file.Open(daily_, platform::TextFile::Mode::kWrite)) {
            return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
        }
        const std::optional<CaptureSummary> summary = Capture(file);
        if (!summary) return capture_status::kFileError;
        try {
            file.Close();
        } catch (const platform::FileError&) {
            return FileFailure(kFileDiskFullMessage, FullPathOf(sysDaily_));
        }
        return Report(*summary, "");
    }

    // The earlier daily file stays locked while this capture may replace it,
    // so that no other program starts writing it meanwhile.
    platform::TextFile earlier;
    if (exists) {
        if (!options_.force) return Refuse(sysDaily_ + " exists already; --force replaces it");
        if (resolves && !S_ISREG(target.st_mode)) {
            return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
        }
        if (resolves && !earlier.Open(daily_, platform::TextFile::Mode::kRead) &&
            errno == EWOULDBLOCK) {
            return Refuse(sysDaily_ + " is in use by another program; nothing was captured");
        }
    }

    platform::TextFile file;
    for (int attempt = 0; attempt < 100 && !file.IsOpen(); ++attempt) {
        temporary_ = TemporaryName(folder, base);
        if (!file.Open(temporary_, platform::TextFile::Mode::kCreate) && errno != EEXIST) break;
    }
    if (!file.IsOpen()) {
        temporary_.clear();
        return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
    }
    const std::string sysTemporary = platform::ToUtf8(temporary_);
    signals_.Watch(sysTemporary);
    auto dropTemporary = [&] {
        ::unlink(sysTemporary.c_str());
        signals_.Forget();
    };

    const std::optional<CaptureSummary> summary = Capture(file);
    if (!summary) {
        dropTemporary();
        return capture_status::kFileError;
    }
    // Nothing captured: nothing is left, and an earlier daily file stays as it was.
    if (summary->NothingCaptured()) {
        dropTemporary();
        return Report(*summary, exists ? "; the earlier daily file is kept as it was"
                                       : "; no daily file written");
    }
    try {
        file.Sync();
        file.Close();
    } catch (const platform::FileError&) {
        dropTemporary();
        return FileFailure(kFileDiskFullMessage, FullPathOf(sysDaily_));
    }
    if (!platform::RenameName(temporary_, daily_, options_.force)) {
        const int err = errno;
        dropTemporary();
        if (err == EEXIST) {
            Refuse(sysDaily_ +
                   " appeared during the capture and is left as it is; this capture's daily "
                   "file was dropped (its history lines were written)");
            out_ << SummaryLine(sysDaily_, *summary) << "\n";
            return capture_status::kRefused;
        }
        return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
    }
    signals_.Forget();
    return Report(*summary, "");
}

}  // namespace

int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const CaptureConsole& console) {
    Options options;
    if (const std::string problem = ParseArguments(args, options); !problem.empty()) {
        err << kProgram << ": " << problem << "\n"
            << kUsageLine << "Try 'rankelle-capture --help' for more information.\n";
        return capture_status::kUsage;
    }
    if (options.help) {
        out << kHelp;
        return capture_status::kComplete;
    }
    if (options.version) {
        out << kProgram << " " << RANKELLE_VERSION << "\n";
        return capture_status::kComplete;
    }

    WorkingDirectoryGuard workingDirectory;
    if (options.directory && !workingDirectory.Change(*options.directory)) {
        const int cause = errno;
        err << kProgram << ": cannot capture in " << *options.directory << ": "
            << std::strerror(cause) << "\n";
        return capture_status::kFileError;
    }
    // Names on disk are UTF-8; the capture works in code page 932.
    const std::string daily = options.dailyFile ? platform::FromUtf8(*options.dailyFile)
                                                : DefaultDailyFileName(platform::Now());
    const std::string host = options.rankingHost ? *options.rankingHost : config::kRankingHost;
    CaptureRun run(options, out, err, console, daily, host);
    return run.Run();
}
