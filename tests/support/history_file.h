// A stock's history file written for a test, as a capture leaves it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// A file of `head`, then `holeBytes` zero bytes the disk does not hold (a
// sparse file: a huge line or file costs neither time nor room), then `tail`.
inline void WriteWithHole(const std::filesystem::path& file, const std::string& head,
                          std::uintmax_t holeBytes, const std::string& tail) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << head;
    if (tail.empty()) {
        out.close();
        std::filesystem::resize_file(file, head.size() + holeBytes);
        return;
    }
    out.seekp(static_cast<std::streamoff>(head.size() + holeBytes));
    out << tail;
}

}  // namespace testing_support
