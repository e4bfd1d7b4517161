// A capture killed with SIGKILL at each step it takes, then recovered: after
// every page, between the journal and the first history file, between
// history files, between the last one and the daily file's rename, after the
// rename; on a full disk (a file-size limit) and while replacing the newest
// capture (--force). The leftovers of each kill are recovered twice: by
// RecoverStoppedCapture (also killed at each of its own steps and run again)
// and by the next capture. The folder must then be, byte for byte and hidden
// entries too, as before the capture (or, once the daily file had its name,
// as after it), and the next capture must leave exactly what one clean
// capture leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_unit.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "cli/capture_command.h"
#include "platform/mbcs.h"
#include "tests/support/capture_runs.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

using testing_support::Command;
using testing_support::CommandRun;
using testing_support::Differences;
using testing_support::FolderState;
using testing_support::HistoryLines;
using testing_support::PutState;
using testing_support::Same;
using testing_support::ScopedTempDir;
using testing_support::StateOf;
using testing_support::WithCapture;
using Step = std::function<void(std::string_view)>;

constexpr char kJournal[] = ".rankelle-capture-journal";
constexpr char kAm[] = "20050314am.csv";
constexpr char kPm[] = "20050314pm.csv";

// The hit-th time a step is reached (hit 0: never).
struct KillPoint {
    std::string step;
    int hit = 0;
};

// How a child ended, and the steps it reached on the way.
struct ChildEnd {
    bool killed = false;  // by SIGKILL
    int exitCode = -1;    // when it ended by itself
    std::vector<std::string> steps;
};

