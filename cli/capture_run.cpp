/*
 * Carries out one capture once the settings are known. CaptureRun checks the daily file name,
 * begins the CaptureUnit, fetches the pages of kCapturePages through CapturePages with a
 * ProgressBar drawn on the error stream, and then commits or rolls back. Errors and progress notes
 * go to err, while the summary line goes to out, also for a stopped or failed capture. Each
 * outcome maps to one capture_status value. The unit is rolled back before a failure during
 * fetching is reported, so the report can say what the rollback left.
 */
#include "cli/capture_run.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "capture/capture_unit.h"
#include "capture/daily_file_name.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "cli/capture_text.h"
#include "cli/progress_bar.h"
#include "cli/stop_signals.h"
#include "platform/clock.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"

namespace {

// The total shown in "stopped after N of M pages".
constexpr int kPages = static_cast<int>(kCapturePages.size());

class CaptureRun {
  public:
    // Members are built in declaration order. shownDaily_ reads the member daily_, because the
    // parameter has already been moved from, and progress_ reads search_, so both must stay
    // declared after the members they read.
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
    // Used both before the progress bar starts and after it has finished, so it leaves the bar
    // alone.
    int Refuse(const std::string& why) {
        err_ << kCaptureProgram << ": " << why << "\n";
        return capture_status::kRefused;
    }
    // The bar is finished first, so that on a terminal the error line is not drawn into the bar's
    // line.
    int FileFailure(const std::string& path, int err) {
        progress_.Finish();
        err_ << kCaptureProgram << ": " << path << ": " << Reason(err) << "\n";
        return capture_status::kFileError;
    }
    // A stop is reported on out, like a summary, with the number of pages done and what the
    // rollback left.
    int Stopped() {
        progress_.Finish();
        out_ << kCaptureProgram << ": " << shownDaily_ << ": capture stopped after "
             << progress_.Done() << " of " << kPages << " pages; " << NothingKept() << "\n";
        return capture_status::kStopped;
    }
    // What a stopped capture leaves, rolled back.
    std::string NothingKept() const {
        // Reads the unit's state after rollback: history files that could not be put back are left
        // for the next program that uses the folder.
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

// The daily file is written under a temporary name. When the failing path is that file, the user
// is shown the daily file's own full path, converted to UTF-8, instead.
int CaptureRun::WriteFailure(const platform::FileError& error) {
    progress_.Finish();
    // The temporary file stands for the daily file in what the user reads.
    const bool forDaily = error.fullPath() == unit_.Daily().FullPath();
    const std::string path =
        forDaily ? FullPathOf(platform::ToUtf8(daily_)) : Shown(error.fullPath());
    err_ << kCaptureProgram << ": " << path << ": " << Reason(error.sysErrno()) << "\n";
    out_ << kCaptureProgram << ": " << shownDaily_ << ": capture stopped after " << progress_.Done()
         << " of " << kPages << " pages; " << NothingKept() << "\n";
    return capture_status::kFileError;
}

int CaptureRun::Report(const CaptureSummary& summary, const std::string& note) {
    // With --quiet the summary is left out only for a complete capture; an incomplete one is
    // always reported.
    const int status = summary.Complete() ? capture_status::kComplete : capture_status::kIncomplete;
    if (!options_.quiet || status != capture_status::kComplete) {
        out_ << SummaryLine(shownDaily_, summary) << note << "\n";
    }
    return status;
}

int CaptureRun::Run() {
    // All the name checks come first, so a bad name ends as a usage error before anything is
    // locked or fetched.
    const DailyName name =
        CheckDailyFileName(daily_, SnapshotStem(DefaultDailyFileName(platform::Now())));
    // Names checked before anything is fetched or locked.
    switch (name.problem) {
        case DailyNameProblem::kNone:
            break;
        case DailyNameProblem::kEmpty:
            err_ << kCaptureProgram << ": the DAILY-FILE name is empty\n";
            return capture_status::kUsage;
        case DailyNameProblem::kNoStem:
            err_ << kCaptureProgram << ": the DAILY-FILE name '" << shownDaily_
                 << "' gives no snapshot stem: it needs a '.' after the start of its name "
                    "(such as 20050314am.csv)\n";
            return capture_status::kUsage;
        case DailyNameProblem::kStemBreaksLine:
            err_ << kCaptureProgram << ": the DAILY-FILE name '" << shownDaily_
                 << "' has a comma or a line break before its first '.', which would break "
                    "every history line\n";
            return capture_status::kUsage;
        case DailyNameProblem::kTooLong:
            err_ << kCaptureProgram << ": the DAILY-FILE name '" << shownDaily_
                 << "' is longer than a file name can be\n";
            return capture_status::kUsage;
        case DailyNameProblem::kOtherFolder:
            err_ << kCaptureProgram << ": the DAILY-FILE '" << shownDaily_
                 << "' is not in the capture's folder: name the file alone and give its folder "
                    "with -C DIR\n";
            return capture_status::kUsage;
    }

    const std::string folder = FullPathOf(".");
    // Every outcome other than kStarted returns before any page is fetched. Busy, existing, not
    // newest and in use are refusals (status 3); a directory named as the daily file is reported
    // with the EISDIR reason; a journal that could not be rolled back is a file error.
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
            err_ << kCaptureProgram << ": a stopped capture in " << folder
                 << " could not be rolled back (" << Shown(unit_.ErrorPath()) << ": "
                 << Reason(unit_.Errno()) << "); nothing was captured. Remove "
                 << kCaptureJournalName << " there once its files are as they should be.\n";
            return capture_status::kFileError;
    }
    // Begin has rolled back a capture that was stopped earlier; the note goes above the bar so
    // that it stays visible.
    if (unit_.Recovered()) {
        progress_.Above(std::string(kCaptureProgram) + ": a capture stopped earlier in " + folder +
                        " was rolled back first");
    }

    CaptureHooks hooks;
    bool toldNotTried = false;
    // A failed page that was tried gets its own line, with the detail when there is one. A failed
    // page with no tries means the run gave up on the rest, so only the first such page is named,
    // as the point where the untried pages begin; every page still advances the bar.
    hooks.pageDone = [this, &toldNotTried](const PageOutcome& page) {
        // Why a page failed passes above the bar, then the bar moves on. The
        // pages that were not tried at all are told once.
        if (page.fault != PageFault::kNone && page.tries > 0) {
            progress_.Above(std::string(kCaptureProgram) + ": " + platform::ToUtf8(page.address) +
                            ": " + (page.detail.empty() ? page.reason : page.detail));
        } else if (page.fault != PageFault::kNone && !toldNotTried) {
            toldNotTried = true;
            progress_.Above(std::string(kCaptureProgram) + ": the pages from " +
                            platform::ToUtf8(page.address) + " on are not tried (" + page.reason +
                            ")");
        }
        progress_.PageDone(page);
    };
    // The same stop check is handed to Commit later, so a signal is honoured both while fetching
    // and while committing.
    hooks.stopRequested = [] { return StopSignals::Requested() != 0; };
    hooks.retries = retries_;
    hooks.giveUpOnDownService = true;
    CaptureSummary summary;
    // In both handlers Rollback runs before the report, so that NothingKept describes the
    // rolled-back state. The bar is finished by the report on these paths, not in the try block.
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
        // A history file that cannot be written loses only its row, which is reported above the
        // bar. Commit's result becomes the history part of the summary.
        summary.history = unit_.Commit(
            hooks.stopRequested,
            [this](const HistoryFailure& failure) {
                progress_.Above(std::string(kCaptureProgram) + ": history file " +
                                Shown(failure.fileName) + ": " + Reason(failure.sysErrno) +
                                "; row not recorded");
            },
            renamedAway);
    } catch (const platform::FileError& error) {
        return WriteFailure(error);
    } catch (const CaptureStopped&) {
        return Stopped();
    }
    // The daily file appeared during the capture and is left as it is. The capture is refused,
    // though its summary is still printed.
    if (renamedAway) {
        Refuse(shownDaily_ +
               " appeared during the capture and is left as it is; nothing of this capture was "
               "kept");
        out_ << SummaryLine(shownDaily_, summary) << "\n";
        return capture_status::kRefused;
    }
    std::string note;
    // When an earlier capture was replaced, the count of its history lines that were rewritten is
    // added to the summary line.
    if (unit_.LinesReplaced() > 0) {
        note = "; " + std::to_string(unit_.LinesReplaced()) +
               " history lines of the earlier capture replaced";
    }
    return Report(summary, note);
}

}  // namespace

int RunOneCapture(const CaptureOptions& options, std::ostream& out, std::ostream& err,
                  const CaptureConsole& console, std::string daily, const std::string& host,
                  int retries) {
    // The run keeps references to options and to both streams, so it lives only for this call.
    CaptureRun run(options, out, err, console, std::move(daily), host, retries);
    return run.Run();
}
