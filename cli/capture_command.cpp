#include "cli/capture_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "capture/capture_unit.h"
#include "capture/daily_file_name.h"
#include "capture/fetch_run.h"
#include "capture/market_calendar.h"
#include "capture/ranking_record.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/stop_signals.h"
#include "config/service_hosts.h"
#include "platform/clock.h"
#include "platform/desktop_notification.h"
#include "platform/folder.h"
#include "platform/mbcs.h"
#include "platform/settings.h"
#include "platform/text_file.h"
#include "res/file_messages.h"

#ifndef RANKELLE_VERSION
#error "RANKELLE_VERSION must be defined by the build"
#endif

namespace {

constexpr char kProgram[] = "rankelle-capture";
constexpr int kPages = static_cast<int>(kCapturePages.size());

// The absolute, tidied path of a name relative to the working directory, as
// the window shows it in its messages (UTF-8).
std::string FullPathOf(const std::string& sysName) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(sysName, ec);
    std::string full = (ec ? std::filesystem::path(sysName) : path).lexically_normal().string();
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    return platform::EscapeForMessage(full);
}

std::string SummaryLine(const std::string& shownName, const CaptureSummary& summary) {
    std::string line =
        std::string(kProgram) + ": " + shownName + ": " + std::to_string(summary.pagesCaptured) +
        " of " + std::to_string(summary.pagesCaptured + summary.pagesFailed) + " pages captured";
    if (summary.pagesRetried > 0) {
        line += " (" + std::to_string(summary.pagesRetried) + " after a retry)";
    }
    line += ", " + std::to_string(summary.pagesFailed) + " failed";
    // The cause first, then the address it concerns.
    const PageOutcome& first = summary.firstFailure;
    if (first.fault != PageFault::kNone) {
        line += " (first: " + first.reason + ": " + platform::ToUtf8(first.address) + ")";
    }
    if (summary.gaveUp) line += "; the service seemed down, so the rest was not tried";
    line += "; history lines: " + std::to_string(summary.history.written) + " written, " +
            std::to_string(summary.history.notWritten) + " not written";
    return line;
}

// The system's reason for a failed file operation, as the command line says it.
std::string Reason(int err) {
    switch (err) {
        case ENOSPC:
            return "disk full";
        case EDQUOT:
            return "disk quota exceeded";
        case EFBIG:
            return "file too large";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "read-only file system";
        case ENOENT:
            return "no such file or folder";
        case ENOTDIR:
            return "a file where a folder belongs";
        case EISDIR:
            return "a folder where a file belongs";
        case EWOULDBLOCK:
            return "held by another program";
        case ELOOP:
            return "a symbolic link, which a capture does not follow";
        case EINVAL:
            return "not a plain file";
        case ENAMETOOLONG:
            return "name too long";
        default:
            return std::strerror(err);
    }
}

// A name (code page 932) as the command line shows it: UTF-8, with bytes
// that are no character written as \xNN.
std::string Shown(std::string_view name) {
    return platform::EscapeForMessage(platform::ToUtf8(name));
}

class CaptureRun {
  public:
    CaptureRun(const CaptureOptions& options, std::ostream& out, std::ostream& err,
               const CaptureConsole& console, std::string daily, const std::string& host,
               int retries)
        : retries_(retries),
          options_(options),
          out_(out),
          err_(err),
          daily_(std::move(daily)),
          shownDaily_(Shown(daily_)),
          search_(RankingSearchAddress(host)),
          progress_(err, console.errIsTerminal, console.columns, options.quiet, search_) {}

    int Run();

  private:
    int Refuse(const std::string& why) {
        err_ << kProgram << ": " << why << "\n";
        return capture_status::kRefused;
    }
    int FileFailure(const std::string& path, int err) {
        progress_.Finish();
        err_ << kProgram << ": " << path << ": " << Reason(err) << "\n";
        return capture_status::kFileError;
    }
    int Stopped() {
        progress_.Finish();
        out_ << kProgram << ": " << shownDaily_ << ": capture stopped after " << progress_.Done()
             << " of " << kPages << " pages; " << NothingKept() << "\n";
        return capture_status::kStopped;
    }
    // What a stopped capture leaves, rolled back.
    std::string NothingKept() const {
        std::string text = unit_.RollbackLeft()
                               ? "nothing was kept, but some history files could not be put back "
                                 "yet: the next program to use this folder puts them back"
                               : "nothing was written";
        if (unit_.Replacing()) text += " (the earlier daily file is kept as it was)";
        return text;
    }
    int WriteFailure(const platform::FileError& error);
    int Report(const CaptureSummary& summary, const std::string& note);

