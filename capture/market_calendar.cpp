/*
 * Works out Japanese holidays and stock market closed days for dates within
 * kMarketCalendarFirstYear..kMarketCalendarLastYear. NamedHoliday decides the days the law names,
 * from fixed dates, nth Mondays, an equinox formula and a table of one-off days. The substitute
 * and citizens' holiday rules look only at the named holidays of neighbouring days. Holiday tries
 * those three in order, and Closure adds year-end days and weekends. The public functions check
 * the date or year first, and ClosedWeekdays walks a whole year for the tab-separated text.
 */
#include "capture/market_calendar.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;
using std::chrono::year_month_weekday;

constexpr std::chrono::weekday kSunday = std::chrono::Sunday;
constexpr std::chrono::weekday kSaturday = std::chrono::Saturday;
constexpr std::chrono::weekday kMonday = std::chrono::Monday;

// No validation: only called with dates known to exist.
sys_days ToDays(int y, int m, int d) {
    return sys_days{year_month_day{std::chrono::year{y},
                                   std::chrono::month(static_cast<unsigned>(m)),
                                   std::chrono::day(static_cast<unsigned>(d))}};
}

CivilDate FromDays(sys_days days) {
    const year_month_day ymd{days};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

void CheckYear(int year) {
    if (year < kMarketCalendarFirstYear || year > kMarketCalendarLastYear) {
        throw std::out_of_range("market calendar: year " + std::to_string(year) + " is outside " +
                                std::to_string(kMarketCalendarFirstYear) + ".." +
                                std::to_string(kMarketCalendarLastYear));
    }
}

// The explicit bounds come before ok() so that a negative or oversized month or day, wrapped by
// the unsigned casts, is rejected.
sys_days CheckedDays(CivilDate date) {
    CheckYear(date.year);
    const year_month_day ymd{std::chrono::year{date.year},
                             std::chrono::month(static_cast<unsigned>(date.month)),
                             std::chrono::day(static_cast<unsigned>(date.day))};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || !ymd.ok()) {
        throw std::invalid_argument("market calendar: no such date");
    }
    return sys_days{ymd};
}

// Day of the month of the n-th Monday of `month`.
int NthMonday(int year, int month, unsigned n) {
    // kMonday[n] is the n-th Monday. For n = 2 in January 2024, whose 1st is a Monday, the result
    // is 8; callers pass only 2 or 3, which every month has.
    const year_month_weekday ymw{std::chrono::year{year},
                                 std::chrono::month(static_cast<unsigned>(month)), kMonday[n]};
    return static_cast<int>(static_cast<unsigned>(year_month_day{ymw}.day()));
}

// The equinox days in March and September by the approximation the
// government's forecasts follow (integer division truncates, as the formula
// is written for years before 1980 too).
int EquinoxDay(int year, bool autumn) {
    double constant;
    int base = 1980;
    if (year <= 1979) {
        constant = autumn ? 23.2588 : 20.8357;
        base = 1983;
    } else if (year <= 2099) {
        constant = autumn ? 23.2488 : 20.8431;
    } else {
        constant = autumn ? 24.2488 : 21.8510;
    }
    // Worked example for 2024: leapDays = 44 / 4 = 11. Spring gives 20.8431 + 0.242194 * 44 - 11 =
    // 20.4996, so 20; autumn gives 22.9053, so 22.
    const int leapDays = (year - base) / 4;  // truncated, also below zero
    return static_cast<int>(constant + 0.242194 * (year - 1980) - leapDays);
}

