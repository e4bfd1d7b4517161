// rankelle-capture against the sample portal, in temporary folders: in
// process through RunCaptureCommand, and as the real program.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "cli/capture_command.h"
#include "platform/clock.h"
#include "platform/mbcs.h"
#include "tests/support/environment.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::Crlf;
using testing_support::Lines;
using testing_support::ReadBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

constexpr const char* kEarlier = "9,9999,old,old,9,+9,9%,9\r\n";

// Every entry of a folder, hidden ones too, by its name on disk, with its
// bytes ("<folder>" for a folder).
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] =
            entry.is_directory() ? "<folder>" : ReadBytes(entry.path());
    }
    return files;
}

// The files a capture of these pages (numbers in capture order) writes with
// this daily file name, by their names on disk: the daily file (twenty zero
// lines for a page not given) and each history file.
std::map<std::string, std::string> ExpectedFiles(const sample_portal::Portal& portal,
                                                 const std::string& dailyName,
                                                 const std::vector<int>& pages) {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : portal.ExpectedHistoryFiles(SnapshotStem(dailyName), pages)) {
        files[platform::ToUtf8(name)] = bytes;
    }
    std::string daily;
    for (int page = 0; page < static_cast<int>(kCapturePages.size()); ++page) {
        const RankingPage& at = kCapturePages[static_cast<std::size_t>(page)];
        if (std::find(pages.begin(), pages.end(), page) != pages.end()) {
            daily += portal.ExpectedRecordLines(at.kind, at.offset);
        } else {
            for (int row = 0; row < 20; ++row) daily += "0,0000,,,0,,,0\n";
        }
    }
    files[dailyName] = Crlf(daily);
    return files;
}

