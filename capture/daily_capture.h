// Daily files read back: which names are daily files, the daily files of a
// folder, and a daily file's lines as typed rows; the history line read the
// same way. Shared by the window and rankelle-export, without Qt.
//
// Texts stay code page 932, as the files hold them: the rows' texts are
// views into the bytes read, so reading a file costs one buffer and one
// vector, reused from file to file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The parts of a daily file's name, "YYYYMMDDam.csv" or "YYYYMMDDpm.csv".
struct DailyFileName {
    int year = 0;
    int month = 0;
    int day = 0;
    bool pm = false;
};

// The parts of a daily file name (no folder in front), or nothing when the
// name is not of that form: eight digits of a date of the calendar (years
// 0001 to 9999), "am" or "pm", ".csv", all in lower case.
std::optional<DailyFileName> ParseDailyFileName(std::string_view name);
bool IsDailyFileName(std::string_view name);

// The same for a snapshot stem, the name before its ".csv": "YYYYMMDDam".
std::optional<DailyFileName> ParseDailyStem(std::string_view stem);

// The daily files of `folder` (its name on disk; empty for the working
// directory): regular files, or links to them, whose names are daily file
// names, in name order, which is the order of their captures. Returns false
// with errno set when the folder cannot be read.
bool ListDailyFiles(const std::string& folder, std::vector<std::string>& names);

// The eight fields of a record line. Texts are views into the line, code
// page 932 as written.
struct RecordFields {
    int32_t rank = 0;
    int32_t code = 0;
    std::string_view market;
    std::string_view name;
    int32_t price = 0;
    std::string_view changeText;  // the cells as the line holds them
    std::string_view rateText;
    // Signed ("+120", "-35", "0"); nothing when the cell is empty or holds
    // no number.
    std::optional<double> change;
    // In per cent, whatever the ranking's own format: "+5.23%" and "5.23"
    // both give 5.23; nothing when the cell is empty or holds no number.
    std::optional<double> rate;
    int32_t volume = 0;
};

// Reads a record line (without its line end). False when the line is not
// eight fields (split as SplitFields splits, character by character) with
// whole numbers ("%d": an optional minus sign and digits, within 32 bits) as
// rank, code, price and volume; the fields are then unspecified.
bool ParseRecordLine(std::string_view line, RecordFields& fields);

// A signed decimal number as a change or rate cell holds it ("+120", "-3.5",
// "0", and "+5.23%" with `percent`): an optional sign, digits with an
// optional decimal point, blanks around. Nothing for any other text; "-0"
// is 0.
std::optional<double> ParseDecimalCell(std::string_view text, bool percent);

// Reads a history line, "<stem>,<record line>": nine fields, the stem first.
bool ParseHistoryLine(std::string_view line, std::string_view& stem, RecordFields& fields);

// A row of a daily file. A capture writes ranking 0's two hundred lines,
// then ranking 1's: a line's place gives its ranking and its position.
struct DailyRow {
    int ranking = 0;   // 0 or 1
    int position = 0;  // 1..200 within its ranking
    RecordFields fields;
};

// Rows of lines past the 400th have no place in a ranking.
inline constexpr std::size_t kRankingLines = 200;
inline constexpr std::size_t kDailyLines = 2 * kRankingLines;

// Where a file stood when it was read.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // nanoseconds since 1970
    std::int64_t ctimeNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct DailyCapture {
    // The file's bytes as text-mode reading sees them (up to a 0x1A); the
    // rows' texts point into them.
    std::string text;
    std::vector<DailyRow> rows;  // in file order
    std::size_t lines = 0;       // lines read
    // Lines that are no row: not eight fields with whole numbers where
    // numbers belong, or past the 400th line. Skipped, but they keep their
    // place: the rows after them keep their positions.
    std::size_t malformed = 0;
    std::size_t firstMalformed = 0;  // its line number (1-based); 0 when none
    FileStamp stamp;                 // set by ReadDailyFile
};

// Parses `capture.text` into rows as a daily file's lines: CR LF ends a
// line as LF does, a last line without a line end counts. Replaces the rows
// and counts.
void ParseDailyText(DailyCapture& capture);

// Reads the file `path` (its name on disk) from byte `offset` to its end
// into `bytes` (replaced), as text-mode reading sees it: the byte 0x1A ends
// the file, and `endMark` (when given) tells whether one did. The file is
// read under a shared lock, as captures write under an exclusive one: a file
// that a writer holds is waited for up to `waitMs`. `stamp` (when given)
// describes the file as opened. Returns 0, or an errno value: EWOULDBLOCK
// while a writer still holds it, EISDIR or EINVAL for what is no regular
// file, and the system's reasons otherwise.
int ReadFileBytes(const std::string& path, std::uint64_t offset, std::string& bytes,
                  FileStamp* stamp = nullptr, bool* endMark = nullptr, int waitMs = 0);

// Reads and parses the daily file `path` (its name on disk) into `capture`,
// whose buffers are reused. Returns 0 or an errno value, as ReadFileBytes.
int ReadDailyFile(const std::string& path, DailyCapture& capture, int waitMs = 0);
