#include "capture/page_parser.h"

#include <string.h>

#include <algorithm>

#include "capture/marked_text.h"
#include "capture/ranking_record.h"
#include "capture/text_cursor.h"
#include "platform/mbcs.h"

static_assert(kPageMarker.size() == 90, "the page marker is 90 bytes");

namespace {

constexpr int kRowsPerPage = 20;

}  // namespace

bool HasRankingTable(std::string_view page) {
    const std::ptrdiff_t first = platform::FindToken(page, kPageMarker);
    if (first < 0) return false;
    const std::string_view rest = page.substr(static_cast<std::size_t>(first) + kPageMarker.size());
    return platform::FindToken(rest, kPageMarker) >= 0;
}

RankingTable FindRankingTable(std::string_view page) {
    RankingTable table;
    const std::ptrdiff_t first = platform::FindToken(page, kPageMarker);
    // SkipPast: after the first marker; without one, all but the marker's
    // length - 1 bytes, from where the second search starts afresh.
    const std::size_t skip =
        first >= 0 ? static_cast<std::size_t>(first) + kPageMarker.size() : kPageMarker.size() - 1;
    const std::string_view rest = page.substr(std::min(skip, page.size()));
    const std::ptrdiff_t second = platform::FindToken(rest, kPageMarker);
    table.found = first >= 0 && second >= 0;
    // TruncateAt: what precedes the second marker; nothing without one.
    table.rows = rest.substr(0, second <= 0 ? 0 : static_cast<std::size_t>(second));
    return table;
}

std::string ParsePage(std::string_view page, int kind, std::string_view stem) {
    HistoryTally tally;
    return ParsePage(page, kind, stem, tally);
}

std::string ParsePage(std::string_view page, int kind, std::string_view stem, HistoryTally& tally) {
    return ParseRankingTable(FindRankingTable(page), kind, stem, tally);
}

namespace {

// The cells whose tokens differ between the two ranking kinds.
template <int kKind>
struct KindCells;

template <>
struct KindCells<0> {
    static std::string_view Change(MarkedWindow& row) { return row.Extract<"NOWRAP>", "</TD>">(); }
    static std::string_view Rate(MarkedWindow& row) { return row.Extract<"NOWRAP>", "</TD>">(); }
};

template <>
struct KindCells<1> {
    static std::string_view Change(MarkedWindow& row) {
        return row.Extract<"RED>", "</FONT></TD>">();
    }
    static std::string_view Rate(MarkedWindow& row) {
        return row.Extract<"RED>", "</FONT>%</TD>">();
    }
};

// Appends each history line to its file at once, counting in a tally: the
// parser's own interface.
class AppendingSink final : public HistorySink {
  public:
    explicit AppendingSink(HistoryTally& tally) : tally_(tally) {}
    void Add(int32_t code, std::string_view market, std::string_view stem,
             std::string_view recordLine) override {
        ++(AppendHistoryRecordLine(code, market, stem, recordLine) ? tally_.written
                                                                   : tally_.notWritten);
    }

