// The settings file, shared by the window, rankelle-capture and the timer:
// $XDG_CONFIG_HOME/rankelle/rankelle.conf, an INI file in UTF-8.
//
//   [services]
//   ranking=http://ranking.example.com
//   quote=http://quote.example.com
//   price=http://price.example.com
//   [capture]
//   retries=2
//   [export]
//   database=/home/me/rankelle.sqlite
//
// Every line is a [section], a name=value pair, a comment (';' or '#' first)
// or blank. Section and key names compare without regard to ASCII case and
// spaces around them; values are taken whole, ';' included (no comment after
// a value, no continuation lines). Unknown sections and keys are ignored when
// read and kept when written.
//
// Where a host comes from, first found wins: the command-line option, the
// environment (RANKELLE_RANKING_HOST, RANKELLE_QUOTE_HOST,
// RANKELLE_PRICE_HOST, taken once when the program starts), the settings
// file, the compiled-in default. An empty environment variable counts as
// unset. A bad option or environment value is an error, reported as a bad
// option is (the resolution names it and falls back to the next source, for
// a caller that carries on); a bad line of the file only makes the file bad
// (its path and line are reported, the rest of it is still used).
//
// No Qt; reads no process state except in Environment::FromProcess.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The three web services.
enum class Service { kRanking, kQuote, kPrice };
inline constexpr std::array<Service, 3> kServices = {Service::kRanking, Service::kQuote,
                                                     Service::kPrice};

// "ranking", "quote", "price": the key in [services], also the name shown.
std::string_view ServiceKey(Service service);
// "RANKELLE_RANKING_HOST", "RANKELLE_QUOTE_HOST", "RANKELLE_PRICE_HOST".
std::string_view ServiceEnvironmentVariable(Service service);
// "--ranking-host", "--quote-host", "--price-host".
std::string_view ServiceOption(Service service);

// One value for each service.
template <typename T>
struct PerService {
    T ranking{};
    T quote{};
    T price{};

    T& operator[](Service service) {
        return service == Service::kRanking ? ranking : service == Service::kQuote ? quote : price;
    }
    const T& operator[](Service service) const {
        return service == Service::kRanking ? ranking : service == Service::kQuote ? quote : price;
    }
    bool operator==(const PerService&) const = default;
};

// Hosts, "http[s]://host[:port]" each; empty for "none given".
using HostTexts = PerService<std::string>;
// Hosts given on the command line; an option given empty is given (and bad).
using HostOptions = PerService<std::optional<std::string>>;

// ---------------------------------------------------------------------------
// The host check

inline constexpr std::size_t kMaxHostLength = 2048;     // the whole "http://...:port"
inline constexpr std::size_t kMaxHostNameLength = 253;  // the name between "//" and ':'

// Why a host is refused. The numbers are stable: the window shows each in its
// own words.
enum class HostProblem {
    kNone = 0,
    kEmpty = 1,         // nothing given
    kTooLong = 2,       // more than kMaxHostLength characters
    kSpace = 3,         // a space or a control character
    kScheme = 4,        // not http:// or https://
    kUserInfo = 5,      // user@host
    kPath = 6,          // a path after the host
    kQuery = 7,         // "?..."
    kFragment = 8,      // "#..."
    kNoHost = 9,        // nothing between "//" and the port or the end
    kHostTooLong = 10,  // a name of more than kMaxHostNameLength characters
    kBadHostName = 11,  // a character other than letters, digits, '-' and '.', or an empty label
    kBadIpv6 = 12,      // brackets that hold no IPv6 address, or one without brackets
    kBadPort = 13,      // a port that is not a number from 1 to 65535
};

// The reason in plain English, one clause without the value ("the port is not
// a number from 1 to 65535"); empty for kNone.
std::string_view HostProblemText(HostProblem problem);

struct HostCheck {
    HostProblem problem = HostProblem::kNone;
    std::string host;  // normalised when good: scheme in lower case, a trailing '/' dropped

    bool ok() const { return problem == HostProblem::kNone; }
    std::string_view reason() const { return HostProblemText(problem); }
};

