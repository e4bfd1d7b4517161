/*
 * Runs the rankelle-capture command line: options are parsed, and help, version and the market
 * calendar are answered at once. Otherwise the settings and hosts are resolved, checked or shown,
 * the working folder and the market day are checked, and RunOneCapture captures into a daily file
 * named in code page 932. RunCaptureCommand wraps both output streams in LastLine so that, with
 * --notify, the last line printed and the capture's folder become the body of a notification
 * titled by the exit status. A caught stop signal is acted on only after RunCommand returns, once
 * both streams are flushed.
 */
#include "cli/capture_command.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "capture/daily_file_name.h"
#include "capture/market_calendar.h"
#include "cli/capture_run.h"
#include "cli/capture_text.h"
#include "cli/options.h"
#include "cli/stop_signals.h"
#include "config/service_hosts.h"
#include "platform/clock.h"
#include "platform/desktop_notification.h"
#include "platform/folder.h"
#include "platform/mbcs.h"
#include "platform/settings.h"

#ifndef RANKELLE_VERSION
#error "RANKELLE_VERSION must be defined by the build"
#endif

namespace {

// Forwards what is written to another stream, and keeps its last line: what
// a notification says.
class LastLine : public std::streambuf {
  public:
    // No put area is ever set on this buffer, so every character written through stream_ reaches
    // overflow or xsputn, where it is recorded and passed on to the wrapped stream's buffer in the
    // same step.
    explicit LastLine(std::ostream& to) : to_(to.rdbuf()), stream_(this) {}
    std::ostream& Stream() { return stream_; }
    const std::string& Text() const { return last_; }

  protected:
    int overflow(int c) override {
        // An eof argument carries no character, so nothing is recorded or forwarded, and success
        // is reported so the stream does not go bad.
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
        // Only a line ended by a newline is kept, and an empty one leaves the previous line in
        // place: a trailing blank line never blanks the notification, and text after the last
        // newline is never reported.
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

// The ranking host counts as unset only when no option, environment variable or settings entry
// replaced the built-in value and that value is the placeholder.
bool IsPlaceholder(const platform::ResolvedHost& host) {
    return host.source == platform::HostSource::kDefault && platform::IsPlaceholderHost(host.host);
}

// The whole command after its options are read; `folder` gets the capture's
// folder for the notification.
int RunCommand(const CaptureOptions& options, std::ostream& out, std::ostream& err,
               const CaptureConsole& console, std::string& folder) {
    // The market calendar needs no settings, so it is printed before the settings file is even
    // read.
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
            err << kCaptureProgram
                << ": the settings file is wrong: " << settings.problem->Message() << "\n";
        }
        for (const std::string& error : hosts.errors)
            err << kCaptureProgram << ": " << error << "\n";
    };
    // --show-settings prints the values even when the settings are broken, lists the problems
    // after them, and then ends with kConfig instead of capturing.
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
    // Nothing is fetched without a ranking host. The message names each place where the host can
    // be given, and it falls back to the usual settings path when no home folder gave one.
    if (IsPlaceholder(hosts[platform::Service::kRanking])) {
        err << kCaptureProgram
            << ": the ranking service is not set: give its host in the settings file "
            << (settingsPath.empty() ? std::string("~/.config/rankelle/rankelle.conf")
                                     : settingsPath)
            << " ([services] ranking=http://host), in the environment variable "
               "RANKELLE_RANKING_HOST, or with --ranking-host; the window's 接続先の設定 "
               "writes the file\n";
        return capture_status::kConfig;
    }

    // The folder is the system's name as given, never converted: any name will do.
    platform::WorkingDirectoryGuard workingDirectory;
    // errno is copied at once, before the message's own calls can change it. A missing folder gets
    // a plainer wording than the system's reason.
    if (options.directory && !workingDirectory.Change(*options.directory)) {
        const int cause = errno;
        err << kCaptureProgram << ": cannot capture in "
            << platform::EscapeForMessage(*options.directory) << ": "
            << (cause == ENOENT ? std::string("no such folder") : Reason(cause)) << "\n";
        return capture_status::kFileError;
    }
    // Taken again after -C, so that the notification names the folder that was actually used; the
    // caller's earlier value stays for returns before this point.
    folder = FullPathOf(".");
    // The date is Tokyo's, taken from the UTC clock. A closed day ends with kMarketClosed, for
    // which NotificationTitle has no title, so --notify sends nothing.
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
    return RunOneCapture(options, out, err, console, daily, hosts[platform::Service::kRanking].host,
                         retries);
}

// What a notification says of a capture that ended with `status`; empty for
// the statuses that need no word.
std::string NotificationTitle(int status) {
    // Statuses without a case here, such as complete, refused, market closed, usage or stopped,
    // give an empty title, and RunCaptureCommand then sends no notification.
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
        err << kCaptureProgram << ": " << problem << "\n"
            << CaptureUsageLine() << "Try 'rankelle-capture --help' for more information.\n";
        return capture_status::kUsage;
    }
    if (options.help) {
        out << CaptureHelpText();
        return capture_status::kComplete;
    }
    if (options.version) {
        out << kCaptureProgram << " " << RANKELLE_VERSION << "\n";
        return capture_status::kComplete;
    }
    // Only the run writes through these wrappers. A usage error, help or version text printed
    // above it never becomes a notification body.
    LastLine lastOut(out);
    LastLine lastErr(err);
    // Set before the run so that a status returned before -C is applied, such as a settings error
    // or a folder that cannot be entered, still names a folder in the notification.
    std::string folder = FullPathOf(options.directory ? *options.directory : ".");
    StopSignals signals(console.stopOnSignal);
    const int status = RunCommand(options, lastOut.Stream(), lastErr.Stream(), console, folder);
    // Rolled back by now: the program ends as the signal says, what it said
    // written out first (an end by a signal flushes nothing).
    if (console.stopOnSignal && StopSignals::Requested() != 0) {
        // The LastLine streams hand each character straight to the buffers of out and err, so
        // flushing them here writes out everything said before EndIfRequested can end the program.
        out.flush();
        err.flush();
    }
    signals.EndIfRequested();
    if (options.notify) {
        const std::string title = NotificationTitle(status);
        if (!title.empty()) {
            // The last line on standard output, such as the summary, is preferred. When the run
            // printed none there, the last error line is used instead: a settings error, for
            // example, is printed only to err, so its message becomes the body, followed by the
            // folder.
            std::string body = lastOut.Text().empty() ? lastErr.Text() : lastOut.Text();
            body += "\nFolder: " + folder;
            std::string reason;
            // An injected console.notify takes the place of the desktop service, which lets
            // callers running the command in process receive the notification themselves.
            const bool sent = console.notify
                                  ? console.notify(title, body, reason)
                                  : platform::SendDesktopNotification(title, body, reason);
            // Written to err itself, not through the wrapper, and after the run, so it never
            // becomes part of a notification body.
            if (!sent) err << kCaptureProgram << ": no desktop notification: " << reason << "\n";
        }
    }
    return status;
}
