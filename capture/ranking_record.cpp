#include "capture/ranking_record.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/mbcs.h"
#include "platform/text_file.h"

namespace {

// How long a history append waits for a file that someone else holds open
// (for instance the loader counting its lines) before it gives up on the row.
constexpr int kHistoryWaitMs = 1000;

// An integer as printf's "%d" or "%04d" writes it (the width of "%04d"
// counts the minus sign), at `to`; returns the end. At most 11 bytes.
char* PutInt(char* to, int32_t value, bool pad4) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[10];
    char* const end = digits + sizeof digits;
    char* p = end;
    auto magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    while (magnitude >= 100) {
        const uint32_t pair = magnitude % 100;
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, kPairs + std::size_t{2} * pair, 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + std::size_t{2} * magnitude, 2);
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    const auto count = static_cast<std::size_t>(end - p);
    if (value < 0) *to++ = '-';
    const std::size_t width = count + (value < 0 ? 1 : 0);
    if (pad4) {
        for (std::size_t k = width; k < 4; ++k) *to++ = '0';
    }
    std::memcpy(to, p, count);
    return to + count;
}

void AppendInt(std::string& out, int32_t value, bool pad4) {
    char text[11];
    out.append(text, static_cast<std::size_t>(PutInt(text, value, pad4) - text));
}

// What becomes of a byte of a text written into a line (see PutText).
enum : unsigned char { kKeep, kStop, kSpace, kLeaveOut };

template <bool kDropCommas>
constexpr std::array<unsigned char, 256> TextBytes() {
    std::array<unsigned char, 256> bytes{};
    bytes[0] = kStop;
    bytes['\r'] = bytes['\n'] = bytes[0x1A] = kSpace;
    if (kDropCommas) bytes[','] = kLeaveOut;
    return bytes;
}

// A text as it goes into a line of a file, at `to`: up to its first zero
// byte, with every CR, LF and 0x1A written as a space, so that a record stays
// one line and nothing in it ends a file being read. None of these bytes is
// ever the second byte of a Shift_JIS character, so no character is split.
// With kDropCommas, commas are left out as well (a cell's text as
// ExtractField gives it; the comma is never a second byte either). Returns
// the end; at most text.size() bytes.
template <bool kDropCommas>
char* PutText(char* to, std::string_view text) {
    static constexpr std::array<unsigned char, 256> kBytes = TextBytes<kDropCommas>();
    for (const char c : text) {
        const unsigned char what = kBytes[static_cast<unsigned char>(c)];
        if (what == kKeep) [[likely]] {
            *to++ = c;
        } else if (what == kStop) {
            break;
        } else if (what == kSpace) {
            *to++ = ' ';
        }
    }
    return to;
}

void AppendLineText(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* const first = out.data() + start;
    out.resize(start + static_cast<std::size_t>(PutText<false>(first, text) - first));
}

// The record line of the eight written fields, appended to `out`.
template <bool kDropCommas>
void AppendFields(std::string& out, int32_t rank, int32_t code, std::string_view market,
                  std::string_view name, int32_t price, std::string_view change,
                  std::string_view rate, int32_t volume) {
    // Written into a buffer with room for the longest line these fields can
    // give (on the stack for the usual short cells), then appended.
    const std::size_t longest =
        4 * 11 + 8 + market.size() + name.size() + change.size() + rate.size();
    char onStack[512];
    std::string onHeap;
    if (longest > sizeof onStack) onHeap.resize(longest);
    char* const first = longest > sizeof onStack ? onHeap.data() : onStack;
    char* to = first;
    to = PutInt(to, rank, false);
    *to++ = ',';
    to = PutInt(to, code, true);
    *to++ = ',';
    to = PutText<kDropCommas>(to, market);
    *to++ = ',';
    to = PutText<kDropCommas>(to, name);
    *to++ = ',';
    to = PutInt(to, price, false);
    *to++ = ',';
    to = PutText<kDropCommas>(to, change);
    *to++ = ',';
    to = PutText<kDropCommas>(to, rate);
    *to++ = ',';
    to = PutInt(to, volume, false);
    *to++ = '\n';
    out.append(first, static_cast<std::size_t>(to - first));
}

// The market part of a history file's name: the market up to its first
// zero byte, with '/' and bytes below 0x20 replaced by '_'. The market comes
// from a web page: this keeps the name a plain one in the working directory,
// with no folder separator and no control characters. '/' and bytes below
// 0x20 are never the second byte of a two-byte character, so replacing them
// byte by byte leaves every Japanese character whole.
void AppendSafeMarket(std::string& name, std::string_view market) {
    for (const char c : platform::UpToZero(market)) {
        const auto b = static_cast<unsigned char>(c);
        name += (c == '/' || b < 0x20) ? '_' : c;
    }
}

