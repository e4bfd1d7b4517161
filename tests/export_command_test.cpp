// rankelle-export in temporary folders of hand-written daily and history
// files: in process through RunExportCommand (with its clock set), the
// database read back with SQLite, the CSV file read back by Python's csv
// module, and the program itself once.
#include "export/export_command.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture/ranking_record.h"
#include "platform/text_file.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

// The process environment. It is handed to the spawned program in TheProgramItself, so that
// program sees the same variables as this test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::DiskPath;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::Sjis;
using testing_support::WriteBytes;

// status stays -1 until a command has run and set it.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// The Shift_JIS bytes of UTF-8 lines, each ended by CR LF, as captures write them.
std::string CrlfLines(const std::vector<std::string>& utf8Lines) {
    // Each UTF-8 line is converted by Sjis and then given CR LF. An empty list gives an empty
    // string.
    std::string bytes;
    for (const std::string& line : utf8Lines) bytes += Sjis(line) + "\r\n";
    return bytes;
}

void AppendBytes(const fs::path& file, const std::string& bytes) {
    // Opens in binary append mode, creating the file if it is missing, so the bytes land unchanged
    // at the end. The temporary stream closes at the end of the statement, so the bytes are on
    // disk before the next Export.
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

// Every entry of the working directory by name, with its bytes.
std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    // The walk is not recursive, and folders show as "<folder>". Comparing two calls proves no
    // file was added, removed or changed.
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        files[entry.path().filename().string()] =
            entry.is_directory() ? "<folder>" : ReadBytes(entry.path());
    }
    return files;
}

// Query results as the sqlite3 shell lists them: "a|b" a row, NULL as "NULL".
std::string Sql(const std::string& sql, const std::string& database = "r.db") {
    // Opened read-only, so reading back never creates or alters the database; a file that cannot
    // be opened gives a text the expectation then fails on.
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here too.
        sqlite3_close(db);
        return "cannot open " + database;
    }
    char* error = nullptr;
    const int result = sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            // out is the &rows passed to sqlite3_exec below.
            auto& text = *static_cast<std::string*>(out);
            for (int i = 0; i < columns; ++i) {
                if (i > 0) text += '|';
                // A NULL column arrives as a null pointer and is written as NULL, the way the
                // sqlite3 shell shows it.
                text += values[i] ? values[i] : "NULL";
            }
            text += '\n';
            // Returning 0 lets sqlite3_exec go on to the next row; a nonzero value would stop it
            // with an error.
            return 0;
        },
        &rows, &error);
    // On failure, the rows gathered so far are replaced by the message, so an error never reads as
    // a partial result.
    if (result != SQLITE_OK) rows = std::string("error: ") + (error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
}

