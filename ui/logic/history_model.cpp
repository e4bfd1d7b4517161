#include "ui/logic/history_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <utility>

#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "res/file_messages.h"

namespace ui {

namespace {

// A history line: the snapshot stem, then the eight fields of a record line.
constexpr std::size_t kRecordFields = 8;
constexpr std::size_t kHistoryFields = kRecordFields + 1;

// "…" in code page 932.
constexpr std::string_view kEllipsis = "\x81\x63";

// Cuts `text` to at most kMaxHistoryCellBytes: whole Shift_JIS characters,
// then "…", and lets go of the room the rest took. A text that fits stays
// as it is.
void CutCell(std::string& text) {
    if (text.size() <= kMaxHistoryCellBytes) return;
    const std::size_t room = kMaxHistoryCellBytes - kEllipsis.size();
    std::size_t end = 0;
    for (;;) {
        const std::size_t width =
            platform::IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + width > room) break;
        end += width;
    }
    text.resize(end);
    text += kEllipsis;
    text.shrink_to_fit();
}

// Turns one line into its row, with every cell but the snapshot cut: the
// whole snapshot is the chart's key, cut once it has served. `name` gets the
// name field of a line of nine fields, cut, and stays as it is for a shorter
// line. The eight record fields never hold a comma, so when a line has more
// than nine fields the extra commas belong to the stem (a daily file name
// with a comma in it): the stem is rejoined.
HistoryRow MakeRow(std::size_t lineNumber, std::string& line, std::string& name) {
    HistoryRow row;
    row.line = lineNumber;
    std::vector<std::string> fields = SplitFields(line);
    if (fields.size() < kHistoryFields) {
        row.snapshot = std::move(line);
        return row;
    }
    const std::size_t first = fields.size() - kRecordFields;  // index of the rank
    for (std::size_t i = 1; i < first; ++i) {
        fields[0] += ',';
        fields[0] += fields[i];
    }
    row.rank = std::move(fields[first]);
    row.price = std::move(fields[first + 4]);
    row.change = std::move(fields[first + 5]);
    row.rate = std::move(fields[first + 6]);
    row.volume = std::move(fields[first + 7]);
    int32_t code = 0;
    row.charted = ParseWholeNumber(row.rank, row.rankValue) &&
                  ParseWholeNumber(fields[first + 1], code) &&
                  ParseWholeNumber(row.price, row.priceValue) &&
                  ParseWholeNumber(row.volume, row.volumeValue);
    for (std::string* cell : {&row.rank, &row.price, &row.change, &row.rate, &row.volume}) {
        CutCell(*cell);
    }
    name = std::move(fields[first + 3]);
    CutCell(name);
    row.snapshot = std::move(fields[0]);
    return row;
}

// The chart position of each snapshot stem, in the order the stems first
// appear. Stems of the default daily names grow from capture to capture, so
// a stem beyond the greatest so far is new without a look-up; the index of
// the stems is built only once a stem turns up that may have been seen.
class StemPositions {
  public:
    std::size_t Of(const std::string& stem, HistoryChartData& chart) {
        std::vector<std::string>& stems = chart.stems;
        if (!stems.empty() && stem == stems[last_]) return last_;
        if (stems.empty() || stem > stems[greatest_]) {
            greatest_ = Add(stem, chart);
            return last_;
        }
        if (index_.empty()) {
            for (std::size_t i = 0; i < stems.size(); ++i) index_.emplace(stems[i], i);
        }
        const auto found = index_.find(stem);
        last_ = found != index_.end() ? found->second : Add(stem, chart);
        return last_;
    }

  private:
    std::size_t Add(const std::string& stem, HistoryChartData& chart) {
        last_ = chart.stems.size();
        chart.stems.push_back(stem);
        chart.prices.push_back(0);
        if (!index_.empty()) index_.emplace(stem, last_);
        return last_;
    }

    std::size_t last_ = 0;
    std::size_t greatest_ = 0;
    std::unordered_map<std::string, std::size_t> index_;  // built on first need
};

std::string Utf8(std::string_view cp932) { return platform::ToUtf8(platform::UpToZero(cp932)); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(n, sizeof buffer - 1));
}

// "+150", "-300", "0" with thousands separators.
std::string SignedGrouped(int64_t value) {
    std::string text = GroupedNumber(value);
    if (value > 0) text.insert(text.begin(), '+');
    return text;
}

}  // namespace

bool ParseWholeNumber(std::string_view text, int32_t& value) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    if (i == text.size()) return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

