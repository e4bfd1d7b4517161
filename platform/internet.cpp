#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// A session only remembers its agent; a request holds the whole response
// body, read by one transfer when the address is opened. A transfer
// that broke after the response had started keeps what arrived and the
// reason, and the reads hand out those bytes before they fail.
struct InternetObject {
    enum class Kind { kSession, kRequest };
    explicit InternetObject(Kind k) : kind(k) {}
    Kind kind;
    std::string agent;  // session
    std::string body;   // request
    std::size_t position = 0;
    bool broken = false;
    std::string error;
    InternetFault fault = InternetFault::kNone;
    int status = 0;
};

namespace {

std::atomic<int> g_liveHandles{0};
std::mutex g_limitsMutex;
InternetLimits g_limits;
thread_local std::string t_lastError;
thread_local InternetFault t_lastFault = InternetFault::kNone;

void SetLastError(std::string text, InternetFault fault) {
    t_lastError = std::move(text);
    t_lastFault = fault;
}

// What a failed transfer's code says to a user. `connected`: a connection
// was made; `started`: a response had begun.
InternetFault FaultOf(CURLcode rc, bool connected, bool started) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return InternetFault::kHostNotFound;
        case CURLE_COULDNT_CONNECT:
            return InternetFault::kRefused;
        case CURLE_OPERATION_TIMEDOUT:
            // The connect bound, or a silent server; past the total time
            // while data came, the transfer was too slow.
            return connected && started ? InternetFault::kTooSlow : InternetFault::kNoAnswer;
        case CURLE_GOT_NOTHING:
            return InternetFault::kNoAnswer;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            return started ? InternetFault::kBrokeOff : InternetFault::kNoAnswer;
        default:
            return InternetFault::kOther;
    }
}

bool GlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

InternetHandle NewHandle(InternetObject::Kind kind) {
    ++g_liveHandles;
    return new InternetObject(kind);
}

struct Transfer {
    CURL* curl = nullptr;
    std::string* body = nullptr;
    std::size_t cap = 0;
    bool capped = false;
    bool sized = false;  // the body's room was reserved from its announced length
    // Stall watch: the transfer ends when no byte has come for `stall`.
    std::chrono::steady_clock::duration stall{};
    std::chrono::steady_clock::time_point lastProgress{};
    curl_off_t lastReceived = 0;
    bool stalled = false;
    // Low-speed watch: from the first body byte on, the bytes received over
    // the last `lowSpeedTime` must reach lowSpeedBytesPerSecond a second.
    // Samples are kept at most a sixteenth of that window apart.
    std::size_t lowSpeedBytesPerSecond = 0;
    std::chrono::steady_clock::duration lowSpeedTime{};
    std::deque<std::pair<std::chrono::steady_clock::time_point, curl_off_t>> samples;
    bool tooSlow = false;
};

bool TooSlow(Transfer* transfer, std::chrono::steady_clock::time_point now, curl_off_t received) {
    const auto window = transfer->lowSpeedTime;
    if (transfer->lowSpeedBytesPerSecond == 0 || window <= window.zero() || received <= 0) {
        return false;
    }
    auto& samples = transfer->samples;
    if (samples.empty()) {
        samples.emplace_back(now, 0);  // the body begins: nothing counted yet
    } else if (now - samples.back().first >= window / 16) {
        samples.emplace_back(now, received);
    }
    // The newest sample that is at least a window old starts the span measured.
    while (samples.size() >= 2 && now - samples[1].first >= window) samples.pop_front();
    if (now - samples.front().first < window) return false;
    const double seconds = std::chrono::duration<double>(window).count();
    return static_cast<double>(received - samples.front().second) <
           static_cast<double>(transfer->lowSpeedBytesPerSecond) * seconds;
}

// libcurl calls this whenever the transfer loop turns (at least about once a
// second), also while nothing arrives.
int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (TooSlow(transfer, now, received)) {
        transfer->tooSlow = true;
        return 1;  // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    if (received != transfer->lastReceived) {
        transfer->lastReceived = received;
        transfer->lastProgress = now;
        return 0;
    }
    if (now - transfer->lastProgress >= transfer->stall) {
        transfer->stalled = true;
        return 1;
    }
    return 0;
}

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A body of announced length gets its room once (up to the cap) instead
    // of growing by doubling; the announcement is only a hint.
    if (!transfer->sized) {
        transfer->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0) {
            transfer->body->reserve(std::min(static_cast<std::size_t>(length), transfer->cap));
        }
    }
    const std::size_t room = transfer->cap - std::min(transfer->cap, transfer->body->size());
    if (n > room) {
        transfer->body->append(data, room);
        transfer->capped = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    transfer->body->append(data, n);
    return n;
}

