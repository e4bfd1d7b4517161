// Downloads one web page into a byte string and prepares it for scraping.
//
// Every Fetch opens an Internet session of its own, reads the whole body,
// upper-cases the inside of every tag and closes both handles before it
// returns. The body is taken as if read in pieces of 7 bytes, of which a zero
// byte drops the rest of its piece. Nothing is shared between fetchers (a
// resolver cache of the caller's, platform::ScopedInternetShare, aside).
#pragma once

#include <string>
#include <string_view>

#include "platform/internet.h"

class CPageFetcher {
  public:
    explicit CPageFetcher(std::string address);
    virtual ~CPageFetcher();
    CPageFetcher(const CPageFetcher&) = delete;
    CPageFetcher& operator=(const CPageFetcher&) = delete;

    // 1 when the address could be opened (the body has then been read), 0 when
    // the session or the address could not be opened.
    int Fetch();

    // A copy of the downloaded, normalised text. Kept interface: a capture
    // reads Text(), which must be the same bytes.
    std::string GetText() const;

    // The same text without a copy, valid while the fetcher lives unchanged.
    const std::string& Text() const { return text_; }

    // True when the last Fetch read the whole body.
    bool Complete() const { return complete_; }

    // Why the last Fetch did not read the whole body (the HTTP client's
    // reason); empty after a complete download.
    const std::string& FailureReason() const { return failure_; }

    // The kind of that failure; kNone after a complete download.
    platform::InternetFault DownloadFault() const { return fault_; }

    // The HTTP status of the last Fetch's response; 0 when none arrived.
    int HttpStatus() const { return status_; }

    // EUC-JP to Shift_JIS; reads no member. Kept interface: a capture calls
    // ::ToShiftJis (retrieval/euc_to_sjis.h), which this forwards to.
    std::string ToShiftJis(std::string text) const;

    // The steps of Fetch.
    int OpenUrl();
    void ReadAll();
    void CloseHandles();
    void NormalizeTags();

    // The size of the pieces the body is taken in.
    static constexpr std::size_t kPiece = 7;

  private:
    void ReportFailure(std::string reason);

    std::string text_;
    std::string address_;
    platform::InternetHandle session_ = nullptr;
    platform::InternetHandle request_ = nullptr;
    bool complete_ = false;
    std::string failure_;
    platform::InternetFault fault_ = platform::InternetFault::kNone;
    int status_ = 0;
};

// Drops from `body` what reading it in pieces of `piece` bytes, counted from
// its first byte, and keeping only the bytes before the first zero byte of
// each piece, would drop: every zero byte and the rest of its piece. A body
// without a zero byte stays as it is, untouched.
void DropZeroBytePieces(std::string& body, std::size_t piece = CPageFetcher::kPiece);