// The one check of a host, for the file, the environment and the options:
// "http://" or "https://" (any case), a host name or IPv4 address, or an IPv6
// address in brackets, an optional ":port" (1 to 65535), and at most a
// trailing '/' after it, which is dropped.
HostCheck CheckHost(std::string_view text);

// ---------------------------------------------------------------------------
// The environment, as the program started

struct Environment {
    std::string xdgConfigHome;  // XDG_CONFIG_HOME
    std::string home;           // HOME (the password database's home when unset)
    HostTexts hosts;            // RANKELLE_*_HOST; empty when unset or empty

    // The process's variables, read once; the one place that calls getenv.
    static Environment FromProcess();
};

// $XDG_CONFIG_HOME/rankelle/rankelle.conf, or $HOME/.config/rankelle/rankelle.conf
// when XDG_CONFIG_HOME is unset, empty or not absolute; empty when neither
// gives an absolute folder.
std::string SettingsPath(const Environment& env);

// ---------------------------------------------------------------------------
// Reading

inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 5;
// Larger files are refused as a whole: a settings file is a few lines.
inline constexpr std::size_t kMaxSettingsFileSize = std::size_t{1024} * 1024;

// The first thing wrong with a settings file.
struct SettingsProblem {
    std::string path;
    int line = 0;  // 1 for the first line; 0 for the file as a whole (unreadable)
    std::string reason;

    // "PATH:LINE: REASON", or "PATH: REASON" for the file as a whole.
    std::string Message() const;
};

struct SettingsFile {
    std::string path;
    bool exists = false;  // false also for an empty path; a missing file is no problem

    // [services]: each host checked and normalised; empty when the file gives
    // none or a bad one.
    HostTexts hosts;
    // [services] as written, the last of each key, good or bad (what a
    // settings window shows for editing).
    HostTexts writtenHosts;
    // [capture] retries, 0 to kMaxRetries.
    int retries = kDefaultRetries;
    // [export] database; empty when not given.
    std::string exportDatabase;

    // The first bad line, or the reason the file could not be read. What
    // could not be read keeps its default; good values are kept.
    std::optional<SettingsProblem> problem;
};

// Reads the settings file at `path`. Never throws.
SettingsFile ReadSettings(const std::string& path);

// ---------------------------------------------------------------------------
// Where each host comes from

enum class HostSource { kOption, kEnvironment, kFile, kDefault };

struct ResolvedHost {
    std::string host;
    HostSource source = HostSource::kDefault;
};

struct ResolvedHosts {
    PerService<ResolvedHost> hosts;
    // One line for each bad option or environment value, e.g.
    // "RANKELLE_QUOTE_HOST: the address does not start with http:// or https://";
    // that host came from the next source.
    std::vector<std::string> errors;

    const ResolvedHost& operator[](Service service) const { return hosts[service]; }
    HostTexts Hosts() const;
};

// True for a placeholder host, one whose name ends in ".invalid" (what a
// build made without host options has): no service answers there.
bool IsPlaceholderHost(std::string_view host);

// Option, environment, file, `defaults` (the compiled-in hosts, taken as
// they are).
ResolvedHosts ResolveHosts(const HostOptions& options, const Environment& env,
                           const SettingsFile& file, const HostTexts& defaults);

// "from the option --ranking-host", "from the environment variable
// RANKELLE_RANKING_HOST", "from the settings file PATH", "built in".
std::string SourceText(Service service, HostSource source, std::string_view settingsPath);

// One line a host: "ranking: http://... (from the settings file /path)\n".
std::string DescribeHosts(const ResolvedHosts& hosts, std::string_view settingsPath);

// ---------------------------------------------------------------------------
// Writing

// Sets the three hosts in [services] of the file at `path`: a non-empty host
// replaces that key's lines (or is added, with the section when missing), an
// empty one removes them. Every other line stays as it was, bytes and order.
// Each host is checked first and written normalised; nothing is written when
// one is bad. The folders are created when missing (0700). The new file is
// written beside the old one under a temporary name, synced, and renamed into
// place (a symbolic link is followed: its target is replaced). Returns the
// reason, with the path, when the file was not written; nothing on success.
// Never throws.
std::optional<std::string> WriteSettings(const std::string& path, const HostTexts& hosts);

}  // namespace platform