// The holidays the law names for one date ("国民の祝日", including the one-off
// days the law treats as such), or an empty view.
std::string_view NamedHoliday(int y, int m, int d) {
    static constexpr sys_days kLawStart{std::chrono::year{1948} / 7 / 20};
    // Before this date nothing is named, so the substitute and citizens' rules, which depend on
    // named days, also yield nothing there.
    if (ToDays(y, m, d) < kLawStart) return {};

    // One-off holidays, and the days moved for the games of 2020 and 2021.
    struct Fixed {
        int y, m, d;
        std::string_view name;
    };
    static constexpr Fixed kOneOff[] = {
        {1959, 4, 10, "結婚の儀"}, {1989, 2, 24, "大喪の礼"},      {1990, 11, 12, "即位礼正殿の儀"},
        {1993, 6, 9, "結婚の儀"},  {2019, 5, 1, "天皇の即位の日"}, {2019, 10, 22, "即位礼正殿の儀"},
        {2020, 7, 23, "海の日"},   {2020, 7, 24, "スポーツの日"},  {2020, 8, 10, "山の日"},
        {2021, 7, 22, "海の日"},   {2021, 7, 23, "スポーツの日"},  {2021, 8, 8, "山の日"},
    };
    // The table is checked before the switch so the moved dates of 2020 and 2021 are found. The
    // games flag then suppresses those holidays' regular dates in those years.
    for (const Fixed& f : kOneOff) {
        if (f.y == y && f.m == m && f.d == d) return f.name;
    }
    const bool games = y == 2020 || y == 2021;  // 海の日, スポーツの日, 山の日 moved

    switch (m) {
        case 1:
            if (d == 1) return "元日";
            // Fixed on the 15th before 2000, then the second Monday.
            if (y < 2000 ? d == 15 : d == NthMonday(y, 1, 2)) return "成人の日";
            break;
        case 2:
            if (d == 11 && y >= 1967) return "建国記念の日";
            if (d == 23 && y >= 2020) return "天皇誕生日";
            break;
        case 3:
            if (d == EquinoxDay(y, false)) return "春分の日";
            break;
        case 4:
            // 29 April keeps being a holiday under three names, chosen by the year.
            if (d == 29) {
                if (y <= 1988) return "天皇誕生日";
                return y <= 2006 ? "みどりの日" : "昭和の日";
            }
            break;
        case 5:
            if (d == 3) return "憲法記念日";
            if (d == 4 && y >= 2007) return "みどりの日";
            if (d == 5) return "こどもの日";
            break;
        case 7:
            if (y >= 1996 && !games && (y <= 2002 ? d == 20 : d == NthMonday(y, 7, 3))) {
                return "海の日";
            }
            break;
        case 8:
            if (d == 11 && y >= 2016 && !games) return "山の日";
            break;
        case 9:
            // Checked before the equinox, so a day matching both is returned as 敬老の日.
            if (y >= 1966 && (y <= 2002 ? d == 15 : d == NthMonday(y, 9, 3))) return "敬老の日";
            if (d == EquinoxDay(y, true)) return "秋分の日";
            break;
        case 10:
            if (y >= 1966 && !games && (y <= 1999 ? d == 10 : d == NthMonday(y, 10, 2))) {
                return y <= 2019 ? "体育の日" : "スポーツの日";
            }
            break;
        case 11:
            if (d == 3) return "文化の日";
            if (d == 23) return "勤労感謝の日";
            break;
        case 12:
            if (d == 23 && y >= 1989 && y <= 2018) return "天皇誕生日";
            break;
    }
    return {};
}

std::string_view NamedHoliday(sys_days day) {
    const CivilDate c = FromDays(day);
    return NamedHoliday(c.year, c.month, c.day);
}

// 振替休日: from 12 April 1973 a holiday on a Sunday gives the Monday off; from
// 2007 the first following day that is no named holiday.
bool IsSubstituteHoliday(sys_days day) {
    static constexpr sys_days kSubstituteStart{std::chrono::year{1973} / 4 / 12};
    static constexpr sys_days kLongerChain{std::chrono::year{2007} / 1 / 1};
    // A named day is never also a substitute.
    if (!NamedHoliday(day).empty()) return false;
    // Before 2007 only the day right after a Sunday holiday qualifies, and only if that Sunday is
    // on or after the start date.
    if (day < kLongerChain) {
        const sys_days sunday = day - days{1};
        return sunday >= kSubstituteStart && std::chrono::weekday{sunday} == kSunday &&
               !NamedHoliday(sunday).empty();
    }
    // Walks back through consecutive named holidays; any Sunday among them makes this first free
    // day the substitute. For 6 May 2020 the walk visits 5, 4 and 3 May, and 3 May is a Sunday, so
    // it returns true.
    for (sys_days before = day - days{1}; !NamedHoliday(before).empty(); before -= days{1}) {
        if (std::chrono::weekday{before} == kSunday) return true;
    }
    return false;
}