class ExportTest : public testing::Test {
  protected:
    Result Export(const std::vector<std::string>& args) {
        ExportConsole console;
        // The lambda reads clock_ at each call, so moving clock_ between runs changes the
        // imported_at of the next import.
        console.now = [this] { return clock_; };
        // Set to 0 for every run in these tests.
        console.heldFileWaitMs = 0;
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        result.status = RunExportCommand(args, out, err, console);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    // The summary's counts, after the database's name.
    std::string Summary(const Result& result) {
        const std::string head = "rankelle-export: r.db: ";
        // rfind with position 0 only matches at the start. When the output has a different start,
        // the whole output is returned, so the failure shows it.
        if (result.out.rfind(head, 0) != 0) return "no summary: " + result.out;
        // Drops the head and the final line end. For example, "rankelle-export: r.db: 0 captures
        // ...\n" gives "0 captures ...".
        return result.out.substr(head.size(), result.out.size() - head.size() - 1);
    }

    ScopedTempDir dir_;
    // An hour later, 1704434400, is imported as 2024-01-05T06:00:00Z in
    // IncrementalRunsImportNothingTwice.
    std::int64_t clock_ = 1704430800;  // 2024-01-05T05:00:00Z
};

// A ranking row's line (UTF-8) with the numbers that tell rows apart.
std::string Row(int rank, int code, const std::string& name = "銘柄", int price = 100) {
    // For example, Row(1, 1301) gives "1,1301,東証1部,銘柄,100,+1,+1.50%,1000". %04d pads the code, so
    // 7 becomes "0007", and %% writes the percent sign.
    char line[256];
    std::snprintf(line, sizeof line, "%d,%04d,東証1部,%s,%d,+%d,+%d.50%%,%d", rank, code,
                  name.c_str(), price, rank, rank, rank * 1000);
    return line;
}

TEST_F(ExportTest, NewDatabaseHasTheSchemaItsQuestionsNeed) {
    // An empty file is taken as a new database, not as one of another program.
    WriteBytes("r.db", "");  // an empty file becomes the database
    const Result result = Export({"r.db"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 0 unchanged, 0 replaced; 0 rows "
              "written; 0 lines skipped");
    // application_id marks the database as this program's and user_version is its schema.
    // ADatabaseThatIsNotOursIsLeftByteForByte refuses a file with user_version 2 as written by a
    // later rankelle-export.
    EXPECT_EQ(Sql("PRAGMA application_id; PRAGMA user_version; PRAGMA integrity_check"),
              "1382761848\n1\nok\n");
    // The notnull column lists which columns may hold NULL. ranking and position are NULL for rows
    // known only from history lines; change and rate are NULL for empty fields.
    EXPECT_EQ(Sql("SELECT name, type, \"notnull\" FROM pragma_table_info('rows')"),
              "capture|INTEGER|1\nranking|INTEGER|0\nposition|INTEGER|0\nrank|INTEGER|1\n"
              "code|INTEGER|1\nmarket|TEXT|1\nname|TEXT|1\nprice|INTEGER|1\nchange|REAL|0\n"
              "rate|REAL|0\nvolume|INTEGER|1\nhistory_file|INTEGER|0\n");
    EXPECT_EQ(Sql("SELECT name, type FROM pragma_table_info('captures')"),
              "id|INTEGER\nstem|TEXT\ndate|TEXT\nsession|TEXT\nfile_name|TEXT\nimported_at|TEXT\n"
              "file_size|INTEGER\nfile_mtime_ns|INTEGER\nfile_ctime_ns|INTEGER\n"
              "file_hash|INTEGER\n");
    // LIKE's underscore matches any one character, so this leaves out every name beginning
    // "sqlite" plus one more character, SQLite's internal tables among them.
    EXPECT_EQ(Sql("SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' "
                  "ORDER BY type, name"),
              "index|captures_date\nindex|rows_capture\nindex|rows_code\n"
              "index|rows_history_file\ntable|captures\ntable|history_files\ntable|rows\n"
              "view|capture_rows\nview|most_ranked_last_month\nview|new_in_last_capture\n"
              "view|rank_history\n");
    // The three questions find their rows through the indexes, never by
    // reading all of them.
    for (const char* question :
         {"SELECT * FROM new_in_last_capture", "SELECT * FROM rank_history WHERE code = 7",
          "SELECT * FROM most_ranked_last_month"}) {
        const std::string plan = Sql(std::string("EXPLAIN QUERY PLAN ") + question);
        // A full read of a table shows as "SCAN r", followed either by a space and more text or by
        // the line end, so both forms are ruled out. r and p are the table aliases the plans name.
        for (const char* scan : {"SCAN r ", "SCAN r\n", "SCAN p ", "SCAN p\n"}) {
            EXPECT_THAT(plan, testing::Not(HasSubstr(scan))) << question;
        }
        EXPECT_THAT(plan, HasSubstr("SEARCH r USING INDEX rows_")) << question;
    }
    // The month's captures are found by a range on the date index alone, without reading the
    // captures table.
    EXPECT_THAT(Sql("EXPLAIN QUERY PLAN SELECT * FROM most_ranked_last_month"),
                HasSubstr("SEARCH c USING COVERING INDEX captures_date (date>?)"));
}

TEST_F(ExportTest, EveryColumnOfHandWrittenLines) {
    // The filler lines "0,0000,,,0,,,0" are rows with no stock. They are left out, yet not counted
    // as skipped: 5 rows written and 0 lines skipped. Index 200 starts ranking 1 at position 1.
    std::vector<std::string> lines(203, "0,0000,,,0,,,0");  // empty rows: no stock, left out
    lines[0] = "1,4662,JASDAQ,関西電機,17628,-2191,-12.43%,1000031000";
    lines[1] = "2,0007,東証1部,テスト,500,,,100";
    lines[200] = "1,7203,東証1部,トヨタ自動車,6120,+120,+5.23,12345600";
    // The literal is split after \xFD because "\xFDc" would read c as another hex digit of the
    // escape. The expected rows show the byte stored as U+FFFD, whose UTF-8 is EF BF BD.
    lines[201] =
        "2,1301,マザーズ,ab\xFD"
        "c,80,-3,-3.61,99";  // a byte code page 932 lacks
    // The quotes and the CR stay inside the name. "5.23%" and "5.23" both give the rate 5.23, and
    // "0" gives the change 0.0.
    lines[202] = "3,1302,東証1部,\"Q\" a\rb,80,0,5.23%,1";
    WriteBytes("20240105am.csv", CrlfLines(lines));
    const Result result = Export({"r.db"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Summary(result),
              "1 capture imported (0 from history lines only), 0 unchanged, 0 replaced; 5 rows "
              "written; 0 lines skipped");
    // imported_at comes from clock_ and file_size from the file's actual length.
    EXPECT_EQ(Sql("SELECT stem, date, session, file_name, imported_at, file_size FROM captures"),
              "20240105am|2024-01-05|am|20240105am.csv|2024-01-05T05:00:00Z|" +
                  std::to_string(fs::file_size("20240105am.csv")) + "\n");
    // typeof shows change and rate stored as REAL, while empty fields are stored as NULL rather
    // than 0. The code "0007" is stored as the integer 7.
    EXPECT_EQ(Sql("SELECT ranking, position, rank, code, market, name, price, change, rate, "
                  "volume, typeof(change), typeof(rate), history_file FROM rows ORDER BY rowid"),
              "0|1|1|4662|JASDAQ|関西電機|17628|-2191.0|-12.43|1000031000|real|real|NULL\n"
              "0|2|2|7|東証1部|テスト|500|NULL|NULL|100|null|null|NULL\n"
              "1|1|1|7203|東証1部|トヨタ自動車|6120|120.0|5.23|12345600|real|real|NULL\n"
              "1|2|2|1301|マザーズ|ab\xEF\xBF\xBD"
              "c|80|-3.0|-3.61|99|real|real|NULL\n"
              "1|3|3|1302|東証1部|\"Q\" a\rb|80|0.0|5.23|1|real|real|NULL\n");
    // capture_rows puts the capture's stem, date and session in front of each row's columns.
    EXPECT_EQ(Sql("SELECT * FROM capture_rows WHERE code = 7"),
              "20240105am|2024-01-05|am|0|2|2|7|東証1部|テスト|500|NULL|NULL|100\n");
}

TEST_F(ExportTest, IncrementalRunsImportNothingTwice) {
    WriteBytes("20240104pm.csv", CrlfLines({Row(1, 1301), Row(2, 1302)}));
    WriteBytes("20240105am.csv", CrlfLines({Row(1, 1302), Row(2, 1303)}));
    // Their history files: all their lines come from the daily files.
    WriteBytes(DiskPath(HistoryFileName(1302, Sjis("東証1部"))),
               CrlfLines({"20240104pm," + Row(2, 1302), "20240105am," + Row(1, 1302)}));
    // The history file's two lines repeat rows the daily files already hold, so they add no
    // capture: 0 from history lines only, and 4 rows.
    Result result = Export({"r.db"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Summary(result),
              "2 captures imported (0 from history lines only), 0 unchanged, 0 replaced; 4 rows "
              "written; 0 lines skipped");

    // An hour later, so the capture replaced below shows imported_at 06:00 while the kept one
    // keeps 05:00.
    clock_ += 3600;
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 2 unchanged, 0 replaced; 0 rows "
              "written; 0 lines skipped");

    // A file touched but not changed is read, found the same, and kept.
    const auto touched = fs::last_write_time("20240104pm.csv") + std::chrono::seconds(10);
    // Only the modification time moves, 10 s later. The run still counts both captures unchanged,
    // so a new time alone replaces nothing.
    fs::last_write_time("20240104pm.csv", touched);
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 2 unchanged, 0 replaced; 0 rows "
              "written; 0 lines skipped");

    // A changed daily file: its rows are replaced, the others stay.
    WriteBytes("20240105am.csv", CrlfLines({Row(1, 1302, "銘柄", 120), Row(2, 1304)}));
    // Only the changed file's rows are rewritten: 1 replaced, 2 rows.
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 1 unchanged, 1 replaced; 2 rows "
              "written; 0 lines skipped");
    EXPECT_EQ(Sql("SELECT stem, imported_at, group_concat(code || ':' || price, ' ') "
                  "FROM capture_rows JOIN captures USING (stem) GROUP BY stem ORDER BY stem"),
              "20240104pm|2024-01-05T05:00:00Z|1301:100 1302:100\n"
              "20240105am|2024-01-05T06:00:00Z|1302:120 1304:100\n");

    // A new capture.
    WriteBytes("20240105pm.csv", CrlfLines({Row(1, 1305)}));
    AppendBytes(DiskPath(HistoryFileName(1305, Sjis("東証1部"))),
                CrlfLines({"20240105pm," + Row(1, 1305)}));
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "1 capture imported (0 from history lines only), 2 unchanged, 0 replaced; 1 row "
              "written; 0 lines skipped");
    // Two statements give two lines: 5 rows in all (2 + 2 + 1), and no capture, ranking and
    // position appearing twice, so replacing and adding never duplicated a row.
    EXPECT_EQ(Sql("SELECT count(*) FROM rows; SELECT count(*) FROM (SELECT 1 FROM rows "
                  "GROUP BY capture, ranking, position HAVING count(*) > 1)"),
              "5\n0\n");
}