bool HasWebScheme(std::string_view address) {
    const auto colon = address.find("://");
    if (colon == std::string_view::npos) return false;
    std::string scheme(address.substr(0, colon));
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return scheme == "http" || scheme == "https";
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The resolver cache in force on this thread (the innermost ScopedInternetShare).
thread_local ScopedInternetShare* t_share = nullptr;

// The idle hook in force on this thread, and whether it is running now.
thread_local ScopedInternetIdle* t_idle = nullptr;
thread_local bool t_inIdle = false;

constexpr auto kIdleInterval = std::chrono::milliseconds(50);

}  // namespace

// What a ScopedInternetShare holds: libcurl's share handle, set to share the
// DNS cache only, with a lock in case libcurl ever touches it from another
// thread.
struct ScopedInternetShare::State {
    CURLSH* share = nullptr;
    std::mutex mutex;
};

struct InternetShareAccess {
    // The share handle in force on this thread, or null.
    static CURLSH* Current() {
        return t_share && t_share->state_ ? t_share->state_->share : nullptr;
    }
};

struct InternetIdleAccess {
    // True when a hook is set on this thread and not running now.
    static bool Ready() { return t_idle != nullptr && t_idle->idle_ && !t_inIdle; }
    static void Call() {
        // A transfer started from inside the hook must not enter it again.
        t_inIdle = true;
        struct Reset {
            ~Reset() { t_inIdle = false; }
        } reset;
        t_idle->idle_();
    }
};

namespace {

// Runs one easy transfer to its end, as curl_easy_perform would, through a
// multi handle of its own so that the idle hook can be called between polls.
// Without a hook the loop waits as curl_easy_perform does.
CURLcode Perform(CURL* curl) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
    struct Remove {
        CURLM* multi;
        CURL* curl;
        ~Remove() { curl_multi_remove_handle(multi, curl); }
    } remove{multi.get(), curl};

    const bool hooked = InternetIdleAccess::Ready();
    auto nextIdle = std::chrono::steady_clock::now() + kIdleInterval;
    CURLMcode mc = CURLM_OK;
    for (;;) {
        int timeout = 1000;
        if (hooked) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                nextIdle - std::chrono::steady_clock::now());
            timeout = static_cast<int>(
                std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, kIdleInterval.count()));
        }
        mc = curl_multi_poll(multi.get(), nullptr, 0, timeout, nullptr);
        if (mc != CURLM_OK) break;
        int running = 0;
        mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) break;
        if (!running) {
            int left = 0;
            if (CURLMsg* msg = curl_multi_info_read(multi.get(), &left);
                msg && msg->msg == CURLMSG_DONE) {
                return msg->data.result;
            }
        }
        if (hooked && InternetIdleAccess::Ready() && std::chrono::steady_clock::now() >= nextIdle) {
            nextIdle = std::chrono::steady_clock::now() + kIdleInterval;
            InternetIdleAccess::Call();
        }
    }
    return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

}  // namespace

InternetHandle InternetOpen(std::string_view agent) {
    if (!GlobalInit()) {
        SetLastError("libcurl could not be initialised", InternetFault::kOther);
        return nullptr;
    }
    InternetHandle session = NewHandle(InternetObject::Kind::kSession);
    session->agent.assign(agent);
    return session;
}

