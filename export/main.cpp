// rankelle-export: a folder's captures into a SQLite database or a CSV file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "export/export_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    ExportConsole console;
    console.cleanUpOnSignal = true;
    int status = RunExportCommand(args, std::cout, std::cerr, console);
    // A summary that never arrived (a full disk) is a failed write.
    errno = 0;
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int cause = errno;
        std::cerr << "rankelle-export: cannot write to standard output"
                  << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string())
                  << "\n";
        if (status != export_status::kUsage) status = export_status::kFileError;
    }
    return status;
}
