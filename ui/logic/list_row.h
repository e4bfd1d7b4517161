// The list's nine columns, and one line of a daily file as a row of them. No Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ListColumn {
    const char* heading;  // UTF-8
    bool alignRight;
    int width;  // pixels
};

inline constexpr std::array<ListColumn, 9> kListColumns = {{
    {"#", false, 25},
    {"コード", false, 45},
    {"市場", false, 100},
    {"銘柄名", false, 140},
    {"価格", true, 60},
    {"上昇率", true, 60},
    {"レコード数", true, 60},
    {"取引数", true, 60},
    {"チェック", false, 60},
}};

// The column that shows how many lines the row's history file holds.
inline constexpr std::size_t kHistoryCountColumn = 6;

// A row made from a record line: fields 0 to 4 in columns 0 to 4, field 6 in
// column 5, field 7 in column 7, "0" in column 8; field 5 and fields after 7
// are not shown, and a short line leaves its missing columns empty. The texts
// are the line's own Shift_JIS bytes. Column 6, the history count, is left
// empty: it is counted when the row is added.
struct ListRow {
    std::array<std::string, kListColumns.size()> cells;
    int32_t code = 0;    // the row's item data: field 1's decimal value
    std::string market;  // field 2, which names the history file with the code
};

ListRow ListRowFromLine(std::string_view line);
