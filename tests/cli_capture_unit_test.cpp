// rankelle-capture as one unit, against the sample portal: what a capture
// leaves when links stand for history files, when a transfer breaks, when a
// name is wrong, when it is stopped (a signal, a full disk) and run again,
// and when its output pipe closes. Files are compared byte for byte, hidden
// entries too.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture_unit.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "cli/capture_command.h"
#include "platform/internet.h"
#include "platform/mbcs.h"
#include "tests/support/capture_runs.h"
#include "tests/support/environment.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::Command;
using testing_support::CommandRun;
using testing_support::Crlf;
using testing_support::Differences;
using testing_support::FolderState;
using testing_support::HistoryLines;
using testing_support::PagesBut;
using testing_support::PutState;
using testing_support::ReadBytes;
using testing_support::Same;
using testing_support::ScopedTempDir;
using testing_support::StateOf;
using testing_support::WithCapture;
using testing_support::WriteBytes;

constexpr char kAm[] = "20050314am.csv";
constexpr char kPm[] = "20050314pm.csv";

// The lines of a state's history files that start with this stem.
int LinesOfStem(const FolderState& state, const std::string& stem) {
    int lines = 0;
    for (const auto& [name, bytes] : state) {
        if (name.rfind("code", 0) != 0) continue;
        for (const std::string& line : testing_support::Lines(bytes)) {
            lines += line.rfind(stem + ",", 0) == 0 ? 1 : 0;
        }
    }
    return lines;
}