TEST_F(ExportTest, HistoryLinesStandInForDailyFilesThatAreGone) {
    WriteBytes("20240104am.csv", CrlfLines({Row(1, 1301)}));
    const fs::path a = DiskPath(HistoryFileName(1301, Sjis("東証1部")));
    // History files of codes 1301 and 1302, which the expected rows below call a and b.
    const fs::path b = DiskPath(HistoryFileName(1302, Sjis("東証1部")));
    // 20240103am has no daily file any more; other stems are no captures.
    WriteBytes(a, CrlfLines({"20240103am," + Row(7, 1301), "20240104am," + Row(1, 1301),
                             "notastem," + Row(1, 1301), "20240230am," + Row(1, 1301)}));
    WriteBytes(b, CrlfLines({"20240103am," + Row(9, 1302)}));
    const std::string kRanksByStem =
        "SELECT stem, group_concat(rank, ' ') FROM (SELECT stem, rank FROM capture_rows "
        "ORDER BY stem, rank) GROUP BY stem ORDER BY stem";
    // 20240103am comes only from history lines (rank 7 in a, rank 9 in b); 20240104am's history
    // line repeats its daily file, giving 3 rows. "notastem" and 20240230am, a date that does not
    // exist, are ignored rather than counted as skipped.
    Result result = Export({"r.db"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Summary(result),
              "2 captures imported (1 from history lines only), 0 unchanged, 0 replaced; 3 rows "
              "written; 0 lines skipped");
    const std::string rows =
        "SELECT stem, coalesce(file_name, '-'), ranking, position, rank, code, "
        "history_file IS NOT NULL FROM captures JOIN rows ON rows.capture = captures.id "
        "ORDER BY stem, code";
    // Rows from history lines have no file_name (coalesce shows '-'), NULL ranking and position,
    // and a history_file.
    EXPECT_EQ(Sql(rows),
              "20240103am|-|NULL|NULL|7|1301|1\n20240103am|-|NULL|NULL|9|1302|1\n"
              "20240104am|20240104am.csv|0|1|1|1301|0\n");

    // Appended lines are read, and only they; a line still being written
    // (no line end yet) waits for the next run.
    AppendBytes(b, CrlfLines({"20240103pm," + Row(4, 1302)}) + Sjis("20240102pm," + Row(5, 1302)));
    // The appended text is a whole line for 20240103pm followed by a 20240102pm line with no CR LF
    // yet. Only the whole line is imported here.
    clock_ += 60;
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "1 capture imported (1 from history lines only), 1 unchanged, 0 replaced; 1 row "
              "written; 0 lines skipped");
    // The line end completes the 20240102pm line, so this run imports it as its own capture.
    AppendBytes(b, "\r\n");
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "1 capture imported (1 from history lines only), 1 unchanged, 0 replaced; 1 row "
              "written; 0 lines skipped");
    EXPECT_EQ(Sql(kRanksByStem), "20240102pm|5\n20240103am|7 9\n20240103pm|4\n20240104am|1\n");

    // A file cut back (a stopped capture's lines taken off its end) is read
    // anew: the capture whose only line went is gone.
    const std::string kept =
        CrlfLines({"20240103am," + Row(9, 1302), "20240103pm," + Row(4, 1302)});
    // kept is b without its last line. The shorter file is read anew, 20240102pm's only row goes,
    // and b's two remaining rows are written again.
    WriteBytes(b, kept);
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 1 unchanged, 0 replaced; 2 rows "
              "written; 0 lines skipped");
    EXPECT_EQ(Sql(kRanksByStem), "20240103am|7 9\n20240103pm|4\n20240104am|1\n");

    // Cut back and grown again to the same length (later, as a capture
    // appends): its last line read differs.
    const auto cut = fs::last_write_time(b);
    // "20240101pm" is as long as "20240103pm", so the file ends up as long as kept and only a
    // second later. Size alone cannot tell the change; the differing last line makes the run read
    // the file anew.
    WriteBytes(b, CrlfLines({"20240103am," + Row(9, 1302), "20240101pm," + Row(4, 1302)}));
    fs::last_write_time(b, cut + std::chrono::seconds(1));
    ASSERT_EQ(fs::file_size(b), kept.size());
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "1 capture imported (1 from history lines only), 1 unchanged, 0 replaced; 2 rows "
              "written; 0 lines skipped");
    EXPECT_EQ(Sql(kRanksByStem), "20240101pm|4\n20240103am|7 9\n20240104am|1\n");

    // The daily file comes back: its rows replace the history lines' rows.
    WriteBytes("20240103am.csv", CrlfLines({Row(7, 1301), Row(9, 1302)}));
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 1 unchanged, 1 replaced; 2 rows "
              "written; 0 lines skipped");
    EXPECT_EQ(Sql(rows),
              "20240101pm|-|NULL|NULL|4|1302|1\n20240103am|20240103am.csv|0|1|7|1301|0\n"
              "20240103am|20240103am.csv|0|2|9|1302|0\n20240104am|20240104am.csv|0|1|1|1301|0\n");
    // The next run has nothing to do.
    result = Export({"r.db"});
    EXPECT_EQ(Summary(result),
              "0 captures imported (0 from history lines only), 2 unchanged, 0 replaced; 0 rows "
              "written; 0 lines skipped");
}

