/*
 * Sorts the list's rows by a clicked column without moving them: SortedListOrder returns indexes
 * into the cells, and the caller reorders its own rows by them. Each cell's number is parsed once,
 * before sorting, and only in the columns ListColumnSortsByNumber names, so a text column compares
 * bytes alone.
 */
#include "ui/logic/list_order.h"

#include <algorithm>
#include <numeric>

#include "capture/daily_capture.h"
#include "ui/logic/list_row.h"

bool ListColumnSortsByNumber(std::size_t column) {
    switch (column) {
        case 0:  // #
        case 1:  // コード
        case 4:  // 価格
        case 5:  // 上昇率
        case kHistoryCountColumn:
        case 7:  // 取引数
            return true;
        default:
            return false;
    }
}

std::optional<double> ListCellNumber(std::string_view cell) { return ParseDecimalCell(cell, true); }

std::vector<std::size_t> SortedListOrder(std::size_t column, const std::vector<ListSortCell>& cells,
                                         bool ascending) {
    std::vector<std::optional<double>> numbers(cells.size());
    if (ListColumnSortsByNumber(column)) {
        for (std::size_t i = 0; i < cells.size(); ++i) numbers[i] = ListCellNumber(cells[i].text);
    }
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::optional<double>& na = numbers[a];
        const std::optional<double>& nb = numbers[b];
        // Rows with a number come first whichever the direction. Equal numbers, or byte-equal
        // texts, fall to file line and then index, so the ordering is strict and total and plain
        // std::sort keeps ties in file order. For example, descending over "5", "abc", "9" gives
        // 9, 5, abc.
        if (na.has_value() != nb.has_value()) return na.has_value();
        if (na && *na != *nb) return ascending ? *na < *nb : *na > *nb;
        if (!na) {
            const int byText = cells[a].text.compare(cells[b].text);
            if (byText != 0) return ascending ? byText < 0 : byText > 0;
        }
        if (cells[a].line != cells[b].line) return cells[a].line < cells[b].line;
        return a < b;
    });
    return order;
}
