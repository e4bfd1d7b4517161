#include "cli/pending_daily_file.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

#include "platform/mbcs.h"

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The temporary daily file's name for the signal handler, valid while the
// flag is set: the name is written before the flag is (release), and the
// handler reads the flag before the name (acquire), on whichever thread it runs.
char g_temporaryName[4096];
std::atomic<bool> g_haveTemporary{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");
std::array<struct sigaction, 3> g_previous{};

extern "C" void RemoveTemporaryAndStop(int signal) {
    if (g_haveTemporary.load(std::memory_order_acquire)) ::unlink(g_temporaryName);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While it lives, the signals wait (they arrive when it goes): creating a
// file and watching its name, or giving the name up again, is one step.
class SignalsHeld {
  public:
    explicit SignalsHeld(bool enabled) : enabled_(enabled) {
        if (!enabled_) return;
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kSignals) sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() {
        if (enabled_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    bool enabled_;
    sigset_t previous_{};
};

// "." + name + "." + six random letters or digits: hidden, beside the daily
// file, and never the name of anything else. `base` is TemporaryBase's.
std::string TemporaryName(const std::string& folder, const std::string& base) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = folder + "." + base + ".";
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

}  // namespace

std::string TemporaryBase(std::string_view base) {
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAdded = 8;  // "." before, "." and six letters after
    std::string_view kept = base;
    while (!kept.empty() && platform::ToUtf8(kept).size() + kAdded > kNameMax) {
        // Drop the last whole character.
        std::size_t last = 0;
        for (std::size_t at = 0; at < kept.size();) {
            last = at;
            at += platform::IsLeadByte(static_cast<unsigned char>(kept[at])) ? 2 : 1;
        }
        kept = kept.substr(0, last);
    }
    return std::string(kept);
}

PendingDailyFile::PendingDailyFile(bool cleanUpOnSignal) : signals_(cleanUpOnSignal) {
    if (!signals_) return;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

PendingDailyFile::~PendingDailyFile() {
    Drop();
    if (!signals_) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
}

void PendingDailyFile::Watch(const std::string& systemName) {
    if (!signals_ || systemName.size() >= sizeof g_temporaryName) return;
    std::memcpy(g_temporaryName, systemName.c_str(), systemName.size() + 1);
    g_haveTemporary.store(true, std::memory_order_release);
}

void PendingDailyFile::Forget() { g_haveTemporary.store(false, std::memory_order_release); }

bool PendingDailyFile::Create(const std::string& folder, std::string_view base) {
    // The name is watched before the file exists, and dropped again when the
    // file could not be made, with the signals held meanwhile: a stop request
    // never leaves a temporary file behind, nor removes a file of that name
    // that was not this capture's.
    const std::string kept = TemporaryBase(base);
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(folder, kept);
        const SignalsHeld held(signals_);
        Watch(platform::ToUtf8(name));
        if (file_.Open(name, platform::TextFile::Mode::kCreate)) {
            name_ = std::move(name);
            return true;
        }
        err = errno;
        Forget();
        if (err != EEXIST) break;
    }
    errno = err;
    return false;
}

void PendingDailyFile::SyncAndClose() {
    file_.Sync();
    file_.Close();
}

bool PendingDailyFile::Commit(const std::string& dailyFile, bool replace) {
    if (!platform::RenameName(name_, dailyFile, replace)) return false;
    const SignalsHeld held(signals_);
    name_.clear();
    Forget();
    return true;
}

void PendingDailyFile::Drop() {
    if (name_.empty()) return;
    const SignalsHeld held(signals_);
    ::unlink(platform::ToUtf8(name_).c_str());
    name_.clear();
    Forget();
}