  private:
    HistoryTally& tally_;
};

// ParseRow's work on a view of the row: the record line goes straight to the
// end of `out`, and the history line is handed to `sink` from it. `marks`
// are over the row or a text that holds it.
template <int kKind>
void AppendRow(std::string& out, std::string_view row, const MarkedText& marks,
               std::string_view stem, HistorySink& sink) {
    MarkedWindow cursor(row, marks);
    RecordCells cells;
    cells.rank = DecimalValue(cursor.Extract<">", "</TD>">());
    cells.code = DecimalValue(cursor.Extract<"T\">", "</A></TD>">());
    cells.market = cursor.Extract<">", "</TD>">();
    cells.name = cursor.Extract<">", "</TD>">();
    // The two notes are not written anywhere, but reading them moves the
    // cursor past the fifth cell, from where the figures are found.
    cursor.Extract<">", "<BR">();
    cursor.Extract<">", "</TD>">();
    cells.price = DecimalValueWithoutCommas(cursor.Extract<">", "</TD>">());
    cells.change = KindCells<kKind>::Change(cursor);
    cells.rate = KindCells<kKind>::Rate(cursor);
    cells.volume = DecimalValueWithoutCommas(cursor.Extract<">", "</TD>">());
    const std::size_t lineStart = out.size();
    AppendRecordLine(out, cells);
    if (cells.code == 0) return;  // a row without a stock has no history
    // The market as ExtractField gives it: its commas removed (a copy only
    // where there are some).
    std::string withoutCommas;
    std::string_view market = cells.market;
    if (market.find(',') != std::string_view::npos) market = withoutCommas = RemoveCommas(market);
    sink.Add(cells.code, market, stem, std::string_view(out).substr(lineStart));
}

// Every kind but 0 reads as kind 1.
void AppendRow(std::string& out, std::string_view row, const MarkedText& marks, int kind,
               std::string_view stem, HistorySink& sink) {
    if (kind == 0) {
        AppendRow<0>(out, row, marks, stem, sink);
    } else {
        AppendRow<1>(out, row, marks, stem, sink);
    }
}

// Extract("<TR>", "</TR>") over the table, many times. A table without rows
// (or past its last one) makes every search for "</TR>" read the rest of
// it; once a search has failed, one byte-level scan tells whether the
// token's bytes stand anywhere in what is left. If not, no later search can
// find it (each is over a part of what is left, whatever the character
// boundaries and zero bytes there), and each is answered at once.
class RowReader {
  public:
    RowReader(std::string_view table, const MarkedText& marks) : cursor_(table, marks) {}

    std::string_view Next() {
        static constexpr std::string_view kClose = "</TR>";
        if (closeGone_) {
            // Extract with an absent end token: an empty field, and the
            // SkipPast that follows drops the token's length - 1 bytes.
            cursor_.Drop(kClose.size() - 1);
            return {};
        }
        const std::string_view rest = cursor_.Remaining();
        std::ptrdiff_t closeAt = -1;
        const std::string_view row = cursor_.Extract<"<TR>", "</TR>", true>(closeAt);
        // (An empty table, such as a page's that never came, may have no
        // bytes at all to point at: memmem is not asked then.)
        if (closeAt < 0 && (rest.empty() || ::memmem(rest.data(), rest.size(), kClose.data(),
                                                     kClose.size()) == nullptr)) {
            closeGone_ = true;
        }
        return row;
    }

  private:
    MarkedWindow cursor_;
    bool closeGone_ = false;
};

}  // namespace

std::string ParseRankingTable(const RankingTable& table, int kind, std::string_view stem,
                              HistoryTally& tally) {
    AppendingSink sink(tally);
    return ParseRankingTable(table, kind, stem, sink);
}

std::string ParseRankingTable(const RankingTable& table, int kind, std::string_view stem,
                              HistorySink& sink) {
    std::string lines;
    lines.reserve(std::size_t{kRowsPerPage} * 96);
    // Some five hundred short searches over one table: its '<', '>' and zero
    // bytes are marked once, and each search looks only there.
    const MarkedText marks(table.rows);
    RowReader rows(table.rows, marks);
    // Always twenty rows: a missing row reads as an empty one.
    for (int i = 0; i < kRowsPerPage; ++i) AppendRow(lines, rows.Next(), marks, kind, stem, sink);
    return lines;
}

std::string ParseRow(std::string_view row, int kind, std::string_view stem) {
    HistoryTally tally;
    return ParseRow(row, kind, stem, tally);
}

std::string ParseRow(std::string_view row, int kind, std::string_view stem, HistoryTally& tally) {
    std::string line;
    AppendingSink sink(tally);
    AppendRow(line, row, MarkedText(row), kind, stem, sink);
    return line;
}
