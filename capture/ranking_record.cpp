#include "capture/ranking_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/mbcs.h"
#include "platform/text_file.h"

namespace {

// How long a history append waits for a file that someone else holds open
// (for instance the loader counting its lines) before it gives up on the row.
constexpr int kHistoryWaitMs = 1000;

// An integer as printf's "%d" or "%04d" writes it.
void AppendInt(std::string& out, int32_t value, bool pad4) {
    char digits[16];
    const int n =
        std::snprintf(digits, sizeof digits, pad4 ? "%04d" : "%d", static_cast<int>(value));
    out.append(digits, static_cast<std::size_t>(n));
}

// A text as it goes into a line of a file: up to its first zero byte, with
// every CR, LF and 0x1A written as a space, so that a record stays one line
// and nothing in it ends a file being read. None of these bytes is ever the
// second byte of a Shift_JIS character, so no character is split.
void AppendLineText(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += platform::UpToZero(text);
    for (std::size_t i = start; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\r' || c == '\n' || c == '\x1A') out[i] = ' ';
    }
}

}  // namespace

std::string FormatRecordLine(const RankingRecord& record) {
    std::string line;
    line.reserve(64 + record.market.size() + record.name.size() + record.change.size() +
                 record.rate.size());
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

std::string HistoryFileName(int32_t code, std::string_view market) {
    std::string name = "code";
    AppendInt(name, code, true);
    // The market comes from a web page: keep it a plain name in the working
    // directory, with no folder separator and no control characters. '/' and
    // bytes below 0x20 are never the second byte of a two-byte character, so
    // replacing them byte by byte leaves every Japanese character whole.
    for (const char c : platform::UpToZero(market)) {
        const auto b = static_cast<unsigned char>(c);
        name += (c == '/' || b < 0x20) ? '_' : c;
    }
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
    const std::string name = HistoryFileName(record.code, record.market);
    platform::TextFile file;
    if (!file.Open(name, platform::TextFile::Mode::kAppend, kHistoryWaitMs)) {
        const int err = errno;
        std::fprintf(stderr,
                     "rankelle: history file %s could not be opened (%s); row not recorded\n",
                     platform::ToUtf8(name).c_str(), std::strerror(err));
        return false;
    }
    std::string line;
    AppendLineText(line, stem);
    line += ',';
    line += FormatRecordLine(record);
    // One write per line: with the file in append mode, the line lands whole
    // at the end, or not at all when the write fails.
    file.Write(line);
    file.Close();
    return true;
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