std::vector<int> AllPages() {
    std::vector<int> pages;
    for (int page = 0; page < 20; ++page) pages.push_back(page);
    return pages;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// The program itself, with standard output and error in files of `io`, or
// standard output to `out` where given (its bytes are then not read back).
class Program {
  public:
    Program(const std::vector<std::string>& args, const fs::path& io, const std::string& tag,
            const fs::path& out = {})
        : outFile_(out.empty() ? io / (tag + ".out") : out),
          readOut_(out.empty()),
          errFile_(io / (tag + ".err")) {
        std::vector<std::string> all = {RANKELLE_CAPTURE_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    pid_t pid() const { return pid_; }

    // Waits for the end; status is the exit status, or 128 + the signal.
    Result Wait() {
        Result result;
        int raw = 0;
        if (pid_ > 0 && ::waitpid(pid_, &raw, 0) == pid_) {
            result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
        pid_ = -1;
        if (readOut_) result.out = ReadBytes(outFile_);
        result.err = ReadBytes(errFile_);
        return result;
    }

    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    fs::path outFile_;
    bool readOut_;
    fs::path errFile_;
    pid_t pid_ = -1;
};

class CaptureCommandTest : public testing::Test {
  protected:
    // (No proxy reaches the test, and no one's settings: the test main sees
    // to both.) A page that fails is not tried again unless a test asks.
    void SetUp() override {
        fs::create_directory(io_);
        testing_support::WriteSettingsFile("[capture]\nretries=0\n");
    }
    void TearDown() override { testing_support::WriteSettingsFile(""); }

    // The command in process, in the working directory; the capture's own
    // lines on standard error are kept out of the test's output.
    Result Run(const std::vector<std::string>& args, const CaptureConsole& console = {}) {
        std::ostringstream out;
        std::ostringstream err;
        testing::internal::CaptureStderr();
        Result result;
        result.status = RunCaptureCommand(args, out, err, console);
        result.err = testing::internal::GetCapturedStderr();
        result.out = out.str();
        result.err = err.str() + result.err;
        return result;
    }

    Result RunProgram(const std::vector<std::string>& args) {
        return Program(args, io_, "run").Wait();
    }

    // Everything in the working directory but the program's output files.
    std::map<std::string, std::string> Captured() {
        auto files = FilesIn(fs::current_path());
        files.erase("io");
        return files;
    }

    ScopedTempDir dir_;
    fs::path io_ = dir_.path() / "io";
};

// The program writes exactly what the window's capture function writes in
// the same conditions, over two captures of a day.
TEST_F(CaptureCommandTest, FilesAreByteIdenticalToWhatTheWindowCaptures) {
    sample_portal::Portal portal;
    fs::create_directory("window");
    fs::create_directory("cli");
    for (const char* day : {"20050314am.csv", "20050314pm.csv"}) {
        fs::current_path(dir_.path() / "window");
        ASSERT_TRUE(RunCapture(day, RankingSearchAddress(portal.BaseUrl()), nullptr));
        fs::current_path(dir_.path());
        const Result run = RunProgram({"-C", "cli", "--ranking-host", portal.BaseUrl(), day});
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        EXPECT_EQ(run.out, "rankelle-capture: " + std::string(day) +
                               ": 20 of 20 pages captured, 0 failed; history lines: 400 "
                               "written, 0 not written\n");
        // Not a terminal: one line a page.
        const auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 20u) << run.err;
        EXPECT_THAT(lines[4], HasSubstr("page 5/20 captured: " + portal.PageUrl(0, 81)));
    }
    const auto window = FilesIn(dir_.path() / "window");
    EXPECT_GT(window.size(), 100u);
    EXPECT_EQ(FilesIn(dir_.path() / "cli"), window);
    EXPECT_EQ(window.at("20050314pm.csv"), Crlf(portal.ExpectedDailyLines()));
}

TEST_F(CaptureCommandTest, DailyFileNameComesFromTheClockAsInTheWindow) {
    sample_portal::Portal portal;
    struct Case {
        platform::LocalTime time;
        const char* name;
    };
    for (const Case& c : {Case{{2005, 3, 14, 12, 59, 59}, "20050314am.csv"},
                          Case{{2005, 12, 1, 13, 0, 0}, "20051201pm.csv"}}) {
        ScopedTempDir dir;
        platform::ScopedClockOverride clock(c.time);
        const Result run = Run({"--ranking-host", portal.BaseUrl()});
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        EXPECT_EQ(Captured(), ExpectedFiles(portal, c.name, AllPages()));
    }
}

// Status 1: pages that failed, named in the summary; the rest is captured.
TEST_F(CaptureCommandTest, SomePagesFailingGiveStatusOne) {
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kNotFound;
    options.faultPages = {3, 12};
    sample_portal::Portal portal(options);
    const Result run = Run({"--ranking-host", portal.BaseUrl() + "/", "d.csv"});
    EXPECT_EQ(run.status, capture_status::kIncomplete);
    EXPECT_EQ(run.out,
              "rankelle-capture: d.csv: 18 of 20 pages captured, 2 failed (first: HTTP 404: " +
                  portal.PageUrl(0, 61) + "); history lines: 360 written, 0 not written\n");
    std::vector<int> captured;
    for (int page : AllPages()) {
        if (page != 3 && page != 12) captured.push_back(page);
    }
    EXPECT_EQ(Captured(), ExpectedFiles(portal, "d.csv", captured));
    EXPECT_THAT(run.err, HasSubstr("page 4/20 failed (1 so far): " + portal.PageUrl(0, 61)));
}

// Status 1 also when every page arrived but history lines could not be written.
TEST_F(CaptureCommandTest, HistoryLinesNotWrittenGiveStatusOne) {
    sample_portal::Portal portal;
    const auto key = portal.ExpectedHistoryKeys(0, 1).front();
    const std::string held = platform::ToUtf8(HistoryFileName(key.first, key.second));
    WriteBytes(held, "");
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const Result run = Run({"--ranking-host", portal.BaseUrl(), "d.csv"});
    ::close(fd);
    int rows = 0;
    for (int page = 0; page < 20; ++page) {
        for (const auto& other : portal.ExpectedHistoryKeys(page / 10, (page % 10) * 20 + 1)) {
            rows += other == key ? 1 : 0;
        }
    }
    ASSERT_GT(rows, 0);
    EXPECT_EQ(run.status, capture_status::kIncomplete);
    EXPECT_EQ(run.out,
              "rankelle-capture: d.csv: 20 of 20 pages captured, 0 failed; history lines: " +
                  std::to_string(400 - rows) + " written, " + std::to_string(rows) +
                  " not written\n");
    EXPECT_EQ(ReadBytes(held), "");
}

// Status 4: nothing captured. Three pages in a row failed every try: the
// service is down, and the rest is not tried.
TEST_F(CaptureCommandTest, NothingIsLeftWhenEveryPageFails) {
    for (const auto& [fault, cause] :
         {std::pair(sample_portal::Fault::kNotFound, "HTTP 404"),
          std::pair(sample_portal::Fault::kCutBody, "transfer broke off")}) {
        SCOPED_TRACE(sample_portal::FaultName(fault));
        ScopedTempDir dir;
        sample_portal::Options options;
        options.fault = fault;
        sample_portal::Portal portal(options);
        for (const bool quiet : {false, true}) {
            std::vector<std::string> args = {"--ranking-host", portal.BaseUrl(), "d.csv"};
            if (quiet) args.push_back("-q");
            portal.ClearRequestLog();
            const Result run = Run(args);
            EXPECT_EQ(run.status, capture_status::kNothingCaptured);
            EXPECT_THAT(run.out, HasSubstr(": 0 of 20 pages captured, 20 failed (first: " +
                                           std::string(cause) + ": " + portal.PageUrl(0, 1) +
                                           "); the service seemed down, so the rest was not "
                                           "tried;"));
            EXPECT_THAT(run.out, HasSubstr("; no daily file written\n"));
            EXPECT_EQ(portal.RequestLog().size(), 3u);
            EXPECT_TRUE(Captured().empty());
        }
    }
}

// --force replaces an earlier daily file only with a capture that brought
// something in; otherwise the earlier file keeps its bytes.
TEST_F(CaptureCommandTest, ForceReplacesOnlyWithACaptureThatBroughtPagesIn) {
    sample_portal::Portal portal;
    const std::string earlier(std::string(kEarlier) + kEarlier);
    WriteBytes("d.csv", earlier);

    sample_portal::Options failing;
    failing.fault = sample_portal::Fault::kNotFound;
    sample_portal::Portal broken(failing);
    Result run = Run({"--force", "--ranking-host", broken.BaseUrl(), "d.csv"});
    EXPECT_EQ(run.status, capture_status::kNothingCaptured);
    EXPECT_THAT(run.out, HasSubstr("; the earlier daily file is kept as it was\n"));
    EXPECT_EQ(Captured(), (std::map<std::string, std::string>{{"d.csv", earlier}}));

    run = Run({"--ranking-host", portal.BaseUrl(), "--force", "d.csv"});
    EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
    EXPECT_EQ(Captured(), ExpectedFiles(portal, "d.csv", AllPages()));
}

// Status 3: an existing daily file is not captured again, and nothing is
// fetched. A folder of that name is no daily file, --force or not (2).
TEST_F(CaptureCommandTest, ExistingDailyFileIsRefusedWithoutForce) {
    sample_portal::Portal portal;
    WriteBytes("d.csv", kEarlier);
    fs::create_directory("folder.csv");
    Result run = Run({"--ranking-host", portal.BaseUrl(), "d.csv"});
    EXPECT_EQ(run.status, capture_status::kRefused);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "rankelle-capture: d.csv exists already; --force replaces it\n");
    for (const char* force : {"-q", "--force"}) {
        run = Run({force, "--ranking-host", portal.BaseUrl(), "folder.csv"});
        EXPECT_EQ(run.status, capture_status::kFileError);
        EXPECT_EQ(run.err, "rankelle-capture: " + (fs::current_path() / "folder.csv").string() +
                               ": a folder where a file belongs\n");
    }
    EXPECT_TRUE(portal.RequestLog().empty());
    EXPECT_EQ(ReadBytes("d.csv"), kEarlier);
    EXPECT_EQ(Captured().size(), 2u);
}

// Status 3: another capture holds the folder, or another program the daily file.
TEST_F(CaptureCommandTest, CaptureInProgressIsRefused) {
    sample_portal::Portal portal;
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    Result run = Run({"--ranking-host", portal.BaseUrl(), "d.csv"});
    ::close(folder);
    EXPECT_EQ(run.status, capture_status::kRefused);
    EXPECT_THAT(run.err,
                HasSubstr("another capture is running in " + fs::current_path().string() + ";"));

    WriteBytes("d.csv", kEarlier);
    const int file = ::open("d.csv", O_RDONLY);
    ASSERT_EQ(::flock(file, LOCK_EX), 0);
    run = Run({"--force", "--ranking-host", portal.BaseUrl(), "d.csv"});
    ::close(file);
    EXPECT_EQ(run.status, capture_status::kRefused);
    EXPECT_THAT(run.err, HasSubstr("d.csv is in use by another program"));

    EXPECT_TRUE(portal.RequestLog().empty());
    EXPECT_EQ(Captured(), (std::map<std::string, std::string>{{"d.csv", kEarlier}}));
}

// Two programs started together in one folder: one captures, the other is
// refused, and the files hold exactly one capture.
TEST_F(CaptureCommandTest, TwoCapturesAtOnceInOneFolder) {
    sample_portal::Portal portal;
    fs::create_directory("work");
    const std::vector<std::string> args = {"-q",   "-C", "work", "--ranking-host", portal.BaseUrl(),
                                           "d.csv"};
    Program first(args, io_, "first");
    Program second(args, io_, "second");
    const Result a = first.Wait();
    const Result b = second.Wait();
    EXPECT_THAT((std::vector<int>{a.status, b.status}),
                testing::UnorderedElementsAre(capture_status::kComplete, capture_status::kRefused))
        << a.err << b.err;
    const std::string refusal = a.status == capture_status::kRefused ? a.err : b.err;
    EXPECT_THAT(refusal, testing::AnyOf(HasSubstr("another capture is running in"),
                                        HasSubstr("d.csv exists already")));
    EXPECT_EQ(FilesIn("work"), ExpectedFiles(portal, "d.csv", AllPages()));
}

// Status 2: the file's full path and the system's reason.
TEST_F(CaptureCommandTest, FullDailyFileGivesStatusTwoWithTheReason) {
    sample_portal::Portal portal;
    const Result run = RunProgram({"--ranking-host", portal.BaseUrl(), "/dev/full"});
    EXPECT_EQ(run.status, capture_status::kFileError);
    EXPECT_EQ(run.err, "rankelle-capture: /dev/full: disk full\n");
    EXPECT_THAT(run.out, HasSubstr("capture stopped after 0 of 20 pages"));
}

// Status 2 also when the summary cannot reach standard output; the files are
// written all the same.
TEST_F(CaptureCommandTest, LostStandardOutputGivesStatusTwo) {
    sample_portal::Portal portal;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--ranking-host", portal.BaseUrl(), "d.csv"},
          std::vector<std::string>{"--version"}}) {
        SCOPED_TRACE(args[0]);
        const Result run = Program(args, io_, "full", "/dev/full").Wait();
        EXPECT_EQ(run.status, capture_status::kFileError);
        EXPECT_THAT(run.err, testing::EndsWith("rankelle-capture: cannot write to standard "
                                               "output: No space left on device\n"));
    }
    EXPECT_EQ(Captured(), ExpectedFiles(portal, "d.csv", AllPages()));
}

