// The order of the list's rows when a heading is clicked: numbers as
// numbers, texts as their bytes, rows without a number last. No window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/text.h"
#include "ui/logic/list_order.h"

namespace {

using testing_support::Sjis;

// Each case pins what ListCellNumber reads from a cell: a sign, digits with at most one point
// (either side may be empty) and an optional trailing percent sign, with spaces around them;
// exponents, words, a second point or sign, a bare percent sign and an empty or dash-only cell
// give no number.
TEST(ListCellNumber, RatesPricesAndCodes) {
    struct Case {
        const char* cell;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"+5.23%", 5.23},
        {"5.23", 5.23},
        {"-0.66%", -0.66},
        {" 12 ", 12},
        {"0042", 42},
        {"-1", -1},
        {"1200", 1200},
        {"7.", 7},
        {".5", 0.5},
        {"", std::nullopt},
        {"%", std::nullopt},
        {"12a", std::nullopt},
        {"1e5", std::nullopt},
        {"inf", std::nullopt},
        {"1.2.3", std::nullopt},
        {"+-1", std::nullopt},
        {"---", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ListCellNumber(c.cell), c.number) << '"' << c.cell << '"';
    // Rank, code, price, rate, history count and volume compare as numbers; market, name and the
    // check column compare as texts.
    for (std::size_t column : {0u, 1u, 4u, 5u, 6u, 7u})
        EXPECT_TRUE(ListColumnSortsByNumber(column));
    for (std::size_t column : {2u, 3u, 8u}) EXPECT_FALSE(ListColumnSortsByNumber(column));
}

TEST(SortedListOrder, NumbersAsNumbersTextsAsBytesTiesInFileOrder) {
    struct Case {
        const char* what;
        std::size_t column;
        std::vector<std::string> cells;  // UTF-8, in file order
        bool ascending;
        std::vector<std::size_t> order;
    };
    // In the rates case "+5.23%" and "5.23" both read 5.23, so rows 0 and 4 keep file order in
    // both directions, while the empty row 1 is last whether ascending or descending.
    const Case cases[] = {
        {"ranks: 10 after 9", 0, {"10", "9", "100", "1"}, true, {3, 1, 0, 2}},
        {"codes: 99 before 0100", 1, {"0100", "99", "12345", "0005"}, true, {3, 1, 0, 2}},
        {"rates in both formats, the empty cell last",
         5,
         {"+5.23%", "", "10.5", "-0.66%", "5.23"},
         true,
         {3, 0, 4, 2, 1}},
        {"the other way: the empty cell still last, equal rates in file order",
         5,
         {"+5.23%", "", "10.5", "-0.66%", "5.23"},
         false,
         {2, 0, 4, 3, 1}},
        {"history counts with -1", 6, {"3", "-1", "12", "0"}, true, {1, 3, 0, 2}},
        {"volumes", 7, {"1500", "200", "90000"}, false, {2, 0, 1}},
        {"cells without a number after the numbers, as texts",
         4,
         {"b", "5", "a", "40"},
         true,
         {1, 3, 2, 0}},
        {"the same, the other way", 4, {"b", "5", "a", "40"}, false, {3, 1, 0, 2}},
        {"markets as bytes: ASCII before kanji, kanji by their code",
         2,
         {"東証1部", "JQ", "大証2部", "東証1部", "M"},
         true,
         {1, 4, 2, 0, 3}},
        {"names the other way, ties still in file order",
         3,
         {"あ", "か", "あ", "さ"},
         false,
         {3, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListSortCell> cells;
        // Each cell is stored as Shift_JIS bytes, as the daily file holds it, with its index as
        // its file line, so the expected orders are indices into cells.
        for (std::size_t i = 0; i < c.cells.size(); ++i) cells.push_back({Sjis(c.cells[i]), i});
        EXPECT_EQ(SortedListOrder(c.column, cells, c.ascending), c.order);
    }
    // Ties go by the rows' lines in the file, not by where they stand now.
    const std::vector<ListSortCell> moved = {{"5", 3}, {"5", 1}, {"4", 2}, {"5", 0}};
    EXPECT_EQ(SortedListOrder(4, moved, true), (std::vector<std::size_t>{2, 3, 1, 0}));
    EXPECT_EQ(SortedListOrder(4, moved, false), (std::vector<std::size_t>{3, 1, 0, 2}));
}

}  // namespace
