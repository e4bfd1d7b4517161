/*
 * Now and UtcSeconds each read a function-local static std::function and, while it is empty, fall
 * back to std::time, with localtime_r splitting the local time into fields. Each guard swaps its
 * own source in with std::exchange, keeps the one it replaced, and puts it back when destroyed.
 * Nested guards therefore unwind correctly only when destroyed in reverse order of creation.
 */
#include "platform/clock.h"

#include <ctime>
#include <utility>

namespace platform {

namespace {
std::function<LocalTime()>& Source() {
    static std::function<LocalTime()> source;
    return source;
}
}  // namespace

LocalTime Now() {
    if (const auto& source = Source()) return source();
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, so tm_year 105 and tm_mon 2 become year 2005,
    // month 3.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::function<std::int64_t()>& UtcSource() {
    static std::function<std::int64_t()> source;
    return source;
}

std::int64_t UtcSeconds() {
    if (const auto& source = UtcSource()) return source();
    return static_cast<std::int64_t>(std::time(nullptr));
}

ScopedUtcOverride::ScopedUtcOverride(std::int64_t fixed)
    : previous_(std::exchange(UtcSource(), [fixed] { return fixed; })) {}

ScopedUtcOverride::~ScopedUtcOverride() { UtcSource() = std::move(previous_); }

ScopedClockOverride::ScopedClockOverride(std::function<LocalTime()> source)
    : previous_(std::exchange(Source(), std::move(source))) {}

ScopedClockOverride::ScopedClockOverride(LocalTime fixed)
    : ScopedClockOverride([fixed] { return fixed; }) {}

ScopedClockOverride::~ScopedClockOverride() { Source() = std::move(previous_); }

}  // namespace platform
