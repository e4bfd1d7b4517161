// The addresses of the stock buttons and the code box text of a row: no
// window needed.
#include <gtest/gtest.h>

#include "ui/logic/stock_addresses.h"

namespace {

// Both addresses put the code text into s= byte for byte, with no escaping: a space, a percent
// sign or an ampersand lands in the query as given, and an empty code gives an empty s=.
TEST(StockAddresses, ChartAndDetailTakeTheCodeBoxTextAsItStands) {
    struct Case {
        const char* code;
        const char* chart;
        const char* detail;
    };
    const Case cases[] = {
        {"1234", "http://q.test/q?s=1234&d=c&k=c4&z=m&t=1d", "http://q.test/q?s=1234&d=t"},
        {"", "http://q.test/q?s=&d=c&k=c4&z=m&t=1d", "http://q.test/q?s=&d=t"},
        {"12 34", "http://q.test/q?s=12 34&d=c&k=c4&z=m&t=1d", "http://q.test/q?s=12 34&d=t"},
        {"%d&x", "http://q.test/q?s=%d&x&d=c&k=c4&z=m&t=1d", "http://q.test/q?s=%d&x&d=t"},
        {"\x8A\x94", "http://q.test/q?s=\x8A\x94&d=c&k=c4&z=m&t=1d",
         "http://q.test/q?s=\x8A\x94&d=t"},  // 株, two Shift_JIS bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChartAddress("http://q.test", c.code), c.chart);
        EXPECT_EQ(DetailAddress("http://q.test", c.code), c.detail);
    }
}

// The start date is three months back, always on the 1st. c, d and e hold today's year, month and
// day; a and f hold the start month and year. For 14 March 2005, 3 - 3 wraps to month 12 of 2004
// (a=12&f=2004); for 9 April the start stays in 2005 with a=1.
TEST(StockAddresses, TimeSeriesLooksBackThreeMonths) {
    struct Case {
        platform::LocalTime today;
        const char* query;
    };
    const Case cases[] = {
        {{2005, 1, 31}, "c=2005&a=10&b=1&f=2004&d=1&e=31"},
        {{2005, 2, 1}, "c=2005&a=11&b=1&f=2004&d=2&e=1"},
        {{2005, 3, 14}, "c=2005&a=12&b=1&f=2004&d=3&e=14"},
        {{2005, 4, 9}, "c=2005&a=1&b=1&f=2005&d=4&e=9"},
        {{2005, 12, 25}, "c=2005&a=9&b=1&f=2005&d=12&e=25"},
        {{2000, 1, 1}, "c=2000&a=10&b=1&f=1999&d=1&e=1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeSeriesAddress("http://p.test", "7", c.today),
                  std::string("http://p.test/t?") + c.query + "&g=d&s=7&y=0&z=");
    }
    // A code that looks like a printf directive comes through literally.
    EXPECT_EQ(TimeSeriesAddress("http://p.test", "%s 1", {2005, 3, 14}),
              "http://p.test/t?c=2005&a=12&b=1&f=2004&d=3&e=14&g=d&s=%s 1&y=0&z=");
}

// Codes shorter than four digits get leading zeros; longer ones, up to the largest int, are
// written in full.
TEST(CodeText, AtLeastFourDigits) {
    EXPECT_EQ(CodeText(5), "0005");
    EXPECT_EQ(CodeText(42), "0042");
    EXPECT_EQ(CodeText(0), "0000");
    EXPECT_EQ(CodeText(1234), "1234");
    EXPECT_EQ(CodeText(12345), "12345");
    EXPECT_EQ(CodeText(2147483647), "2147483647");
}

}  // namespace