    int retries_;
    const CaptureOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const std::string daily_;  // code page 932, as given
    const std::string shownDaily_;
    const std::string search_;
    ProgressBar progress_;
    CaptureUnit unit_;
};

int CaptureRun::WriteFailure(const platform::FileError& error) {
    progress_.Finish();
    // The temporary file stands for the daily file in what the user reads.
    const bool forDaily = error.fullPath() == unit_.Daily().FullPath();
    const std::string path =
        forDaily ? FullPathOf(platform::ToUtf8(daily_)) : Shown(error.fullPath());
    err_ << kProgram << ": " << path << ": " << Reason(error.sysErrno()) << "\n";
    out_ << kProgram << ": " << shownDaily_ << ": capture stopped after " << progress_.Done()
         << " of " << kPages << " pages; " << NothingKept() << "\n";
    return capture_status::kFileError;
}

int CaptureRun::Report(const CaptureSummary& summary, const std::string& note) {
    const int status = summary.Complete() ? capture_status::kComplete : capture_status::kIncomplete;
    if (!options_.quiet || status != capture_status::kComplete) {
        out_ << SummaryLine(shownDaily_, summary) << note << "\n";
    }
    return status;
}

int CaptureRun::Run() {
    const DailyName name =
        CheckDailyFileName(daily_, SnapshotStem(DefaultDailyFileName(platform::Now())));
    // Names checked before anything is fetched or locked.
    switch (name.problem) {
        case DailyNameProblem::kNone:
            break;
        case DailyNameProblem::kEmpty:
            err_ << kProgram << ": the DAILY-FILE name is empty\n";
            return capture_status::kUsage;
        case DailyNameProblem::kNoStem:
            err_ << kProgram << ": the DAILY-FILE name '" << shownDaily_
                 << "' gives no snapshot stem: it needs a '.' after the start of its name "
                    "(such as 20050314am.csv)\n";
            return capture_status::kUsage;
        case DailyNameProblem::kStemBreaksLine:
            err_ << kProgram << ": the DAILY-FILE name '" << shownDaily_
                 << "' has a comma or a line break before its first '.', which would break "
                    "every history line\n";
            return capture_status::kUsage;
        case DailyNameProblem::kTooLong:
            err_ << kProgram << ": the DAILY-FILE name '" << shownDaily_
                 << "' is longer than a file name can be\n";
            return capture_status::kUsage;
        case DailyNameProblem::kOtherFolder:
            err_ << kProgram << ": the DAILY-FILE '" << shownDaily_
                 << "' is not in the capture's folder: name the file alone and give its folder "
                    "with -C DIR\n";
            return capture_status::kUsage;
    }

    const std::string folder = FullPathOf(".");
    switch (unit_.Begin(name, options_.force)) {
        case CaptureUnit::Start::kStarted:
            break;
        case CaptureUnit::Start::kBusy:
            return Refuse("another capture is running in " + folder + "; " + shownDaily_ +
                          " was not captured");
        case CaptureUnit::Start::kExists:
            return Refuse(shownDaily_ + " exists already; --force replaces it");
        case CaptureUnit::Start::kNotNewest:
            return Refuse("--force replaces only the newest capture, and " +
                          Shown(unit_.LaterCapture()) + " came after " + Shown(name.stem) +
                          "; nothing was captured");
        case CaptureUnit::Start::kInUse:
            return Refuse(shownDaily_ + " is in use by another program; nothing was captured");
        case CaptureUnit::Start::kNotAFile:
            return FileFailure(FullPathOf(platform::ToUtf8(name.file)), EISDIR);
        case CaptureUnit::Start::kFileError:
            return FileFailure(FullPathOf(platform::ToUtf8(unit_.ErrorPath())), unit_.Errno());
        case CaptureUnit::Start::kJournalBad:
            err_ << kProgram << ": a stopped capture in " << folder << " could not be rolled back ("
                 << Shown(unit_.ErrorPath()) << ": " << Reason(unit_.Errno())
                 << "); nothing was captured. Remove " << kCaptureJournalName
                 << " there once its files are as they should be.\n";
            return capture_status::kFileError;
    }
    if (unit_.Recovered()) {
        progress_.Above(std::string(kProgram) + ": a capture stopped earlier in " + folder +
                        " was rolled back first");
    }

    CaptureHooks hooks;
    bool toldNotTried = false;
    hooks.pageDone = [this, &toldNotTried](const PageOutcome& page) {
        // Why a page failed passes above the bar, then the bar moves on. The
        // pages that were not tried at all are told once.
        if (page.fault != PageFault::kNone && page.tries > 0) {
            progress_.Above(std::string(kProgram) + ": " + platform::ToUtf8(page.address) + ": " +
                            (page.detail.empty() ? page.reason : page.detail));
        } else if (page.fault != PageFault::kNone && !toldNotTried) {
            toldNotTried = true;
            progress_.Above(std::string(kProgram) + ": the pages from " +
                            platform::ToUtf8(page.address) + " on are not tried (" + page.reason +
                            ")");
        }
        progress_.PageDone(page);
    };
    hooks.stopRequested = [] { return StopSignals::Requested() != 0; };
    hooks.retries = retries_;
    hooks.giveUpOnDownService = true;
    CaptureSummary summary;
    try {
        progress_.Start();
        summary = CapturePages(unit_.Daily(), name.stem, search_, hooks, unit_.History());
        progress_.Finish();
    } catch (const platform::FileError& error) {
        unit_.Rollback();
        return WriteFailure(error);
    } catch (const CaptureStopped&) {
        unit_.Rollback();
        return Stopped();
    }
    // Nothing captured: nothing is left, and an earlier daily file stays as it was.
    if (summary.NothingCaptured()) {
        unit_.Rollback();
        out_ << SummaryLine(shownDaily_, summary)
             << (unit_.Replacing() ? "; the earlier daily file is kept as it was"
                                   : "; no daily file written")
             << "\n";
        return capture_status::kNothingCaptured;
    }
    bool renamedAway = false;
    try {
        summary.history = unit_.Commit(
            hooks.stopRequested,
            [this](const HistoryFailure& failure) {
                progress_.Above(std::string(kProgram) + ": history file " +
                                Shown(failure.fileName) + ": " + Reason(failure.sysErrno) +
                                "; row not recorded");
            },
            renamedAway);
    } catch (const platform::FileError& error) {
        return WriteFailure(error);
    } catch (const CaptureStopped&) {
        return Stopped();
    }
    if (renamedAway) {
        Refuse(shownDaily_ +
               " appeared during the capture and is left as it is; nothing of this capture was "
               "kept");
        out_ << SummaryLine(shownDaily_, summary) << "\n";
        return capture_status::kRefused;
    }
    std::string note;
    if (unit_.LinesReplaced() > 0) {
        note = "; " + std::to_string(unit_.LinesReplaced()) +
               " history lines of the earlier capture replaced";
    }
    return Report(summary, note);
}

}  // namespace

