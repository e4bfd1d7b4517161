// The one-pass parser, the cursor on its rules, the record lines written
// without snprintf and the history names converted part by part, held
// against the code they replaced (tests/support/reference_capture.h), over
// random and realistic input: the same lines, tallies, files and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "capture/marked_text.h"
#include "capture/page_parser.h"
#include "capture/ranking_record.h"
#include "capture/text_cursor.h"
#include "platform/mbcs.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RandomBytes;

// An unreadable file gives an empty string; the main test asserts the first fixture is over 1000
// bytes to catch that.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(RANKELLE_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = testing_support::ReadBytes(entry.path());
    }
    return files;
}

// Clears a folder between batches so that each comparison covers only that batch's files.
void Empty(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

// The parser's search strings, plus near misses (a lone <, T" without >, </A> or </FONT> without
// </TD>) and tokens right after the byte 0x81, for insertion into pages.
const std::vector<std::string>& Tokens() {
    static const std::vector<std::string> tokens = {
        std::string(kPageMarker),
        "<TR>",
        "</TR>",
        ">",
        "</TD>",
        "T\">",
        "</A></TD>",
        "<BR",
        "NOWRAP>",
        "RED>",
        "</FONT></TD>",
        "</FONT>%</TD>",
        "<TD>",
        "<TR CLASS=H>",
        "<",
        "T\"",
        "</A>",
        "</FONT>",
        ",",
        "1,234",
        "-5",
        "\x83\x81",
        "\x81T\">",
        "\x81<TR>",
    };
    return tokens;
}

// Bytes that make the rules meet: the tokens' own, lead bytes (one opens a
// character whose second byte may be '<', '>' or 'T'), zero bytes, line
// ends, 0x1A, commas, digits, signs, '/'.
const std::vector<char>& Stirring() {
    static const std::vector<char> bytes = {
        '<', '>', '/', 'T', 'R', 'D',    'A',    '"',    '\0',   '\r',   '\n',   '\x1A', ',',
        '1', '9', '-', '+', ' ', '\x81', '\x9F', '\xE0', '\xFC', '\x83', '\x80', '\xA0', '.'};
    return bytes;
}

// A cell's text: plain, Japanese (two-byte characters, some with an ASCII
// second byte), or hostile (line ends, 0x1A, zero bytes, commas, '/').
std::string Cell(RandomBytes& random) {
    static const std::vector<char> sjis = {'\x93', '\x8c', '\x8f', '\xd8', '1',
                                           '\x95', '\x94', '\x83', 'g',    '\x83',
                                           '\\',   '\x81', '[',    'A',    ' '};
    static const std::vector<char> hostile = {'a', 'b', ',',    '\r',   '\n', '\x1A', '\0',
                                              '/', '.', '\x81', '\x01', '5',  ' ',    '%'};
    // Each style is drawn equally often; runs are under 12, 14, 10 or 8 bytes long.
    switch (random.Below(4)) {
        case 0:
            return random.From({'a', 'B', '1', '2', ',', '+', '-', '.', '%', ' '},
                               random.Below(12));
        case 1:
            return random.From(sjis, random.Below(14));
        case 2:
            return random.From(hostile, random.Below(10));
        default:
            return random.From(Stirring(), random.Below(8));
    }
}

std::string Number(RandomBytes& random) {
    static const char* const numbers[] = {"1",           "7203",        "12,345", "1,234,500",
                                          "-5",          " \n 12x",     "",       "2147483648",
                                          "-2147483649", "99999999999", ",1,2",   "+0"};
    // One number in four is an arbitrary cell. The rest include separators, blank and line-end
    // noise, values one past each int32 limit, and a leading comma.
    if (random.OneIn(4)) return Cell(random);
    return numbers[random.Below(std::size(numbers))];
}

// A ranking table as the portal writes it, of either kind, with random cells.
std::string RandomTablePage(RandomBytes& random) {
    // Kind 1 rows put change and rate in red FONT cells, and kind 0 rows put them in NOWRAP cells.
    const bool kind1 = random.OneIn(2);
    std::string page = "<HTML><BODY>\n" + std::string(kPageMarker) + "<TABLE BORDER=1>\n";
    // One page in five opens with a heading row.
    if (random.OneIn(5)) page += "<TR CLASS=HEAD><TH>#</TH></TR>\n";
    // From 0 to 23 rows, so pages both short of and beyond twenty rows occur.
    const std::size_t rows = random.Below(24);
    for (std::size_t r = 0; r < rows; ++r) {
        page += "<TR>\n<TD ALIGN=CENTER>" + Number(random) + "</TD>\n";
        page += "<TD><A HREF=\"/Q?S=1.T\">" + Number(random) + "</A></TD>\n";
        page += "<TD>" + Cell(random) + "</TD>\n<TD>" + Cell(random) + "</TD>\n";
        page += "<TD><SMALL>" + Cell(random) + "<BR>" + Cell(random) + "</SMALL></TD>\n";
        page += "<TD ALIGN=RIGHT>" + Number(random) + "</TD>\n";
        if (kind1) {
            page += "<TD><FONT COLOR=RED>" + Cell(random) + "</FONT></TD>\n";
            page += "<TD><FONT COLOR=RED>" + Cell(random) + "</FONT>%</TD>\n";
        } else {
            page += "<TD NOWRAP>" + Cell(random) + "</TD>\n<TD NOWRAP>" + Cell(random) + "</TD>\n";
        }
        page += "<TD>" + Number(random) + "</TD>\n</TR>\n";
    }
    page += "</TABLE>\n" + std::string(kPageMarker) + "</BODY></HTML>\n";
    return page;
}

// Bytes replaced, tokens put in, pieces taken out, the end cut off.
std::string Stir(std::string page, RandomBytes& random) {
    // Up to five edits; the loop stops on an empty page, so each index drawn from page.size()
    // names a byte.
    for (std::size_t k = random.Below(6); k > 0 && !page.empty(); --k) {
        switch (random.Below(4)) {
            case 0:
                page[random.Below(page.size())] = Stirring()[random.Below(Stirring().size())];
                break;
            case 1:
                // The insert position may be the end of the page.
                page.insert(random.Below(page.size() + 1), Tokens()[random.Below(Tokens().size())]);
                break;
            case 2: {
                const std::size_t at = random.Below(page.size());
                // The count may run past the end; std::string::erase clamps it.
                page.erase(at, random.Below(40));
                break;
            }
            default:
                // Cuts to any length, zero included.
                page.resize(random.Below(page.size() + 1));
                break;
        }
    }
    return page;
}

std::string TokenSoup(RandomBytes& random) {
    std::string page;
    // Each piece is a run of one to six stirring bytes one time in three, otherwise a whole token.
    for (std::size_t k = random.Length(60); k > 0; --k) {
        if (random.OneIn(3)) {
            page += random.From(Stirring(), 1 + random.Below(6));
        } else {
            page += Tokens()[random.Below(Tokens().size())];
        }
    }
    return page;
}

std::string RandomPage(RandomBytes& random, const std::vector<std::string>& fixtures) {
    // Stirred fixtures, clean generated tables, stirred generated tables and token soup are drawn
    // equally often.
    switch (random.Below(4)) {
        case 0:
            return Stir(fixtures[random.Below(fixtures.size())], random);
        case 1:
            return RandomTablePage(random);
        case 2:
            return Stir(RandomTablePage(random), random);
        default:
            return TokenSoup(random);
    }
}

// What one run yields: the returned lines, the tally and everything written to stderr.
struct Parsed {
    std::string lines;
    HistoryTally tally;
    std::string err;
};

TEST(ParseDifferential, PagesGiveTheSameLinesTalliesFilesAndMessages) {
    testing_support::ScopedTempDir dir;
    // ParsePage writes history into new and reference::ParsePage into old, so each side's files
    // can be compared whole.
    const fs::path fresh = dir.path() / "new";
    const fs::path old = dir.path() / "old";
    fs::create_directory(fresh);
    fs::create_directory(old);
    const std::vector<std::string> fixtures = {ReadFixture("ranking_kind0.html"),
                                               ReadFixture("ranking_kind1.html")};
    ASSERT_GT(fixtures[0].size(), 1000u);
    // Stems include an empty one, line ends with 0x1A, and a zero byte kept by the length-3
    // constructor.
    const std::string stems[] = {"20050314am", "", "a\r\nb\x1A", std::string("x\0y", 3)};
    // Kinds 2 and -1 lie outside 0 and 1 and test how the kind is read.
    const int kinds[] = {0, 1, 2, -1};
    RandomBytes random(20261211);
    const std::size_t rounds = testing_support::Rounds(40'000);
    std::size_t withTable = 0;
    std::size_t appended = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        // The first two rounds parse the fixtures unchanged with their own kinds, so real pages
        // are always covered.
        const std::string page = round < 2 ? fixtures[round] : RandomPage(random, fixtures);
        const int kind = round < 2 ? static_cast<int>(round) : kinds[random.Below(4)];
        const std::string& stem = stems[random.Below(4)];

        const bool found = reference::HasRankingTable(page);
        ASSERT_EQ(HasRankingTable(page), found) << "round " << round;
        ASSERT_EQ(FindRankingTable(page).found, found) << "round " << round;
        // The bool adds 0 or 1.
        withTable += found;

        // Switches the working directory before parsing, since history files are expected there,
        // and captures stderr around the parse only.
        auto run = [&](const fs::path& folder, auto parse) {
            fs::current_path(folder);
            Parsed parsed;
            testing::internal::CaptureStderr();
            parsed.lines = parse(parsed.tally);
            parsed.err = testing::internal::GetCapturedStderr();
            return parsed;
        };
        const Parsed ours =
            run(fresh, [&](HistoryTally& tally) { return ParsePage(page, kind, stem, tally); });
        const Parsed theirs = run(old, [&](HistoryTally& tally) {
            return reference::ParsePage(page, kind, stem, tally);
        });
        ASSERT_EQ(ours.lines, theirs.lines) << "round " << round;
        ASSERT_EQ(ours.tally.written, theirs.tally.written) << "round " << round;
        ASSERT_EQ(ours.tally.notWritten, theirs.tally.notWritten) << "round " << round;
        ASSERT_EQ(ours.err, theirs.err) << "round " << round;
        appended += static_cast<std::size_t>(ours.tally.written);
        // Files build up over 500 rounds before comparison, so appends to one file across rounds
        // are compared too; both folders are emptied afterwards.
        if (round % 500 == 499 || round + 1 == rounds) {
            ASSERT_EQ(Files(fresh), Files(old)) << "by round " << round;
            Empty(fresh);
            Empty(old);
        }
    }
    // Leaves the new folder before ScopedTempDir removes the tree.
    fs::current_path(dir.path());
    // The cases reach the rows: many pages hold a table, many rows a stock.
    EXPECT_GT(withTable, rounds / 8);
    // More written lines than rounds, so on average over one stock row per round.
    EXPECT_GT(appended, rounds);
}

// The marked searches against the plain character-wise search, in any part
// of a text with zero bytes, lead bytes and the tokens' own bytes.
template <Token T>
void ExpectFind(const MarkedText& marks, std::string_view part, std::size_t round) {
    // The position must match reference::FindToken, including its value when the token is absent.
    ASSERT_EQ(marks.Find<T>(part), reference::FindToken(part, T.View()))
        << "round " << round << " token " << T.View();
}

template <Token S, Token E, bool kSparseEnd>
void ExpectFindPair(const MarkedText& marks, std::string_view part, std::size_t round) {
    // -2 is returned by neither search, so an output left unset fails the check.
    std::ptrdiff_t start = -2;
    std::ptrdiff_t end = -2;
    marks.FindPair<S, E, kSparseEnd>(part, start, end);
    const std::ptrdiff_t expectedEnd = reference::FindToken(part, E.View());
    ASSERT_EQ(end, expectedEnd) << "round " << round << " " << S.View() << " " << E.View();
    // The start is compared only when the end lies past position 0; otherwise it must be -1. For
    // part </TD>x with the pair > and </TD>, the end is 0 and the start is -1.
    ASSERT_EQ(start, expectedEnd > 0 ? reference::FindToken(part, S.View()) : -1)
        << "round " << round << " " << S.View() << " " << E.View();
}

TEST(MarkedTextDifferential, SearchesAgreeWithTheCharacterWiseSearch) {
    RandomBytes random(31337);
    // < and > are listed twice, so they come up twice as often.
    static const std::vector<char> bytes = {'<', '>', '<',  '>',    '/',    'T',    'D',    'R',
                                            'B', '"', '\0', '\x81', '\x9F', '\xE0', '\x83', 'E',
                                            'N', '%', 'F',  'O',    'A',    ' '};
    for (std::size_t round = 0; round < testing_support::Rounds(200'000); ++round) {
        std::string text =
            random.OneIn(2) ? TokenSoup(random) : random.From(bytes, random.Length(700));
        // One text in three loses its zero bytes, so each search runs both with and without them.
        if (random.OneIn(3)) text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        // The marks cover the whole text, while searches run on a slice, so slice edges can split
        // a token or a two-byte character.
        const MarkedText marks(text);
        const std::size_t from = random.Below(text.size() + 1);
        // from lies in 0..size and to in from..size, so empty slices and slices touching either
        // end occur.
        const std::size_t to = from + random.Below(text.size() - from + 1);
        const std::string_view part = std::string_view(text).substr(from, to - from);
        ExpectFind<">">(marks, part, round);
        ExpectFind<"</TD>">(marks, part, round);
        ExpectFind<"<BR">(marks, part, round);
        ExpectFind<"T\">">(marks, part, round);
        ExpectFind<"</FONT>%</TD>">(marks, part, round);
        ExpectFind<"<">(marks, part, round);
        ExpectFind<"T">(marks, part, round);
        // Both kSparseEnd values are used, and the last pair ends on a token shorter than its
        // start.
        ExpectFindPair<">", "</TD>", false>(marks, part, round);
        ExpectFindPair<"<TR>", "</TR>", true>(marks, part, round);
        ExpectFindPair<"T\">", "</A></TD>", false>(marks, part, round);
        ExpectFindPair<"RED>", "</FONT>%</TD>", true>(marks, part, round);
        ExpectFindPair<"</TD>", ">", false>(marks, part, round);
    }
}

// Rows on their own, as ParseRow takes them.
TEST(ParseDifferential, RowsGiveTheSameLines) {
    testing_support::ScopedTempDir dir;
    RandomBytes random(77);
    for (std::size_t round = 0; round < testing_support::Rounds(20'000); ++round) {
        const std::string page = RandomTablePage(random);
        const std::size_t open = page.find("<TR>\n");
        // The row text is up to 700 bytes from the first row's opening, then stirred; a page
        // without rows is stirred whole.
        const std::string row =
            Stir(open == std::string::npos ? page : page.substr(open, 700), random);
        const int kind = static_cast<int>(random.Below(2));
        HistoryTally ours;
        HistoryTally theirs;
        ASSERT_EQ(ParseRow(row, kind, "s", ours), reference::ParseRow(row, kind, "s", theirs))
            << "round " << round;
        ASSERT_EQ(ours.written, theirs.written);
    }
}

// The cursor on the shared rules against the cursor that copied its text.
TEST(TextCursorDifferential, OperationSequencesAgree) {
    RandomBytes random(4242);
    const std::string fixture = ReadFixture("ranking_kind1.html");
    for (std::size_t round = 0; round < testing_support::Rounds(30'000); ++round) {
        // One text in three is a slice of at most 900 bytes from a random offset of the fixture;
        // the others are token soup.
        std::string text =
            random.OneIn(3) ? fixture.substr(random.Below(fixture.size()), 900) : TokenSoup(random);
        CTextCursor ours{text};
        reference::TextCursor theirs{text};
        // After each of 24 random operations the remaining text must match, so a cursor that moves
        // differently fails at that step.
        for (int step = 0; step < 24; ++step) {
            const std::string a = Tokens()[random.Below(Tokens().size())];
            // One b in eight is a short run of stirring bytes rather than a token.
            const std::string b = random.OneIn(8) ? random.From(Stirring(), 1 + random.Below(3))
                                                  : Tokens()[random.Below(Tokens().size())];
            switch (random.Below(6)) {
                case 0:
                    ours.SkipPast(a);
                    theirs.SkipPast(a);
                    break;
                case 1:
                    ours.TruncateAt(a);
                    theirs.TruncateAt(a);
                    break;
                case 2:
                    ASSERT_EQ(ours.Extract(a, b), theirs.Extract(a, b)) << round;
                    break;
                case 3:
                    ASSERT_EQ(ours.ExtractInt(a, b), theirs.ExtractInt(a, b)) << round;
                    break;
                case 4:
                    ASSERT_EQ(ours.ExtractNumber(a, b), theirs.ExtractNumber(a, b)) << round;
                    break;
                default:
                    ASSERT_EQ(ours.ExtractField(a, b), theirs.ExtractField(a, b)) << round;
                    break;
            }
            ASSERT_EQ(ours.Remaining(), theirs.Remaining())
                << "round " << round << " step " << step;
        }
    }
}

TEST(RecordLineDifferential, LinesAndNumbersAsBefore) {
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    const int32_t edges[] = {0,     1,  -1,  9,    10,    99,     999,        1000,           9999,
                             10000, -9, -99, -999, -1000, 123456, 2147483647, -2147483647 - 1};
    RandomBytes random(1969);
    for (std::size_t round = 0; round < testing_support::Rounds(200'000); ++round) {
        auto number = [&] {
            // Half the numbers are edges; the rest are raw engine output cast to int32_t.
            return random.OneIn(2) ? edges[random.Below(std::size(edges))]
                                   : static_cast<int32_t>(random.engine()());
        };
        RankingRecord record;
        record.rank = number();
        record.code = number();
        record.market = Cell(random);
        record.name = Cell(random);
        record.price = number();
        record.change = Cell(random);
        record.rate = Cell(random);
        record.volume = number();
        ASSERT_EQ(FormatRecordLine(record), reference::FormatRecordLine(record)) << round;
        ASSERT_EQ(HistoryFileName(record.code, record.market),
                  reference::HistoryFileName(record.code, record.market))
            << round;

        // Cells as the page holds them: the line drops their commas.
        RecordCells cells{record.rank,  record.code,   record.market, record.name,
                          record.price, record.change, record.rate,   record.volume};
        // The expected line is FormatRecordLine on the record with commas removed from its four
        // text fields, as AppendRecordLine must drop them.
        RankingRecord cleaned = record;
        for (std::string* text : {&cleaned.market, &cleaned.name, &cleaned.change, &cleaned.rate}) {
            *text = reference::RemoveCommas(*text);
        }
        std::string line = "prefix";
        // The prefix checks that AppendRecordLine appends and keeps what the string already holds.
        AppendRecordLine(line, cells);
        ASSERT_EQ(line, "prefix" + reference::FormatRecordLine(cleaned)) << round;

        const std::string digits =
            random.From({'1', '0', '9', ',', ',', ' ', '\n', '-', '+', 'x'}, random.Below(16));
        ASSERT_EQ(DecimalValue(digits), reference::DecimalValue(digits)) << digits;
        // Must equal DecimalValue after reference::RemoveCommas.
        ASSERT_EQ(DecimalValueWithoutCommas(digits),
                  reference::DecimalValue(reference::RemoveCommas(digits)))
            << digits;
    }
}

// History files land under the name the whole-name conversion gives, also
// for markets that end in half a character, hold bytes that are no code page
// 932 character, or come back after the converted names kept have changed.
TEST(HistoryNameDifferential, FilesLandUnderTheWholeNamesConversion) {
    testing_support::ScopedTempDir dir;
    std::vector<std::string> markets;
    // Every single byte except zero.
    for (int b = 1; b < 256; ++b) markets.push_back(std::string(1, static_cast<char>(b)));
    // Leads 0x81 to 0x9F and 0xE0 to 0xFC, each followed by every third second byte and once with
    // no second byte, after a fixed two-byte start.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int second = 1; second < 256; second += 3) {
            markets.push_back("\x93\x8c" + std::string{static_cast<char>(lead)} +
                              std::string{static_cast<char>(second)});
            markets.push_back("\x93\x8c" + std::string{static_cast<char>(lead)});
        }
    }
    RandomBytes random(5);
    for (int k = 0; k < 400; ++k) markets.push_back(Cell(random) + "\x93\x8c~\\" + Cell(random));
    // The code grows with every market, so no two appends share a name, even in the second pass
    // over the same markets.
    int32_t code = 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& market : markets) {
            ++code;
            testing::internal::CaptureStderr();
            const bool written = AppendHistoryRecordLine(code, market, "s", "1,2,m,n,3,c,r,4\n");
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string expected = platform::ToUtf8(reference::HistoryFileName(code, market));
            ASSERT_TRUE(written) << err;
            // Exactly one file must exist, holding the one CR LF line, under the name
            // reference::HistoryFileName gives after ToUtf8.
            ASSERT_EQ(Files(dir.path()),
                      (std::map<std::string, std::string>{{expected, "s,1,2,m,n,3,c,r,4\r\n"}}))
                << testing::PrintToString(market);
            // Removed so that the next check again sees a single file.
            fs::remove(expected);
        }
    }
}

}  // namespace
