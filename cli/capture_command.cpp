#include "cli/capture_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "capture/daily_file_name.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "cli/options.h"
#include "cli/pending_daily_file.h"
#include "cli/progress_bar.h"
#include "config/service_hosts.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/mbcs.h"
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
    return (ec ? std::filesystem::path(sysName) : path).lexically_normal().string();
}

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
    CaptureRun(const CaptureOptions& options, std::ostream& out, std::ostream& err,
               const CaptureConsole& console, std::string daily, const std::string& host)
        : options_(options),
          out_(out),
          err_(err),
          daily_(std::move(daily)),
          sysDaily_(platform::ToUtf8(daily_)),
          search_(RankingSearchAddress(host)),
          progress_(err, console.errIsTerminal, console.columns, options.quiet, search_),
          pending_(console.cleanUpOnSignal) {}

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
    // nullopt. `temporary`: `file` stands for the daily file under another name.
    std::optional<CaptureSummary> Capture(platform::TextFile& file, bool temporary);
    int Report(const CaptureSummary& summary, const std::string& note);

    const CaptureOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const std::string daily_;     // code page 932, as given
    const std::string sysDaily_;  // UTF-8, for the system and for messages
    const std::string search_;
    ProgressBar progress_;
    PendingDailyFile pending_;
};

std::optional<CaptureSummary> CaptureRun::Capture(platform::TextFile& file, bool temporary) {
    CaptureHooks hooks;
    hooks.pageDone = [this](const PageOutcome& page) {
        // Why a page failed passes above the bar, then the bar moves on.
        if (page.fault != PageFault::kNone) {
            progress_.Above(std::string(kProgram) + ": " + platform::ToUtf8(page.address) + ": " +
                            page.reason);
        }
        progress_.PageDone(page);
    };
    hooks.historyNotWritten = [this](const HistoryFailure& failure) {
        progress_.Above(std::string(kProgram) + ": history file " +
                        platform::ToUtf8(failure.fileName) + " could not be opened (" +
                        std::strerror(failure.sysErrno) + "); row not recorded");
    };
    try {
        progress_.Start();
        CaptureSummary summary = CapturePages(file, SnapshotStem(daily_), search_, hooks);
        progress_.Finish();
        return summary;
    } catch (const platform::FileError& error) {
        progress_.Finish();
        // The temporary file stands for the daily file in what the user reads.
        const bool forDaily = temporary && error.fullPath() == file.FullPath();
        const std::string path =
            forDaily ? FullPathOf(sysDaily_) : platform::ToUtf8(error.fullPath());
        const char* format = error.cause() == platform::FileError::Cause::kDiskFull
                                 ? kFileDiskFullMessage
                                 : kFileUnknownErrorMessage;
        err_ << kProgram << ": " << FileMessage(format, path) << "\n";
        out_ << kProgram << ": " << platform::ToUtf8(daily_) << ": capture stopped after "
             << progress_.Done() << " of " << kPages << " pages; "
             << (!temporary       ? "the file is as far as it got"
                 : options_.force ? "the earlier daily file, if any, is kept"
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

    platform::FolderLock lock;
    // Where the folder cannot be locked (a file system without locks), the
    // rename at the end still never overwrites a daily file without --force.
    if (lock.Lock(folder.empty() ? "." : platform::ToUtf8(folder)) ==
        platform::FolderLock::Result::kHeldElsewhere) {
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
        const std::optional<CaptureSummary> summary = Capture(file, false);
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

    if (!pending_.Create(folder, base)) {
        return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
    }
    const std::optional<CaptureSummary> summary = Capture(pending_.File(), true);
    if (!summary) {
        pending_.Drop();
        return capture_status::kFileError;
    }
    // Nothing captured: nothing is left, and an earlier daily file stays as it was.
    if (summary->NothingCaptured()) {
        pending_.Drop();
        return Report(*summary, exists ? "; the earlier daily file is kept as it was"
                                       : "; no daily file written");
    }
    try {
        pending_.SyncAndClose();
    } catch (const platform::FileError&) {
        pending_.Drop();
        return FileFailure(kFileDiskFullMessage, FullPathOf(sysDaily_));
    }
    if (!pending_.Commit(daily_, options_.force)) {
        const int err = errno;
        pending_.Drop();
        if (err == EEXIST) {
            Refuse(sysDaily_ +
                   " appeared during the capture and is left as it is; this capture's daily "
                   "file was dropped (its history lines were written)");
            out_ << SummaryLine(sysDaily_, *summary) << "\n";
            return capture_status::kRefused;
        }
        return FileFailure(kFileUnknownErrorMessage, FullPathOf(sysDaily_));
    }
    return Report(*summary, "");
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

    // The folder is the system's name as given, never converted: any name will do.
    platform::WorkingDirectoryGuard workingDirectory;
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
