// The capture's text handling as it stood before the one-pass parser, the
// formatting without snprintf, the part-by-part file names and the body read
// in one piece: a cursor that owns a copy of its text, a string per field,
// snprintf, a history file name converted whole, the body read 7 bytes a
// call. Kept as the reference that the differential tests and fuzz targets
// hold the product's code against. Its searches are the plain
// character-by-character ones of reference_text.h.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "capture/page_parser.h"
#include "capture/ranking_record.h"
#include "platform/internet.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "tests/support/reference_text.h"

namespace reference {

// Skips leading C whitespace, takes one optional sign, then reads digits up to the first
// non-digit; trailing text is ignored, and no digits gives 0. The value saturates: "2147483648"
// gives INT32_MAX, and "-2147483648" reaches kLimit and gives INT32_MIN.
inline int32_t DecimalValue(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once magnitude passes kLimit it stops growing, so a long run of digits never overflows
        // int64 and still saturates.
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                                   : static_cast<int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(magnitude);
}

// "1,234" becomes "1234" before DecimalValue reads it.
inline std::string RemoveCommas(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ',') out.push_back(c);
    }
    return out;
}

// The cursor over a copy of its text, every field a string of its own.
class TextCursor {
  public:
    explicit TextCursor(std::string text) : text_(std::move(text)) {}

    // Moves the offset to just past the token, clamped to the text's end; a count of zero or less
    // leaves the offset where it is.
    void SkipPast(std::string_view token) {
        const std::ptrdiff_t p = SkipCount(Remaining(), token);
        if (p <= 0) return;
        offset_ += std::min(static_cast<std::size_t>(p), text_.size() - offset_);
    }

    // Cuts the owned copy at the token's position in the remaining text; a position of zero or
    // less leaves nothing remaining.
    void TruncateAt(std::string_view token) {
        const std::ptrdiff_t n = reference::FindToken(Remaining(), token);
        text_.resize(offset_ + (n <= 0 ? 0 : static_cast<std::size_t>(n)));
    }

    // Both tokens are searched from the start of the remaining text: s is just past `start` and e
    // is where `end` begins. For example, "<TD>12</TD>x" with ">" and "</TD>" gives s=4 and e=6,
    // so the field is "12", and the offset moves 11 bytes to leave "x". When e is not past s, the
    // field is empty but the offset still moves.
    std::string Extract(std::string_view start, std::string_view end) {
        const std::string_view rest = Remaining();
        const std::ptrdiff_t s = SkipCount(rest, start);
        const std::ptrdiff_t e = reference::FindToken(rest, end);
        std::string field;
        if (e > s) {
            const std::ptrdiff_t from = std::max<std::ptrdiff_t>(s, 0);
            field.assign(
                rest.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(e - from)));
        }
        // The skip is clamped to the remaining size, so the offset never passes the text's end.
        const std::ptrdiff_t skip = e + static_cast<std::ptrdiff_t>(end.size());
        if (skip > 0) offset_ += std::min(static_cast<std::size_t>(skip), rest.size());
        return field;
    }

    int32_t ExtractInt(std::string_view start, std::string_view end) {
        return DecimalValue(Extract(start, end));
    }
    int32_t ExtractNumber(std::string_view start, std::string_view end) {
        return DecimalValue(RemoveCommas(Extract(start, end)));
    }
    std::string ExtractField(std::string_view start, std::string_view end) {
        return RemoveCommas(Extract(start, end));
    }

    std::string_view Remaining() const { return std::string_view(text_).substr(offset_); }

  private:
    static std::ptrdiff_t SkipCount(std::string_view text, std::string_view token) {
        return reference::FindToken(text, token) + static_cast<std::ptrdiff_t>(token.size());
    }

    std::string text_;
    std::size_t offset_ = 0;
};

// "%04d" pads codes to four digits: 72 becomes "0072". Sixteen bytes hold any int32 with its sign
// and the terminating zero.
inline void AppendInt(std::string& out, int32_t value, bool pad4) {
    char digits[16];
    const int n =
        std::snprintf(digits, sizeof digits, pad4 ? "%04d" : "%d", static_cast<int>(value));
    out.append(digits, static_cast<std::size_t>(n));
}

// Only the newly appended part is scanned, so a field's CR, LF or 0x1A cannot split or end a
// record line; earlier contents of `out` stay untouched.
inline void AppendLineText(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += platform::UpToZero(text);
    for (std::size_t i = start; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\r' || c == '\n' || c == '\x1A') out[i] = ' ';
    }
}

// Eight comma-separated fields ending in LF: rank, four-digit code, market, name, price, change,
// rate, volume. note1 and note2 are parsed but never written.
inline std::string FormatRecordLine(const RankingRecord& record) {
    std::string line;
    AppendInt(line, record.rank, false);
    line += ',';
    AppendInt(line, record.code, true);
    line += ',';
    AppendLineText(line, record.market);
    line += ',';
    AppendLineText(line, record.name);
    line += ',';
    AppendInt(line, record.price, false);
    line += ',';
    AppendLineText(line, record.change);
    line += ',';
    AppendLineText(line, record.rate);
    line += ',';
    AppendInt(line, record.volume, false);
    line += '\n';
    return line;
}

// Code 72 with market "T/S" gives "code0072T_S.csv". Slashes and bytes below 0x20 become '_';
// bytes of 0x80 and above are kept as they are.
inline std::string HistoryFileName(int32_t code, std::string_view market) {
    std::string name = "code";
    AppendInt(name, code, true);
    for (const char c : platform::UpToZero(market)) {
        const auto b = static_cast<unsigned char>(c);
        name += (c == '/' || b < 0x20) ? '_' : c;
    }
    name += ".csv";
    return name;
}

