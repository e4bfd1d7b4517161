/*
 * Splits a record line with SplitFields and copies its fields into cells by position. A field past
 * the end of the line reads as empty text, so a short line still fills every column. The code is
 * field 1 passed through DecimalValue.
 */
#include "ui/logic/list_row.h"

#include <vector>

#include "capture/ranking_record.h"
#include "capture/text_cursor.h"

ListRow ListRowFromLine(std::string_view line) {
    const std::vector<std::string> fields = SplitFields(line);
    auto field = [&fields](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    ListRow row;
    for (std::size_t column = 0; column <= 4; ++column) row.cells[column] = field(column);
    row.cells[5] = field(6);
    row.cells[7] = field(7);
    row.cells[8] = std::string(1, '0');  // the check column
    row.code = DecimalValue(field(1));
    row.market = field(2);
    return row;
}