std::string GroupedNumber(int64_t value) {
    const bool negative = value < 0;
    // The magnitude as unsigned, so that the smallest value has one too.
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out = negative ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

// The reading itself; ReadHistory catches what it throws.
void ReadInto(History& history, std::string_view market, int waitMs) {
    history.market.assign(market);
    history.fileName = HistoryFileName(history.code, market);

    platform::TextFile file;
    // False, with the status telling why, when the file does not open.
    auto open = [&] {
        if (file.Open(history.fileName, platform::TextFile::Mode::kRead, waitMs)) return true;
        const int err = errno;
        history.openErrno = err;
        history.fullPath = file.FullPath();
        if (err == EWOULDBLOCK) {
            history.status = HistoryStatus::kHeld;
        } else if (!platform::NameExists(history.fileName)) {
            history.status = HistoryStatus::kMissing;
        } else {
            history.status = HistoryStatus::kNotOpened;
        }
        return false;
    };
    if (!open()) return;
    history.fullPath = file.FullPath();
    std::error_code sizeError;
    const std::uintmax_t bytes =
        std::filesystem::file_size(platform::ToUtf8(history.fileName), sizeError);
    if (!sizeError && bytes > kMaxHistoryFileBytes) {
        history.status = HistoryStatus::kTooLarge;
        return;
    }
    // A file that may hold more lines than the view takes has them counted
    // first, in large blocks, so that it is refused before a row is made.
    if (!sizeError && bytes > kMaxHistoryLines) {
        if (file.CountRemainingLines() > static_cast<std::int64_t>(kMaxHistoryLines)) {
            history.status = HistoryStatus::kTooLarge;
            return;
        }
        file.Close();
        if (!open()) return;
    }
    // Room for the rows at once, from the size of the file that opened and a
    // history line's usual length, so that a long history is not moved again
    // and again; beyond a quarter of a million rows the vector grows as usual.
    if (!sizeError) {
        history.rows.reserve(static_cast<std::size_t>(
            std::min<std::uintmax_t>(bytes / 48, std::uintmax_t{1} << 18)));
    }

    HistoryChartData& chart = history.chart;
    HistorySummary& summary = history.summary;
    StemPositions positions;
    bool readFailed = false;
    bool tooLarge = false;
    try {
        std::string line;
        bool overlong = false;
        // What the lines read so far took on disk, at least: the file may
        // have grown since it was measured and counted, or its size was not
        // to be had. Past either limit it is refused all the same.
        std::uintmax_t consumed = 0;
        while (file.ReadLine(line, kMaxHistoryLineBytes, overlong)) {
            consumed += line.size() + 1;
            if (history.rows.size() == kMaxHistoryLines || consumed > kMaxHistoryFileBytes) {
                tooLarge = true;
                break;
            }
            if (overlong) {
                HistoryRow row;
                row.line = history.rows.size() + 1;
                row.overlong = true;
                row.snapshot = std::move(line);
                CutCell(row.snapshot);
                history.rows.push_back(std::move(row));
                continue;
            }
            // The latest name is that of the last line of nine fields, usable or not.
            HistoryRow row = MakeRow(history.rows.size() + 1, line, history.latestName);
            if (row.charted) row.position = static_cast<int>(positions.Of(row.snapshot, chart));
            CutCell(row.snapshot);
            if (row.charted) {
                if (row.priceValue > 0) {
                    chart.prices[static_cast<std::size_t>(row.position)] = row.priceValue;
                    if (summary.firstPrice == 0) summary.firstPrice = row.priceValue;
                    summary.lastPrice = row.priceValue;
                }
                if (row.rankValue >= 1) {
                    chart.ranks.push_back({row.position, row.rankValue});
                    if (summary.bestRank == 0 || row.rankValue < summary.bestRank) {
                        summary.bestRank = row.rankValue;
                    }
                }
                if (summary.charted == 0) summary.firstSnapshot = row.snapshot;
                summary.lastSnapshot = row.snapshot;
                ++summary.charted;
            }
            history.rows.push_back(std::move(row));
        }
        file.Close();
    } catch (const platform::FileError&) {
        readFailed = true;
    }
    if (tooLarge) {
        history.status = HistoryStatus::kTooLarge;
        return;  // ReadHistory lets go of what was read
    }
    // Positions went by the whole stems; the chart shows them as the table does.
    for (std::string& stem : chart.stems) CutCell(stem);
    summary.lines = history.rows.size();
    summary.snapshots = static_cast<int>(chart.stems.size());

    if (readFailed) {
        history.status = HistoryStatus::kReadError;
    } else if (history.rows.empty()) {
        history.status = HistoryStatus::kEmpty;
    } else if (summary.charted == 0) {
        history.status = HistoryStatus::kNothingToChart;
    } else {
        history.status = HistoryStatus::kOk;
    }
}

// Forgets the lines and what was made of them, memory included.
void LetGo(History& history) {
    history.rows = {};
    history.chart = {};
    history.summary = {};
    history.latestName = {};
}

}  // namespace

