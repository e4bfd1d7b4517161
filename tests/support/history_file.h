// A stock's history file written for a test, as a capture leaves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace testing_support {

// The history file of `code` and `market` (Shift_JIS) in the working
// directory, holding the lines (UTF-8, written in Shift_JIS), each ended by CR LF.
inline void WriteHistory(int32_t code, const std::string& market,
                         const std::vector<std::string>& utf8Lines) {
    std::string bytes;
    for (const std::string& line : utf8Lines) bytes += Sjis(line) + "\r\n";
    WriteBytes(DiskPath(HistoryFileName(code, market)), bytes);
}

}  // namespace testing_support