// rankelle-capture as a process of its own, with standard output and error
// on the descriptors given (opened close-on-exec by the caller).
pid_t Spawn(const std::vector<std::string>& args, int out, int err) {
    std::vector<std::string> all = {RANKELLE_CAPTURE_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or 128 + the signal that ended the process.
int Wait(pid_t pid) {
    int raw = 0;
    if (pid <= 0 || ::waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

void WaitForRequests(const sample_portal::Portal& portal, std::size_t count) {
    for (int i = 0; i < 1000 && portal.RequestLog().size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class CaptureUnitCommandTest : public testing::Test {
  protected:
    // A page that fails is not tried again (the test main gives this binary
    // a settings folder of its own).
    void SetUp() override {
        fs::create_directory(work_);
        fs::create_directory(io_);
        testing_support::WriteSettingsFile("[capture]\nretries=0\n");
    }
    void TearDown() override { testing_support::WriteSettingsFile(""); }

    FolderState Work() const { return StateOf(work_); }

    // The morning's capture in the work folder: its 400 history lines.
    FolderState Morning(const sample_portal::Portal& portal) {
        const CommandRun run =
            Command({"-q", "-C", "work", "--ranking-host", portal.BaseUrl(), kAm});
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        return Work();
    }

    // The real program in the work folder, output in files of io.
    pid_t Start(std::vector<std::string> args) {
        args.insert(args.begin(), {"-C", work_.string()});
        const int out =
            ::open((io_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err =
            ::open((io_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = Spawn(args, out, err);
        ::close(out);
        ::close(err);
        return pid;
    }

    ScopedTempDir dir_;
    fs::path work_ = dir_.path() / "work";
    fs::path io_ = dir_.path() / "io";
};

// A history file's name taken by something else than a plain file: nothing
// is followed, nothing outside the folder is written or made, the rows are
// counted as not written, and the rest of the capture is whole (status 1).
TEST_F(CaptureUnitCommandTest, LinksAndOtherEntriesForHistoryFilesAreNotFollowed) {
    sample_portal::Portal portal;
    fs::create_directory("outside");
    WriteBytes("outside/kept.csv", "outside\r\n");
    const FolderState outside = StateOf("outside");
    const auto key = portal.ExpectedHistoryKeys(0, 1).front();
    const std::string name = platform::ToUtf8(HistoryFileName(key.first, key.second));
    const fs::path planted = work_ / name;
    int rows = 0;
    for (const RankingPage& page : kCapturePages) {
        for (const auto& other : portal.ExpectedHistoryKeys(page.kind, page.offset)) {
            rows += other == key ? 1 : 0;
        }
    }
    ASSERT_GT(rows, 0);

    struct Case {
        const char* what;
        void (*plant)(const fs::path& at);
        const char* reason;
    };
    const Case cases[] = {
        {"link into another folder",
         [](const fs::path& at) { fs::create_symlink(fs::absolute("outside/kept.csv"), at); },
         "a symbolic link, which a capture does not follow"},
        {"dangling link",
         [](const fs::path& at) { fs::create_symlink(fs::absolute("outside/made.csv"), at); },
         "a symbolic link, which a capture does not follow"},
        {"link to /dev/null", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
         "a symbolic link, which a capture does not follow"},
        {"folder", [](const fs::path& at) { fs::create_directory(at); },
         "a folder where a file belongs"},
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutState(work_, {});
        c.plant(planted);
        FolderState wanted = WithCapture({}, portal, kPm);
        wanted[name] = StateOf(work_).at(name);  // the planted entry, as it was

        const CommandRun run = Command({"-C", "work", "--ranking-host", portal.BaseUrl(), kPm});
        EXPECT_EQ(run.status, capture_status::kIncomplete);
        EXPECT_EQ(run.out, "rankelle-capture: " + std::string(kPm) +
                               ": 20 of 20 pages captured, 0 failed; history lines: " +
                               std::to_string(400 - rows) + " written, " + std::to_string(rows) +
                               " not written\n");
        const std::string line =
            "rankelle-capture: history file " + name + ": " + c.reason + "; row not recorded\n";
        std::size_t told = 0;
        for (std::size_t at = 0; (at = run.err.find(line, at)) != std::string::npos; ++at) ++told;
        EXPECT_EQ(told, static_cast<std::size_t>(rows)) << run.err;
        EXPECT_TRUE(Same(Work(), wanted));
        EXPECT_TRUE(Same(StateOf("outside"), outside));
    }

    // Cells that look like paths ("../", "/") name files in the folder only.
    sample_portal::Options hostile;
    hostile.hostileCells = true;
    sample_portal::Portal paths(hostile);
    PutState(work_, {});
    const FolderState top = StateOf(dir_.path());
    EXPECT_EQ(Command({"-C", "work", "--ranking-host", paths.BaseUrl(), kPm}).status,
              capture_status::kComplete);
    EXPECT_TRUE(Same(Work(), WithCapture({}, paths, kPm)));
    EXPECT_EQ(StateOf(dir_.path()).size(), top.size());
    EXPECT_TRUE(Same(StateOf("outside"), outside));
}

// A page counts as captured when its table arrived whole, whatever the
// transfer did afterwards; a page whose table did not arrive failed, and
// its rows are empty rows. The summary and the status say what the files hold.
TEST_F(CaptureUnitCommandTest, SummaryMatchesTheFilesWhateverTheTransferDid) {
    // Short bounds: a stall ends after a second, an endless body at 1 MiB.
    struct Limits {
        Limits() {
            platform::InternetLimits limits;
            limits.stall = std::chrono::milliseconds(1000);
            limits.bodyCap = std::size_t{1} << 20;
            platform::SetInternetLimits(limits);
        }
        ~Limits() { platform::SetInternetLimits({}); }
    } limits;
    const std::vector<int> faulty = {2, 15};
    struct Case {
        sample_portal::Fault fault;
        bool tableArrives;
    };
    for (const Case& c :
         {Case{sample_portal::Fault::kCutAfterTable, true},
          Case{sample_portal::Fault::kEndless, true}, Case{sample_portal::Fault::kStall, false},
          Case{sample_portal::Fault::kCutBody, false}}) {
        SCOPED_TRACE(sample_portal::FaultName(c.fault));
        sample_portal::Options options;
        options.fault = c.fault;
        options.faultPages = faulty;
        sample_portal::Portal portal(options);
        PutState(work_, {});
        const CommandRun run = Command({"-C", "work", "--ranking-host", portal.BaseUrl(), kPm});
        const std::vector<int> captured = c.tableArrives ? PagesBut({}) : PagesBut(faulty);
        EXPECT_TRUE(Same(Work(), WithCapture({}, portal, kPm, captured)));
        const std::string lines = std::to_string(HistoryLines(Work()));
        if (c.tableArrives) {
            EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
            EXPECT_EQ(run.out, "rankelle-capture: " + std::string(kPm) +
                                   ": 20 of 20 pages captured, 0 failed; history lines: " + lines +
                                   " written, 0 not written\n");
        } else {
            EXPECT_EQ(run.status, capture_status::kIncomplete);
            EXPECT_THAT(run.out,
                        testing::StartsWith("rankelle-capture: " + std::string(kPm) +
                                            ": 18 of 20 pages captured, 2 failed (first: "));
            EXPECT_THAT(run.out, HasSubstr(": " + portal.PageUrl(0, 41) + ")"));
            EXPECT_THAT(run.out, testing::EndsWith("); history lines: " + lines +
                                                   " written, 0 not written\n"));
        }
        EXPECT_EQ(lines, std::to_string(20 * captured.size()));
    }
}

// Names are checked before anything is fetched or made: a name with a
// folder part that is the folder itself is taken; names without a stem, or
// with a stem that would break history lines, or too long, are refused (64).
TEST_F(CaptureUnitCommandTest, DailyFileNamesAreCheckedBeforeAnythingIsFetched) {
    sample_portal::Portal portal;
    fs::create_directory("work/other");
    struct Case {
        std::string name;
        const char* refusal;  // nullptr: captured
    };
    const Case cases[] = {
        {".hidden.csv", "gives no snapshot stem"},
        {"nodot", "gives no snapshot stem"},
        {"a,b.csv", "has a comma or a line break before its first '.'"},
        {"a\nb.csv", "has a comma or a line break before its first '.'"},
        {std::string(252, 'n') + ".csv", "is longer than a file name can be"},
        {"other/20050314am.csv", "is not in the capture's folder"},
        {"./20050314am.csv", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutState(work_, {});
        fs::create_directory(work_ / "other");
        const CommandRun run = Command({"-C", "work", "--ranking-host", portal.BaseUrl(), c.name});
        if (c.refusal) {
            EXPECT_EQ(run.status, capture_status::kUsage);
            EXPECT_THAT(run.err, HasSubstr(c.refusal));
            EXPECT_TRUE(portal.RequestLog().empty());
            EXPECT_TRUE(Same(Work(), {{"other", "<folder>"}}));
        } else {
            EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
            FolderState wanted = WithCapture({}, portal, kAm);
            wanted["other"] = "<folder>";
            EXPECT_TRUE(Same(Work(), wanted));  // the stem is 20050314am
        }
    }
}

// A signal while a page downloads. SIGTERM: the program rolls back before
// it ends as the signal says, and says so. SIGKILL: the temporary daily file
// and the journal stay, and the next capture rolls them back before anything
// else. Run again, either leaves one clean capture.
TEST_F(CaptureUnitCommandTest, StoppedBySignalThenRunAgain) {
    sample_portal::Portal portal;
    const FolderState before = Morning(portal);
    sample_portal::Options options;
    options.fault = sample_portal::Fault::kStall;
    options.faultPages = {4};
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        PutState(work_, before);
        sample_portal::Portal stalling(options);
        const pid_t pid = Start({"--ranking-host", stalling.BaseUrl(), kPm});
        WaitForRequests(stalling, 5);
        ASSERT_EQ(stalling.RequestLog().size(), 5u);
        ASSERT_EQ(::kill(pid, signal), 0);
        EXPECT_EQ(Wait(pid), 128 + signal);
        const FolderState stopped = Work();
        if (signal == SIGTERM) {
            EXPECT_EQ(ReadBytes(io_ / "out"), "rankelle-capture: " + std::string(kPm) +
                                                  ": capture stopped after 4 of 20 pages; "
                                                  "nothing was written\n");
            EXPECT_TRUE(Same(stopped, before));
        } else {
            FolderState left = stopped;
            EXPECT_EQ(left.erase(".rankelle-capture-journal"), 1u);
            EXPECT_EQ(std::erase_if(left,
                                    [](const auto& entry) {
                                        return entry.first.rfind(".20050314pm.csv.", 0) == 0;
                                    }),
                      1u);
            EXPECT_TRUE(Same(left, before));
        }

        const pid_t rerun = Start({"--ranking-host", portal.BaseUrl(), kPm});
        EXPECT_EQ(Wait(rerun), 0);
        EXPECT_EQ(ReadBytes(io_ / "err").find("was rolled back first") != std::string::npos,
                  signal == SIGKILL);
        const FolderState again = Work();
        EXPECT_TRUE(Same(again, WithCapture(before, portal, kPm)));
        std::printf("%s: history lines: %d before, %d after the stop, %d after the rerun\n",
                    signal == SIGTERM ? "SIGTERM" : "SIGKILL", HistoryLines(before),
                    HistoryLines(stopped), HistoryLines(again));
        EXPECT_EQ(HistoryLines(before), 400);
        EXPECT_EQ(HistoryLines(again), 800);
    }
}

// A signal in the middle of the commit (between history files, and after
// the last one): before it, everything is rolled back; after it, the capture
// is whole. Either way the program's last words reach its output before it
// ends as the signal says.
TEST_F(CaptureUnitCommandTest, SignalDuringTheCommitEndsTheProgramWithTheFilesWhole) {
    sample_portal::Portal portal;
    const FolderState before = Morning(portal);
    struct Case {
        const char* step;
        int hit;
        bool whole;
    };
    for (const Case& c : {Case{"commit: appended", 3, false}, Case{"commit: synced", 1, true}}) {
        SCOPED_TRACE(c.step);
        PutState(work_, before);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            int hits = 0;
            SetCaptureStepHook([&](std::string_view step) {
                if (step == c.step && ++hits == c.hit) ::raise(SIGTERM);
            });
            std::ofstream out(io_ / "out", std::ios::binary);
            std::ofstream err(io_ / "err", std::ios::binary);
            CaptureConsole console;
            console.stopOnSignal = true;
            RunCaptureCommand({"-C", "work", "--ranking-host", portal.BaseUrl(), kPm}, out, err,
                              console);
            ::_exit(0);
        }
        EXPECT_EQ(Wait(child), 128 + SIGTERM);
        if (c.whole) {
            EXPECT_TRUE(Same(Work(), WithCapture(before, portal, kPm)));
            EXPECT_EQ(ReadBytes(io_ / "out"),
                      "rankelle-capture: " + std::string(kPm) +
                          ": 20 of 20 pages captured, 0 failed; history lines: 400 written, 0 "
                          "not written\n");
        } else {
            EXPECT_TRUE(Same(Work(), before));
            EXPECT_EQ(ReadBytes(io_ / "out"), "rankelle-capture: " + std::string(kPm) +
                                                  ": capture stopped after 20 of 20 pages; "
                                                  "nothing was written\n");
        }
    }
}

// The disk fills after eleven pages (a file-size limit): the capture stops
// with status 2, nothing of it is left; run again, it is whole.
TEST_F(CaptureUnitCommandTest, FullDiskAfterElevenPagesThenRunAgain) {
    sample_portal::Portal portal;
    const FolderState before = Morning(portal);
    std::string elevenPages;
    for (int page = 0; page < 11; ++page) {
        elevenPages +=
            Crlf(portal.ExpectedRecordLines(kCapturePages[page].kind, kCapturePages[page].offset));
    }
    const auto limited = testing_support::RunWithFileSizeLimit(elevenPages.size() + 10, [&] {
        const CommandRun run =
            Command({"-q", "-C", "work", "--ranking-host", portal.BaseUrl(), kPm});
        throw std::runtime_error(std::to_string(run.status) + "|" + run.out + "|" + run.err);
    });
    ASSERT_TRUE(limited.finished);
    const std::string full = (work_ / kPm).string();
    EXPECT_EQ(limited.what, "2|rankelle-capture: " + std::string(kPm) +
                                ": capture stopped after 11 of 20 pages; nothing was written\n|"
                                "rankelle-capture: " +
                                full + ": file too large\n");
    const FolderState stopped = Work();
    EXPECT_TRUE(Same(stopped, before));

    EXPECT_EQ(Command({"-q", "-C", "work", "--ranking-host", portal.BaseUrl(), kPm}).status,
              capture_status::kComplete);
    const FolderState again = Work();
    EXPECT_TRUE(Same(again, WithCapture(before, portal, kPm)));
    std::printf("history lines: %d before, %d after the full disk, %d after the rerun\n",
                HistoryLines(before), HistoryLines(stopped), HistoryLines(again));
}

// --force over the newest capture, stopped by a signal: the earlier capture
// stays whole; run again, its 400 lines are replaced, not added to. --force
// on an older capture is refused, naming the later one.
TEST_F(CaptureUnitCommandTest, ForceOverAGoodCaptureStoppedThenRunAgain) {
    sample_portal::Portal portal;
    Morning(portal);
    EXPECT_EQ(Command({"-q", "-C", "work", "--ranking-host", portal.BaseUrl(), kPm}).status,
              capture_status::kComplete);
    const FolderState before = Work();
    sample_portal::Options nextDay;
    nextDay.day = 1;
    sample_portal::Portal moved(nextDay);
    nextDay.fault = sample_portal::Fault::kStall;
    nextDay.faultPages = {4};
    sample_portal::Portal stalling(nextDay);

    const pid_t pid = Start({"--force", "--ranking-host", stalling.BaseUrl(), kPm});
    WaitForRequests(stalling, 5);
    ASSERT_EQ(stalling.RequestLog().size(), 5u);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(Wait(pid), 128 + SIGTERM);
    EXPECT_EQ(ReadBytes(io_ / "out"),
              "rankelle-capture: " + std::string(kPm) +
                  ": capture stopped after 4 of 20 pages; nothing was written (the earlier daily "
                  "file is kept as it was)\n");
    const FolderState stopped = Work();
    EXPECT_TRUE(Same(stopped, before));

    const CommandRun run =
        Command({"--force", "-C", "work", "--ranking-host", moved.BaseUrl(), kPm});
    EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
    EXPECT_EQ(run.out, "rankelle-capture: " + std::string(kPm) +
                           ": 20 of 20 pages captured, 0 failed; history lines: 400 written, 0 not "
                           "written; 400 history lines of the earlier capture replaced\n");
    FolderState morning = before;
    for (auto& [name, bytes] : morning) {
        if (name.rfind("code", 0) == 0) bytes = bytes.substr(0, bytes.find("20050314pm,"));
    }
    morning.erase(kPm);
    const FolderState again = Work();
    EXPECT_TRUE(Same(again, WithCapture(morning, moved, kPm)));
    std::printf(
        "history lines: %d before, %d after the stop, %d after the rerun (%d, %d, %d of "
        "the replaced capture's stem)\n",
        HistoryLines(before), HistoryLines(stopped), HistoryLines(again),
        LinesOfStem(before, "20050314pm"), LinesOfStem(stopped, "20050314pm"),
        LinesOfStem(again, "20050314pm"));
    EXPECT_EQ(LinesOfStem(again, "20050314pm"), 400);
    EXPECT_EQ(HistoryLines(again), 800);

    // An older capture is not replaced, whether the later one is found by
    // its daily file's name or only by the history files' last lines.
    moved.ClearRequestLog();
    for (const auto& [older, later] : {std::pair<std::string, std::string>{kAm, "20050314pm"},
                                       std::pair<std::string, std::string>{"d1.csv", "d2"}}) {
        SCOPED_TRACE(older);
        if (older == "d1.csv") {
            PutState(work_, {});
            for (const char* name : {"d1.csv", "d2.csv"}) {
                EXPECT_EQ(
                    Command({"-q", "-C", "work", "--ranking-host", portal.BaseUrl(), name}).status,
                    capture_status::kComplete);
            }
        }
        const FolderState kept = Work();
        const CommandRun refused =
            Command({"--force", "-C", "work", "--ranking-host", moved.BaseUrl(), older});
        EXPECT_EQ(refused.status, capture_status::kRefused);
        EXPECT_EQ(refused.err, "rankelle-capture: --force replaces only the newest capture, and " +
                                   later + " came after " + SnapshotStem(older) +
                                   "; nothing was captured\n");
        EXPECT_TRUE(moved.RequestLog().empty());
        EXPECT_TRUE(Same(Work(), kept));
    }
}

// `rankelle-capture … 2>&1 | head -1`: the pipe closes after the first line;
// the capture goes on to its end, and the summary that cannot be written
// gives status 2.
TEST_F(CaptureUnitCommandTest, ClosedPipeCompletesTheCaptureWithStatusTwo) {
    sample_portal::Portal portal;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid =
        Spawn({"-C", work_.string(), "--ranking-host", portal.BaseUrl(), kPm}, fds[1], fds[1]);
    ::close(fds[1]);
    std::string first;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') first += c;
    // The reader is gone before the capture ends.
    ASSERT_LT(portal.RequestLog().size(), 20u);
    ::close(fds[0]);
    EXPECT_THAT(first, HasSubstr("page 1/20 captured: "));
    EXPECT_EQ(Wait(pid), capture_status::kFileError);
    EXPECT_TRUE(Same(Work(), WithCapture({}, portal, kPm)));
}

}  // namespace