TEST_F(ExportTest, MalformedLinesAreSkippedCountedAndReportedOnce) {
    WriteBytes("20240105am.csv",
               CrlfLines({Row(1, 1301), "1,1302,x", Row(3, 1303), "a,b,c,d,e,f,g,h"}));
    WriteBytes(DiskPath(HistoryFileName(1301, "m")),
               CrlfLines({"20240104pm,1,1301,m,n,1,2,3", "20240104pm," + Row(2, 1301)}));
    Result result = Export({"r.db"});
    // Any skipped line gives kLinesSkipped even though the rest was imported.
    EXPECT_EQ(result.status, export_status::kLinesSkipped);
    EXPECT_EQ(Summary(result),
              "2 captures imported (1 from history lines only), 0 unchanged, 0 replaced; 3 rows "
              "written; 3 lines skipped");
    const std::string folder = fs::current_path().string();
    // One message per file, giving the count and, further on, the number of the first skipped
    // line.
    EXPECT_THAT(result.err, HasSubstr("rankelle-export: " + folder +
                                      "/20240105am.csv: 2 lines skipped: not a record line"));
    EXPECT_THAT(result.err, HasSubstr("(the first is line 2)"));
    EXPECT_THAT(result.err, HasSubstr(folder + "/code1301m.csv: 1 line skipped"));
    EXPECT_EQ(Sql("SELECT position FROM rows WHERE capture = 1 ORDER BY position"), "1\n3\n");

    // Nothing changed, so nothing is read again: no message, and kComplete. Skipped lines are
    // reported once only.
    result = Export({"r.db"});
    EXPECT_EQ(result.status, export_status::kComplete);
    EXPECT_EQ(result.err, "");
}

