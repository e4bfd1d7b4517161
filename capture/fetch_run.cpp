#include "capture/fetch_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "capture/page_parser.h"
#include "capture/ranking_record.h"
#include "platform/internet.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "retrieval/euc_to_sjis.h"
#include "retrieval/page_fetcher.h"

namespace {

// Query tails of the two ranking kinds; they differ only in kd. The percent
// signs are escapes of the address, so these are never used as formats.
constexpr const char* kKindSuffix[2] = {
    "&mk=11%2c%2012%2c%2021%2c%2022%2c%2031%2c%2032%2c%2043%2c%2047%2c%2083%2c%2087%2c%2094%2c%"
    "2017%2c%20A1%2c%20A7%2c%2037&kd=1&ca=1&tm=day&",
    "&mk=11%2c%2012%2c%2021%2c%2022%2c%2031%2c%2032%2c%2043%2c%2047%2c%2083%2c%2087%2c%2094%2c%"
    "2017%2c%20A1%2c%20A7%2c%2037&kd=2&ca=1&tm=day&",
};

// Appends each history line at once, counting it in the summary and telling
// the caller of a line that could not be written.
class CaptureHistorySink final : public HistorySink {
  public:
    CaptureHistorySink(HistoryTally& tally, const CaptureHooks& hooks)
        : tally_(tally), hooks_(hooks) {}
    void Add(int32_t code, std::string_view market, std::string_view stem,
             std::string_view recordLine) override {
        if (AppendHistoryRecordLine(code, market, stem, recordLine)) {
            ++tally_.written;
            return;
        }
        const int err = errno;
        ++tally_.notWritten;
        if (hooks_.historyNotWritten)
            hooks_.historyNotWritten({HistoryFileName(code, market), err});
    }

  private:
    HistoryTally& tally_;
    const CaptureHooks& hooks_;
};

}  // namespace

std::string RankingSearchAddress(std::string_view rankingHost) {
    std::string address(rankingHost);
    address += "/ranking/search?b=";
    return address;
}

std::string RankingPageAddress(std::string_view searchAddress, int offset, int kind) {
    const std::string search(searchAddress);
    const char* suffix = kKindSuffix[kind == 0 ? 0 : 1];
    const int length = std::snprintf(nullptr, 0, "%s%d%s", search.c_str(), offset, suffix);
    std::string address(static_cast<std::size_t>(length), '\0');
    std::snprintf(address.data(), address.size() + 1, "%s%d%s", search.c_str(), offset, suffix);
    return address;
}

namespace {

PageCause CauseOf(platform::InternetFault fault) {
    switch (fault) {
        case platform::InternetFault::kNone:
            return PageCause::kNone;
        case platform::InternetFault::kHostNotFound:
            return PageCause::kHostNotFound;
        case platform::InternetFault::kRefused:
            return PageCause::kRefused;
        case platform::InternetFault::kNoAnswer:
            return PageCause::kNoAnswer;
        case platform::InternetFault::kTooSlow:
            return PageCause::kTooSlow;
        case platform::InternetFault::kBrokeOff:
            return PageCause::kBrokeOff;
        case platform::InternetFault::kOther:
            break;
    }
    return PageCause::kOther;
}

// While a page downloads: the caller's idle work, and its stop request.
class PageIdle {
  public:
    explicit PageIdle(const CaptureHooks& hooks) : hooks_(hooks) {
        if (hooks.idle || hooks.stopRequested) {
            idle_.emplace([this] { Check(); });
        }
    }
    void Check() const {
        if (hooks_.idle) hooks_.idle();
        if (hooks_.stopRequested && hooks_.stopRequested()) throw CaptureStopped{};
    }

  private:
    const CaptureHooks& hooks_;
    std::optional<platform::ScopedInternetIdle> idle_;
};

}  // namespace

std::string PageCauseText(PageCause cause, int httpStatus) {
    switch (cause) {
        case PageCause::kNone:
            return {};
        case PageCause::kHostNotFound:
            return "host not found";
        case PageCause::kRefused:
            return "connection refused";
        case PageCause::kNoAnswer:
            return "no answer";
        case PageCause::kTooSlow:
            return "too slow";
        case PageCause::kBrokeOff:
            return "transfer broke off";
        case PageCause::kHttpStatus:
            return "HTTP " + std::to_string(httpStatus);
        case PageCause::kNoTable:
            return "no ranking table";
        case PageCause::kOther:
            return "download failed";
    }
    return {};
}

