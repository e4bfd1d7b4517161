// What the two ways of exporting share: the run's counts, its messages, and
// the texts of a row's date and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "capture/daily_capture.h"

namespace exporter {

inline constexpr char kProgram[] = "rankelle-export";

struct RunCounts {
    std::size_t imported = 0;     // captures new in the database or the CSV file
    std::size_t historyOnly = 0;  // of them, captures known only from history lines
    std::size_t unchanged = 0;    // skipped: their daily file is as imported
    std::size_t replaced = 0;     // their rows replaced by those of a changed or new daily file
    std::size_t rows = 0;         // rows written
    std::size_t linesSkipped = 0;
    bool fileError = false;  // a file could not be read: reported, and left out
};

// Messages on standard error, "rankelle-export: <path>: <what>", with the
// full path of a file of the folder, its invalid bytes escaped.
class Messages {
  public:
    explicit Messages(std::ostream& err);
    std::ostream& Err() { return err_; }
    // The full path of `name` (relative to the working directory, or
    // absolute) as a message shows it.
    std::string Path(std::string_view name) const;
    void About(std::string_view name, const std::string& what);
    // A file that could not be read (errno `err`); what becomes of it.
    void Unreadable(std::string_view name, int err, const char* consequence);
    // Lines of a file skipped as no record lines.
    void Skipped(std::string_view name, std::size_t lines, std::size_t firstLine);

  private:
    std::ostream& err_;
    std::string folder_;  // the working directory, ending in '/'
};

// "2024-01-05".
std::string IsoDate(const DailyFileName& date);
// "2024-01-05T06:40:12Z".
std::string IsoUtcTime(std::int64_t secondsSince1970);
// Key of a stem that orders as the stems do: its date and half of the day.
inline std::uint32_t StemKey(const DailyFileName& date) {
    return static_cast<std::uint32_t>(((date.year * 100 + date.month) * 100 + date.day) * 2 +
                                      (date.pm ? 1 : 0));
}

// Into a database (DATABASE, relative to the working directory): 0 when it
// ran (the counts say what happened), or 2 after its message (a database
// error, a database that is not ours; nothing was changed). A file that a
// capture holds is waited for up to `waitMs`.
int ImportIntoDatabase(const std::string& database, std::int64_t now, int waitMs,
                       Messages& messages, RunCounts& counts);

// Into one CSV file: 0 when it was written, or 2 after its message.
int WriteCsvFile(const std::string& file, int waitMs, Messages& messages, RunCounts& counts);

// From now on, SIGINT, SIGTERM and SIGHUP remove a temporary CSV file
// before they end the program (for the program, not for tests in process).
void CleanUpCsvOnSignal();

}  // namespace exporter
