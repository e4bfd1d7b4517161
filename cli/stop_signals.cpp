/*
 * Installs handlers for SIGINT, SIGTERM and SIGHUP that only record the signal in an atomic, and
 * restores the previous handlers on destruction. The capture polls Requested, and EndIfRequested
 * ends the program with the noted signal's default action.
 */
#include "cli/stop_signals.h"

#include <array>
#include <atomic>
#include <csignal>

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler writes it");
std::array<struct sigaction, 3> g_previous{};

extern "C" void NoteStop(int signal) {
    int none = 0;
    // Exchanging from 0 keeps the first signal: a SIGTERM after a SIGINT leaves SIGINT noted.
    g_requested.compare_exchange_strong(none, signal);
}

}  // namespace

StopSignals::StopSignals(bool enabled) : enabled_(enabled) {
    if (!enabled_) return;
    // Clears any request left from an earlier object before the handlers go in.
    g_requested = 0;
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

StopSignals::~StopSignals() {
    if (!enabled_) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
}

int StopSignals::Requested() { return g_requested.load(); }

void StopSignals::EndIfRequested() {
    const int signal = g_requested.load();
    if (!enabled_ || signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