std::string PageCauseTextJapanese(PageCause cause, int httpStatus) {
    switch (cause) {
        case PageCause::kNone:
            return {};
        case PageCause::kHostNotFound:
            return "ホストが見つかりません";
        case PageCause::kRefused:
            return "接続を拒否されました";
        case PageCause::kNoAnswer:
            return "応答がありません";
        case PageCause::kTooSlow:
            return "転送が遅すぎます";
        case PageCause::kBrokeOff:
            return "転送が途中で切れました";
        case PageCause::kHttpStatus:
            return "HTTP " + std::to_string(httpStatus);
        case PageCause::kNoTable:
            return "ﾗﾝｷﾝｸﾞの表がありません";
        case PageCause::kOther:
            return "取得できませんでした";
    }
    return {};
}

CaptureSummary CapturePages(platform::TextFile& daily, std::string_view stem,
                            std::string_view searchAddress, const CaptureHooks& hooks) {
    CaptureSummary summary;
    CaptureHistorySink history(summary.history, hooks);
    CaptureSummary pages = CapturePages(daily, stem, searchAddress, hooks, history);
    pages.history = summary.history;
    return pages;
}

namespace {

// One download of one page: its outcome, and its text (Shift_JIS) with the
// place of its table, which the parse reads.
struct PageTry {
    PageOutcome outcome;
    std::string text;
    RankingTable table;
};

void Download(PageTry& page) {
    CPageFetcher fetcher(page.outcome.address);
    // A failed or broken download leaves an empty or partial text.
    fetcher.Fetch();
    // The fetcher's text is converted where it lies (a page can be large: no
    // copy of it is made on the way), and the table is found once for the
    // check and the parse.
    page.text = ::ToShiftJis(fetcher.Text());
    page.table = FindRankingTable(page.text);
    PageOutcome& out = page.outcome;
    out.hasTable = page.table.found;
    out.httpStatus = fetcher.HttpStatus();
    out.detail = fetcher.Complete() ? std::string() : fetcher.FailureReason();
    out.fault = PageFault::kNone;
    out.cause = PageCause::kNone;
    // A page whose table arrived whole is captured, whatever the transfer
    // did afterwards and whatever the status said.
    if (out.hasTable) {
        // no fault, no cause
    } else if (!fetcher.Complete()) {
        out.fault = PageFault::kDownload;
        out.cause = CauseOf(fetcher.DownloadFault());
    } else {
        out.fault = PageFault::kNoTable;
        out.cause = out.httpStatus >= 400 ? PageCause::kHttpStatus : PageCause::kNoTable;
    }
    out.reason = PageCauseText(out.cause, out.httpStatus);
    ++out.tries;
}

// A page that was not started: failed with `cause`.
void NotStarted(PageOutcome& page, PageCause cause) {
    page.fault = cause == PageCause::kNoTable || cause == PageCause::kHttpStatus
                     ? PageFault::kNoTable
                     : PageFault::kDownload;
    page.cause = cause;
    page.reason = PageCauseText(cause, page.httpStatus);
}

}  // namespace

PageOutcome ProbeRankingPage(std::string_view searchAddress, const CaptureHooks& hooks) {
    const PageIdle idle(hooks);
    PageTry page;
    page.outcome.kind = kCapturePages[0].kind;
    page.outcome.offset = kCapturePages[0].offset;
    page.outcome.address =
        RankingPageAddress(searchAddress, page.outcome.offset, page.outcome.kind);
    Download(page);
    return page.outcome;
}