// 国民の休日: from 27 December 1985 a day between two named holidays that is
// no holiday itself; before 2007 not a Sunday.
bool IsCitizensHoliday(sys_days day) {
    static constexpr sys_days kCitizensStart{std::chrono::year{1985} / 12 / 27};
    static constexpr sys_days kSundaysToo{std::chrono::year{2007} / 1 / 1};
    // Only named neighbours count. For example, 22 Sept 2015 lies between 敬老の日 on the 21st and
    // 秋分の日 on the 23rd.
    if (day < kCitizensStart || !NamedHoliday(day).empty()) return false;
    if (day < kSundaysToo && std::chrono::weekday{day} == kSunday) return false;
    return !NamedHoliday(day - days{1}).empty() && !NamedHoliday(day + days{1}).empty();
}

std::optional<std::string> Holiday(sys_days day) {
    // A named day returns its own name before the derived rules are tried.
    if (std::string_view named = NamedHoliday(day); !named.empty()) return std::string(named);
    if (IsSubstituteHoliday(day)) return "振替休日";
    if (IsCitizensHoliday(day)) return "国民の休日";
    return std::nullopt;
}

std::optional<ClosedDay> Closure(sys_days day) {
    const CivilDate date = FromDays(day);
    // A holiday name takes precedence over the year-end and weekend labels, so 1 January reports
    // 元日.
    if (std::optional<std::string> holiday = Holiday(day)) return ClosedDay{date, *holiday};
    if ((date.month == 12 && date.day == 31) || (date.month == 1 && date.day <= 3)) {
        return ClosedDay{date, "年末年始休業日"};
    }
    const std::chrono::weekday weekday{day};
    if (weekday == kSaturday) return ClosedDay{date, "土曜日"};
    if (weekday == kSunday) return ClosedDay{date, "日曜日"};
    return std::nullopt;
}

}  // namespace

// Shifts UTC by nine hours, then floors to whole days, so negative seconds fall on the earlier
// day. UTC 15:00 is already the next Tokyo date.
CivilDate TokyoDate(std::int64_t utcSeconds) {
    constexpr std::int64_t kTokyoOffset = std::int64_t{9} * 3600;
    const std::chrono::sys_seconds tokyo{std::chrono::seconds{utcSeconds + kTokyoOffset}};
    return FromDays(std::chrono::floor<days>(tokyo));
}

// Throws std::out_of_range for a year outside the range and std::invalid_argument for a date that
// does not exist.
std::optional<std::string> JapaneseHoliday(CivilDate date) { return Holiday(CheckedDays(date)); }

std::optional<ClosedDay> MarketClosure(CivilDate date) { return Closure(CheckedDays(date)); }

// Saturdays and Sundays are skipped, so only closures falling on weekdays are listed, in date
// order.
std::vector<ClosedDay> ClosedWeekdays(int year) {
    CheckYear(year);
    std::vector<ClosedDay> closed;
    const sys_days end = ToDays(year + 1, 1, 1);
    for (sys_days day = ToDays(year, 1, 1); day < end; day += days{1}) {
        const std::chrono::weekday weekday{day};
        if (weekday == kSaturday || weekday == kSunday) continue;
        if (std::optional<ClosedDay> closure = Closure(day)) closed.push_back(std::move(*closure));
    }
    return closed;
}

std::string MarketCalendarText(int year) {
    std::string text;
    for (const ClosedDay& day : ClosedWeekdays(year)) {
        // Large enough for four-digit years; snprintf truncates rather than overflows for wider
        // values.
        char date[48];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d\t", day.date.year, day.date.month,
                      day.date.day);
        text += date;
        text += day.name;
        text += '\n';
    }
    return text;
}