// Runs `body` in a forked child that reports each step it reaches (the
// capture unit's, and those `body` passes to its Step) and kills itself with
// SIGKILL on reaching `at`. With `limit`, no file may grow past that many
// bytes there: a write stops part-way, as on a full disk.
ChildEnd RunChild(const KillPoint& at, rlim_t limit, const std::function<int(const Step&)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (limit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        int hits = 0;
        const Step step = [&](std::string_view name) {
            std::string line(name);
            line += '\n';
            (void)!::write(fds[1], line.data(), line.size());
            if (name == at.step && ++hits == at.hit) ::raise(SIGKILL);
        };
        SetCaptureStepHook(step);
        int code = 99;
        try {
            code = body(step);
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildEnd end;
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    for (std::size_t at = 0, lf; (lf = report.find('\n', at)) != std::string::npos; at = lf + 1) {
        end.steps.push_back(report.substr(at, lf - at));
    }
    return end;
}

// A capture as the programs run it: Begin, the twenty pages, Commit. Exit
// code 0: committed; 2: a file error, rolled back in process.
int Capture(const std::string& search, const std::string& daily, bool force, const Step& step) {
    const DailyName name = CheckDailyFileName(daily, "");
    CaptureUnit unit;
    if (unit.Begin(name, force) != CaptureUnit::Start::kStarted) return 3;
    CaptureHooks hooks;
    hooks.pageDone = [&](const PageOutcome&) { step("page"); };
    try {
        CapturePages(unit.Daily(), name.stem, search, hooks, unit.History());
        bool renamedAway = false;
        unit.Commit({}, {}, renamedAway);
        return renamedAway ? 4 : 0;
    } catch (const platform::FileError&) {
        unit.Rollback();
        return 2;
    }
}

int Recover(const Step&) { return RecoverStoppedCapture() ? 0 : 1; }

// Where to kill among the steps a run reached, in their order. A step that
// happens a few times is taken each time; of one that happens once a file,
// the first two, the last two and three between (`sparse`: the first, the
// middle and the last); each page, or the first and the last.
std::vector<KillPoint> KillPoints(const std::vector<std::string>& steps, bool everyPage,
                                  bool sparse) {
    std::map<std::string, int> count;
    for (const std::string& step : steps) ++count[step];
    std::map<std::string, int> seen;
    std::vector<KillPoint> points;
    for (const std::string& step : steps) {
        const int hit = ++seen[step];
        const int n = count[step];
        bool take = sparse ? n <= 3 || hit == 1 || hit == (n + 1) / 2 || hit == n
                           : n <= 4 || hit <= 2 || hit >= n - 1 || hit == n / 4 || hit == n / 2 ||
                                 hit == 3 * n / 4;
        if (step == "page") take = everyPage || hit == 1 || hit == n;
        if (take) points.push_back({step, hit});
    }
    return points;
}

// A capture to kill, from a folder state to the one a clean run leaves.
struct Scenario {
    std::string host;  // the portal's base address
    std::string daily;
    bool force = false;
    rlim_t limit = 0;  // a full disk for the killed capture (0: none)
    bool everyPage = false;
    FolderState before;
    FolderState after;  // after one clean capture (no limit) from `before`
};

struct Tally {
    int points = 0;          // kills of the capture
    int recoveryPoints = 0;  // kills of a recovery
    int mismatches = 0;      // folders not as they should be
    std::set<std::string> steps;
};

class CaptureCrashTest : public testing::Test {
  protected:
    std::vector<std::string> Args(const Scenario& s) const {
        std::vector<std::string> args = {"--ranking-host", s.host};
        if (s.force) args.push_back("--force");
        args.push_back(s.daily);
        return args;
    }

    // The folder after a clean capture from `before`.
    FolderState CleanRun(Scenario& s) {
        PutState(dir_.path(), s.before);
        const CommandRun run = Command(Args(s));
        EXPECT_EQ(run.status, capture_status::kComplete) << run.err;
        return StateOf(dir_.path());
    }

    void Expect(const FolderState& wanted, const std::string& where, Tally& tally) {
        const FolderState got = StateOf(dir_.path());
        if (got != wanted) {
            ++tally.mismatches;
            ADD_FAILURE() << where << ":" << Differences(got, wanted);
        }
    }

    // The capture's steps when nothing kills it.
    std::vector<std::string> Probe(const Scenario& s) {
        PutState(dir_.path(), s.before);
        const std::string search = RankingSearchAddress(s.host);
        const ChildEnd end = RunChild(
            {}, s.limit, [&](const Step& step) { return Capture(search, s.daily, s.force, step); });
        EXPECT_EQ(end.exitCode, s.limit > 0 ? 2 : 0);
        return end.steps;
    }

    // Kills the capture at each point, and each recovery of what it left.
    Tally KillEverywhere(const Scenario& s) {
        Tally tally;
        const std::vector<std::string> steps = Probe(s);
        const std::string search = RankingSearchAddress(s.host);
        std::map<std::string, int> count;
        for (const std::string& step : steps) ++count[step];
        bool committed = false;
        for (const KillPoint& point : KillPoints(steps, s.everyPage, false)) {
            committed = committed || point.step == "commit: renamed";
            const std::string where = point.step + " #" + std::to_string(point.hit);
            SCOPED_TRACE(where);
            PutState(dir_.path(), s.before);
            const ChildEnd killed = RunChild(point, s.limit, [&](const Step& step) {
                return Capture(search, s.daily, s.force, step);
            });
            if (!killed.killed) {
                ++tally.mismatches;
                ADD_FAILURE() << "the capture did not reach " << where;
                continue;
            }
            ++tally.points;
            tally.steps.insert(point.step);
            const FolderState left = StateOf(dir_.path());
            const FolderState& wanted = committed ? s.after : s.before;

            // RecoverStoppedCapture, in a child that reports its steps.
            const ChildEnd recovered = RunChild({}, 0, Recover);
            EXPECT_EQ(recovered.exitCode, 0);
            Expect(wanted, where + ", recovered", tally);
            // The same leftovers (after the first and the last time of each
            // step), the recovery killed at each of its steps and run again.
            const bool firstOrLast = point.hit == 1 || point.hit == count[point.step];
            for (const KillPoint& again :
                 firstOrLast ? KillPoints(recovered.steps, true, true) : std::vector<KillPoint>{}) {
                PutState(dir_.path(), left);
                const std::string at =
                    where + ", recovery killed at " + again.step + " #" + std::to_string(again.hit);
                EXPECT_TRUE(RunChild(again, 0, Recover).killed) << at;
                ++tally.recoveryPoints;
                tally.steps.insert(again.step);
                EXPECT_TRUE(RecoverStoppedCapture());
                Expect(wanted, at, tally);
            }

            // The same leftovers, taken up by the next capture.
            PutState(dir_.path(), left);
            const CommandRun next = Command(Args(s));
            EXPECT_EQ(next.status,
                      committed && !s.force ? capture_status::kRefused : capture_status::kComplete)
                << next.err;
            // It says so when there was something to roll back: a journal
            // with its temporary file, or one written before the file was
            // made. A journal whose temporary file is gone has only to go.
            bool temporary = false;
            for (const auto& [name, bytes] : left) {
                temporary = temporary || name.rfind("." + s.daily + ".", 0) == 0;
            }
            const auto journal = left.find(kJournal);
            const bool rollBack =
                journal != left.end() &&
                (temporary || journal->second.find("state started") != std::string::npos);
            EXPECT_EQ(next.err.find("was rolled back first") != std::string::npos, rollBack)
                << next.err;
            Expect(s.after, where + ", captured again", tally);
        }
        std::printf("kill points: %d, and %d in recoveries; mismatches: %d\n", tally.points,
                    tally.recoveryPoints, tally.mismatches);
        RecordProperty("kill_points", tally.points);
        RecordProperty("recovery_kill_points", tally.recoveryPoints);
        RecordProperty("mismatches", tally.mismatches);
        return tally;
    }

    // The folder of a capture in the afternoon: the morning's capture of the
    // first ten pages (the others failed), so that the afternoon's lines go
    // both into history files that exist and into new ones.
    Scenario Afternoon(const sample_portal::Portal& portal) {
        sample_portal::Options options;
        options.fault = sample_portal::Fault::kNotFound;
        for (int page = 10; page < 20; ++page) options.faultPages.push_back(page);
        sample_portal::Portal morning(options);
        PutState(dir_.path(), {});
        EXPECT_EQ(Command({"--ranking-host", morning.BaseUrl(), kAm}).status,
                  capture_status::kIncomplete);
        Scenario s;
        s.host = portal.BaseUrl();
        s.daily = kPm;
        s.before = StateOf(dir_.path());
        return s;
    }

    // The history file (its name on disk) that the capture of the portal's
    // pages appends to in the middle of its commit.
    static std::string MiddleHistoryFile(const sample_portal::Portal& portal) {
        std::vector<std::string> order;
        for (const RankingPage& page : kCapturePages) {
            for (const auto& [code, market] : portal.ExpectedHistoryKeys(page.kind, page.offset)) {
                const std::string name = platform::ToUtf8(HistoryFileName(code, market));
                if (std::find(order.begin(), order.end(), name) == order.end()) {
                    order.push_back(name);
                }
            }
        }
        return order[order.size() / 2];
    }

    static std::string Filler(std::size_t bytes) {
        std::string filler;
        while (filler.size() < bytes) filler += "20050311pm,1,1301,x,x,100,+1,1.00,1000\r\n";
        filler.resize(bytes);
        return filler;
    }

    ScopedTempDir dir_;
};

TEST_F(CaptureCrashTest, KilledAtEachStepTheFolderIsRecoveredExactly) {
    sample_portal::Portal portal;
    Scenario s = Afternoon(portal);
    s.everyPage = true;
    s.after = CleanRun(s);
    ASSERT_TRUE(Same(s.after, WithCapture(s.before, portal, kPm)));
    EXPECT_EQ(HistoryLines(s.before), 200);
    EXPECT_EQ(HistoryLines(s.after), 600);

    const Tally tally = KillEverywhere(s);
    EXPECT_EQ(tally.mismatches, 0);
    for (const char* step :
         {"page", "begin: journal written", "begin: temporary file made", "journal: new written",
          "commit: daily file synced", "commit: journal written", "commit: appended",
          "commit: synced", "commit: renamed", "recovery: restored",
          "recovery: temporary removed"}) {
        EXPECT_TRUE(tally.steps.count(step)) << step;
    }
}

// The disk fills in the middle of the commit: a history file can take only
// part of its lines. The capture rolls back at once; killed while it does,
// the next program finishes the roll back.
TEST_F(CaptureCrashTest, KilledOnAFullDiskTheFolderIsRecoveredExactly) {
    sample_portal::Portal portal;
    Scenario s = Afternoon(portal);
    s.limit = rlim_t{256} * 1024;
    const std::string full = MiddleHistoryFile(portal);
    const std::string own = s.before[full];
    s.before[full] = Filler(s.limit - 5 - own.size()) + own;
    s.after = CleanRun(s);
    ASSERT_TRUE(Same(s.after, WithCapture(s.before, portal, kPm)));

    // Unkilled, the capture leaves the folder as it was.
    Probe(s);
    EXPECT_TRUE(Same(StateOf(dir_.path()), s.before));

    const Tally tally = KillEverywhere(s);
    EXPECT_EQ(tally.mismatches, 0);
    for (const char* step :
         {"commit: appended", "rollback: restored", "rollback: temporary removed"}) {
        EXPECT_TRUE(tally.steps.count(step)) << step;
    }
}

// --force on the newest capture: its lines are cut from the end of the
// history files and the new ones go in. Killed anywhere, the replaced
// capture's lines and daily file come back exactly.
TEST_F(CaptureCrashTest, KilledWhileReplacingTheNewestCaptureItComesBackExactly) {
    sample_portal::Portal portal;
    Scenario s = Afternoon(portal);
    s.after = CleanRun(s);  // the afternoon's capture, to be replaced
    sample_portal::Options nextDay;
    nextDay.day = 1;
    sample_portal::Portal moved(nextDay);
    s.before = s.after;
    s.host = moved.BaseUrl();
    s.force = true;
    s.after = CleanRun(s);
    EXPECT_EQ(HistoryLines(s.before), 600);
    EXPECT_EQ(HistoryLines(s.after), 600);  // 400 lines replaced, not added

    const Tally tally = KillEverywhere(s);
    EXPECT_EQ(tally.mismatches, 0);
    for (const char* step : {"commit: journal written", "commit: cut", "commit: appended",
                             "commit: synced", "commit: renamed", "recovery: restored"}) {
        EXPECT_TRUE(tally.steps.count(step)) << step;
    }
}

// --force on a full disk: after the cut, the new lines of a history file do
// not fit, and neither do the replaced lines when the roll back writes them
// back. The journal stays for the next program, which puts them back.
TEST_F(CaptureCrashTest, ReplacingOnAFullDiskTheReplacedLinesComeBack) {
    sample_portal::Portal portal;
    sample_portal::Options nextDay;
    nextDay.day = 1;
    sample_portal::Portal moved(nextDay);
    const std::string full = MiddleHistoryFile(moved);
    const std::string replaced =
        portal.ExpectedHistoryFiles("20050314pm")[platform::FromUtf8(full)];
    const std::string added = moved.ExpectedHistoryFiles("20050314pm")[platform::FromUtf8(full)];
    ASSERT_FALSE(replaced.empty());
    ASSERT_FALSE(added.empty());

    Scenario s = Afternoon(portal);
    const std::size_t filler = std::size_t{256} * 1024;
    s.before[full] = Filler(filler) + s.before[full];
    s.after = CleanRun(s);
    s.before = s.after;
    s.host = moved.BaseUrl();
    s.force = true;
    s.after = CleanRun(s);
    // Room for the file up to the cut and half of either set of lines.
    const std::size_t cut = s.before[full].size() - replaced.size();
    ASSERT_EQ(s.before[full].substr(cut), replaced);
    s.limit = cut + std::min(replaced.size(), added.size()) / 2;

    // Unkilled: the journal stays, the program says so, and the next one
    // puts everything back.
    PutState(dir_.path(), s.before);
    const auto limited = testing_support::RunWithFileSizeLimit(s.limit, [&] {
        const CommandRun run = Command(Args(s));
        throw std::runtime_error(std::to_string(run.status) + "|" + run.out);
    });
    EXPECT_EQ(limited.what,
              "2|rankelle-capture: 20050314pm.csv: capture stopped after 20 of 20 pages; nothing "
              "was kept, but some history files could not be put back yet: the next program to "
              "use this folder puts them back (the earlier daily file is kept as it was)\n");
    EXPECT_TRUE(StateOf(dir_.path()).count(kJournal));
    EXPECT_TRUE(RecoverStoppedCapture());
    EXPECT_TRUE(Same(StateOf(dir_.path()), s.before));

    const Tally tally = KillEverywhere(s);
    EXPECT_EQ(tally.mismatches, 0);
}

}  // namespace
