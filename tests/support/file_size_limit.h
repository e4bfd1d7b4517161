// Runs code in a child process whose files may not grow past a given size,
// so that a write stops part-way exactly there, as on a full disk, without
// root and without filling a real disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/text_file.h"

namespace testing_support {

// What the child saw: whether `body` threw a FileError, and which.
struct LimitedRun {
    bool finished = false;  // the child ran to its end (returned or threw)
    bool threw = false;
    int sysErrno = 0;
    std::string fullPath;
    std::string what;  // another exception's message, if any
};

// Runs `body` in a forked child with RLIMIT_FSIZE set to `limit` bytes and
// SIGXFSZ ignored: a write past the limit writes what fits, and the next
// one fails with EFBIG. The child's file changes are visible afterwards.
inline LimitedRun RunWithFileSizeLimit(rlim_t limit, const std::function<void()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        std::string report = "R";  // returned
        try {
            body();
        } catch (const platform::FileError& e) {
            // Appended: GCC 12 at -O3 warns of "F" + a temporary (-Wrestrict).
            std::string failed(1, 'F');
            failed += std::to_string(e.sysErrno());
            failed += '\n';
            failed += e.fullPath();
            report = std::move(failed);
        } catch (const std::exception& e) {
            report = std::string("E") + e.what();
        }
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    LimitedRun run;
    if (report.empty() || !WIFEXITED(status)) return run;
    run.finished = true;
    if (report[0] == 'F') {
        run.threw = true;
        const auto newline = report.find('\n');
        run.sysErrno = std::stoi(report.substr(1, newline - 1));
        run.fullPath = report.substr(newline + 1);
    } else if (report[0] == 'E') {
        run.what = report.substr(1);
    }
    return run;
}

}  // namespace testing_support