InternetHandle InternetOpenUrl(InternetHandle session, std::string_view address) {
    if (!session || session->kind != InternetObject::Kind::kSession) {
        SetLastError("not a session handle", InternetFault::kOther);
        return nullptr;
    }
    // libcurl takes C strings; an address with a zero byte in it would be cut short.
    if (address.find('\0') != std::string_view::npos ||
        session->agent.find('\0') != std::string::npos) {
        SetLastError("URL contains a zero byte", InternetFault::kOther);
        return nullptr;
    }
    // libcurl would guess "http" for an address without a scheme; we take
    // only addresses that say http or https themselves.
    if (!HasWebScheme(address)) {
        SetLastError("not an http or https address", InternetFault::kOther);
        return nullptr;
    }
    const InternetLimits limits = GetInternetLimits();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        SetLastError("libcurl could not create a transfer", InternetFault::kOther);
        return nullptr;
    }
    const std::string url(address);
    std::string body;
    Transfer transfer;
    transfer.curl = curl.get();
    transfer.body = &body;
    transfer.cap = limits.bodyCap;
    transfer.stall = limits.stall;
    transfer.lastProgress = std::chrono::steady_clock::now();
    transfer.lowSpeedBytesPerSecond = limits.lowSpeedBytesPerSecond;
    transfer.lowSpeedTime = limits.lowSpeedTime;
    char errorBuffer[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, session->agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Host names already resolved in this run come from the shared cache;
    // the connection is this transfer's own all the same.
    if (CURLSH* share = InternetShareAccess::Current()) curl_easy_setopt(c, CURLOPT_SHARE, share);

    const CURLcode rc = Perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    std::string reason;
    InternetFault fault = InternetFault::kNone;
    if (rc != CURLE_OK) {
        double connectTime = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME, &connectTime);
        const bool started = status != 0 || !body.empty();
        fault = FaultOf(rc, connectTime > 0, started);
        if (transfer.capped) {
            fault = InternetFault::kBrokeOff;
            reason = "response body larger than " + std::to_string(limits.bodyCap) + " bytes";
        } else if (transfer.stalled) {
            fault = InternetFault::kNoAnswer;
            reason =
                "no data received for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(limits.stall).count()) +
                " ms";
        } else if (transfer.tooSlow) {
            fault = InternetFault::kTooSlow;
            reason = "fewer than " + std::to_string(limits.lowSpeedBytesPerSecond) +
                     " bytes a second received over " +
                     std::to_string(limits.lowSpeedTime.count()) + " ms";
        } else {
            reason = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        }
        // Nothing came back from the server: the address could not be opened.
        if (status == 0 && body.empty()) {
            SetLastError(std::move(reason), fault);
            return nullptr;
        }
    }
    InternetHandle request = NewHandle(InternetObject::Kind::kRequest);
    request->body = std::move(body);
    request->broken = rc != CURLE_OK;
    request->error = std::move(reason);
    request->fault = fault;
    request->status = static_cast<int>(status);
    return request;
}

bool InternetReadFile(InternetHandle request, char* buffer, std::size_t toRead, std::size_t* read) {
    if (read) *read = 0;
    if (!request || request->kind != InternetObject::Kind::kRequest || !read ||
        (!buffer && toRead > 0)) {
        SetLastError("invalid read", InternetFault::kOther);
        return false;
    }
    const std::size_t left = request->body.size() - request->position;
    const std::size_t n = std::min(left, toRead);
    if (n > 0) {
        std::memcpy(buffer, request->body.data() + request->position, n);
        request->position += n;
        *read = n;
        return true;
    }
    if (request->broken && toRead > 0) {
        SetLastError(request->error, request->fault);
        return false;
    }
    return true;
}

bool InternetReadAll(InternetHandle request, std::string& out) {
    if (!request || request->kind != InternetObject::Kind::kRequest) {
        SetLastError("invalid read", InternetFault::kOther);
        return false;
    }
    std::string& body = request->body;
    if (request->position == 0 && out.empty()) {
        out.swap(body);
    } else {
        out.append(body, request->position);
    }
    body.clear();
    request->position = 0;
    if (request->broken) {
        SetLastError(request->error, request->fault);
        return false;
    }
    return true;
}

void InternetCloseHandle(InternetHandle handle) {
    if (!handle) return;
    delete handle;
    --g_liveHandles;
}

std::string InternetLastError() { return t_lastError; }

InternetFault InternetLastFault() { return t_lastFault; }

int InternetStatus(InternetHandle request) {
    return request && request->kind == InternetObject::Kind::kRequest ? request->status : 0;
}

ScopedInternetIdle::ScopedInternetIdle(std::function<void()> idle)
    : idle_(std::move(idle)), previous_(t_idle) {
    t_idle = this;
}

ScopedInternetIdle::~ScopedInternetIdle() { t_idle = previous_; }

namespace {

void LockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)->lock();
}

void UnlockShare(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

}  // namespace

ScopedInternetShare::ScopedInternetShare() : state_(nullptr), previous_(t_share) {
    if (GlobalInit()) {
        state_ = new State;
        state_->share = curl_share_init();
        if (state_->share) {
            curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &LockShare);
            curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
            curl_share_setopt(state_->share, CURLSHOPT_USERDATA, &state_->mutex);
            if (curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) !=
                CURLSHE_OK) {
                curl_share_cleanup(state_->share);
                state_->share = nullptr;
            }
        }
    }
    t_share = this;
}

// Every transfer that used the share has ended (InternetOpenUrl runs each to
// its end and cleans its handle up), so the share is in use by none.
ScopedInternetShare::~ScopedInternetShare() {
    t_share = previous_;
    if (state_ && state_->share) curl_share_cleanup(state_->share);
    delete state_;
}

void SetInternetLimits(const InternetLimits& limits) {
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

InternetLimits GetInternetLimits() {
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

int InternetLiveHandles() { return g_liveHandles.load(); }

}  // namespace platform
