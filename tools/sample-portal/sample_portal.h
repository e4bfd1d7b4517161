// A stand-in for the ranking portal: a small HTTP server on 127.0.0.1 that
// serves EUC-JP ranking pages in the layout the page parser reads, plus
// echo pages for the quote and price-table addresses. Used by tests,
// benchmarks and the sample-portal program.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sample_portal {

enum class Fault {
    kNone,
    kNotFound,  // every page answers 404 with a small HTML body
    kCutBody,   // the connection is closed in the middle of the body
    kStall,     // part of the body is sent, then nothing until the client gives up
    kEndless,   // a body that never ends (chunked, keeps sending)
    kCrlf,      // ranking pages use CR LF line ends, so they hold no page marker
    kZeroByte,  // ranking pages carry a zero byte inside the table stretch
    kTrickle,   // ranking pages arrive one byte a second
    // A body that never ends and arrives at about 5,000 bytes a second: the
    // page over and over, 512 bytes every 100 ms (chunked).
    kSlowEndless,
    // The whole page under a Content-Length longer than it, then the
    // connection is closed: the table arrived, the transfer broke off.
    kCutAfterTable,
};

// Parses "none", "not-found", "cut-body", "stall", "endless", "crlf",
// "zero-byte", "trickle", "slow-endless", "cut-after-table"; false for any
// other name.
bool ParseFault(const std::string& name, Fault* fault);
const char* FaultName(Fault fault);

struct Options {
    unsigned seed = 1;
    Fault fault = Fault::kNone;
    int port = 0;  // 0 = an ephemeral port chosen by the system
    // The ranking pages the fault applies to, by their number in capture
    // order (kind * 10 + (offset - 1) / 20, so 0..19); empty: every request.
    std::vector<int> faultPages = {};
    // The fault applies to the first `faultTimes` requests of each page it
    // applies to, and the page is served whole after that (a flaky
    // service); 0: to every request.
    int faultTimes = 0;
    // Some stocks carry what real cells hold and a scraper must survive:
    // names wrapped with LF, CR LF or a lone CR, the byte 0x1A, control
    // bytes, and markets that look like paths ("../", "/").
    bool hostileCells = false;
    // The trading day the portal shows, counted from 0: on later days the
    // same stocks trade at prices that have moved, in rankings drawn anew.
    // Day 0 is what every test expects.
    int day = 0;
};

// Ranking kinds and page offsets as the fetch run requests them.
inline constexpr int kRowsPerPage = 20;
inline constexpr int kPagesPerKind = 10;

class Portal {
  public:
    // Starts listening on 127.0.0.1 and serving in a background thread.
    // Throws std::runtime_error when the port cannot be bound.
    explicit Portal(Options options = {});
    ~Portal();  // stops
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    void Stop();

    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT"
    // BaseUrl() + "/ranking/search?b=": the search address the fetch run
    // joins with the offset and the kind's suffix.
    std::string SearchAddress() const;
    // Full address of one ranking page, with the suffix the fetch run uses.
    std::string PageUrl(int kind, int offset) const;

    // Path and query of every request so far, in order of arrival.
    std::vector<std::string> RequestLog() const;
    void ClearRequestLog();

    // The EUC-JP body served for this kind (0/1) and offset (1, 21, ..., 181),
    // without faults applied.
    std::string PageBody(int kind, int offset) const;

    // The twenty Shift_JIS record lines ("%d,%04d,%s,%s,%d,%s,%s,%d\n" each)
    // that the page of this kind and offset must parse into.
    std::string ExpectedRecordLines(int kind, int offset) const;
    // All 400 record lines of a complete run: kind 0 offsets 1..181, then kind 1.
    std::string ExpectedDailyLines() const;
    // The (code, market) pairs of the page's rows in row order; market in
    // Shift_JIS, as it appears in history file names.
    std::vector<std::pair<int, std::string>> ExpectedHistoryKeys(int kind, int offset) const;

    // The history files that a capture with this stem leaves in an empty
    // folder, when all twenty pages arrive whole, or only the pages given (by
    // their number in capture order, 0..19, as in Options::faultPages). Each
    // file by its Shift_JIS name as the program builds it ("code%04d", the
    // market with '/' and control bytes as '_', ".csv"), with one line
    // "stem,record line" CR LF per row, in capture order. The portal works
    // this out on its own, apart from the code it checks.
    std::map<std::string, std::string> ExpectedHistoryFiles(const std::string& stem) const;
    std::map<std::string, std::string> ExpectedHistoryFiles(const std::string& stem,
                                                            const std::vector<int>& pages) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sample_portal
