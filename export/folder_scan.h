// The files of a captures folder that rankelle-export reads: the daily files
// and the history files, each with where it stood when the folder was read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture/daily_capture.h"

namespace exporter {

struct ScannedFile {
    std::string name;  // as the folder has it
    FileStamp stamp;
};

struct FolderScan {
    std::vector<ScannedFile> daily;    // YYYYMMDDam.csv and YYYYMMDDpm.csv, in name order
    std::vector<ScannedFile> history;  // code<CODE><MARKET>.csv, in name order
};

// A history file's name as HistoryFileName builds it: "code", a code of at
// least four characters ("0007", "-001", "12345"), the market, ".csv".
bool IsHistoryFileName(std::string_view name);

// Reads the working directory: its daily and history files that are regular
// files (or links to them), with their sizes and times. Everything the
// export reads comes from here, once a run. A capture stopped part-way by a
// kill or a power cut is rolled back first, when no capture holds the folder.
// Returns 0 or an errno value.
int ScanFolder(FolderScan& scan);

}  // namespace exporter
