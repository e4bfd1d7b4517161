// One whole capture: twenty ranking pages into the daily file and the history files.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "capture/page_parser.h"

namespace platform {
class TextFile;
}

// One ranking page of a capture: its kind (0 or 1) and the rank it starts at.
struct RankingPage {
    int kind;
    int offset;

    bool operator==(const RankingPage&) const = default;
};

// The twenty pages of a capture, in the order they are fetched: kind 0, then
// kind 1, each at the offsets 1, 21, ..., 181.
inline constexpr std::array<RankingPage, 20> kCapturePages = [] {
    std::array<RankingPage, 20> pages{};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = {static_cast<int>(i / 10), 1 + static_cast<int>(i % 10) * 20};
    }
    return pages;
}();

// Where the progress of a capture ends; each page moves it to its offset first.
inline constexpr int kCaptureProgressEnd = 200;

// The ranking search address of a service host ("http://host[:port]"):
// host + "/ranking/search?b=".
std::string RankingSearchAddress(std::string_view rankingHost);

// Address of one page: search address, offset in decimal, the kind's suffix.
std::string RankingPageAddress(std::string_view searchAddress, int offset, int kind);

// Why a page of a capture failed: a page fails when its ranking table did
// not arrive whole (both markers), whatever its transfer did afterwards.
enum class PageFault {
    kNone,
    kDownload,  // the address could not be opened, or the transfer broke off before the table ended
    kNoTable,   // the whole text holds no ranking table (fewer than two markers)
};

// The cause of a failed page, in terms a user can act on.
enum class PageCause {
    kNone,
    kHostNotFound,  // the host name does not resolve
    kRefused,       // the connection is refused
    kNoAnswer,      // no connection or no data within the limits
    kTooSlow,       // slower than the low-speed rule, or past the total time
    kBrokeOff,      // the transfer broke off before the page's table ended
    kHttpStatus,    // an error status (400 or more) and no table
    kNoTable,       // a page without a ranking table
    kOther,         // anything else the HTTP client reports (its text in `detail`)
};

// How one page of a capture went.
struct PageOutcome {
    int kind = 0;
    int offset = 0;
    std::string address;
    bool hasTable = false;  // its rows were read from a ranking table
    PageFault fault = PageFault::kNone;
    // The cause in English words (PageCauseText), e.g. "no ranking table".
    std::string reason;
    PageCause cause = PageCause::kNone;
    int httpStatus = 0;  // the response's status; 0 when none arrived
    // The HTTP client's own words for a failed or broken transfer; empty otherwise.
    std::string detail;
    // How often the page was downloaded: 1 when it came at once; 0 when it
    // was never started (the capture's time had run out, or it gave up on a
    // service that is plainly down: the page then carries that cause).
    int tries = 0;
};

// A failed page's cause as the command line says it ("host not found",
// "HTTP 404", ...) and as the window says it ("ホストが見つかりません", ...).
std::string PageCauseText(PageCause cause, int httpStatus);
std::string PageCauseTextJapanese(PageCause cause, int httpStatus);

// Thrown out of a capture that was asked to stop (CaptureHooks::stopRequested).
struct CaptureStopped {};

// What a whole capture came to.
struct CaptureSummary {
    int pagesCaptured = 0;  // their ranking table arrived whole
    int pagesFailed = 0;    // every other page
    int pagesRetried = 0;   // of the pages captured, those that came on a later try
    // The capture gave up the pages after a service that was plainly down.
    bool gaveUp = false;
    int pagesWithTable = 0;    // delivered a table (the same as pagesCaptured)
    PageOutcome firstFailure;  // the first page that failed; fault kNone when none did
    HistoryTally history;
    // RunCapture removed the daily file it had created, for nothing was captured.
    bool dailyFileRemoved = false;

