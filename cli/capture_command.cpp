#include "cli/capture_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
constexpr int kPages = static_cast<int>(kCapturePages.size());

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
    "   2  a file, or standard output, could not be written (the message names it)\n"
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

// ---------------------------------------------------------------------------
// Files and folders

// The absolute, tidied path of a name relative to the working directory, as
// the window shows it in its messages (UTF-8).
std::string FullPathOf(const std::string& sysName) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(sysName, ec);
    return (ec ? std::filesystem::path(sysName) : path).lexically_normal().string();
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

// The temporary daily file's name for the signal handler, valid while the
// flag is set: the name is written before the flag is (release), and the
// handler reads the flag before the name (acquire), on whichever thread it runs.
char g_temporaryName[4096];
std::atomic<bool> g_haveTemporary{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

extern "C" void RemoveTemporaryAndStop(int signal) {
    if (g_haveTemporary.load(std::memory_order_acquire)) ::unlink(g_temporaryName);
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
    // Called while no name is watched.
    void Watch(const std::string& sysName) {
        if (!enabled_ || sysName.size() >= sizeof g_temporaryName) return;
        std::memcpy(g_temporaryName, sysName.c_str(), sysName.size() + 1);
        g_haveTemporary.store(true, std::memory_order_release);
    }
    void Forget() { g_haveTemporary.store(false, std::memory_order_release); }

    // While it lives, the signals wait (they arrive when it goes): creating a
    // file and watching its name, or giving the name up again, is one step.
    class Held {
      public:
        explicit Held(const SignalCleanup& cleanup) : enabled_(cleanup.enabled_) {
            if (!enabled_) return;
            sigset_t set;
            sigemptyset(&set);
            for (const int signal : kSignals) sigaddset(&set, signal);
            ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
        }
        ~Held() {
            if (enabled_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        bool enabled_;
        sigset_t previous_{};
    };

  private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    bool enabled_;
    std::array<struct sigaction, 3> previous_{};
};

// The daily file's name (code page 932, without its folder) as far as it
// goes into its temporary name: whole characters from its start, as many as
// leave room on disk (255 bytes a name, in UTF-8) for the 8 bytes the
// temporary name adds.
std::string TemporaryBase(std::string_view base) {
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAdded = 8;  // "." before, "." and six letters after
    std::string_view kept = base;
    while (!kept.empty() && platform::ToUtf8(kept).size() + kAdded > kNameMax) {
        // Drop the last whole character.
        std::size_t last = 0;
        for (std::size_t at = 0; at < kept.size();) {
            last = at;
            at += platform::IsLeadByte(static_cast<unsigned char>(kept[at])) ? 2 : 1;
        }
        kept = kept.substr(0, last);
    }
    return std::string(kept);
}

// "." + name + "." + six random letters or digits: hidden, beside the daily
// file, and never the name of anything else. `base` is TemporaryBase's.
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
int PageNumber(const PageOutcome& page) {
    const auto at =
        std::find(kCapturePages.begin(), kCapturePages.end(), RankingPage{page.kind, page.offset});
    return static_cast<int>(at - kCapturePages.begin()) + 1;
}

// Terminal columns of a UTF-8 text, one a character; and its first or last
// `columns` characters.
std::size_t Columns(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}
std::string_view Head(std::string_view utf8, std::size_t columns) {
    std::size_t cut = 0;
    for (std::size_t shown = 0; cut < utf8.size() && shown < columns; ++shown) {
        ++cut;
        while (cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) ++cut;
    }
    return utf8.substr(0, cut);
}
std::string_view Tail(std::string_view utf8, std::size_t columns) {
    const std::size_t total = Columns(utf8);
    return total <= columns ? utf8 : utf8.substr(Head(utf8, total - columns).size());
}

// A page address in at most `room` columns (room >= 8). One that is too long
// keeps what tells the pages apart: the end of its part before the first '&'
// (the offset, "?b=41") and its own end (the kind, "&kd=1&ca=1&tm=day&"),
// with an ellipsis for each part left out.
std::string FitAddress(std::string_view address, std::size_t room) {
    static constexpr std::string_view kEllipsis = "\u2026";
    if (Columns(address) <= room) return std::string(address);
    const std::size_t amp = address.find('&');
    std::string text;
    if (amp != std::string_view::npos) {
        const std::string_view head = address.substr(0, amp);
        const std::size_t headRoom = (room - 1) * 2 / 5;
        if (Columns(head) <= headRoom) {
            text = head;
        } else {
            text = kEllipsis;
            text += Tail(head, headRoom - 1);
        }
    }
    text += kEllipsis;
    text += Tail(address.substr(amp == std::string_view::npos ? 0 : amp), room - Columns(text));
    return text;
}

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
            err_ << kProgram << ": page " << PageNumber(page) << "/" << kPages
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
        const RankingPage page = kCapturePages[static_cast<std::size_t>(done_)];
        std::string line = "[" + marks_ + std::string(kPages - marks_.size(), '.') + "] page " +
                           std::to_string(done_ + 1) + " of " + std::to_string(kPages) + ", " +
                           std::to_string(failed_) + " failed: ";
        // One terminal line: the address shortened to the room left, and the
        // whole cut on a character boundary where even that is too wide.
        const std::size_t width = static_cast<std::size_t>(columns_ - 1);
        const std::size_t used = Columns(line);
        if (used + 8 <= width) {
            line +=
                FitAddress(platform::ToUtf8(RankingPageAddress(search_, page.offset, page.kind)),
                           width - used);
        }
        err_ << "\r\033[K" << Head(line, width) << std::flush;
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

    // The name is watched before the file exists, and dropped again when the
    // file could not be made, with the signals held meanwhile: a stop request
    // never leaves a temporary file behind, nor removes a file of that name
    // that was not this capture's.
    platform::TextFile file;
    const std::string temporaryBase = TemporaryBase(base);
    for (int attempt = 0; attempt < 100 && !file.IsOpen(); ++attempt) {
        temporary_ = TemporaryName(folder, temporaryBase);
        const SignalCleanup::Held held(signals_);
        signals_.Watch(platform::ToUtf8(temporary_));
        if (file.Open(temporary_, platform::TextFile::Mode::kCreate)) break;
        const int err = errno;
        signals_.Forget();
        if (err != EEXIST) break;
    }
    if (!file.IsOpen()) {
        temporary_.clear();
        return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
    }
    const std::string sysTemporary = platform::ToUtf8(temporary_);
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

    // The folder is the system's name as given, never converted: any name will do.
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
