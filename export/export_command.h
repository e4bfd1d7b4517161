// rankelle-export: a folder's captures into a SQLite database, kept up to
// date from run to run, or into one CSV file.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Exit statuses of rankelle-export.
namespace export_status {
inline constexpr int kComplete = 0;      // every capture imported, no line skipped
inline constexpr int kLinesSkipped = 1;  // lines that are no record lines were skipped
inline constexpr int kFileError = 2;     // a file or the database could not be read or written
inline constexpr int kUsage = 64;        // the command line is wrong
}  // namespace export_status

// What the program around the command provides.
struct ExportConsole {
    // The time of the import, in seconds since 1970 (UTC); the system
    // clock's when empty.
    std::function<std::int64_t()> now;
    // A temporary CSV file is removed when SIGINT, SIGTERM or SIGHUP ends
    // the program (set by the program, not by tests run in process).
    bool cleanUpOnSignal = false;
    // How long a file that a capture is writing (one it holds locked) is
    // waited for before it is reported and left for the next run.
    int heldFileWaitMs = 2000;
};

// Runs `rankelle-export ARGS...` (`args` without the program name): prints
// help, version and the summary on `out`, problems on `err`, in UTF-8, and
// returns the exit status. The working directory is the same afterwards,
// also with -C.
int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const ExportConsole& console = {});