    // No page delivered a ranking table: the run leaves no daily file behind.
    bool NothingCaptured() const { return pagesWithTable == 0; }
    // Every page arrived with its table and every history line was written.
    bool Complete() const { return pagesFailed == 0 && history.notWritten == 0; }
};

// A history line that could not be written.
struct HistoryFailure {
    std::string fileName;  // the history file's name, code page 932
    int sysErrno = 0;      // why it could not be opened
};

// What a capture tells its caller as it goes. The capture prints nothing
// itself: every event reaches the caller here, with its facts, and the
// caller says what it means in its own words.
struct CaptureHooks {
    // After the page's lines are written; a page that failed carries its
    // fault and reason.
    std::function<void(const PageOutcome& page)> pageDone;
    std::function<void(int position)> progress;  // each page's offset after it, then 200
    std::function<void(const HistoryFailure& failure)> historyNotWritten;
    // Before each page and about every 50 ms while a page downloads: a
    // window keeps painting here.
    std::function<void()> idle;
    // Asked before each page and about every 50 ms while a page downloads;
    // true stops the capture (CaptureStopped is thrown).
    std::function<bool()> stopRequested;
    // Before a page's download starts (1..20), each try.
    std::function<void(int page)> pageStarted;

    // A page whose table did not arrive is tried again, up to `retries` more
    // times, after waiting retryWaits[0], then [1], then [2] (the last wait
    // repeats). With `giveUpOnDownService`, the capture gives up the rest of
    // the run when the first page failed every try with its host not found
    // or its connection refused, or three pages in a row failed every try.
    // Whatever the service does, the whole capture ends within `timeBound`:
    // a page not started by then fails, too slow.
    int retries = 0;
    bool giveUpOnDownService = false;
    std::array<std::chrono::milliseconds, 3> retryWaits = {
        std::chrono::seconds(2), std::chrono::seconds(8), std::chrono::seconds(30)};
    std::chrono::milliseconds timeBound = std::chrono::minutes(15);
    // The clock of the waits and the bound, and how a wait is spent (while
    // it lasts, idle and stopRequested are asked as during a download);
    // tests replace them.
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Downloads the first ranking page from `searchAddress` once and tells how
// it went: a ranking table arrived, or the cause. Writes no file.
PageOutcome ProbeRankingPage(std::string_view searchAddress, const CaptureHooks& hooks);

// The twenty pages of kCapturePages, in their order: downloads,
// converts and parses each page, writes its twenty lines to `daily` (open
// for writing) in one piece, and appends the history lines with `stem`.
// A failed write throws platform::FileError at that point.
CaptureSummary CapturePages(platform::TextFile& daily, std::string_view stem,
                            std::string_view searchAddress, const CaptureHooks& hooks);
// The same with each row's history line handed to `history` instead of
// appended (the summary's history tally is then left to the caller).
CaptureSummary CapturePages(platform::TextFile& daily, std::string_view stem,
                            std::string_view searchAddress, const CaptureHooks& hooks,
                            HistorySink& history);

// Kept interface: a capture of the programs runs as one unit (CaptureUnit,
// capture/capture_unit.h), which writes the same files when it completes.
// Opens (creates or empties) the daily file, captures the twenty pages into
// it with SnapshotStem(dailyFileName), and closes it. When no page delivered
// a ranking table and the run created the daily file, it is removed again,
// so that nothing of the run is left (rows without a stock append no
// history); a daily file that existed before the run stays.
//
// Returns false, having fetched nothing, when the daily file cannot be
// opened. A failed write or close throws platform::FileError at that point;
// the files in use are closed on the way out.
bool RunCapture(std::string_view dailyFileName, std::string_view searchAddress,
                const std::function<void(int position)>& progress);
bool RunCapture(std::string_view dailyFileName, std::string_view searchAddress,
                const std::function<void(int position)>& progress, CaptureSummary& summary);
bool RunCapture(std::string_view dailyFileName, std::string_view searchAddress,
                const CaptureHooks& hooks, CaptureSummary& summary);
