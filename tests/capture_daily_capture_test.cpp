// Daily files read back: their names, a folder's list of them, record and
// history lines as numbers and texts, and a daily file's rows in their
// rankings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture/daily_capture.h"
#include "capture/ranking_record.h"
#include "platform/text_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

using namespace std::string_literals;
using testing_support::ScopedTempDir;
using testing_support::Sjis;
using testing_support::WriteBytes;

// The cases pin the calendar check: 2024 and 2000 are leap years while 2023 and 1900 are not,
// years run from 0001 to 9999 with 0000 refused, and "am"/"pm" and ".csv" count only in lower
// case, with nothing before or after the eight digits.
TEST(DailyFileName, OnlyDatesOfTheCalendarWithTheirHalfOfTheDay) {
    struct Case {
        const char* name;
        bool daily;
    };
    const Case cases[] = {
        {"20240105am.csv", true},  {"20240105pm.csv", true},
        {"20240229am.csv", true},  {"20000229pm.csv", true},
        {"00011231am.csv", true},  {"99991231pm.csv", true},
        {"20230229am.csv", false}, {"19000229am.csv", false},
        {"20241301am.csv", false}, {"20240100am.csv", false},
        {"20240431am.csv", false}, {"00000101am.csv", false},
        {"20240105AM.csv", false}, {"20240105am.CSV", false},
        {"20240105xm.csv", false}, {"20240105am.csv.bak", false},
        {"2024015am.csv", false},  {"x20240105am.csv", false},
        {"20240105am", false},     {"2024-105am.csv", false},
        {"20240105am.txt", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDailyFileName(c.name), c.daily) << c.name;

    const std::optional<DailyFileName> parts = ParseDailyFileName("20050314pm.csv");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->year, 2005);
    EXPECT_EQ(parts->month, 3);
    EXPECT_EQ(parts->day, 14);
    EXPECT_TRUE(parts->pm);
    // ParseDailyStem takes the name without its extension, so the same name with ".csv" still on
    // it is refused.
    EXPECT_TRUE(ParseDailyStem("20050314am"));
    EXPECT_FALSE(ParseDailyStem("20050314am.csv"));
}

// One case of the parameterised record-line test; when ok is false only label and line are read,
// and the expected fields keep their defaults.
struct LineCase {
    const char* label;
    std::string line;
    bool ok;
    // What the line reads as, when it reads.
    int32_t rank = 0;
    int32_t code = 0;
    std::string market;
    std::string name;
    int32_t price = 0;
    std::optional<double> change;
    std::optional<double> rate;
    int32_t volume = 0;
};

// gtest prints this label for a failing case instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

LineCase Malformed(const char* label, std::string line) {
    LineCase c;
    c.label = label;
    c.line = std::move(line);
    c.ok = false;
    return c;
}

class RecordLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(RecordLineTest, ReadsNumbersAndTexts) {
    const LineCase& c = GetParam();
    RecordFields fields;
    // ASSERT stops a rejected line here, so fields are compared only for lines that read.
    ASSERT_EQ(ParseRecordLine(c.line, fields), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(fields.rank, c.rank);
    EXPECT_EQ(fields.code, c.code);
    EXPECT_EQ(fields.market, c.market);
    EXPECT_EQ(fields.name, c.name);
    EXPECT_EQ(fields.price, c.price);
    EXPECT_EQ(fields.change, c.change);
    EXPECT_EQ(fields.rate, c.rate);
    EXPECT_EQ(fields.volume, c.volume);
    // The texts and cells are the fields SplitFields gives.
    const std::vector<std::string> split = SplitFields(c.line);
    // Eight cells in the order rank, code, market, name, price, change, rate, volume; the change
    // and rate texts are cells 5 and 6 as written, even when their numbers have no value.
    ASSERT_EQ(split.size(), 8u);
    EXPECT_EQ(fields.market, split[2]);
    EXPECT_EQ(fields.name, split[3]);
    EXPECT_EQ(fields.changeText, split[5]);
    EXPECT_EQ(fields.rateText, split[6]);
}

// Each label names its generated test, so labels must stay unique and use only letters, digits and
// underscores. A rate with or without '%' reads the same, "---" and "-%" read as no value, and
// spaces are allowed around a rate but not before the volume. The code may carry a minus sign but
// not a plus, and the volume must fit in 32 bits. The zero-byte case uses the "s literal so the
// embedded zero stays in the string.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordLineTest,
    testing::Values(
        LineCase{"ranking_0_rate_with_percent",
                 "1,4662,JASDAQ," + Sjis("関西電機") + ",17628,-2191,-12.43%,1000031000", true, 1,
                 4662, "JASDAQ", Sjis("関西電機"), 17628, -2191.0, -12.43, 1000031000},
        LineCase{
            "ranking_1_rate_without_percent",
            "3,7203," + Sjis("東証1部") + "," + Sjis("トヨタ自動車") + ",6120,+120,+5.23,12345600",
            true, 3, 7203, Sjis("東証1部"), Sjis("トヨタ自動車"), 6120, 120.0, 5.23, 12345600},
        LineCase{"plain_rate_and_percent_rate_alike", "3,0007,m,n,10,0,5.23%,1", true, 3, 7, "m",
                 "n", 10, 0.0, 5.23, 1},
        LineCase{"empty_row", "0,0000,,,0,,,0", true, 0, 0, "", "", 0, std::nullopt, std::nullopt,
                 0},
        LineCase{"cells_without_numbers_have_no_value", "5,1301,m,n,300,---,-%,7", true, 5, 1301,
                 "m", "n", 300, std::nullopt, std::nullopt, 7},
        LineCase{"minus_zero_and_blanks", "5,1301,m,n,300,-0, +1.5 % ,7", true, 5, 1301, "m", "n",
                 300, 0.0, 1.5, 7},
        LineCase{"thirty_two_bits", "-2147483648,99999,m,n,2147483647,+1,+1%,0", true,
                 -2147483647 - 1, 99999, "m", "n", 2147483647, 1.0, 1.0, 0},
        LineCase{"negative_code_as_written", "1,-001,m,n,1,1,1,1", true, 1, -1, "m", "n", 1, 1.0,
                 1.0, 1},
        // A second byte that is a comma belongs to its character, as in SplitFields.
        LineCase{"comma_as_second_byte", "1,0001,m,\x81,n,1,2,3,4", true, 1, 1, "m", "\x81,n", 1,
                 2.0, 3.0, 4},
        Malformed("seven_fields", "1,0001,m,n,1,2,3"),
        Malformed("nine_fields", "1,0001,m,n,1,2,3,4,5"),
        Malformed("lead_byte_takes_a_comma", "1,0001,m\x81,n,1,2,3,4"),
        Malformed("nothing_after_a_zero_byte", "1,0001,m,n\0,1,2,3,4"s),
        Malformed("rank_not_whole", "1a,0001,m,n,1,2,3,4"),
        Malformed("rank_empty", ",0001,m,n,1,2,3,4"),
        Malformed("code_with_plus", "1,+001,m,n,1,2,3,4"),
        Malformed("price_with_point", "1,0001,m,n,1.5,2,3,4"),
        Malformed("volume_past_32_bits", "1,0001,m,n,1,2,3,2147483648"),
        Malformed("volume_blank", "1,0001,m,n,1,2,3, 4"), Malformed("empty_line", "")),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

TEST(HistoryLine, StemFirstThenTheRecordLine) {
    std::string_view stem;
    RecordFields fields;
    // The history line is the stem followed by the eight record cells. The line on 366 lacks the
    // stem and the one on 367 has a tenth cell, so both are refused.
    ASSERT_TRUE(ParseHistoryLine("20240105am,2,4662,JASDAQ,x,17628,+3,+0.02,900", stem, fields));
    EXPECT_EQ(stem, "20240105am");
    EXPECT_EQ(fields.rank, 2);
    EXPECT_EQ(fields.code, 4662);
    // "+0.02" must parse to exactly the double that the literal 0.02 gives, so an exact compare
    // holds.
    EXPECT_EQ(fields.rate, 0.02);
    EXPECT_EQ(fields.volume, 900);
    EXPECT_FALSE(ParseHistoryLine("2,4662,JASDAQ,x,17628,+3,+0.02,900", stem, fields));
    EXPECT_FALSE(ParseHistoryLine("s,2,4662,JASDAQ,x,17628,+3,+0.02,900,1", stem, fields));
}

// For example, Line(3) gives "3,1301,m,n3,100,+1,+1%,5", a valid record whose name tells the lines
// apart.
std::string Line(int rank) {
    return std::to_string(rank) + ",1301,m,n" + std::to_string(rank) + ",100,+1,+1%,5";
}

TEST(DailyText, LinesTakeTheirRankingAndPositionFromTheirPlace) {
    DailyCapture capture;
    for (int i = 0; i < 401; ++i) {
        capture.text += i == 2 ? "not a record line" : Line(i + 1);
        capture.text += "\r\n";
    }
    ParseDailyText(capture);
    // lines counts every line read, malformed or not; firstMalformed is the 1-based number of the
    // first bad line.
    EXPECT_EQ(capture.lines, 401u);
    // Line 3 and line 401 (no place in a ranking) are skipped.
    EXPECT_EQ(capture.malformed, 2u);
    EXPECT_EQ(capture.firstMalformed, 3u);
    ASSERT_EQ(capture.rows.size(), 399u);
    EXPECT_EQ(capture.rows[1].position, 2);
    EXPECT_EQ(capture.rows[2].ranking, 0);
    EXPECT_EQ(capture.rows[2].position, 4);  // the line after keeps its place
    EXPECT_EQ(capture.rows[2].fields.rank, 4);
    EXPECT_EQ(capture.rows[198].position, 200);
    EXPECT_EQ(capture.rows[199].ranking, 1);
    EXPECT_EQ(capture.rows[199].position, 1);
    EXPECT_EQ(capture.rows[199].fields.rank, 201);
    EXPECT_EQ(capture.rows.back().ranking, 1);
    EXPECT_EQ(capture.rows.back().position, 200);
    EXPECT_EQ(capture.rows.back().fields.name, "n400");
}

TEST(DailyText, LineEndsAsTextModeReadsThem) {
    DailyCapture capture;
    // LF alone ends a line too; a CR inside a line stays in its cell; the
    // last line needs no line end.
    capture.text = Line(1) + "\n" + "2,1301,m,a\rb,100,+1,+1%,5\r\n" + Line(3) + "\r";
    ParseDailyText(capture);
    // Two rows are kept, because the third line is malformed.
    ASSERT_EQ(capture.rows.size(), 2u);
    EXPECT_EQ(capture.rows[1].fields.name, "a\rb");
    // "...5\r" at the very end: the CR stays, so the volume is no whole number.
    EXPECT_EQ(capture.malformed, 1u);
    EXPECT_EQ(capture.firstMalformed, 3u);
}

TEST(DailyFile, ReadFromDiskUpToCtrlZ) {
    const ScopedTempDir dir;
    // Byte 0x1A ends the text, so Line(3) after it is never read and counts as no malformed line.
    WriteBytes("20240105am.csv", Line(1) + "\r\n" + Line(2) + "\r\n\x1A" + Line(3) + "\r\n");
    DailyCapture capture;
    ASSERT_EQ(ReadDailyFile("20240105am.csv", capture), 0);
    EXPECT_EQ(capture.rows.size(), 2u);
    EXPECT_EQ(capture.malformed, 0u);
    // The stamp records the full size on disk, Ctrl-Z and the bytes after it included: two lines
    // of their length plus CRLF, one byte for 0x1A, then the third line with its CRLF.
    EXPECT_EQ(capture.stamp.size,
              static_cast<std::int64_t>(2 * (Line(1).size() + 2) + 1 + Line(3).size() + 2));

    // Failures come back as errno values (0 on success), and a failed read leaves no rows from the
    // earlier file.
    EXPECT_EQ(ReadDailyFile("20240106am.csv", capture), ENOENT);
    EXPECT_TRUE(capture.rows.empty());
    ASSERT_EQ(::mkdir("20240107am.csv", 0755), 0);
    EXPECT_EQ(ReadDailyFile("20240107am.csv", capture), EISDIR);
}

TEST(FileBytes, FromAnOffsetUnderASharedLock) {
    const ScopedTempDir dir;
    WriteBytes("code1301m.csv", "first\r\nsecond\r\n");
    std::string bytes;
    FileStamp stamp;
    bool endMark = true;
    // "first\r\n" is 7 bytes, so reading from offset 7 gives the rest of the file; the stamp still
    // holds the whole size, 15.
    ASSERT_EQ(ReadFileBytes("code1301m.csv", 7, bytes, &stamp, &endMark), 0);
    EXPECT_EQ(bytes, "second\r\n");
    EXPECT_FALSE(endMark);
    EXPECT_EQ(stamp.size, 15);
    // An offset past the end is no error: the result is 0 with no bytes.
    ASSERT_EQ(ReadFileBytes("code1301m.csv", 40, bytes), 0);
    EXPECT_EQ(bytes, "");

    // A capture holds its files exclusively while it writes them.
    platform::TextFile writer;
    ASSERT_TRUE(writer.Open("code1301m.csv", platform::TextFile::Mode::kAppend));
    // While the append handle is open, the shared-lock read gives up with EWOULDBLOCK rather than
    // reading; once the writer is closed on 445, the same read succeeds.
    EXPECT_EQ(ReadFileBytes("code1301m.csv", 0, bytes, nullptr, nullptr, 30), EWOULDBLOCK);
    writer.Close();
    EXPECT_EQ(ReadFileBytes("code1301m.csv", 0, bytes), 0);
}

TEST(DailyFiles, OfAFolderInNameOrder) {
    const ScopedTempDir dir;
    for (const char* name : {"20240105pm.csv", "20240105am.csv", "20231229pm.csv",
                             "20240105am.csv.bak", "code1301m.csv", "notes.txt"}) {
        WriteBytes(name, "x");
    }
    // Only names IsDailyFileName accepts count, and only when they are files or links that lead to
    // one; a folder or a dangling link with a daily name is skipped.
    ASSERT_EQ(::mkdir("20240108am.csv", 0755), 0);                // a folder is no daily file
    ASSERT_EQ(::symlink("20240105am.csv", "20240109am.csv"), 0);  // a link to one is
    ASSERT_EQ(::symlink("nowhere", "20240110am.csv"), 0);         // a dangling one is not
    std::vector<std::string> names;
    // An empty folder name lists the same folder the relative names above were written to; the
    // result comes sorted by name.
    ASSERT_TRUE(ListDailyFiles("", names));
    EXPECT_EQ(names, (std::vector<std::string>{"20231229pm.csv", "20240105am.csv", "20240105pm.csv",
                                               "20240109am.csv"}));
    ASSERT_TRUE(ListDailyFiles(dir.path().string(), names));
    EXPECT_EQ(names.size(), 4u);
    // A folder that cannot be read gives false.
    EXPECT_FALSE(ListDailyFiles("no-such-folder", names));
}

}  // namespace
