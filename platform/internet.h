// A synchronous HTTP client session over libcurl, shaped like the four
// operations the page fetcher relies on: open a session, open an address,
// read the body in pieces, close.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct InternetObject;
using InternetHandle = InternetObject*;

// A session whose requests send `agent` as their User-Agent. Null on failure.
InternetHandle InternetOpen(std::string_view agent);

// Opens `address` (http or https) in the session. Null when the address is
// malformed, its scheme is not http/https, its host does not resolve or
// nothing answers. An error status is no failure.
InternetHandle InternetOpenUrl(InternetHandle session, std::string_view address);

// Reads at most `toRead` bytes of the body into `buffer`. Success with
// *read == 0 means the body is complete. Fails when the transfer broke,
// stalled or passed the body cap. Kept interface: a capture reads the body
// with InternetReadAll, which must give the same bytes and the same end.
bool InternetReadFile(InternetHandle request, char* buffer, std::size_t toRead, std::size_t* read);

// The rest of the body in one piece, appended to `out` (handed over without a
// copy when nothing was read from the request yet and `out` is empty). The
// same bytes, and the same end, as reading it with InternetReadFile to the
// end: true when the body is complete; false when the transfer broke (what
// arrived is appended all the same) or `request` is no request handle, with
// InternetLastError telling why.
bool InternetReadAll(InternetHandle request, std::string& out);

// Closes a session or a request handle; null is ignored.
void InternetCloseHandle(InternetHandle handle);

// Why the last failed InternetOpen, InternetOpenUrl or InternetReadFile on
// this thread failed (libcurl's error text, or our own); empty before any failure.
std::string InternetLastError();

// What kind of failure a transfer met, in the terms a user can act on.
enum class InternetFault {
    kNone,
    kHostNotFound,  // the host name does not resolve
    kRefused,       // the connection is refused (or the host cannot be reached)
    kNoAnswer,      // no connection, or no data, within the limits
    kTooSlow,       // slower than the low-speed rule, or past the total time
    kBrokeOff,      // the transfer broke off, or the body passed the cap
    kOther,         // anything else: a malformed address, TLS, too many redirects
};

// The kind of the last failure on this thread, as InternetLastError tells it.
InternetFault InternetLastFault();

// The HTTP status of a request (its last response, after redirects); 0 when
// none arrived or `request` is no request.
int InternetStatus(InternetHandle request);

// Bounds of every transfer, so that a dead, slow or endless server cannot hold
// the caller for long. A transfer started after SetInternetLimits uses the new ones.
struct InternetLimits {
    std::chrono::milliseconds connect{10'000};  // to get a connection
    std::chrono::milliseconds stall{20'000};    // no byte received for this long ends the transfer
    std::chrono::milliseconds total{60'000};    // a whole transfer, headers and body
    // Once the body has begun, fewer than lowSpeedBytesPerSecond * lowSpeedTime
    // bytes over the last lowSpeedTime end the transfer (a trickle). Zero in
    // either turns this rule off.
    std::size_t lowSpeedBytesPerSecond = 1000;
    std::chrono::milliseconds lowSpeedTime{15'000};
    int maxRedirects = 10;
    std::size_t bodyCap = std::size_t{16} << 20;  // past it the read fails
};
void SetInternetLimits(const InternetLimits& limits);
InternetLimits GetInternetLimits();

// While one is alive, InternetOpenUrl calls `idle` on this thread about every
// 50 ms (never more than 100 ms apart, unless `idle` itself takes longer) for
// as long as its transfer is under way: resolving, connecting, waiting for
// data, receiving. A window uses it to keep painting while a download runs on
// its own thread. Scopes nest (the innermost is in force, the outer one comes
// back when it ends) and belong to the thread that made them. The hook is
// never entered twice: a transfer started from inside it runs without it. An
// exception out of `idle` ends the transfer (nothing is left open) and
// leaves InternetOpenUrl.
class ScopedInternetIdle {
  public:
    explicit ScopedInternetIdle(std::function<void()> idle);
    ~ScopedInternetIdle();
    ScopedInternetIdle(const ScopedInternetIdle&) = delete;
    ScopedInternetIdle& operator=(const ScopedInternetIdle&) = delete;

  private:
    friend struct InternetIdleAccess;
    std::function<void()> idle_;
    ScopedInternetIdle* previous_;
};

// While one is alive, the transfers that InternetOpenUrl starts on this thread
// share one cache of resolved host names (libcurl's share interface for DNS),
// so that a run of downloads from one host asks the system's resolver once,
// as a desktop system's resolver cache would serve repeated look-ups. Nothing
// else is shared: every transfer still opens its own connection. Scopes nest
// (the innermost is in force) and belong to the thread that made them. Where
// libcurl cannot make a share, transfers resolve each name themselves.
class ScopedInternetShare {
  public:
    ScopedInternetShare();
    ~ScopedInternetShare();
    ScopedInternetShare(const ScopedInternetShare&) = delete;
    ScopedInternetShare& operator=(const ScopedInternetShare&) = delete;

  private:
    friend struct InternetShareAccess;
    struct State;
    State* state_;
    ScopedInternetShare* previous_;
};

// Handles currently open (sessions and requests), for leak checks.
int InternetLiveHandles();

}  // namespace platform
