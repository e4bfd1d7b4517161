// The name of the day's daily file, from the local time.
#pragma once

#include <string>

#include "platform/clock.h"

// "%Y%m%d" + "am"/"pm" + ".csv"; "pm" from 13:00, so 12:00 to 12:59 is still "am".
std::string DefaultDailyFileName(const platform::LocalTime& time);
