// sample-portal --port N [--seed S] [--day D] [--fault NAME]: serves the
// stand-in ranking portal on 127.0.0.1 until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sample_portal.h"

namespace {

// Prints the usage line and returns 2, which main passes on as the exit status for any bad or
// missing argument.
int Usage() {
    std::fprintf(stderr,
                 "usage: sample-portal --port N [--seed S] [--day D] [--fault "
                 "none|not-found|cut-body|stall|endless|crlf|zero-byte|trickle|slow-endless|"
                 "cut-after-table]\n");
    return 2;
}

// Accepts only a whole decimal number. strtol must consume at least one character and stop at the
// terminating zero, and the value must lie in [min, max]; otherwise the result is false.
bool ToInt(const char* text, long min, long max, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && *value >= min && *value <= max;
}

}  // namespace

int main(int argc, char** argv) {
    sample_portal::Options options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a flag in last place is a usage error.
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        long number = 0;
        if (arg == "--port" && ToInt(value, 0, 65535, &number)) {
            options.port = static_cast<int>(number);
            havePort = true;
        } else if (arg == "--seed" && ToInt(value, 0, 0xFFFFFFFFL, &number)) {
            options.seed = static_cast<unsigned>(number);
        } else if (arg == "--day" && ToInt(value, 0, 100000, &number)) {
            options.day = static_cast<int>(number);
        } else if (arg == "--fault" && sample_portal::ParseFault(value, &options.fault)) {
        } else {
            return Usage();
        }
    }
    if (!havePort) return Usage();

    // Block the stop signals before the server threads start, then wait for one here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads started later inherit this mask, so SIGINT or SIGTERM stays pending for sigwait
    // below rather than ending the process mid-request.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        sample_portal::Portal portal(options);
        // The base URL is flushed at once so a parent reading the pipe learns the port, which
        // matters with --port 0.
        std::printf("%s\n", portal.BaseUrl().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        portal.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample-portal: %s\n", e.what());
        return 1;
    }
    return 0;
}
