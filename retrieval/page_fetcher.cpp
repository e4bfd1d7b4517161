#include "retrieval/page_fetcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "retrieval/euc_to_sjis.h"
#include "retrieval/markup.h"

namespace {

constexpr char kAgent[] = "pagewhisk";

}  // namespace

// Why the page could not be downloaded, kept for the caller to report.
void CPageFetcher::ReportFailure(std::string reason) {
    failure_ = reason.empty() ? "download failed" : std::move(reason);
    fault_ = platform::InternetLastFault();
    if (fault_ == platform::InternetFault::kNone) fault_ = platform::InternetFault::kOther;
}

CPageFetcher::CPageFetcher(std::string address) : address_(std::move(address)) {}

// Fetch closes both handles before it returns; a fetcher dropped between its
// steps closes what is still open.
CPageFetcher::~CPageFetcher() { CloseHandles(); }

int CPageFetcher::Fetch() {
    complete_ = false;
    failure_.clear();
    fault_ = platform::InternetFault::kNone;
    status_ = 0;
    if (!OpenUrl()) return 0;
    ReadAll();
    CloseHandles();
    return 1;
}

std::string CPageFetcher::GetText() const { return text_; }

// The public signature takes a copy of the text.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::string CPageFetcher::ToShiftJis(std::string text) const { return ::ToShiftJis(text); }

int CPageFetcher::OpenUrl() {
    session_ = platform::InternetOpen(kAgent);
    if (!session_) {
        ReportFailure(platform::InternetLastError());
        return 0;
    }
    request_ = platform::InternetOpenUrl(session_, address_);
    status_ = platform::InternetStatus(request_);
    if (!request_) {
        ReportFailure(platform::InternetLastError());
        platform::InternetCloseHandle(session_);
        session_ = nullptr;
        return 0;
    }
    return 1;
}

// The body arrives in one piece; the rule of the 7-byte pieces is applied to
// it arithmetically, which gives the text that reading it 7 bytes a call
// gave, without the two million calls a large page took.
void CPageFetcher::ReadAll() {
    std::string body;
    const bool whole = platform::InternetReadAll(request_, body);
    DropZeroBytePieces(body);
    if (text_.empty()) {
        text_.swap(body);
    } else {
        text_ += body;
    }
    if (whole) {
        complete_ = true;
    } else {
        // The transfer broke off: keep what came so far.
        ReportFailure(platform::InternetLastError());
    }
    NormalizeTags();
}

void CPageFetcher::CloseHandles() {
    platform::InternetCloseHandle(request_);
    request_ = nullptr;
    platform::InternetCloseHandle(session_);
    session_ = nullptr;
}

void CPageFetcher::NormalizeTags() { ::NormalizeTags(text_); }

void DropZeroBytePieces(std::string& body, std::size_t piece) {
    char* const p = body.data();
    const std::size_t n = body.size();
    const void* firstZero = std::memchr(p, 0, n);
    if (!firstZero || piece == 0) return;
    // Bytes before the first zero byte stay where they are; from there on the
    // kept runs move down over what was dropped.
    std::size_t out = static_cast<std::size_t>(static_cast<const char*>(firstZero) - p);
    std::size_t i = out;
    while (i < n) {
        // p[i] is a zero byte: the rest of its piece goes.
        i = std::min(n, (i / piece + 1) * piece);
        const void* zero = std::memchr(p + i, 0, n - i);
        const std::size_t stop =
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : n;
        std::memmove(p + out, p + i, stop - i);
        out += stop - i;
        i = stop;
    }
    body.resize(out);
}