// The system's form (UTF-8) of a market part. "code", the digits and ".csv"
// are ASCII, the same in both forms and whole characters, so a name converts
// part by part; and a capture meets only a few markets, so their converted
// forms are kept, per thread, a few at a time.
void AppendSystemMarket(std::string& systemName, std::string_view market) {
    if (platform::IsAscii(market)) {
        systemName += market;
        return;
    }
    constexpr std::size_t kEntries = 16;
    constexpr std::size_t kLongest = 64;
    if (market.size() > kLongest) {
        systemName += platform::ToUtf8(market);
        return;
    }
    struct Entry {
        std::string market;
        std::string system;
    };
    thread_local std::vector<Entry> cache;
    thread_local std::size_t next = 0;
    for (const Entry& entry : cache) {
        if (entry.market == market) {
            systemName += entry.system;
            return;
        }
    }
    Entry entry{std::string(market), platform::ToUtf8(market)};
    systemName += entry.system;
    if (cache.size() < kEntries) {
        cache.push_back(std::move(entry));
    } else {
        cache[next] = std::move(entry);
        next = (next + 1) % kEntries;
    }
}

// The history file's name (code page 932) and its system form.
void HistoryNames(int32_t code, std::string_view market, std::string& name,
                  std::string& systemName) {
    name.assign("code");
    AppendInt(name, code, true);
    const std::size_t prefix = name.size();
    AppendSafeMarket(name, market);
    systemName.assign(name, 0, prefix);
    AppendSystemMarket(systemName, std::string_view(name).substr(prefix));
    name += ".csv";
    systemName += ".csv";
}

}  // namespace

std::string FormatRecordLine(const RankingRecord& record) {
    std::string line;
    AppendFields<false>(line, record.rank, record.code, record.market, record.name, record.price,
                        record.change, record.rate, record.volume);
    return line;
}

void AppendRecordLine(std::string& out, const RecordCells& cells) {
    AppendFields<true>(out, cells.rank, cells.code, cells.market, cells.name, cells.price,
                       cells.change, cells.rate, cells.volume);
}

std::string HistoryFileName(int32_t code, std::string_view market) {
    std::string name = "code";
    AppendInt(name, code, true);
    AppendSafeMarket(name, market);
    name += ".csv";
    return name;
}

std::string SnapshotStem(std::string_view boxText) {
    const std::ptrdiff_t dot = platform::FindToken(boxText, ".");
    if (dot <= 0) return {};
    return std::string(boxText.substr(0, static_cast<std::size_t>(dot)));
}

bool AppendHistoryLine(const RankingRecord& record, std::string_view stem) {
    // A row without a stock (an empty or missing row, a heading row) has no
    // history to add to.
    if (record.code == 0) return true;
    return AppendHistoryRecordLine(record.code, record.market, stem, FormatRecordLine(record));
}

bool AppendHistoryRecordLine(int32_t code, std::string_view market, std::string_view stem,
                             std::string_view recordLine) {
    if (code == 0) return true;
    // Buffers kept from row to row: a capture appends four hundred lines.
    thread_local std::string name;
    thread_local std::string systemName;
    thread_local std::string line;
    HistoryNames(code, market, name, systemName);
    platform::TextFile file;
    // errno tells the caller why.
    if (!file.Open(name, systemName, platform::TextFile::Mode::kAppend, kHistoryWaitMs)) {
        return false;
    }
    line.clear();
    AppendHistoryLineText(line, stem, recordLine);
    // One write per line: with the file in append mode, the line lands whole
    // at the end, or not at all when the write fails.
    file.Write(line);
    file.Close();
    return true;
}

void AppendHistoryLineText(std::string& out, std::string_view stem, std::string_view recordLine) {
    AppendLineText(out, stem);
    out += ',';
    out += recordLine;
}

std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    // The comma is looked for character by character, like every search in
    // the program's texts.
    for (;;) {
        const std::ptrdiff_t comma = platform::FindToken(line, ",");
        if (comma < 0) break;
        fields.emplace_back(line.substr(0, static_cast<std::size_t>(comma)));
        line.remove_prefix(static_cast<std::size_t>(comma) + 1);
    }
    fields.emplace_back(line);
    return fields;
}

int CountHistoryLines(int32_t code, std::string_view market) {
    platform::TextFile file;
    if (!file.Open(HistoryFileName(code, market), platform::TextFile::Mode::kRead)) return -1;
    const std::int64_t lines = file.CountRemainingLines();
    file.Close();
    constexpr std::int64_t kMax = std::numeric_limits<int>::max();
    return static_cast<int>(lines > kMax ? kMax : lines);
}