// The temporary file's name adds 8 bytes to the daily file's: the longest
// names a folder takes (255 bytes on disk) are captured all the same.
TEST_F(CaptureCommandTest, LongestDailyFileNamesAreCaptured) {
    sample_portal::Portal portal;
    std::string japanese;
    for (int i = 0; i < 83; ++i) japanese += "株";  // 249 bytes in UTF-8, 166 in code page 932
    for (const std::string& name : {std::string(251, 'd') + ".csv", japanese + ".csv"}) {
        const Result run = Run({"-q", "--ranking-host", portal.BaseUrl(), name});
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        EXPECT_EQ(ReadBytes(name), Crlf(portal.ExpectedDailyLines()));
        for (const auto& [entry, bytes] : Captured()) EXPECT_NE(entry[0], '.') << entry;
    }
}

// A disk that fills while the new daily file is written: the earlier file
// keeps its bytes, no temporary file is left, and the message names the
// daily file.
TEST_F(CaptureCommandTest, DiskFullDuringTheCaptureKeepsTheEarlierFile) {
    sample_portal::Portal portal;
    WriteBytes("d.csv", kEarlier);
    const auto run = testing_support::RunWithFileSizeLimit(5000, [&] {
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCaptureCommand(
            {"-q", "--force", "--ranking-host", portal.BaseUrl(), "d.csv"}, out, err);
        throw std::runtime_error(std::to_string(status) + "|" + err.str());
    });
    ASSERT_TRUE(run.finished);
    // The file-size limit stands in for the full disk: its reason is its own.
    EXPECT_EQ(run.what, "2|rankelle-capture: " + (fs::current_path() / "d.csv").string() +
                            ": file too large\n");
    const auto files = Captured();
    EXPECT_EQ(files.at("d.csv"), kEarlier);
    for (const auto& [name, bytes] : files) EXPECT_NE(name[0], '.') << name;
}

