/*
 * Tests how a RankingRecord becomes the text the capture keeps and reads back. A record is
 * formatted as one comma line, and its history file is named from the stock code and market. Each
 * append adds a snapshot stem plus that line to the history file, and counting reads the file
 * back. The table tests give exact expected bytes, built from Toyota and the With* records. File
 * tests run inside a ScopedTempDir, because the history name has no folder and lands in the
 * working directory. Those names are turned into UTF-8 with platform::ToUtf8 before they touch
 * disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

// Shift_JIS texts used below.
const std::string kTosho1 =
    "\x93\x8c\x8f\xd8"
    "1\x95\x94";                                                           // 東証1部
const std::string kToyota = "\x83g\x83\x88\x83^\x8e\xa9\x93\xae\x8e\xd4";  // トヨタ自動車

// Fills every field with a distinct value, so a field written in the wrong column shows up in the
// expected line. note1 and note2 are set too, yet the full_row line has only eight fields and none
// of them is "15:00" or "note", so FormatRecordLine leaves them out.
RankingRecord Toyota() {
    RankingRecord r;
    r.rank = 1;
    r.code = 7203;
    r.market = kTosho1;
    r.name = kToyota;
    r.note1 = "15:00";
    r.note2 = "note";
    r.price = 6120;
    r.change = "+120";
    r.rate = "+2.00%";
    r.volume = 12345600;
    return r;
}

// One row of the FormatRecordLine table. The label names the generated test, and line is the exact
// output, trailing '\n' included.
struct LineCase {
    const char* label;
    RankingRecord record;
    std::string line;
};

// gtest finds this overload by name, so a failing case prints its label rather than a byte dump of
// the record.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class RecordLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(RecordLineTest, FormatsEightFields) {
    EXPECT_EQ(FormatRecordLine(GetParam().record), GetParam().line);
}

// Only the code is set, so the expected lines show just how the code column is padded. 7 gives
// "0007". -5 gives "-005", because the sign counts toward the four-character width. 12345 and
// -12345 are written whole.
RankingRecord WithCode(int32_t code) {
    RankingRecord r;
    r.code = code;
    return r;
}

// The "s" literals keep their zero bytes inside the std::string. The expected line shows each text
// field written only up to its first zero byte, so name comes out empty and rate as "+2%".
RankingRecord WithZeroBytes() {
    RankingRecord r = Toyota();
    r.market = kTosho1 + "\0junk"s;
    r.name = "\0hidden"s;
    r.rate = "+2%\0,x"s;
    return r;
}

// The int32 limits are printed in full, with no padding or clipping. price -1 stays negative, and
// the code at its maximum is wider than the four-digit pad.
RankingRecord WithExtremes() {
    RankingRecord r;
    r.rank = std::numeric_limits<int32_t>::min();
    r.code = std::numeric_limits<int32_t>::max();
    r.price = -1;
    r.volume = std::numeric_limits<int32_t>::max();
    return r;
}

// Line ends and the end-of-file byte in any text field are written as spaces,
// so the record stays one line; other control bytes and markup stay.
RankingRecord WithLineBreakingBytes() {
    RankingRecord r = Toyota();
    r.market = "\r\n" + kTosho1;
    r.name =
        "a\nb\rc\x1A"
        "d\t<BR>";
    // The zero byte ends the text before its '\n', and the 0x1A becomes a space, so change is
    // written as "+1 ".
    r.change = "+1\x1A\0\n"s;
    r.rate = "\n";
    return r;
}

// The last lambda names each test after its label. Labels must therefore be unique and hold only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordLineTest,
    testing::Values(LineCase{"all_zero", RankingRecord{}, "0,0000,,,0,,,0\n"},
                    LineCase{"full_row", Toyota(),
                             "1,7203," + kTosho1 + "," + kToyota + ",6120,+120,+2.00%,12345600\n"},
                    LineCase{"code_padded", WithCode(7), "0,0007,,,0,,,0\n"},
                    LineCase{"code_five_digits", WithCode(12345), "0,12345,,,0,,,0\n"},
                    LineCase{"code_negative", WithCode(-5), "0,-005,,,0,,,0\n"},
                    LineCase{"code_negative_long", WithCode(-12345), "0,-12345,,,0,,,0\n"},
                    LineCase{"texts_end_at_zero_byte", WithZeroBytes(),
                             "1,7203," + kTosho1 + ",,6120,+120,+2%,12345600\n"},
                    LineCase{"extremes", WithExtremes(),
                             "-2147483648,2147483647,,,-1,,,2147483647\n"},
                    LineCase{"line_breaking_bytes_become_spaces", WithLineBreakingBytes(),
                             "1,7203,  " + kTosho1 + ",a b c d\t<BR>,6120,+1 , ,12345600\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

// The expected names follow one pattern: "code", the code padded as in the record line, then the
// market cut at its first zero byte, then ".csv". In the market each '/' and each control byte
// shown becomes '_'. "../../x" thus keeps its dots but loses its slashes.
struct NameCase {
    const char* label;
    int32_t code;
    std::string market;
    std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class HistoryFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(HistoryFileNameTest, BuildsPlainNameInWorkingDirectory) {
    EXPECT_EQ(HistoryFileName(GetParam().code, GetParam().market), GetParam().name);
}

// "\x83\x5C" (katakana SO) ends in the byte of a backslash and stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFileNameTest,
    testing::Values(NameCase{"empty_row", 0, "", "code0000.csv"},
                    NameCase{"japanese_market", 7203, kTosho1, "code7203" + kTosho1 + ".csv"},
                    NameCase{"padded", 7, "X", "code0007X.csv"},
                    NameCase{"long_code", 12345, "", "code12345.csv"},
                    NameCase{"negative_code", -5, "", "code-005.csv"},
                    NameCase{"parent_folders", 1, "../../x", "code0001.._.._x.csv"},
                    NameCase{"absolute_path", 1, "/etc/passwd", "code0001_etc_passwd.csv"},
                    NameCase{"control_bytes", 1, "a\nb\rc\td\x1F", "code0001a_b_c_d_.csv"},
                    NameCase{"cut_at_zero_byte", 1, "a\0/../b"s, "code0001a.csv"},
                    NameCase{"second_byte_backslash_kept", 1, "\x83\x5C", "code0001\x83\x5C.csv"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// The stem is the text before the first '.'. A name with no dot gives an empty stem, not the whole
// name. A zero byte ends the text before the dot is seen, so "ab\0.csv" is also empty, while a
// folder part such as "dir/" is kept.
TEST(SnapshotStem, TakesTextBeforeFirstDot) {
    EXPECT_EQ(SnapshotStem("20261211AM.csv"), "20261211AM");
    EXPECT_EQ(SnapshotStem("a.b.csv"), "a");
    EXPECT_EQ(SnapshotStem("noext"), "");
    EXPECT_EQ(SnapshotStem(".csv"), "");
    EXPECT_EQ(SnapshotStem(""), "");
    EXPECT_EQ(SnapshotStem("dir/day.csv"), "dir/day");
    // The search goes by characters: the lead byte 0x81 takes the '.' after it along.
    EXPECT_EQ(SnapshotStem("\x81.x.csv"), "\x81.x");
    EXPECT_EQ(SnapshotStem("ab\0.csv"s), "");
}

TEST(SplitFields, SplitsAtEveryComma) {
    using Fields = std::vector<std::string>;
    // An empty line still gives one empty field, and ",a,,b," gives five: each comma adds one, and
    // spaces around fields are kept.
    EXPECT_EQ(SplitFields(""), Fields{""});
    EXPECT_EQ(SplitFields("abc"), Fields{"abc"});
    EXPECT_EQ(SplitFields(",a,,b,"), (Fields{"", "a", "", "b", ""}));
    EXPECT_EQ(SplitFields(" a , b"), (Fields{" a ", " b"}));
    // The search goes by characters: a lone lead byte takes the comma after it along.
    EXPECT_EQ(SplitFields("a\x81,b,c"), (Fields{"a\x81,b", "c"}));
    // The round trip drops the '\n' and gets back the eight values. A stem in front makes nine
    // fields, which is the layout of a history line.
    const std::string line = FormatRecordLine(Toyota());
    const Fields record = SplitFields(line.substr(0, line.size() - 1));
    EXPECT_EQ(record,
              (Fields{"1", "7203", kTosho1, kToyota, "6120", "+120", "+2.00%", "12345600"}));
    EXPECT_EQ(SplitFields("stem," + line.substr(0, line.size() - 1)).size(), 9u);
}

// Each append lands after the line already there, with "\r\n" line ends. An empty stem still
// writes its comma. A stem with a zero byte is cut there. In the last stem, CR, LF and 0x1A each
// become a space, giving "a  b ".
TEST(AppendHistoryLine, AppendsStemAndRecordLineInTextMode) {
    ScopedTempDir dir;
    // Names on disk are UTF-8.
    const std::string name = platform::ToUtf8(HistoryFileName(7203, kTosho1));
    WriteBytes(name, "old,line\r\n");
    // Success must print nothing. Captured stderr proves the four appends were silent.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AppendHistoryLine(Toyota(), "20261211AM"));
    EXPECT_TRUE(AppendHistoryLine(Toyota(), ""));
    EXPECT_TRUE(AppendHistoryLine(WithCode(1), "20261211PM\0junk"s));
    // The stem is written like a text field: the line stays one line.
    EXPECT_TRUE(AppendHistoryLine(WithCode(1), "a\r\nb\x1A"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string line = "1,7203," + kTosho1 + "," + kToyota + ",6120,+120,+2.00%,12345600\r\n";
    EXPECT_EQ(ReadBytes(name), "old,line\r\n20261211AM," + line + "," + line);
    EXPECT_EQ(ReadBytes("code0001.csv"), "20261211PM,0,0001,,,0,,,0\r\na  b ,0,0001,,,0,,,0\r\n");
}

// A row without a stock (code 0: an empty, missing or heading row) has no
// history file to grow.
TEST(AppendHistoryLine, RowWithoutStockAppendsNothing) {
    // A record with code 0 creates no file, even when a market is set, and the append still
    // returns true. The folder must therefore stay empty.
    ScopedTempDir dir;
    RankingRecord empty;
    empty.market = "x";
    EXPECT_TRUE(AppendHistoryLine(RankingRecord{}, "s"));
    EXPECT_TRUE(AppendHistoryLine(empty, "s"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The working directory moves into inner, so the name must resolve from there. The file appears in
// inner with the market's slash turned into '_', while the line itself keeps the raw market
// "../x".
TEST(AppendHistoryLine, HostileMarketStaysInWorkingDirectory) {
    ScopedTempDir dir;
    std::filesystem::create_directory("inner");
    std::filesystem::current_path("inner");
    RankingRecord r;
    r.code = 1;
    r.market = "../x";
    AppendHistoryLine(r, "s");
    // Back in the temp folder, so the relative paths below resolve from it.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(ReadBytes("inner/code0001.._x.csv"), "s,0,0001,../x,,0,,,0\r\n");
    EXPECT_FALSE(std::filesystem::exists("x.csv"));
}

// The caller is told why (errno) and says it in its own words: nothing is printed here.
TEST(AppendHistoryLine, HeldFileIsSkippedWithItsReason) {
    // A read-mode TextFile holds the file, so the append cannot go ahead. It returns false and
    // leaves errno at EWOULDBLOCK, prints nothing and writes no byte.
    ScopedTempDir dir;
    WriteBytes("code0001.csv", "");
    platform::TextFile holder;
    ASSERT_TRUE(holder.Open("code0001.csv", platform::TextFile::Mode::kRead));
    testing::internal::CaptureStderr();
    // errno is cleared first, so the check proves AppendHistoryLine set it.
    errno = 0;
    EXPECT_FALSE(AppendHistoryLine(WithCode(1), "s"));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    holder.Close();
    EXPECT_EQ(ReadBytes("code0001.csv"), "");
}

TEST(AppendHistoryLine, FailedWriteThrowsFileError) {
    // On Linux, /dev/full accepts the open but fails each write with ENOSPC. The append must throw
    // a FileError with cause kDiskFull and the absolute path, not the bare name.
    ScopedTempDir dir;
    std::filesystem::create_symlink("/dev/full", "code0001.csv");
    try {
        AppendHistoryLine(WithCode(1), "s");
        FAIL() << "a write to a full disk must throw";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.cause(), platform::FileError::Cause::kDiskFull);
        EXPECT_EQ(e.fullPath(), (dir.path() / "code0001.csv").string());
    }
}

// A disk that fills in the middle of a line leaves the history file as it was,
// so the next capture's line does not join a torn one.
TEST(AppendHistoryLine, ShortWriteLeavesNoPartOfTheLine) {
    ScopedTempDir dir;
    const std::string before = "20050314am,1,7203,x,y,6120,+1,+1%,10\r\n";
    WriteBytes("code0001.csv", before);
    // The limit lets the file grow just 12 bytes. The new line "20050314pm,0,0001,,,0,,,0\r\n" is
    // 27 bytes, so the write stops part way. The append must throw and still leave the old bytes
    // exactly as they were.
    const auto run = testing_support::RunWithFileSizeLimit(
        before.size() + 12, [] { AppendHistoryLine(WithCode(1), "20050314pm"); });
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.threw) << run.what;
    EXPECT_EQ(run.fullPath, (dir.path() / "code0001.csv").string());
    EXPECT_EQ(ReadBytes("code0001.csv"), before);
}

struct CountCase {
    const char* label;
    // A count of -1 means the file could not be read at all, which differs from 0 for an empty
    // file.
    const char* disk;  // nullptr: no history file
    int count;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.label; }

class CountHistoryLinesTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountHistoryLinesTest, CountsLinesOfTheFile) {
    ScopedTempDir dir;
    // The file is written under the same UTF-8 name the append uses, so CountHistoryLines must
    // derive that name from code and market by itself.
    const std::string name = platform::ToUtf8(HistoryFileName(7203, kTosho1));
    if (GetParam().disk) WriteBytes(name, GetParam().disk);
    EXPECT_EQ(CountHistoryLines(7203, kTosho1), GetParam().count);
}

// A last line without CR LF still counts, and blank lines count. A 0x1A byte ends the text, so the
// "b" line after it is not counted.
INSTANTIATE_TEST_SUITE_P(Cases, CountHistoryLinesTest,
                         testing::Values(CountCase{"absent", nullptr, -1},
                                         CountCase{"empty", "", 0},
                                         CountCase{"three_lines", "a,1\r\nb,2\r\nc,3\r\n", 3},
                                         CountCase{"last_line_without_lf", "a\r\nb\r\nc", 3},
                                         CountCase{"empty_lines_count", "\r\n\r\n", 2},
                                         CountCase{"ctrl_z_ends_the_file",
                                                   "a\r\n\x1A"
                                                   "b\r\n",
                                                   1}),
                         [](const testing::TestParamInfo<CountCase>& info) {
                             return std::string(info.param.label);
                         });

// A file held open elsewhere and a folder under the file's name both give -1. Once the holder
// closes, the same file counts its one line.
TEST(CountHistoryLines, FileHeldElsewhereOrFolderCountsMinusOne) {
    ScopedTempDir dir;
    WriteBytes("code0001A.csv", "x\r\n");
    std::filesystem::create_directory("code0002A.csv");
    platform::TextFile holder;
    ASSERT_TRUE(holder.Open("code0001A.csv", platform::TextFile::Mode::kRead));
    EXPECT_EQ(CountHistoryLines(1, "A"), -1);
    EXPECT_EQ(CountHistoryLines(2, "A"), -1);
    holder.Close();
    EXPECT_EQ(CountHistoryLines(1, "A"), 1);
}

TEST(CountHistoryLines, AgreesWithAppends) {
    // Three snapshots, one capture each; the reader finds the writer's file
    // by the same hostile-market-safe name.
    ScopedTempDir dir;
    // The slash in the market makes the name differ from a plain join. The reader finds the three
    // lines only by applying the same replacement, and market "a" names a different, absent file.
    RankingRecord r = Toyota();
    r.market = "a/b";
    for (const char* stem : {"d1", "d2", "d3"}) AppendHistoryLine(r, stem);
    EXPECT_EQ(CountHistoryLines(r.code, r.market), 3);
    EXPECT_EQ(CountHistoryLines(r.code, "a"), -1);
}

}  // namespace
