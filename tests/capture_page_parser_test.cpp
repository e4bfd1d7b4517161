/*
 * Checks ParsePage, HasRankingTable and ParseRow against fixture pages and their expected record
 * lines, and checks the history files each parse leaves in the working directory. Every test opens
 * a ScopedTempDir before parsing, and FilesOnDisk reads the working directory back as a
 * name-to-bytes map. AddHistory rebuilds the expected history files from expected record lines, so
 * one record-line fixture drives both checks. Variant pages pin down how many lines come out and
 * what they hold: pages without a table, pages cut short, pages with an extra heading row, and
 * pages with hostile cell bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "capture/page_parser.h"
#include "capture/ranking_record.h"
#include "capture/text_cursor.h"
#include "platform/mbcs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

using namespace std::string_literals;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;

using Files = std::map<std::string, std::string>;  // on-disk name -> bytes

// Passed as the stem to every fixture parse; AddHistory puts it, followed by a comma, before each
// expected history line.
const std::string kStem = "20261211AM";
// The line for a row with no data: eight fields, with rank, price and volume 0, code written as
// 0000, and empty market, name, change and rate.
const std::string kZeroLine = "0,0000,,,0,,,0\n";

std::string Fixture(const std::string& name) {
    std::string bytes = ReadBytes(std::filesystem::path(RANKELLE_FIXTURES) / name);
    // A missing fixture is a non-fatal failure rather than an empty page, which would otherwise
    // parse quietly into zero lines.
    if (bytes.empty()) ADD_FAILURE() << "missing fixture " << name;
    return bytes;
}

// The text's lines, each with its LF; every line of these texts has one.
std::vector<std::string> Lines(const std::string& text) {
    // AddHistory drops the last byte of each line as its LF, so a text without a final LF would
    // lose a real byte there.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "text does not end with a line feed";
    return testing_support::Lines(text);
}

// Inverse of Lines, since each line keeps its LF.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line;
    return text;
}

// Every file of the working directory with its bytes.
Files FilesOnDisk() {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        // Keyed by the bare file name, the same key AddHistory builds with platform::ToUtf8, so
        // the two maps compare directly.
        files[entry.path().filename().string()] = ReadBytes(entry.path());
    }
    return files;
}

// The history files that the given record lines must leave behind, each
// holding its lines in order, with the stem and CR LF line ends. Rows without
// a stock (code 0) have no history.
void AddHistory(Files& files, const std::string& lines, const std::string& stem) {
    for (const std::string& line : Lines(lines)) {
        const auto fields = SplitFields(line);
        // Field 1 is the code; kZeroLine's 0000 reads as 0, so padding rows add no file.
        const int32_t code = DecimalValue(fields[1]);
        if (code == 0) continue;
        // The name comes from the code and the market field (field 2), as the parser itself names
        // the file.
        const std::string name = HistoryFileName(code, fields[2]);
        files[platform::ToUtf8(name)] += stem + "," + line.substr(0, line.size() - 1) + "\r\n";
    }
}

// Only the first occurrence is replaced; a missing pattern fails without stopping, and the text
// comes back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string ZeroLines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += kZeroLine;
    return text;
}

TEST(ParsePage, BothKindsGiveTheirTwentyLinesAndHistoryLines) {
    ScopedTempDir dir;
    const std::string expected0 = Fixture("ranking_kind0.lines");
    const std::string expected1 = Fixture("ranking_kind1.lines");
    HistoryTally tally;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(HasRankingTable(Fixture("ranking_kind0.html")));
    // One tally spans both parses, so its counts add up over the two pages.
    EXPECT_EQ(ParsePage(Fixture("ranking_kind0.html"), 0, kStem, tally), expected0);
    EXPECT_EQ(ParsePage(Fixture("ranking_kind1.html"), 1, kStem, tally), expected1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Twenty rows on each page, each with a stock, give 40 written lines.
    EXPECT_EQ(tally.written, 40);
    EXPECT_EQ(tally.notWritten, 0);

    Files expected;
    AddHistory(expected, expected0, kStem);
    AddHistory(expected, expected1, kStem);
    // Both pages rank the same twenty stocks: each file holds one line per kind.
    EXPECT_EQ(expected.size(), 20u);
    EXPECT_EQ(FilesOnDisk(), expected);
}

TEST(ParsePage, AnyKindButZeroReadsAsKindOne) {
    ScopedTempDir dir;
    const std::string page = Fixture("ranking_kind1.html");
    const std::string expected = Fixture("ranking_kind1.lines");
    // The calls without a tally, with kinds 2 and -1, must give exactly the kind 1 fixture's
    // lines.
    EXPECT_EQ(ParsePage(page, 2, kStem), expected);
    EXPECT_EQ(ParsePage(page, -1, kStem), expected);
}

// The page is built by a function, so fixture reads and their ADD_FAILURE run inside each test,
// not at static instantiation.
struct NoTableCase {
    const char* label;
    std::string (*page)();
};

// Makes gtest print the label, not the struct's bytes, when a case fails.
void PrintTo(const NoTableCase& c, std::ostream* os) { *os << c.label; }

class PageWithoutTableTest : public testing::TestWithParam<NoTableCase> {};

// Every row is empty: twenty zero lines, and no history file at all (no
// code0000.csv growing with every failed page).
TEST_P(PageWithoutTableTest, GivesTwentyZeroLines) {
    ScopedTempDir dir;
    const std::string page = GetParam().page();
    HistoryTally tally;
    EXPECT_FALSE(HasRankingTable(page));
    EXPECT_EQ(ParsePage(page, 0, kStem, tally), ZeroLines(20));
    EXPECT_EQ(FilesOnDisk(), Files{});
    // Zero rows count as neither written nor not written.
    EXPECT_EQ(tally.written + tally.notWritten, 0);
}

// The name generator returns the label, so every label must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageWithoutTableTest,
    testing::Values(NoTableCase{"empty_page", [] { return std::string(); }},
                    NoTableCase{"crlf_line_ends",
                                [] {
                                    std::string page;
                                    for (const char c : Fixture("ranking_kind0.html")) {
                                        // Each LF becomes CR LF, and the whole page must then read
                                        // as having no table.
                                        if (c == '\n') page += '\r';
                                        page += c;
                                    }
                                    return page;
                                }},
                    NoTableCase{"one_marker_only",
                                [] {
                                    const std::string page = Fixture("ranking_kind0.html");
                                    // Cutting before the last marker leaves the first marker only.
                                    return page.substr(0, page.rfind(kPageMarker));
                                }},
                    NoTableCase{"zero_byte_between_markers",
                                [] {
                                    // The s suffix keeps the embedded zero byte; without it the
                                    // literal would end at the zero.
                                    return Replace(Fixture("ranking_kind0.html"), "</TR>\n<TR>",
                                                   "</TR>\n\0<TR>"s);
                                }}),
    [](const testing::TestParamInfo<NoTableCase>& info) { return std::string(info.param.label); });

// The heading row takes up one of the twenty row slots and yields a zero line, so the twentieth
// data row falls off the end.
TEST(ParsePage, HeadingRowTakesThePlaceOfTheFirstRow) {
    ScopedTempDir dir;
    const std::string page =
        Replace(Fixture("ranking_kind0.html"), "<TABLE BORDER=1 CELLPADDING=2>\n",
                "<TABLE BORDER=1 CELLPADDING=2>\n<TR CLASS=HEAD><TH>#</TH><TH>CODE</TH></TR>\n");
    std::vector<std::string> lines = Lines(Fixture("ranking_kind0.lines"));
    const std::string lastRow = lines.back();
    lines.pop_back();
    // Expected lines: kZeroLine, then the fixture's first nineteen lines.
    lines.insert(lines.begin(), kZeroLine);
    EXPECT_EQ(ParsePage(page, 0, kStem), Join(lines));

    Files expected;
    AddHistory(expected, Join(lines), kStem);
    EXPECT_EQ(FilesOnDisk(), expected);
    // The last real row is never read.
    Files lost;
    AddHistory(lost, lastRow, kStem);
    // lost has exactly one entry, the dropped stock's file name, and that file must not be among
    // the expected files.
    EXPECT_EQ(expected.count(lost.begin()->first), 0u);
}

TEST(ParsePage, MissingRowsAreEmptyRows) {
    ScopedTempDir dir;
    // Keep the first three rows of the table.
    std::string page = Fixture("ranking_kind0.html");
    // Offset just past the first marker, where the table starts.
    const std::size_t first = page.find(kPageMarker) + kPageMarker.size();
    std::size_t cut = first;
    // Five is the length of </TR>; after three steps cut sits just after the third row's close.
    for (int i = 0; i < 3; ++i) cut = page.find("</TR>", cut) + 5;
    // Closing the table and adding the second marker keeps a valid table with three rows; the
    // other seventeen rows come out as zero lines.
    page = page.substr(0, cut) + "\n</TABLE>\n" + std::string(kPageMarker);
    std::vector<std::string> lines = Lines(Fixture("ranking_kind0.lines"));
    lines.resize(3);
    EXPECT_EQ(ParsePage(page, 0, kStem), Join(lines) + ZeroLines(17));
    Files expected;
    AddHistory(expected, Join(lines), kStem);
    EXPECT_EQ(FilesOnDisk(), expected);
}

// Cells as real pages write them: a name that wraps inside its cell, CR LF
// or a lone CR, the end-of-file byte, other control bytes, a market that
// looks like a path. Every record line stays one line of eight fields, every
// history line one line of nine, and every history file a plain name here.
TEST(ParsePage, HostileCellsKeepOneRecordALine) {
    struct Cells {
        const char* market;
        const char* name;
        const char* change;
    };
    // Rows 6 and 7 carry the path-like markets; rows 1 to 5 carry the control bytes.
    const Cells cells[] = {
        {"M", "wrapped\nname", "+1"},
        {"M", "crlf\r\nname", "+1\r\n"},
        {"M", "lone\rcr", "\r+1"},
        {"M",
         "eof\x1A"
         "byte",
         "+1\x1A"},
        {"M\x01\x1F", "tab\tbell\a", "+1"},
        {"../..", "dots", "+1"},
        {"/etc/x\n", "slash", "\n"},
    };
    std::string page = std::string(kPageMarker) + "<TABLE>\n";
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        // Row i+1 gets code 1001+i in both the link and the cell, so the seven rows are codes 1001
        // to 1007 with distinct history files.
        page += "<TR><TD>" + std::to_string(i + 1) +
                "</TD><TD><A HREF=\"/Q?S=" + std::to_string(1001 + i) + ".T\">" +
                std::to_string(1001 + i) + "</A></TD><TD>" + cells[i].market + "</TD><TD>" +
                cells[i].name + "</TD><TD>a<BR>b</TD>" + "<TD>1,000</TD><TD NOWRAP>" +
                cells[i].change + "</TD><TD NOWRAP>\n1%</TD>" + "<TD>2,000</TD></TR>\n";
    }
    page += "</TABLE>\n" + std::string(kPageMarker);

    ScopedTempDir dir;
    const std::string lines = ParsePage(page, 0, "20050314a\x1A\nm");
    const std::vector<std::string> records = Lines(lines);
    ASSERT_EQ(records.size(), 20u);
    for (const std::string& line : records) {
        EXPECT_EQ(SplitFields(line).size(), 8u) << line;
        // Neither CR nor 0x1A may reach a record line.
        EXPECT_EQ(line.find_first_of("\r\x1A"), std::string::npos) << line;
    }
    // CR LF in the name becomes two spaces, and the change +1\r\n becomes +1 followed by two
    // spaces.
    EXPECT_EQ(records[1], "2,1002,M,crlf  name,1000,+1  , 1%,2000\n");
    // 0x1A becomes a space in both the name and the change.
    EXPECT_EQ(records[3], "4,1004,M,eof byte,1000,+1 , 1%,2000\n");
    // Other control bytes, tab and bell pass through unchanged.
    EXPECT_EQ(records[4], "5,1005,M\x01\x1F,tab\tbell\a,1000,+1, 1%,2000\n");

    const Files files = FilesOnDisk();
    // One file per real row; the thirteen padding rows add none.
    EXPECT_EQ(files.size(), std::size(cells));
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(name.find_first_of("/\n\r\x01"), std::string::npos) << name;
        ASSERT_GE(bytes.size(), 2u);
        // One CR LF, at the end; nine fields.
        EXPECT_EQ(bytes.find('\n'), bytes.size() - 1) << name;
        EXPECT_EQ(bytes.find('\r'), bytes.size() - 2) << name;
        EXPECT_EQ(bytes.find('\x1A'), std::string::npos) << name;
        EXPECT_EQ(SplitFields(bytes.substr(0, bytes.size() - 2)).size(), 9u) << name;
        // rfind at position 0 tests for a prefix.
        EXPECT_EQ(bytes.rfind("20050314a  m,", 0), 0u) << name;
    }
    // Slashes become underscores, so the market ../.. gives .._.. between the code and .csv.
    EXPECT_EQ(files.count("code1006.._...csv"), 1u);
    // The slashes and the LF of /etc/x\n each become an underscore.
    EXPECT_EQ(files.count("code1007_etc_x_.csv"), 1u);
}

TEST(ParseRow, KindActsOnlyFromTheChangeOn) {
    ScopedTempDir dir;
    // The row has both cell layouts: NOWRAP cells first, then RED FONT cells, then the volume.
    const std::string row =
        "<TD>3</TD><TD><A HREF=\"/Q?S=1234.T\">1234</A></TD><TD>M</TD><TD>N</TD>"
        "<TD>a<BR>b</TD><TD>1,500</TD>"
        "<TD NOWRAP>+1</TD><TD NOWRAP>+2%</TD>"
        "<TD><FONT COLOR=RED>+3</FONT></TD><TD><FONT COLOR=RED>+4</FONT>%</TD>"
        "<TD>9,000</TD>";
    const auto kind0 = SplitFields(ParseRow(row, 0, "s"));
    const auto kind1 = SplitFields(ParseRow(row, 1, "s"));
    ASSERT_EQ(kind0.size(), 8u);
    ASSERT_EQ(kind1.size(), 8u);
    // The first five fields do not depend on the kind.
    EXPECT_EQ(std::vector(kind0.begin(), kind0.begin() + 5),
              (std::vector<std::string>{"3", "1234", "M", "N", "1500"}));
    EXPECT_EQ(std::vector(kind1.begin(), kind1.begin() + 5),
              std::vector(kind0.begin(), kind0.begin() + 5));
    EXPECT_EQ(kind0[5], "+1");
    EXPECT_EQ(kind0[6], "+2%");
    // Kind 1 reads the red cells and drops the % after </FONT>.
    EXPECT_EQ(kind1[5], "+3");
    EXPECT_EQ(kind1[6], "+4");
    // Kind 0 stops earlier, so its volume is the next cell's figure.
    EXPECT_EQ(kind0[7], "0\n");
    EXPECT_EQ(kind1[7], "9000\n");
    // Both calls append to one file in call order, each line with stem s and CR LF.
    EXPECT_EQ(ReadBytes("code1234M.csv"),
              "s,3,1234,M,N,1500,+1,+2%,0\r\ns,3,1234,M,N,1500,+3,+4,9000\r\n");
}

}  // namespace
