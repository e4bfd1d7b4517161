// Creating a file only where no name exists, and giving a file its final
// name without overwriting one that appeared meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/mbcs.h"
#include "platform/text_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::TextFile;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

TEST(TextFileCreate, CreatesOnlyWhereNoNameExists) {
    ScopedTempDir dir;
    // A Shift_JIS name: 東証 in code page 932.
    const std::string name = "new\x93\x8c\x8f\xd8.csv";
    TextFile file;
    ASSERT_TRUE(file.Open(name, TextFile::Mode::kCreate));
    file.Write("a\n");
    file.Sync();
    file.Close();
    // Reading back under the UTF-8 spelling shows the Shift_JIS name was converted on disk, and
    // that the written line feed became CR LF.
    EXPECT_EQ(ReadBytes("new東証.csv"), "a\r\n");

    WriteBytes("old.csv", "kept\r\n");
    // A dangling link still counts as an existing name: kCreate must not follow it, so
    // missing-target.csv is never made, as the last check confirms.
    fs::create_symlink("missing-target.csv", "dangling.csv");
    fs::create_directory("folder");
    for (const std::string& existing :
         {name, std::string("old.csv"), std::string("dangling.csv"), std::string("folder")}) {
        SCOPED_TRACE(existing);
        TextFile again;
        // Cleared first so the check below sees the errno set by this failed Open, not one left
        // over from earlier calls.
        errno = 0;
        EXPECT_FALSE(again.Open(existing, TextFile::Mode::kCreate));
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(ReadBytes("new東証.csv"), "a\r\n");
    EXPECT_EQ(ReadBytes("old.csv"), "kept\r\n");
    EXPECT_FALSE(fs::exists("missing-target.csv"));
}

TEST(RenameName, WithoutReplaceNeverOverwrites) {
    ScopedTempDir dir;
    WriteBytes("from", "new");
    WriteBytes("taken", "old");
    // Without replace, a link to nowhere counts as taken too, and the link itself must survive the
    // attempt.
    fs::create_symlink("nowhere", "link");
    for (const char* taken : {"taken", "link"}) {
        SCOPED_TRACE(taken);
        errno = 0;
        EXPECT_FALSE(platform::RenameName("from", taken, false));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadBytes("from"), "new");
    }
    EXPECT_EQ(ReadBytes("taken"), "old");
    EXPECT_TRUE(fs::is_symlink("link"));

    // Shift_JIS names reach the disk as UTF-8.
    ASSERT_TRUE(platform::RenameName("from", "\x93\x8c\x8f\xd8", false));
    EXPECT_FALSE(fs::exists("from"));
    EXPECT_EQ(ReadBytes("東証"), "new");
}

TEST(RenameName, WithReplaceTakesTheNameInOneStep) {
    ScopedTempDir dir;
    WriteBytes("from", "new");
    WriteBytes("taken", "old");
    // A reader that opened the old file keeps reading the old bytes whole.
    TextFile reader;
    ASSERT_TRUE(reader.Open("taken", TextFile::Mode::kRead));
    ASSERT_TRUE(platform::RenameName("from", "taken", true));
    EXPECT_EQ(ReadBytes("taken"), "new");
    EXPECT_FALSE(fs::exists("from"));
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "old");

    errno = 0;
    // Replacing does not relax the source: a missing one fails with ENOENT.
    EXPECT_FALSE(platform::RenameName("absent", "other", true));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