namespace {

// Forwards what is written to another stream, and keeps its last line: what
// a notification says.
class LastLine : public std::streambuf {
  public:
    explicit LastLine(std::ostream& to) : to_(to.rdbuf()), stream_(this) {}
    std::ostream& Stream() { return stream_; }
    const std::string& Text() const { return last_; }

  protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        Take(static_cast<char>(c));
        return to_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) Take(s[i]);
        return to_->sputn(s, n);
    }
    int sync() override { return to_->pubsync(); }

  private:
    void Take(char c) {
        if (c == '\n') {
            if (!current_.empty()) last_ = std::move(current_);
            current_.clear();
        } else {
            current_ += c;
        }
    }
    std::streambuf* to_;
    std::ostream stream_;
    std::string current_;
    std::string last_;
};

bool IsPlaceholder(const platform::ResolvedHost& host) {
    return host.source == platform::HostSource::kDefault && platform::IsPlaceholderHost(host.host);
}

// The whole command after its options are read; `folder` gets the capture's
// folder for the notification.
int RunCommand(const CaptureOptions& options, std::ostream& out, std::ostream& err,
               const CaptureConsole& console, std::string& folder) {
    if (options.marketCalendar) {
        out << MarketCalendarText(*options.marketCalendar);
        return capture_status::kComplete;
    }
    // The settings, as the program starts: option, environment, file, default.
    const platform::Environment env = platform::Environment::FromProcess();
    const std::string settingsPath = platform::SettingsPath(env);
    const platform::SettingsFile settings = platform::ReadSettings(settingsPath);
    platform::HostOptions hostOptions;
    hostOptions.ranking = options.rankingHost;
    const platform::ResolvedHosts hosts = platform::ResolveHosts(
        hostOptions, env, settings,
        platform::HostTexts{config::kRankingHost, config::kQuoteHost, config::kPriceHost});
    const int retries = options.retries.value_or(settings.retries);
    const bool settingsBad = settings.problem || !hosts.errors.empty();
    auto sayProblems = [&] {
        if (settings.problem) {
            err << kProgram << ": the settings file is wrong: " << settings.problem->Message()
                << "\n";
        }
        for (const std::string& error : hosts.errors) err << kProgram << ": " << error << "\n";
    };
    if (options.showSettings) {
        out << "settings file: " << (settingsPath.empty() ? "(none: no home folder)" : settingsPath)
            << (settings.exists ? "" : " (not there: the built-in values apply)") << "\n"
            << platform::DescribeHosts(hosts, settingsPath) << "retries: " << retries << "\n";
        if (!settings.exportDatabase.empty()) {
            out << "export database: " << settings.exportDatabase << "\n";
        }
        sayProblems();
        return settingsBad ? capture_status::kConfig : capture_status::kComplete;
    }
    if (settingsBad) {
        sayProblems();
        return capture_status::kConfig;
    }
    if (IsPlaceholder(hosts[platform::Service::kRanking])) {
        err << kProgram << ": the ranking service is not set: give its host in the settings file "
            << (settingsPath.empty() ? std::string("~/.config/rankelle/rankelle.conf")
                                     : settingsPath)
            << " ([services] ranking=http://host), in the environment variable "
               "RANKELLE_RANKING_HOST, or with --ranking-host; the window's 接続先の設定 "
               "writes the file\n";
        return capture_status::kConfig;
    }

    // The folder is the system's name as given, never converted: any name will do.
    platform::WorkingDirectoryGuard workingDirectory;
    if (options.directory && !workingDirectory.Change(*options.directory)) {
        const int cause = errno;
        err << kProgram << ": cannot capture in " << platform::EscapeForMessage(*options.directory)
            << ": " << (cause == ENOENT ? std::string("no such folder") : Reason(cause)) << "\n";
        return capture_status::kFileError;
    }
    folder = FullPathOf(".");
    if (options.marketDaysOnly) {
        const CivilDate today = TokyoDate(platform::UtcSeconds());
        if (const std::optional<ClosedDay> closed = MarketClosure(today)) {
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
            out << "market closed: " << date << " " << closed->name << "\n";
            return capture_status::kMarketClosed;
        }
    }
    // Names on disk are UTF-8; the capture works in code page 932.
    const std::string daily = options.dailyFile ? platform::FromUtf8(*options.dailyFile)
                                                : DefaultDailyFileName(platform::Now());
    CaptureRun run(options, out, err, console, daily, hosts[platform::Service::kRanking].host,
                   retries);
    return run.Run();
}

