// rankelle-capture: one capture from a terminal or a scheduler.
#include <sys/ioctl.h>
#include <unistd.h>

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
    console.cleanUpOnSignal = true;
    const int status = RunCaptureCommand(args, std::cout, std::cerr, console);
    std::cout.flush();
    return status;
}