// The folder is taken as the system names it: code page 932 need not hold it.
TEST_F(CaptureCommandTest, DirectoryOptionCapturesThere) {
    sample_portal::Portal portal;
    fs::create_directories("a/b😀");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-C", "a/b😀", "--ranking-host", portal.BaseUrl(), "d.csv"},
          std::vector<std::string>{"--directory=a/b😀", "--ranking-host", portal.BaseUrl(), "--",
                                   "e.csv"}}) {
        const Result run = Run(args);
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        EXPECT_EQ(fs::current_path(), dir_.path());
    }
    EXPECT_TRUE(fs::exists("a/b😀/d.csv"));
    EXPECT_EQ(ReadBytes("a/b😀/e.csv"), Crlf(portal.ExpectedDailyLines()));
    EXPECT_EQ(Captured().size(), 1u);  // the folder a

    const Result missing = Run({"-C", "nowhere", "--ranking-host", portal.BaseUrl()});
    EXPECT_EQ(missing.status, capture_status::kFileError);
    EXPECT_EQ(missing.err, "rankelle-capture: cannot capture in nowhere: no such folder\n");
    EXPECT_EQ(portal.RequestLog().size(), 40u);
}

TEST_F(CaptureCommandTest, UsageErrorsGiveStatusSixtyFour) {
    sample_portal::Portal portal;
    const std::string host = "--ranking-host=" + portal.BaseUrl();
    const std::vector<std::vector<std::string>> cases = {
        {host, "--bogus"},
        {host, "-x"},
        {host, "-C"},
        {host, "--directory"},
        {"--ranking-host"},
        {host, "a.csv", "b.csv"},
        {host, ""},
        {host, "--force=yes"},
        {"--ranking-host", "ftp://127.0.0.1"},
        {"--ranking-host", "http://"},
        {host, "-C", ""},
        {host, "株価😀.csv"},  // a name code page 932 cannot hold would be written as another
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result run = Run(args);
        EXPECT_EQ(run.status, capture_status::kUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("Usage: rankelle-capture "));
    }
    EXPECT_TRUE(portal.RequestLog().empty());
    EXPECT_TRUE(Captured().empty());
    EXPECT_THAT(Run({host, "株価😀.csv"}).err,
                HasSubstr("'株価😀.csv' has characters that code page 932 (Shift_JIS) lacks"));
    // The program's own exit status.
    EXPECT_EQ(RunProgram({"--bogus"}).status, capture_status::kUsage);
}

