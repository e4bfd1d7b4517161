// The order of the list's rows when a column heading is clicked. No Qt.
//
// The list shows a daily file in its own order; a click on a heading sorts
// the rows by that column, a second click the other way. The numbers sort as
// numbers, the texts as their Shift_JIS bytes (kana in syllabary order,
// first-level kanji by their reading), and rows that tie keep the order of
// the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the list sorts a column by number: #, コード, 価格, 上昇率,
// レコード数 and 取引数 do; 市場, 銘柄名 and チェック are texts.
bool ListColumnSortsByNumber(std::size_t column);

// A cell's number: blanks around, an optional sign, digits with an optional
// decimal point, and an optional '%' at the end ("+5.23%", "5.23", "0042",
// "-1"). Nothing for any other text ("", "12a", "---").
std::optional<double> ListCellNumber(std::string_view cell);

// One row's cell in the clicked column: its text (code page 932) and the
// row's place in the file.
struct ListSortCell {
    std::string text;
    std::size_t line = 0;
};

// The rows in their new order, as indexes into `cells`. In a number column
// the cells without a number come after the others, whichever the
// direction, ordered among themselves as texts; ties keep file order in both
// directions.
std::vector<std::size_t> SortedListOrder(std::size_t column, const std::vector<ListSortCell>& cells,
                                         bool ascending);
