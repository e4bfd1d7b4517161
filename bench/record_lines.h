// Record lines as a capture writes them, for the benchmarks that make daily
// and history files of their own: code page 932 markets and names as the
// portal's rows carry them, and numbers that vary with the row.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline const char* const kMarkets[] = {
    "\x93\x8c\x8f\xd8\x82\x50\x95\x94",                   // 東証１部
    "\x93\x8c\x8f\xd8\x82\x51\x95\x94",                   // 東証２部
    "\x83\x57\x83\x83\x83\x58\x83\x5f\x83\x62\x83\x4e"};  // ジャスダック
// 株式会社, テスト, 三井物産
inline const char* const kNames[] = {"\x8a\x94\x8e\xae\x89\xef\x8e\xd0", "\x83\x65\x83\x58\x83\x67",
                                     "\x8e\x4f\x88\xe4\x95\xa8\x8e\x59"};

// "%d,%04d,%s,%s,%d,%+d,%+.2f%%,%d": the market from the code, the name and
// the figures from `variant`.
inline std::string RecordLine(int rank, int code, int variant) {
    char line[256];
    std::snprintf(line, sizeof line, "%d,%04d,%s,%s,%d,%+d,%+.2f%%,%d", rank, code,
                  kMarkets[code % 3], kNames[variant % 3], 1000 + variant * 7 % 90000,
                  variant % 200 - 100, (variant % 1000) / 100.0, 10000 + variant * 131);
    return line;
}

}  // namespace bench