// The whole name converted at the opening, the line formatted again.
inline bool AppendHistoryLine(const RankingRecord& record, std::string_view stem) {
    // A row with code 0 opens no file and counts as success; ParseRow leaves it out of the tally.
    if (record.code == 0) return true;
    const std::string name = reference::HistoryFileName(record.code, record.market);
    platform::TextFile file;
    if (!file.Open(name, platform::TextFile::Mode::kAppend, 1000)) {
        // errno is saved before ToUtf8 and fprintf can change it.
        const int err = errno;
        std::fprintf(stderr,
                     "rankelle: history file %s could not be opened (%s); row not recorded\n",
                     platform::ToUtf8(name).c_str(), std::strerror(err));
        return false;
    }
    // The written line is the sanitized stem, a comma, then the same text FormatRecordLine
    // returns.
    std::string line;
    AppendLineText(line, stem);
    line += ',';
    line += reference::FormatRecordLine(record);
    file.Write(line);
    file.Close();
    return true;
}

// A table needs the marker twice: once to open it and once after that to close it.
inline bool HasRankingTable(std::string_view page) {
    const std::ptrdiff_t first = reference::FindToken(page, kPageMarker);
    if (first < 0) return false;
    const std::string_view rest = page.substr(static_cast<std::size_t>(first) + kPageMarker.size());
    return reference::FindToken(rest, kPageMarker) >= 0;
}

// Fields are taken in this order because each Extract moves the cursor past its end token. Kind 0
// reads change and rate after "NOWRAP>"; any other kind reads them after "RED>" and up to
// "</FONT>".
inline std::string ParseRow(std::string_view row, int kind, std::string_view stem,
                            HistoryTally& tally) {
    const bool kind0 = kind == 0;
    TextCursor cursor{std::string(row)};
    RankingRecord record;
    record.rank = cursor.ExtractInt(">", "</TD>");
    record.code = cursor.ExtractInt("T\">", "</A></TD>");
    record.market = cursor.ExtractField(">", "</TD>");
    record.name = cursor.ExtractField(">", "</TD>");
    record.note1 = cursor.ExtractField(">", "<BR");
    record.note2 = cursor.ExtractField(">", "</TD>");
    record.price = cursor.ExtractNumber(">", "</TD>");
    record.change =
        cursor.ExtractField(kind0 ? "NOWRAP>" : "RED>", kind0 ? "</TD>" : "</FONT></TD>");
    record.rate =
        cursor.ExtractField(kind0 ? "NOWRAP>" : "RED>", kind0 ? "</TD>" : "</FONT>%</TD>");
    record.volume = cursor.ExtractNumber(">", "</TD>");
    // The line is returned even when the history write fails; only that failure goes into the
    // tally.
    std::string line = reference::FormatRecordLine(record);
    const bool written = reference::AppendHistoryLine(record, stem);
    if (record.code != 0) ++(written ? tally.written : tally.notWritten);
    return line;
}

// Only the text between the first and second markers is searched.
inline std::string ParsePage(std::string_view page, int kind, std::string_view stem,
                             HistoryTally& tally) {
    TextCursor cursor{std::string(page)};
    cursor.SkipPast(kPageMarker);
    cursor.TruncateAt(kPageMarker);
    std::string lines;
    // Exactly 20 rows are produced per page. Once rows run out, Extract yields empty text, and
    // each such row becomes a record of defaults.
    for (int i = 0; i < 20; ++i) {
        lines += reference::ParseRow(cursor.Extract("<TR>", "</TR>"), kind, stem, tally);
    }
    return lines;
}

// What reading `body` in pieces of 7 bytes kept: each piece up to its first
// zero byte.
inline std::string KeptInPieces(std::string_view body) {
    // "ab\0cdefgh" splits into "ab\0cdef" and "gh", which keep "ab" and "gh" and give "abgh". A
    // piece with no zero byte is kept whole.
    std::string text;
    for (std::size_t at = 0; at < body.size(); at += 7) {
        const std::string_view piece = body.substr(at, 7);
        text.append(piece.substr(0, std::min(piece.size(), piece.find('\0'))));
    }
    return text;
}

// A download as the page fetcher made it, body read 7 bytes a call.
struct Download {
    int opened = 0;
    bool complete = false;
    std::string text;
    std::string failure;
};

// opened becomes 1 only once the address is opened. A failed session leaves everything empty, and
// a failed open records the last error.
inline Download DownloadInPieces(const std::string& address) {
    Download download;
    platform::InternetHandle session = platform::InternetOpen("pagewhisk");
    if (!session) return download;
    platform::InternetHandle request = platform::InternetOpenUrl(session, address);
    if (!request) {
        download.failure = platform::InternetLastError();
        platform::InternetCloseHandle(session);
        return download;
    }
    download.opened = 1;
    char piece[7];
    for (;;) {
        std::size_t read = 0;
        if (!platform::InternetReadFile(request, piece, sizeof piece, &read)) {
            download.failure = platform::InternetLastError();
            break;
        }
        // A read of zero bytes is the only way to mark the download complete; a failed read keeps
        // the text gathered so far.
        if (read == 0) {
            download.complete = true;
            break;
        }
        std::size_t keep = 0;
        while (keep < read && piece[keep] != '\0') ++keep;
        download.text.append(piece, keep);
    }
    // Tags are normalized once over the whole body after the loop, whether the download completed
    // or failed.
    NormalizeTags(download.text);
    // The request handle is closed before the session that opened it.
    platform::InternetCloseHandle(request);
    platform::InternetCloseHandle(session);
    return download;
}

}  // namespace reference
