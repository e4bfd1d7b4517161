#include "ui/logic/list_order.h"

#include <algorithm>
#include <charconv>
#include <numeric>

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

std::optional<double> ListCellNumber(std::string_view cell) {
    auto trim = [](std::string_view& text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    };
    trim(cell);
    if (!cell.empty() && cell.back() == '%') {
        cell.remove_suffix(1);
        trim(cell);
    }
    bool negative = false;
    if (!cell.empty() && (cell.front() == '+' || cell.front() == '-')) {
        negative = cell.front() == '-';
        cell.remove_prefix(1);
    }
    // Digits and at most one point: from_chars alone would take "1e5" and "inf".
    bool digits = false;
    bool point = false;
    for (const char c : cell) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const char* end = cell.data() + cell.size();
    const auto [stop, error] = std::from_chars(cell.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end) return std::nullopt;
    return negative ? -value : value;
}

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