// What a notification says of a capture that ended with `status`; empty for
// the statuses that need no word.
std::string NotificationTitle(int status) {
    switch (status) {
        case capture_status::kIncomplete:
            return "Rankelle: the capture is incomplete";
        case capture_status::kFileError:
            return "Rankelle: the capture stopped on a file error";
        case capture_status::kNothingCaptured:
            return "Rankelle: nothing was captured";
        case capture_status::kConfig:
            return "Rankelle: the settings need attention";
        default:
            return {};
    }
}

}  // namespace

int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const CaptureConsole& console) {
    CaptureOptions options;
    if (const std::string problem = ParseCaptureOptions(args, options); !problem.empty()) {
        err << kProgram << ": " << problem << "\n"
            << CaptureUsageLine() << "Try 'rankelle-capture --help' for more information.\n";
        return capture_status::kUsage;
    }
    if (options.help) {
        out << CaptureHelpText();
        return capture_status::kComplete;
    }
    if (options.version) {
        out << kProgram << " " << RANKELLE_VERSION << "\n";
        return capture_status::kComplete;
    }
    LastLine lastOut(out);
    LastLine lastErr(err);
    std::string folder = FullPathOf(options.directory ? *options.directory : ".");
    StopSignals signals(console.stopOnSignal);
    const int status = RunCommand(options, lastOut.Stream(), lastErr.Stream(), console, folder);
    // Rolled back by now: the program ends as the signal says, what it said
    // written out first (an end by a signal flushes nothing).
    if (console.stopOnSignal && StopSignals::Requested() != 0) {
        out.flush();
        err.flush();
    }
    signals.EndIfRequested();
    if (options.notify) {
        const std::string title = NotificationTitle(status);
        if (!title.empty()) {
            std::string body = lastOut.Text().empty() ? lastErr.Text() : lastOut.Text();
            body += "\nFolder: " + folder;
            std::string reason;
            const bool sent = console.notify
                                  ? console.notify(title, body, reason)
                                  : platform::SendDesktopNotification(title, body, reason);
            if (!sent) err << kProgram << ": no desktop notification: " << reason << "\n";
        }
    }
    return status;
}
