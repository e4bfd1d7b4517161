// The ranking record, its line form, and the daily and history CSV files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RankingRecord {
    int32_t rank = 0;
    int32_t code = 0;
    std::string market;
    std::string name;
    std::string note1;
    std::string note2;
    int32_t price = 0;
    std::string change;
    std::string rate;
    int32_t volume = 0;
};

// "%d,%04d,%s,%s,%d,%s,%s,%d\n"; texts are written up to their first zero
// byte, with CR, LF and 0x1A written as spaces: a record line holds exactly
// one line feed, at its end.
std::string FormatRecordLine(const RankingRecord& record);

// The written fields of a row as the page parser reads them: the texts as
// their cells hold them, commas still in (they are dropped as the line is
// written, as ExtractField drops them).
struct RecordCells {
    int32_t rank = 0;
    int32_t code = 0;
    std::string_view market;
    std::string_view name;
    int32_t price = 0;
    std::string_view change;
    std::string_view rate;
    int32_t volume = 0;
};

// Appends to `out` the record line that FormatRecordLine gives for a record
// holding these cells' texts with their commas removed.
void AppendRecordLine(std::string& out, const RecordCells& cells);

// "code%04d%s.csv" with the market made safe as a plain file name in the
// working directory: its text up to the first zero byte, with '/' and bytes
// below 0x20 replaced by '_'. Writers and readers both use it.
std::string HistoryFileName(int32_t code, std::string_view market);

// The file-name box text up to, not including, its first '.' (searched
// character-wise); empty when there is none.
std::string SnapshotStem(std::string_view boxText);

// Appends "<stem>,<record line>" to the record's history file (created when
// absent); the stem is written like a text field. A record whose code is 0
// (an empty row) has no history: nothing is written. Returns false, with
// errno telling why, when the history file cannot be opened (held by another
// program past a short wait, a name the file system refuses): the line is
// skipped. Throws platform::FileError when the write or close fails; a
// failed write leaves no part of the line in the file.
// FormatRecordLine and AppendHistoryLine are the kept interface of the
// record; a capture writes its lines with AppendRecordLine and
// HistoryLineText, which must give the same bytes.
bool AppendHistoryLine(const RankingRecord& record, std::string_view stem);

// AppendHistoryLine for a record whose line is already formatted:
// `recordLine` is FormatRecordLine's result for it (its line feed included),
// `code` and `market` its fields. What the page parser calls for every row.
bool AppendHistoryRecordLine(int32_t code, std::string_view market, std::string_view stem,
                             std::string_view recordLine);

// "<stem>,<record line>" as a history file holds it: the stem written like a
// text field (up to its first zero byte, CR, LF and 0x1A as spaces).
// Appended to `out`.
void AppendHistoryLineText(std::string& out, std::string_view stem, std::string_view recordLine);

// The pieces of `line` between commas; N commas give N + 1 fields.
std::vector<std::string> SplitFields(std::string_view line);

// Number of lines in the history file of code and market, or -1 when it
// cannot be opened. Throws platform::FileError on a read error.
int CountHistoryLines(int32_t code, std::string_view market);