TEST_F(CaptureCommandTest, HelpAndVersion) {
    Result run = RunProgram({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "rankelle-capture " RANKELLE_VERSION "\n");
    for (const char* help : {"--help", "-h"}) {
        run = RunProgram({"-q", help, "--bogus"});
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.out, HasSubstr("Usage: rankelle-capture [OPTIONS] [DAILY-FILE]"));
        EXPECT_THAT(run.out, HasSubstr("  64  the command line is wrong"));
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(Captured().empty());
}

// On a terminal: one bar redrawn in place, the capture's own lines passing
// above it, and the line cleared before the summary. At 80 columns a page
// address is too long for the bar: what tells the pages apart stays, the
// offset ("?b=41") and the kind ("&kd=1...").
TEST_F(CaptureCommandTest, TerminalShowsABarOnOneLine) {
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kCutBody;
    options.faultPages = {1};
    sample_portal::Portal portal(options);
    CaptureConsole console;
    console.errIsTerminal = true;
    console.columns = 80;
    const Result run = Run({"--ranking-host", portal.BaseUrl(), "d.csv"}, console);
    EXPECT_EQ(run.status, capture_status::kIncomplete);

    // Split at the redraws: each piece is one state of the line.
    std::vector<std::string> states;
    for (std::size_t at = 0; (at = run.err.find("\r\033[K", at)) != std::string::npos; at += 4) {
        const std::size_t next = run.err.find("\r\033[K", at + 4);
        states.push_back(run.err.substr(at + 4, next == std::string::npos ? next : next - at - 4));
    }
    ASSERT_EQ(states.size(), 23u) << run.err;
    const std::string kind1 = "&kd=1&ca=1&tm=day&";
    const std::string kind2 = "&kd=2&ca=1&tm=day&";
    ASSERT_THAT(portal.PageUrl(0, 1), testing::EndsWith(kind1));
    ASSERT_THAT(portal.PageUrl(1, 181), testing::EndsWith(kind2));
    EXPECT_THAT(states.front(),
                testing::StartsWith("[....................] page 1 of 20, 0 failed: "));
    EXPECT_THAT(states[4], testing::StartsWith("[#x..................] page 3 of 20, 1 failed: "));
    EXPECT_THAT(states[21],
                testing::StartsWith("[#x#################.] page 20 of 20, 1 failed: "));
    for (const auto& [state, offset, kind] :
         {std::tuple(states.front(), "?b=1…", kind1), std::tuple(states[4], "?b=41…", kind1),
          std::tuple(states[21], "?b=181…", kind2)}) {
        EXPECT_THAT(state, HasSubstr(offset));
        EXPECT_THAT(state, testing::EndsWith(kind));
    }
    EXPECT_EQ(states.back(), "");  // cleared before the summary
    // The line about the broken page passes above the bar, whole.
    int above = 0;
    for (const std::string& state : states) {
        if (state.find('\n') == std::string::npos) {
            const auto columns = std::count_if(state.begin(), state.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 79) << state;
        } else {
            ++above;
            EXPECT_THAT(state,
                        testing::StartsWith("rankelle-capture: " + portal.PageUrl(0, 21) + ": "));
            EXPECT_EQ(state.back(), '\n');
        }
    }
    EXPECT_EQ(above, 1);
    EXPECT_THAT(run.out, HasSubstr(": 19 of 20 pages captured, 1 failed (first: "));

    // Quiet: nothing on a complete run.
    sample_portal::Portal whole;
    const Result quiet = Run({"-q", "--ranking-host", whole.BaseUrl(), "e.csv"}, console);
    EXPECT_EQ(quiet.status, capture_status::kComplete);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// A capture stopped by a signal leaves no temporary file behind.
TEST_F(CaptureCommandTest, StoppedCaptureLeavesNoTemporaryFile) {
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kStall;
    options.faultPages = {4};
    sample_portal::Portal portal(options);
    fs::create_directory("work");
    WriteBytes("work/d.csv", kEarlier);
    Program program({"--force", "-C", "work", "--ranking-host", portal.BaseUrl(), "d.csv"}, io_,
                    "stopped");
    // Wait until the fifth page is on its way (the temporary file is there by then).
    for (int i = 0; i < 1000 && portal.RequestLog().size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(portal.RequestLog().size(), 5u);
    bool temporary = false;
    for (const auto& [name, bytes] : FilesIn("work")) temporary |= name.rfind(".d.csv.", 0) == 0;
    EXPECT_TRUE(temporary);
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const Result run = program.Wait();
    EXPECT_EQ(run.status, 128 + SIGTERM);
    for (const auto& [name, bytes] : FilesIn("work")) EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(ReadBytes("work/d.csv"), kEarlier);
}

}  // namespace
