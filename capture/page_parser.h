// Turns one prepared ranking page (tags upper-cased, Shift_JIS) into its
// twenty record lines, appending each row's history line on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text that encloses the ranking table, twice.
inline constexpr std::string_view kPageMarker =
    "<!-- "
    "-----------------------------------------------------------------------------------"
    ">\n";

// What the history appends of one or more rows came to. Rows without a
// stock (code 0) append nothing and count in neither.
struct HistoryTally {
    int written = 0;
    int notWritten = 0;  // the history file could not be opened
};

// Where the parser hands each row's history line. Rows without a stock
// (code 0) are never handed over.
class HistorySink {
  public:
    virtual ~HistorySink() = default;
    // `market` with its commas removed, `recordLine` the row's record line
    // with its line feed; both views valid only during the call.
    virtual void Add(int32_t code, std::string_view market, std::string_view stem,
                     std::string_view recordLine) = 0;
};

// The parser's kept interface: HasRankingTable, ParsePage and ParseRow are
// public and stay as they are for the programs that build on them; a
// capture itself calls FindRankingTable and ParseRankingTable, which must
// agree with them.

// True when the page holds its ranking table: two page markers.
bool HasRankingTable(std::string_view page);

// Where a page's ranking table stands, found once and shared by the table
// check and the parse (a capture needs both, and the search for the markers
// reads the whole page).
struct RankingTable {
    // HasRankingTable's answer.
    bool found = false;
    // What ParsePage reads its rows from: the stretch between the first two
    // markers, cut as its text cursor cuts it (SkipPast, then TruncateAt, the
    // page marker), also when there are fewer than two. A view into the page.
    std::string_view rows;
};
RankingTable FindRankingTable(std::string_view page);

// ParsePage on a table already found: ParsePage(page, ...) is
// ParseRankingTable(FindRankingTable(page), ...).
std::string ParseRankingTable(const RankingTable& table, int kind, std::string_view stem,
                              HistoryTally& tally);
// The same with each row's history line handed to `sink` instead of
// appended: what a capture calls.
std::string ParseRankingTable(const RankingTable& table, int kind, std::string_view stem,
                              HistorySink& sink);

// The twenty record lines of the page; `kind` 0 or 1 (anything but 0 is 1).
// History lines are written relative to the working directory, prefixed with
// `stem`; the second form counts them in `tally`.
std::string ParsePage(std::string_view page, int kind, std::string_view stem);
std::string ParsePage(std::string_view page, int kind, std::string_view stem, HistoryTally& tally);

// The record line of one row; appends its history line.
std::string ParseRow(std::string_view row, int kind, std::string_view stem);
std::string ParseRow(std::string_view row, int kind, std::string_view stem, HistoryTally& tally);
