// A daily file written for a test, as a capture leaves it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "capture/daily_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace testing_support {

// Ranking 0's record lines, then ranking 1's (UTF-8, written in Shift_JIS,
// each ended by CR LF). When ranking 1 has lines, ranking 0 is filled up to
// its 200 lines with blank lines: no rows, only their places.
inline void WriteDaily(const std::filesystem::path& file, const std::vector<std::string>& ranking0,
                       const std::vector<std::string>& ranking1 = {}) {
    std::string bytes;
    for (const std::string& line : ranking0) {
        bytes += Sjis(line);
        bytes += "\r\n";
    }
    if (!ranking1.empty()) {
        for (std::size_t i = ranking0.size(); i < kRankingLines; ++i) bytes += "\r\n";
    }
    for (const std::string& line : ranking1) {
        bytes += Sjis(line);
        bytes += "\r\n";
    }
    WriteBytes(file, bytes);
}

}  // namespace testing_support
