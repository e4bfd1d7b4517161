// rankelle-capture: one whole capture from a terminal or a scheduler, the same
// capture as the window's Fetch button, with the options of a Unix tool.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Exit statuses of rankelle-capture.
namespace capture_status {
inline constexpr int kComplete = 0;         // every page arrived with its table, every line written
inline constexpr int kIncomplete = 1;       // some pages failed or history lines were not written
inline constexpr int kFileError = 2;        // a file could not be written, closed or named
inline constexpr int kRefused = 3;          // the daily file exists, or another capture is running
inline constexpr int kNothingCaptured = 4;  // no page delivered a ranking table
inline constexpr int kMarketClosed = 5;     // --market-days-only on a day the market is closed
inline constexpr int kUsage = 64;           // the command line is wrong
inline constexpr int kConfig = 78;          // the settings are wrong, or the service is not set
// Stopped by a signal: in process only (the program ends as the signal says).
inline constexpr int kStopped = 130;
}  // namespace capture_status

// Where the command prints, and what the program around it provides.
struct CaptureConsole {
    bool errIsTerminal = false;  // progress as a bar on one line, redrawn in place
    int columns = 80;            // width of that terminal
    // SIGINT, SIGTERM and SIGHUP stop the capture, which rolls back before
    // the program ends as the signal says (set by the program, not by tests
    // run in process).
    bool stopOnSignal = false;
    // Sends a desktop notification (--notify); the session's notification
    // service when not set. Returns false with the reason when it could not.
    std::function<bool(std::string_view summary, std::string_view body, std::string& reason)>
        notify;
};

// Runs `rankelle-capture ARGS...` (`args` without the program name): prints
// help, version and the summary on `out`, progress and errors on `err`, all
// in UTF-8, and returns the exit status. The settings file and the
// RANKELLE_*_HOST variables are read as the program starts. The working
// directory is the same afterwards, also with -C.
int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const CaptureConsole& console = {});
