// The days the Tokyo Stock Exchange is closed, computed from Japan's holiday
// law and the exchange's own closures: nothing is downloaded, and nothing here
// reads the user's settings or the clock.
//
// Closed are Saturdays and Sundays; the national holidays under the law of
// 20 July 1948 with each of its changes in the year it took effect (the Monday
// rules, the new and renamed holidays, the equinox days by the published
// approximation), the substitute holiday 振替休日 (from 12 April 1973), the
// citizens' holiday 国民の休日 (from 27 December 1985) and the one-off holidays
// proclaimed by law (1959, 1989, 1990, 1993, 2019, and the days moved for the
// 2020 and 2021 games); and the exchange's year-end closure, 31 December to
// 3 January. The weekends and the year-end closure are today's rules applied
// to every year.
//
// The equinox days after the last year the government has announced are the
// approximation's forecast, as is any later change of the law unknown here.
// Names are UTF-8 texts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A day of the Gregorian calendar.
struct CivilDate {
    int year;
    int month;  // 1..12
    int day;    // 1..31

    // clang-tidy 14 reads the 0 it compares the defaulted result with as a null pointer.
    // NOLINTNEXTLINE(modernize-use-nullptr)
    auto operator<=>(const CivilDate&) const = default;
};

// The years the calendar covers: from the 1948 holiday law to the last year of
// the equinox approximation. The functions below throw std::out_of_range for a
// date or year outside them, and std::invalid_argument for a date that does
// not exist (2026-02-30).
inline constexpr int kMarketCalendarFirstYear = 1948;
inline constexpr int kMarketCalendarLastYear = 2150;

// The civil date in Tokyo (UTC+9 all year, no daylight saving) at `utcSeconds`
// seconds after 1970-01-01T00:00:00Z, whatever the computer's time zone; the
// caller brings the time. Any time in the years 1 to 9999.
CivilDate TokyoDate(std::int64_t utcSeconds);

// The holiday on `date` under the law then in force, if any: the holiday's
// name (元日, 春分の日, 天皇の即位の日, ...), 振替休日 or 国民の休日. A holiday
// on a weekend is a holiday all the same.
std::optional<std::string> JapaneseHoliday(CivilDate date);

// A day the exchange is closed and why.
struct ClosedDay {
    CivilDate date;
    // The holiday's name as JapaneseHoliday gives it; else 年末年始休業日 for
    // the year-end closure; else 土曜日 or 日曜日.
    std::string name;

    bool operator==(const ClosedDay&) const = default;
};

// Whether the exchange is closed on `date` and why; nullopt on a trading day.
std::optional<ClosedDay> MarketClosure(CivilDate date);

// The closed days of `year` that fall on Monday to Friday, in date order.
std::vector<ClosedDay> ClosedWeekdays(int year);

// ClosedWeekdays(year) as text: "YYYY-MM-DD\tname\n" for each day.
std::string MarketCalendarText(int year);
