/*
 * Formats the local date as YYYYMMDD, adds "am" before 13:00 or "pm" from 13:00, then ".csv".
 */
#include "capture/daily_file_name.h"

#include <cstdio>

std::string DefaultDailyFileName(const platform::LocalTime& time) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d%s.csv", time.year, time.month, time.day,
                  time.hour >= 13 ? "pm" : "am");
    return name;
}
