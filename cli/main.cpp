// rankelle-capture: one capture from a terminal or a scheduler.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/capture_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    CaptureConsole console;
    console.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    winsize size{};
    if (console.errIsTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        console.columns = size.ws_col;
    }
    console.stopOnSignal = true;
    // A closed pipe on standard output or standard error never stops a
    // capture: the write fails, the progress is dropped, the capture goes on.
    std::signal(SIGPIPE, SIG_IGN);
    int status = RunCaptureCommand(args, std::cout, std::cerr, console);
    // Output that never arrived (a full disk) is a failed write, not a success.
    errno = 0;
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int cause = errno;
        std::cerr << "rankelle-capture: cannot write to standard output"
                  << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string())
                  << "\n";
        if (status == capture_status::kComplete || status == capture_status::kIncomplete) {
            status = capture_status::kFileError;
        }
    }
    return status;
}