TEST_F(ExportTest, ADatabaseThatIsNotOursIsLeftByteForByte) {
    WriteBytes("20240105am.csv", CrlfLines({Row(1, 1301)}));
    auto makeDatabase = [](const char* name, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(name, &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // Each file is refused for a different reason: another application_id, no id at all, our id
    // with a later user_version, WAL mode, plain text, only the first characters of a SQLite
    // header, and a folder.
    makeDatabase("other.db", "PRAGMA application_id = 42; CREATE TABLE rows (a);");
    makeDatabase("plain.db", "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    makeDatabase("later.db",
                 "PRAGMA application_id = 1382761848; PRAGMA user_version = 2; "
                 "CREATE TABLE captures (a);");
    makeDatabase("wal.db", "PRAGMA journal_mode = WAL; CREATE TABLE t (a);");
    WriteBytes("notes.db", "captures of the week\n");
    WriteBytes("short.db", "SQLite format 3");
    ASSERT_EQ(::mkdir("folder.db", 0755), 0);
    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c : {Case{"other.db", "is a SQLite database of another program"},
                          Case{"plain.db", "is a SQLite database of another program"},
                          Case{"wal.db", "is a SQLite database of another program"},
                          Case{"later.db", "was written by a later rankelle-export"},
                          Case{"notes.db", "is not a SQLite database; it is left as it is"},
                          Case{"short.db", "is not a SQLite database"},
                          Case{"folder.db", "is not a regular file"}}) {
        // Taken before each run, so the comparison after it covers every file's bytes and catches
        // any file added, such as a journal.
        const auto before = Files();
        const Result result = Export({c.name});
        EXPECT_EQ(result.status, export_status::kFileError) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_THAT(result.err, HasSubstr("rankelle-export: " + fs::current_path().string() + "/" +
                                          c.name + ": " + c.message))
            << c.name;
        EXPECT_EQ(Files(), before) << c.name;  // no byte changed, no file added
    }
}

TEST_F(ExportTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // Every case must end with kUsage, the hint to try --help, and nothing on standard output.
    const Case cases[] = {
        {{}, "no DATABASE given (or --csv FILE)"},
        {{"a.db", "b.db"}, "one DATABASE only, got 'a.db' and 'b.db'"},
        {{"a.db", "--csv", "b.csv"}, "either a DATABASE or --csv FILE, not both"},
        {{"--csv"}, "option '--csv' needs a value"},
        {{"-C"}, "option '-C' needs a value"},
        {{"-x", "a.db"}, "unknown option '-x'"},
        {{"--quiet=1", "a.db"}, "option '--quiet' takes no value"},
        {{"--if-configured", "a.db"}, "--if-configured takes the DATABASE from the settings"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{""}, "the DATABASE name is empty"},
        {{"-C", "", "a.db"}, "the folder name is empty"},
        {{"--csv", "20240105am.csv"}, "is named like a daily file"},
        {{"out/code1301x.csv"}, "is named like a history file"},
    };
    for (const Case& c : cases) {
        const Result result = Export(c.args);
        EXPECT_EQ(result.status, export_status::kUsage) << c.problem;
        EXPECT_THAT(result.err, HasSubstr(c.problem));
        EXPECT_THAT(result.err, HasSubstr("Try 'rankelle-export --help' for more information."));
        EXPECT_EQ(result.out, "");
    }
    // None of the refused command lines created a file in the working folder.
    EXPECT_TRUE(Files().empty());

    Result help = Export({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* part :
         {"Usage: rankelle-export [OPTION]... DATABASE\n", "\nOptions:\n  -C, --directory=DIR",
          "      --csv=FILE", "  -h, --help", "      --version", "\nExit status:\n   0  "}) {
        EXPECT_THAT(help.out, HasSubstr(part));
    }
    // RANKELLE_VERSION is a string literal, joined with the ones around it at compile time.
    EXPECT_EQ(Export({"--version"}).out, "rankelle-export " RANKELLE_VERSION "\n");

    // --if-configured: nothing without a database in the settings; the one
    // named there otherwise, quietly.
    WriteBytes("20240105am.csv", CrlfLines({Row(1, 1301)}));
    // With no database in the settings, --if-configured succeeds and creates nothing.
    EXPECT_EQ(Export({"--if-configured"}).status, 0);
    EXPECT_FALSE(fs::exists("r.db"));
    testing_support::WriteSettingsFile(
        "[export]\ndatabase=" + (fs::current_path() / "r.db").string() + "\n");
    const Result configured = Export({"-q", "--if-configured"});
    // The settings file is emptied before the checks, so later tests and runs do not see this
    // database.
    testing_support::WriteSettingsFile("");
    EXPECT_EQ(configured.status, 0) << configured.err;
    EXPECT_EQ(configured.out, "");
    EXPECT_EQ(Sql("SELECT count(*) FROM rows", "r.db"), "1\n");

    // A folder that is not there; a name's bytes that are no UTF-8 shown escaped.
    const Result missing = Export({"-C", "no\xFFwhere", "r.db"});
    EXPECT_EQ(missing.status, export_status::kFileError);
    // The message escapes byte 0xFF as \xFF and ends with the system's text for a missing folder.
    EXPECT_EQ(missing.err,
              "rankelle-export: no\\xFFwhere: cannot read the captures there: No such file or "
              "directory\n");
}

TEST_F(ExportTest, AFolderGivenWithItsDatabaseThere) {
    fs::create_directory("captures");
    WriteBytes("captures/20240105am.csv", CrlfLines({Row(1, 1301)}));
    const fs::path before = fs::current_path();
    // "-Ccaptures" joins the value to the option, and "--" ends the options, so "r.db" is the
    // database and is made inside captures.
    const Result result = Export({"-Ccaptures", "--", "r.db"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The command does not leave the process in the folder it was given.
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(Sql("SELECT count(*) FROM rows", "captures/r.db"), "1\n");
}

TEST_F(ExportTest, AFileACaptureHoldsIsLeftForTheNextRun) {
    WriteBytes("20240104pm.csv", CrlfLines({Row(1, 1301)}));
    WriteBytes("20240105am.csv", CrlfLines({Row(1, 1302)}));
    platform::TextFile writing;
    // Held open for appending, as a running capture holds its daily file.
    ASSERT_TRUE(writing.Open("20240105am.csv", platform::TextFile::Mode::kAppend));
    // The held file is left out with kFileError while the other capture is still imported.
    Result result = Export({"r.db"});
    EXPECT_EQ(result.status, export_status::kFileError);
    EXPECT_THAT(result.err, HasSubstr("/20240105am.csv: is being written by another program; "
                                      "the capture is left out"));
    EXPECT_EQ(Summary(result),
              "1 capture imported (0 from history lines only), 0 unchanged, 0 replaced; 1 row "
              "written; 0 lines skipped");
    writing.Close();
    // Once the file is closed it is imported; 20240104pm is unchanged.
    result = Export({"r.db"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Summary(result),
              "1 capture imported (0 from history lines only), 1 unchanged, 0 replaced; 1 row "
              "written; 0 lines skipped");
}

// A JSON string of a UTF-8 text.
std::string Json(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // Only the quote and the backslash are escaped with a backslash. Bytes of 0x80 and above
        // pass through untouched, so UTF-8 text stays as it is.
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

TEST_F(ExportTest, CsvFileReadBackByPython) {
    WriteBytes("20240105am.csv",
               CrlfLines({"1,4662,JASDAQ,関西電機,17628,-2191,-12.43%,1000031000",
                          "2,0007,東証1部,\"Q\" a\rb,500,,,100", "0,0000,,,0,,,0"}));
    WriteBytes(DiskPath(HistoryFileName(1301, Sjis("東証1部"))),
               CrlfLines({"20240104pm,3,1301,東証1部,テスト,80,+1,+1.25,7"}));
    // An older file under the output name; the export replaces it.
    WriteBytes("out.csv", "an older export");
    const Result result = Export({"--csv", "out.csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    // 20240104pm comes only from the history file, so the CSV holds 2 captures.
    EXPECT_EQ(result.out,
              "rankelle-export: out.csv: 2 captures written (1 from history lines only), 3 rows "
              "written; 0 lines skipped\n");
    const std::string csv = ReadBytes("out.csv");
    const std::string header =
        "stem,date,session,ranking,position,rank,code,market,name,price,change,rate,volume\r\n";
    EXPECT_EQ(csv.substr(0, header.size()), header);
    // Nothing but the file itself is left.
    for (const auto& [name, bytes] : Files()) EXPECT_NE(name[0], '.') << name;

    // A row from history lines has empty ranking and position, "+1" becomes "1", the rate loses
    // its percent sign, and "0007" becomes "7".
    const std::vector<std::vector<std::string>> expected = {
        {"20240104pm", "2024-01-04", "pm", "", "", "3", "1301", "東証1部", "テスト", "80", "1",
         "1.25", "7"},
        {"20240105am", "2024-01-05", "am", "0", "1", "1", "4662", "JASDAQ", "関西電機", "17628",
         "-2191", "-12.43", "1000031000"},
        {"20240105am", "2024-01-05", "am", "0", "2", "2", "7", "東証1部", "\"Q\" a\rb", "500", "",
         "", "100"},
    };
    const char* const columns[] = {"stem",   "date", "session", "ranking", "position",
                                   "rank",   "code", "market",  "name",    "price",
                                   "change", "rate", "volume"};
    std::string json = "[";
    for (const auto& row : expected) {
        // Every object after the first is put after a comma and a line end; json is longer than
        // "[" only once one object is written.
        json += json.size() > 1 ? ",\n{" : "{";
        for (std::size_t i = 0; i < row.size(); ++i) {
            json += (i ? ", " : "") + Json(columns[i]) + ": " + Json(row[i]);
        }
        json += "}";
    }
    WriteBytes("expected.json", json + "]\n");

    // Python with the character set a Linux desktop gives it: the CSV module
    // opens the file with its default encoding.
    std::vector<std::string> args = {RANKELLE_PYTHON3, RANKELLE_CSV_CHECK, "out.csv",
                                     "expected.json"};
    std::vector<char*> argv;
    // The pointers point into args, which must outlive posix_spawn; the vector ends with the null
    // argv needs.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char lang[] = "LANG=C.UTF-8";
    // The only variable is LANG=C.UTF-8, so Python opens the file with UTF-8 as its default
    // encoding.
    char* env[] = {lang, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "python.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error goes to the same file as standard output, so any traceback appears in the
    // failure message.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn runs argv[0] as a path without searching PATH.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadBytes("python.out");
    EXPECT_EQ(ReadBytes("python.out"), "3 rows as expected\n");
}

TEST_F(ExportTest, TheProgramItself) {
    // The "broken" line makes the program exit with kLinesSkipped while still importing the first
    // row.
    WriteBytes("20240105am.csv", CrlfLines({Row(1, 1301), "broken"}));
    // -C is given an absolute folder, so the program finds the captures wherever it starts.
    std::vector<std::string> args = {RANKELLE_EXPORT_PROGRAM, "-C", fs::current_path().string(),
                                     "r.db"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "program.out", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "program.err", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, hence this check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), export_status::kLinesSkipped);
    EXPECT_THAT(ReadBytes("program.out"), HasSubstr(": 1 capture imported"));
    EXPECT_THAT(ReadBytes("program.err"), HasSubstr("1 line skipped"));
    EXPECT_EQ(Sql("SELECT count(*) FROM rows"), "1\n");
}

}  // namespace