CaptureSummary CapturePages(platform::TextFile& daily, std::string_view stem,
                            std::string_view searchAddress, const CaptureHooks& hooks,
                            HistorySink& history) {
    using Clock = std::chrono::steady_clock;
    CaptureSummary summary;
    // The twenty pages come from one host: its name is resolved once for the
    // run. Every page still has a session and a connection of its own.
    const platform::ScopedInternetShare resolverCache;
    const PageIdle idle(hooks);
    auto now = [&hooks] { return hooks.clock ? hooks.clock() : Clock::now(); };
    const Clock::time_point deadline = now() + hooks.timeBound;
    // Waits in slices, so that the window paints and a stop is heard; never
    // past the deadline. False when the deadline came first.
    auto waitBefore = [&](int attempt) {
        const auto wanted = hooks.retryWaits[static_cast<std::size_t>(std::min(attempt, 3)) - 1];
        const Clock::time_point until = std::min(deadline, now() + wanted);
        while (now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now());
            const auto slice = std::min(left, std::chrono::milliseconds(50));
            if (hooks.sleep) {
                hooks.sleep(slice);
            } else {
                std::this_thread::sleep_for(slice);
            }
            idle.Check();
        }
        return now() < deadline;
    };
    int number = 0;
    int failedInARow = 0;
    std::optional<PageCause> gaveUpWith;
    for (const RankingPage& ranking : kCapturePages) {
        idle.Check();
        ++number;
        PageTry page;
        PageOutcome& out = page.outcome;
        out.kind = ranking.kind;
        out.offset = ranking.offset;
        out.address = RankingPageAddress(searchAddress, out.offset, out.kind);
        if (gaveUpWith) {
            NotStarted(out, *gaveUpWith);
        } else if (now() >= deadline) {
            NotStarted(out, PageCause::kTooSlow);
        } else {
            for (int attempt = 0;; ++attempt) {
                if (attempt > 0 && !waitBefore(attempt)) break;
                if (hooks.pageStarted) hooks.pageStarted(number);
                Download(page);
                if (out.hasTable || attempt >= hooks.retries || now() >= deadline) break;
            }
        }
        // A page that came on a later try is written as if it had come at once.
        const std::string lines = ParseRankingTable(page.table, out.kind, stem, history);
        daily.Write(lines);
        if (out.hasTable) ++summary.pagesWithTable;
        if (out.fault == PageFault::kNone) {
            ++summary.pagesCaptured;
            if (out.tries > 1) ++summary.pagesRetried;
            failedInARow = 0;
        } else {
            if (summary.pagesFailed++ == 0) summary.firstFailure = out;
            if (out.tries > 0) ++failedInARow;
            // A service that is plainly down: the rest is not tried.
            const bool unreachable =
                out.cause == PageCause::kHostNotFound || out.cause == PageCause::kRefused;
            if (hooks.giveUpOnDownService && !gaveUpWith && out.tries > 0 &&
                ((number == 1 && unreachable) || failedInARow >= 3)) {
                gaveUpWith = out.cause;
                summary.gaveUp = true;
            }
        }
        if (hooks.pageDone) hooks.pageDone(out);
        if (hooks.progress) hooks.progress(out.offset);
    }
    if (hooks.progress) hooks.progress(kCaptureProgressEnd);
    return summary;
}

bool RunCapture(std::string_view dailyFileName, std::string_view searchAddress,
                const std::function<void(int position)>& progress) {
    CaptureSummary summary;
    return RunCapture(dailyFileName, searchAddress, progress, summary);
}

bool RunCapture(std::string_view dailyFileName, std::string_view searchAddress,
                const std::function<void(int position)>& progress, CaptureSummary& summary) {
    CaptureHooks hooks;
    hooks.progress = progress;
    return RunCapture(dailyFileName, searchAddress, hooks, summary);
}

bool RunCapture(std::string_view dailyFileName, std::string_view searchAddress,
                const CaptureHooks& hooks, CaptureSummary& summary) {
    // A file of that name that was there before the run is never removed:
    // it may be another capture's (rankelle-capture, a scheduled one).
    const bool existed = platform::NameExists(dailyFileName);
    platform::TextFile daily;
    if (!daily.Open(dailyFileName, platform::TextFile::Mode::kWrite)) return false;

    summary = CapturePages(daily, SnapshotStem(dailyFileName), searchAddress, hooks);
    // A run that captured nothing leaves nothing behind, so that the day's
    // capture can simply be tried again.
    if (summary.NothingCaptured() && !existed && daily.RemoveName()) {
        summary.dailyFileRemoved = true;
    }
    daily.Close();
    return true;
}