History ReadHistory(int32_t code, std::string_view market, int waitMs) {
    History history;
    history.code = code;
    try {
        ReadInto(history, market, waitMs);
        if (history.status == HistoryStatus::kTooLarge) LetGo(history);
    } catch (...) {
        // Out of memory, as a rule: what was read goes, so that the view has
        // room for its message.
        LetGo(history);
        history.status = HistoryStatus::kReadError;
    }
    return history;
}

std::string HistoryTitleText(const History& history) {
    std::string title = Format("%04d", static_cast<int>(history.code));
    for (const std::string* part : {&history.market, &history.latestName}) {
        const std::string text = Utf8(*part);
        if (!text.empty()) title += " " + text;
    }
    return title + " — 履歴";
}

std::string HistorySummaryText(const History& history) {
    const HistorySummary& s = history.summary;
    if (s.charted == 0) return {};
    std::string text = Utf8(s.firstSnapshot) + " 〜 " + Utf8(s.lastSnapshot);
    text += " / 取得 " + std::to_string(s.snapshots) + " 回, " + std::to_string(s.lines) + " 行";
    if (s.charted < s.lines) {
        text += " (うち " + std::to_string(s.lines - s.charted) + " 行はｸﾞﾗﾌ外)";
    }
    text += s.bestRank > 0 ? " / 最高 " + std::to_string(s.bestRank) + " 位" : " / 順位なし";
    if (s.firstPrice > 0) {
        const int64_t change = int64_t{s.lastPrice} - s.firstPrice;
        const double percent = static_cast<double>(change) * 100.0 / s.firstPrice;
        text += " / 価格 " + GroupedNumber(s.firstPrice) + " → " + GroupedNumber(s.lastPrice) +
                " 円 (" + SignedGrouped(change) + " 円, " +
                (change > 0   ? Format("%+.2f%%", percent)
                 : change < 0 ? Format("-%.2f%%", -percent)
                              : std::string("0.00%")) +
                ")";
    } else {
        text += " / 価格なし";
    }
    return text;
}

std::string HistoryMessageText(const History& history) {
    const std::string path = Utf8(history.fullPath);
    switch (history.status) {
        case HistoryStatus::kOk:
            return {};
        case HistoryStatus::kMissing:
            return "履歴ﾌｧｲﾙ " + path + " がありません。この銘柄はまだ記録されていません。";
        case HistoryStatus::kHeld:
            return "履歴ﾌｧｲﾙ " + path +
                   " は、ほかのﾌﾟﾛｸﾞﾗﾑ (書き込み中の取得など) が使用中のため開けません。"
                   "しばらくしてから開き直してください。";
        case HistoryStatus::kNotOpened:
            return "履歴ﾌｧｲﾙ " + path + " を開けません (" + std::strerror(history.openErrno) +
                   ")。";
        case HistoryStatus::kEmpty:
            return "履歴ﾌｧｲﾙ " + path + " には行がありません。";
        case HistoryStatus::kNothingToChart:
            return "履歴ﾌｧｲﾙ " + path + " の " + std::to_string(history.rows.size()) +
                   " 行には、ｸﾞﾗﾌにできる行 (9 項目で順位・ｺｰﾄﾞ・価格・取引数が数値の行) "
                   "がありません。";
        case HistoryStatus::kReadError:
            return FileMessage(kFileUnknownErrorMessage, path);
        case HistoryStatus::kTooLarge: {
            std::string text = "履歴ﾌｧｲﾙ ";
            text += path;
            text += " は大きすぎるため表示できません。表示できるのは ";
            text += std::to_string(kMaxHistoryFileBytes >> 20);
            text += " MiB、";
            text += GroupedNumber(static_cast<int64_t>(kMaxHistoryLines));
            text += " 行までです。";
            return text;
        }
    }
    return {};
}

}  // namespace ui
