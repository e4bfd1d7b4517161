// rankelle-capture: one whole capture from a terminal or a scheduler, the same
// capture as the window's Fetch button, with the options of a Unix tool.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Exit statuses of rankelle-capture.
namespace capture_status {
inline constexpr int kComplete = 0;    // every page arrived with its table, every line written
inline constexpr int kIncomplete = 1;  // some pages failed or history lines were not written
inline constexpr int kFileError = 2;   // a file could not be written, closed or named
inline constexpr int kRefused = 3;     // the daily file exists, or another capture is running
inline constexpr int kStopped =
    130;  // stopped by the user (in process; a signal ends the program as it says)
inline constexpr int kUsage = 64;  // the command line is wrong
}  // namespace capture_status

// Where the command prints, and what the program around it provides.
struct CaptureConsole {
    bool errIsTerminal = false;  // progress as a bar on one line, redrawn in place
    int columns = 80;            // width of that terminal
    // SIGINT, SIGTERM and SIGHUP stop the capture, which rolls back before
    // the program ends as the signal says (set by the program, not by tests
    // run in process).
    bool stopOnSignal = false;
};

// Runs `rankelle-capture ARGS...` (`args` without the program name): prints
// help, version and the summary on `out`, progress and errors on `err`, all
// in UTF-8, and returns the exit status. The working directory is the same
// afterwards, also with -C.
int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const CaptureConsole& console = {});
