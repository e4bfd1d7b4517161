// A daily file's line as a row of the list: no window needed.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ui/logic/list_row.h"

namespace {

using Cells = std::array<std::string, 9>;

TEST(ListRowFromLine, FieldsGoToTheirColumns) {
    struct Case {
        const char* line;
        Cells cells;
        int code;
        std::string market;
    };
    const Case cases[] = {
        {"1,0001,M,Name,1200,+30,2.56%,1500",
         {"1", "0001", "M", "Name", "1200", "2.56%", "", "1500", "0"},
         1,
         "M"},
        // The code is field 1's decimal value; its text is shown as it stands.
        {"2,12a,M,B,7,-1,-0.5%,99", {"2", "12a", "M", "B", "7", "-0.5%", "", "99", "0"}, 12, "M"},
        {"3, 0042,N,C,1,2,3,4", {"3", " 0042", "N", "C", "1", "3", "", "4", "0"}, 42, "N"},
        // Fields after the eighth are dropped; missing ones leave their columns empty.
        {"3,0005,X,C,1,2,3,4,extra,more", {"3", "0005", "X", "C", "1", "3", "", "4", "0"}, 5, "X"},
        {"5,0007,Y", {"5", "0007", "Y", "", "", "", "", "", "0"}, 7, "Y"},
        {"", {"", "", "", "", "", "", "", "", "0"}, 0, ""},
        // Shift_JIS bytes stay as they are: 東証 and 銘柄.
        {"1,1234,\x93\x8C\x8F\xD8,\x96\xC1\x95\xBF,1,2,3,4",
         {"1", "1234", "\x93\x8C\x8F\xD8", "\x96\xC1\x95\xBF", "1", "3", "", "4", "0"},
         1234,
         "\x93\x8C\x8F\xD8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ListRow row = ListRowFromLine(c.line);
        EXPECT_EQ(row.cells, c.cells);
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.market, c.market);
    }
}

}  // namespace
