// A stock's history file as the history view shows it: its lines as table
// rows, the chart's positions and points, the summary, and a message when
// there is nothing to draw. Plain C++, no Qt: texts stay code page 932 until
// the *Text functions, which return UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// What the view reads at most, so that it opens within a second or two and
// in bounded memory. A real history line is under 200 bytes, so the file
// limit is hundreds of thousands of captures; a larger file, or one of more
// lines (a row takes some 200 bytes however short its line), is refused. A
// longer line is no history line: it is listed cut and left out of the
// chart, and never held whole. A cell keeps at most kMaxHistoryCellBytes of
// its text, cut on a whole character and ended by "…", so that no cell,
// label or title is longer than a few hundred characters.
inline constexpr std::uintmax_t kMaxHistoryFileBytes = std::uintmax_t{64} << 20;
inline constexpr std::size_t kMaxHistoryLines = 1'000'000;
inline constexpr std::size_t kMaxHistoryLineBytes = std::size_t{64} << 10;
inline constexpr std::size_t kMaxHistoryCellBytes = 256;

// One line of the history file, as the table shows it.
struct HistoryRow {
    std::size_t line = 0;  // 1-based, in file order
    // Nine fields whose rank, code, price and volume are whole numbers: the
    // line takes part in the chart and the summary.
    bool charted = false;
    // Longer than kMaxHistoryLineBytes: its start stands in `snapshot`, cut.
    bool overlong = false;
    // The texts as they stand in the line (code page 932), each cut to
    // kMaxHistoryCellBytes. A line of fewer than nine fields keeps its text
    // in `snapshot`, the others empty.
    std::string snapshot;
    std::string rank;
    std::string price;
    std::string change;
    std::string rate;
    std::string volume;
    // Numbers of a charted line.
    int32_t rankValue = 0;
    int32_t priceValue = 0;
    int32_t volumeValue = 0;
    int position = -1;  // chart position of its snapshot; -1 when not charted
};

// What the chart draws: one position per snapshot stem, in the order the
// stems first appear in the file.
struct HistoryChartData {
    std::vector<std::string> stems;  // code page 932, one per position, cut as the cells
    // The price at each position: that of the position's last charted line
    // with a price; 0 where none has one (a cell the page left without a
    // price is written as 0, which is no price).
    std::vector<int32_t> prices;
    struct RankPoint {
        int position = 0;
        int32_t rank = 0;  // 1 and above
    };
    std::vector<RankPoint> ranks;  // every charted line's rank, in file order
};

struct HistorySummary {
    std::size_t lines = 0;    // every line read
    std::size_t charted = 0;  // of them in the chart
    int snapshots = 0;        // chart positions
    std::string firstSnapshot;
    std::string lastSnapshot;
    int32_t bestRank = 0;  // 0 when no line has a rank of 1 or more
    // First and last capture with a price (0 when none has one).
    int32_t firstPrice = 0;
    int32_t lastPrice = 0;
};

enum class HistoryStatus {
    kOk,              // at least one charted line
    kMissing,         // no file of that name
    kHeld,            // another holder has the file open (a capture writing to it)
    kNotOpened,       // it exists but cannot be opened (a folder, no permission)
    kEmpty,           // no line
    kNothingToChart,  // lines, but none of them usable
    kReadError,       // reading failed part-way; the lines so far are kept, unless
                      // memory ran out (or another failure): they are let go, so
                      // that the message can show
    kTooLarge,        // over kMaxHistoryFileBytes or kMaxHistoryLines: nothing is kept
};

struct History {
    int32_t code = 0;
    std::string market;    // code page 932, as given
    std::string fileName;  // HistoryFileName(code, market)
    std::string fullPath;  // code page 932, for messages
    HistoryStatus status = HistoryStatus::kEmpty;
    int openErrno = 0;       // why the opening failed
    std::string latestName;  // name field of the last line of nine fields
    std::vector<HistoryRow> rows;
    HistoryChartData chart;
    HistorySummary summary;
};

// Reads the history file of `code` and `market` once, with the text-mode
// reader, and splits every line with SplitFields. `waitMs` lets a capture
// that is appending to the file finish first. Never throws: running out of
// memory, or any other failure, is a read error. Memory stays bounded by the
// limits above, however large the file or its lines.
History ReadHistory(int32_t code, std::string_view market, int waitMs = 0);

// "1234 東証1部 東都電機 — 履歴": the code with at least four digits, the
// market and the latest name (left out when no line names the stock).
std::string HistoryTitleText(const History& history);

// One line: first and last snapshot, number of snapshots and lines, best
// rank, and the price change from the first to the last capture in yen and
// per cent. Empty when nothing is charted.
std::string HistorySummaryText(const History& history);

// What the view shows in place of the chart; empty when the chart can be drawn.
std::string HistoryMessageText(const History& history);

// A whole number as a line holds it ("%d"): an optional minus sign and
// decimal digits, nothing else, within 32 bits.
bool ParseWholeNumber(std::string_view text, int32_t& value);

// 1234567 -> "1,234,567".
std::string GroupedNumber(int64_t value);

}  // namespace ui
