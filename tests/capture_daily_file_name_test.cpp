// The default daily file name: the date and the half of the day.
#include <gtest/gtest.h>

#include "capture/daily_file_name.h"

namespace {

TEST(DefaultDailyFileName, DateAndHalfOfTheDay) {
    struct Case {
        platform::LocalTime time;
        const char* name;
    };
    const Case cases[] = {
        {{2005, 3, 14, 0, 0, 0}, "20050314am.csv"},    {{2005, 3, 14, 12, 30, 0}, "20050314am.csv"},
        {{2005, 3, 14, 12, 59, 59}, "20050314am.csv"}, {{2005, 3, 14, 13, 0, 0}, "20050314pm.csv"},
        {{2005, 3, 14, 23, 59, 0}, "20050314pm.csv"},  {{2005, 1, 5, 9, 0, 0}, "20050105am.csv"},
        {{2012, 12, 31, 18, 0, 0}, "20121231pm.csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultDailyFileName(c.time), c.name);
}

}  // namespace
