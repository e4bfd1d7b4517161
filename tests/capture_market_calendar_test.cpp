// The market calendar: the holidays against the Cabinet Office's published
// list, the days the rules changed, the exchange's closures, a whole year's
// text, and the Tokyo date of a UTC time.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture/market_calendar.h"

namespace {

std::string Iso(CivilDate d) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

}  // namespace

// Dates as ISO text in failure messages.
void PrintTo(const CivilDate& d, std::ostream* out) { *out << Iso(d); }
void PrintTo(const ClosedDay& d, std::ostream* out) { *out << Iso(d.date) << " " << d.name; }

namespace {

using namespace std::chrono_literals;

CivilDate Date(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::chrono::sys_days Days(CivilDate d) {
    return std::chrono::sys_days{std::chrono::year{d.year} / d.month / d.day};
}

// The published list (tests/fixtures/japanese_holidays.csv): date -> name.
std::map<CivilDate, std::string> PublishedHolidays() {
    std::ifstream in(RANKELLE_FIXTURES "/japanese_holidays.csv");
    EXPECT_TRUE(in) << "fixture missing";
    std::map<CivilDate, std::string> list;
    std::string line;
    std::getline(in, line);  // where the list comes from
    std::getline(in, line);  // the published heading
    while (std::getline(in, line)) {
        // "YYYY/M/D,name"
        CivilDate d{};
        const char* p = line.data();
        const char* end = line.data() + line.size();
        bool read = true;
        for (auto [field, separator] : {std::pair{&d.year, '/'}, {&d.month, '/'}, {&d.day, ','}}) {
            const auto [next, error] = std::from_chars(p, end, *field);
            read = read && error == std::errc{} && next != end && *next == separator;
            p = read ? next + 1 : end;
        }
        if (!read) {
            ADD_FAILURE() << "unreadable line: " << line;
            continue;
        }
        list[d] = std::string(p, end);
    }
    return list;
}

// The list gives one name, 休日, to substitute and citizens' holidays, and
// "holiday treated as a national holiday" to the two days of 2019; which of
// ours each is, the tables below pin.
bool SameHoliday(const std::string& published, const std::string& ours) {
    if (published == "休日") return ours == "振替休日" || ours == "国民の休日";
    if (published == "休日（祝日扱い）")
        return ours == "天皇の即位の日" || ours == "即位礼正殿の儀";
    if (published == "体育の日（スポーツの日）") return ours == "体育の日";
    return published == ours;
}

TEST(JapaneseHoliday, EveryDayAgreesWithThePublishedList) {
    const std::map<CivilDate, std::string> list = PublishedHolidays();
    ASSERT_EQ(list.size(), 1067u);
    ASSERT_EQ(list.begin()->first, (CivilDate{1955, 1, 1}));
    ASSERT_EQ(list.rbegin()->first, (CivilDate{2027, 11, 23}));
    int holidays = 0;
    for (auto day = std::chrono::sys_days{1955y / 1 / 1};
         day <= std::chrono::sys_days{2027y / 12 / 31}; day += std::chrono::days{1}) {
        const CivilDate date = Date(day);
        const std::optional<std::string> ours = JapaneseHoliday(date);
        const auto published = list.find(date);
        if (published == list.end()) {
            EXPECT_FALSE(ours) << Iso(date) << " is no holiday, not " << *ours;
            continue;
        }
        ++holidays;
        ASSERT_TRUE(ours) << Iso(date) << " is " << published->second;
        EXPECT_TRUE(SameHoliday(published->second, *ours))
            << Iso(date) << ": published " << published->second << ", ours " << *ours;
    }
    EXPECT_EQ(holidays, 1067);
}

// Every substitute and citizens' holiday from 2000 to 2030 (to 2027 as
// published; 2028 to 2030 by the rules), and no other day of those years.
TEST(JapaneseHoliday, SubstituteAndCitizensHolidays2000To2030) {
    const std::map<CivilDate, std::string> expected = {
        {{2000, 5, 4}, "国民の休日"},  {{2001, 2, 12}, "振替休日"},   {{2001, 4, 30}, "振替休日"},
        {{2001, 5, 4}, "国民の休日"},  {{2001, 9, 24}, "振替休日"},   {{2001, 12, 24}, "振替休日"},
        {{2002, 5, 4}, "国民の休日"},  {{2002, 5, 6}, "振替休日"},    {{2002, 9, 16}, "振替休日"},
        {{2002, 11, 4}, "振替休日"},   {{2003, 11, 24}, "振替休日"},  {{2004, 5, 4}, "国民の休日"},
        {{2005, 3, 21}, "振替休日"},   {{2005, 5, 4}, "国民の休日"},  {{2006, 1, 2}, "振替休日"},
        {{2006, 5, 4}, "国民の休日"},  {{2007, 2, 12}, "振替休日"},   {{2007, 4, 30}, "振替休日"},
        {{2007, 9, 24}, "振替休日"},   {{2007, 12, 24}, "振替休日"},  {{2008, 5, 6}, "振替休日"},
        {{2008, 11, 24}, "振替休日"},  {{2009, 5, 6}, "振替休日"},    {{2009, 9, 22}, "国民の休日"},
        {{2010, 3, 22}, "振替休日"},   {{2012, 1, 2}, "振替休日"},    {{2012, 4, 30}, "振替休日"},
        {{2012, 12, 24}, "振替休日"},  {{2013, 5, 6}, "振替休日"},    {{2013, 11, 4}, "振替休日"},
        {{2014, 5, 6}, "振替休日"},    {{2014, 11, 24}, "振替休日"},  {{2015, 5, 6}, "振替休日"},
        {{2015, 9, 22}, "国民の休日"}, {{2016, 3, 21}, "振替休日"},   {{2017, 1, 2}, "振替休日"},
        {{2018, 2, 12}, "振替休日"},   {{2018, 4, 30}, "振替休日"},   {{2018, 9, 24}, "振替休日"},
        {{2018, 12, 24}, "振替休日"},  {{2019, 4, 30}, "国民の休日"}, {{2019, 5, 2}, "国民の休日"},
        {{2019, 5, 6}, "振替休日"},    {{2019, 8, 12}, "振替休日"},   {{2019, 11, 4}, "振替休日"},
        {{2020, 2, 24}, "振替休日"},   {{2020, 5, 6}, "振替休日"},    {{2021, 8, 9}, "振替休日"},
        {{2023, 1, 2}, "振替休日"},    {{2024, 2, 12}, "振替休日"},   {{2024, 5, 6}, "振替休日"},
        {{2024, 8, 12}, "振替休日"},   {{2024, 9, 23}, "振替休日"},   {{2024, 11, 4}, "振替休日"},
        {{2025, 2, 24}, "振替休日"},   {{2025, 5, 6}, "振替休日"},    {{2025, 11, 24}, "振替休日"},
        {{2026, 5, 6}, "振替休日"},    {{2026, 9, 22}, "国民の休日"}, {{2027, 3, 22}, "振替休日"},
        {{2029, 2, 12}, "振替休日"},   {{2029, 4, 30}, "振替休日"},   {{2029, 9, 24}, "振替休日"},
        {{2030, 5, 6}, "振替休日"},    {{2030, 8, 12}, "振替休日"},   {{2030, 11, 4}, "振替休日"},
    };
    std::map<CivilDate, std::string> found;
    for (auto day = std::chrono::sys_days{2000y / 1 / 1};
         day <= std::chrono::sys_days{2030y / 12 / 31}; day += std::chrono::days{1}) {
        const std::optional<std::string> name = JapaneseHoliday(Date(day));
        if (name && (*name == "振替休日" || *name == "国民の休日")) found[Date(day)] = *name;
    }
    EXPECT_EQ(found, expected);
}

// The exchange's answer for the days each rule began or ended, the one-off
// holidays, the year-end closure and weekends, with ordinary trading days
// beside them ("" is a trading day).
TEST(MarketClosure, RulesAtTheirChanges) {
    struct Case {
        CivilDate date;
        const char* closure;
    };
    const Case cases[] = {
        // One-off holidays and the trading days next to them.
        {{1959, 4, 10}, "結婚の儀"},
        {{1959, 4, 9}, ""},
        {{1989, 2, 24}, "大喪の礼"},
        {{1989, 2, 23}, ""},
        {{1990, 11, 12}, "即位礼正殿の儀"},
        {{1990, 11, 13}, ""},
        {{1993, 6, 9}, "結婚の儀"},
        {{1993, 6, 10}, ""},
        {{2019, 5, 1}, "天皇の即位の日"},
        {{2019, 10, 22}, "即位礼正殿の儀"},
        {{2019, 10, 21}, ""},
        {{2019, 10, 23}, ""},
        // Holidays that began: 敬老の日 and 体育の日 in 1966, 建国記念の日 in 1967.
        {{1965, 9, 15}, ""},
        {{1966, 9, 15}, "敬老の日"},
        {{1965, 10, 11}, ""},
        {{1966, 10, 10}, "体育の日"},
        {{1966, 2, 11}, ""},
        {{1968, 2, 12}, ""},
        {{1969, 2, 11}, "建国記念の日"},
        // Substitute holidays: none before 12 April 1973, then the Monday.
        {{1973, 2, 12}, ""},
        {{1973, 4, 30}, "振替休日"},
        {{1987, 5, 4}, "振替休日"},  // between two holidays, but a substitute first
        // Citizens' holiday: in effect from 1988; May 4 until 2006.
        {{1988, 5, 4}, "国民の休日"},
        {{1988, 5, 6}, ""},
        {{2006, 5, 4}, "国民の休日"},
        {{2007, 5, 4}, "みどりの日"},
        // 29 April: 天皇誕生日 to 1988, みどりの日 1989-2006, 昭和の日 from 2007.
        {{1988, 4, 29}, "天皇誕生日"},
        {{1991, 4, 29}, "みどりの日"},
        {{2005, 4, 29}, "みどりの日"},
        {{2008, 4, 29}, "昭和の日"},
        {{2007, 4, 30}, "振替休日"},
        // 天皇誕生日 on 23 December 1989-2018, none in 2019, 23 February from 2020.
        {{1988, 12, 23}, ""},
        {{1991, 12, 23}, "天皇誕生日"},
        {{2018, 12, 24}, "振替休日"},
        {{2019, 12, 23}, ""},
        {{2019, 2, 23}, "土曜日"},
        {{2020, 2, 24}, "振替休日"},
        {{2021, 2, 23}, "天皇誕生日"},
        {{2021, 2, 22}, ""},
        // 成人の日: 15 January to 1999, the second Monday from 2000.
        {{1999, 1, 15}, "成人の日"},
        {{2000, 1, 10}, "成人の日"},
        {{2000, 1, 11}, ""},
        {{2001, 1, 15}, ""},
        // 体育の日: 10 October to 1999, the second Monday 2000-2019, then スポーツの日.
        {{1999, 10, 11}, "振替休日"},
        {{2000, 10, 9}, "体育の日"},
        {{2000, 10, 10}, ""},
        {{2019, 10, 14}, "体育の日"},
        {{2022, 10, 10}, "スポーツの日"},
        {{2022, 10, 11}, ""},
        // 海の日: from 1996 on 20 July, the third Monday from 2003.
        {{1995, 7, 20}, ""},
        {{1997, 7, 21}, "振替休日"},
        {{2001, 7, 20}, "海の日"},
        {{2003, 7, 21}, "海の日"},
        {{2003, 7, 18}, ""},
        {{2004, 7, 20}, ""},
        // 敬老の日: 15 September to 2002, the third Monday from 2003.
        {{2002, 9, 16}, "振替休日"},
        {{2004, 9, 20}, "敬老の日"},
        {{2004, 9, 15}, ""},
        // 山の日 from 2016.
        {{2015, 8, 11}, ""},
        {{2016, 8, 11}, "山の日"},
        // From 2007 the substitute is the first day after a run of holidays.
        {{2008, 5, 6}, "振替休日"},
        {{2008, 5, 7}, ""},
        {{2009, 9, 22}, "国民の休日"},
        {{2009, 9, 24}, ""},
        // The games: 2020 and 2021 moved 海の日, スポーツの日 and 山の日.
        {{2020, 7, 20}, ""},
        {{2020, 7, 23}, "海の日"},
        {{2020, 7, 24}, "スポーツの日"},
        {{2020, 8, 10}, "山の日"},
        {{2020, 8, 11}, ""},
        {{2020, 10, 12}, ""},
        {{2021, 7, 19}, ""},
        {{2021, 7, 22}, "海の日"},
        {{2021, 7, 23}, "スポーツの日"},
        {{2021, 8, 9}, "振替休日"},
        {{2021, 8, 11}, ""},
        {{2021, 10, 11}, ""},
        {{2022, 7, 18}, "海の日"},
        {{2022, 8, 11}, "山の日"},
        // Year-end closure: 31 December to 3 January; a holiday's name wins.
        {{2025, 12, 30}, ""},
        {{2025, 12, 31}, "年末年始休業日"},
        {{2026, 1, 1}, "元日"},
        {{2026, 1, 2}, "年末年始休業日"},
        {{2026, 1, 5}, ""},
        {{2023, 1, 2}, "振替休日"},
        {{2023, 1, 3}, "年末年始休業日"},
        {{2023, 1, 4}, ""},
        {{2028, 1, 3}, "年末年始休業日"},
        {{2028, 1, 4}, ""},
        {{2099, 12, 31}, "年末年始休業日"},
        // Weekends; a holiday on one is named as the holiday.
        {{2026, 9, 19}, "土曜日"},
        {{2026, 9, 20}, "日曜日"},
        {{2026, 5, 3}, "憲法記念日"},
        {{2026, 9, 18}, ""},
        // The equinox approximation's far years: 春分の日 on 19 March from 2092.
        {{2088, 3, 20}, "春分の日"},
        {{2092, 3, 19}, "春分の日"},
        {{2092, 3, 20}, ""},
        {{2099, 9, 23}, "秋分の日"},
    };
    for (const Case& c : cases) {
        const std::optional<ClosedDay> closure = MarketClosure(c.date);
        if (*c.closure == '\0') {
            EXPECT_FALSE(closure) << Iso(c.date) << " trades, not closed for " << closure->name;
        } else if (!closure) {
            ADD_FAILURE() << Iso(c.date) << " is closed for " << c.closure;
        } else {
            EXPECT_EQ(closure->date, c.date);
            EXPECT_EQ(closure->name, c.closure) << Iso(c.date);
        }
    }
}

TEST(MarketClosure, WholeYears1990To2099AreConsistent) {
    // Over the years the calendar is used for: every weekday of the closed list
    // is a closure, every other weekday trades, no weekend is listed, and each
    // year has its fixed-date closures.
    for (int year = 1990; year <= 2099; ++year) {
        const std::vector<ClosedDay> closed = ClosedWeekdays(year);
        std::set<CivilDate> listed;
        for (const ClosedDay& day : closed) {
            ASSERT_TRUE(listed.insert(day.date).second) << Iso(day.date) << " twice";
            const std::chrono::weekday weekday{Days(day.date)};
            EXPECT_NE(weekday, std::chrono::Saturday) << Iso(day.date);
            EXPECT_NE(weekday, std::chrono::Sunday) << Iso(day.date);
            EXPECT_EQ(MarketClosure(day.date), day);
        }
        EXPECT_TRUE(
            std::is_sorted(closed.begin(), closed.end(),
                           [](const ClosedDay& a, const ClosedDay& b) { return a.date < b.date; }));
        for (auto day = std::chrono::sys_days{std::chrono::year{year} / 1 / 1};
             day <= std::chrono::sys_days{std::chrono::year{year} / 12 / 31};
             day += std::chrono::days{1}) {
            const std::chrono::weekday weekday{day};
            if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday) continue;
            EXPECT_EQ(listed.count(Date(day)) == 1, MarketClosure(Date(day)).has_value())
                << Iso(Date(day));
        }
        // 1 January, 3 May, 5 May, 3 November and 23 November are holidays every year.
        for (CivilDate fixed : {CivilDate{year, 1, 1}, CivilDate{year, 5, 3}, CivilDate{year, 5, 5},
                                CivilDate{year, 11, 3}, CivilDate{year, 11, 23}}) {
            EXPECT_TRUE(JapaneseHoliday(fixed)) << Iso(fixed);
        }
        // Spring and autumn equinox days fall on 19-21 March and 22-24 September.
        int spring = 0, autumn = 0;
        for (int d = 19; d <= 24; ++d) {
            spring += JapaneseHoliday({year, 3, d}) == std::optional<std::string>("春分の日");
            autumn += JapaneseHoliday({year, 9, d}) == std::optional<std::string>("秋分の日");
        }
        EXPECT_EQ(spring, 1) << year;
        EXPECT_EQ(autumn, 1) << year;
    }
}

TEST(MarketCalendarText, Year2026AsPublished) {
    EXPECT_EQ(MarketCalendarText(2026),
              "2026-01-01\t元日\n"
              "2026-01-02\t年末年始休業日\n"
              "2026-01-12\t成人の日\n"
              "2026-02-11\t建国記念の日\n"
              "2026-02-23\t天皇誕生日\n"
              "2026-03-20\t春分の日\n"
              "2026-04-29\t昭和の日\n"
              "2026-05-04\tみどりの日\n"
              "2026-05-05\tこどもの日\n"
              "2026-05-06\t振替休日\n"
              "2026-07-20\t海の日\n"
              "2026-08-11\t山の日\n"
              "2026-09-21\t敬老の日\n"
              "2026-09-22\t国民の休日\n"
              "2026-09-23\t秋分の日\n"
              "2026-10-12\tスポーツの日\n"
              "2026-11-03\t文化の日\n"
              "2026-11-23\t勤労感謝の日\n"
              "2026-12-31\t年末年始休業日\n");
    // Every published holiday of 2026 on a weekday is in the text, the Sunday one (5/3) not.
    const std::string text = MarketCalendarText(2026);
    for (const auto& [date, name] : PublishedHolidays()) {
        if (date.year != 2026) continue;
        const std::chrono::weekday weekday{Days(date)};
        const bool weekend = weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
        EXPECT_EQ(text.find(Iso(date) + "\t") != std::string::npos, !weekend)
            << Iso(date) << " " << name;
    }
}

TEST(MarketCalendar, OutsideTheCoveredYearsOrNoSuchDate) {
    EXPECT_THROW(MarketClosure({1947, 12, 31}), std::out_of_range);
    EXPECT_THROW(MarketClosure({2151, 1, 1}), std::out_of_range);
    EXPECT_THROW(ClosedWeekdays(2151), std::out_of_range);
    EXPECT_THROW(MarketCalendarText(1947), std::out_of_range);
    EXPECT_THROW(MarketClosure({2026, 2, 29}), std::invalid_argument);
    EXPECT_THROW(JapaneseHoliday({2026, 13, 1}), std::invalid_argument);
    EXPECT_THROW(JapaneseHoliday({2026, 1, 0}), std::invalid_argument);
    EXPECT_THROW(JapaneseHoliday({2026, 1, 261}), std::invalid_argument);  // 261 = 256 + 5
    EXPECT_EQ(JapaneseHoliday({2024, 2, 29}), std::nullopt);
    // The first and last covered days: before the law of 20 July 1948 no holiday.
    EXPECT_EQ(JapaneseHoliday({1948, 5, 3}), std::nullopt);
    EXPECT_EQ(JapaneseHoliday({1948, 11, 3}), std::optional<std::string>("文化の日"));
    EXPECT_EQ(MarketClosure({2150, 12, 31}), (ClosedDay{{2150, 12, 31}, "年末年始休業日"}));
}

// Seconds since the epoch of a UTC date and time.
std::int64_t Utc(std::chrono::sys_days day, std::chrono::seconds time) {
    return (day + time).time_since_epoch().count();
}

TEST(TokyoDate, NineHoursAheadOfUtcInAnyLocalZone) {
    struct Case {
        std::int64_t utc;
        CivilDate tokyo;
    };
    const Case cases[] = {
        {Utc(2026y / 9 / 21, 14h + 59min + 59s), {2026, 9, 21}},
        {Utc(2026y / 9 / 21, 15h), {2026, 9, 22}},
        {Utc(2026y / 9 / 22, 0s), {2026, 9, 22}},
        {Utc(2025y / 12 / 31, 15h), {2026, 1, 1}},
        {Utc(2025y / 12 / 31, 14h + 59min + 59s), {2025, 12, 31}},
        {Utc(2024y / 2 / 28, 15h), {2024, 2, 29}},
        {Utc(2024y / 2 / 29, 15h), {2024, 3, 1}},
        {0, {1970, 1, 1}},
        {std::int64_t{-9} * 3600, {1970, 1, 1}},
        {std::int64_t{-9} * 3600 - 1, {1969, 12, 31}},
        {Utc(1959y / 4 / 9, 15h), {1959, 4, 10}},
        {Utc(2099y / 12 / 31, 15h), {2100, 1, 1}},
    };
    // Not the computer's zone: the same answers in zones on both sides of UTC.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    for (const char* zone : {"UTC0", "PST8PDT", "Asia/Tokyo", "NZST-12NZDT"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const Case& c : cases) {
            EXPECT_EQ(TokyoDate(c.utc), c.tokyo) << "TZ=" << zone << " at " << c.utc;
        }
    }
    if (saved) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
