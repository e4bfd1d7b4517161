/*
 * Reads, checks and rewrites the program's INI settings file, and decides which host each service
 * uses. ReadSettings loads the file with ReadWholeFile, hands it to inih through ParseIni and
 * checks each pair, recording the first bad line and its reason. CheckHost vets and normalises
 * every address, whichever source it comes from. ResolveHosts then ranks command-line option,
 * environment variable, file and built-in default. WriteSettings checks the new hosts first, then
 * edits only the [services] lines in place (NewContents) and swaps the result in through a
 * temporary file (ReplaceFile), so the rest of the file keeps its bytes.
 */
#include "platform/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ini.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr std::string_view kServicesSection = "services";

// Only the four ASCII whitespace bytes count; other control bytes are kept by Trim.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Section and key names: ASCII case and the spaces around them do not count.
bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Matches a written key against each service's key by SameName, so " Ranking " finds kRanking;
// nullopt for a key no service has, which callers ignore.
std::optional<Service> ServiceOfKey(std::string_view name) {
    for (Service service : kServices) {
        if (SameName(name, ServiceKey(service))) return service;
    }
    return std::nullopt;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// ---------------------------------------------------------------------------
// The host check's parts

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// At most five digits before conversion, so strtol never sees a long number; "00080" passes as 80,
// while "0", "65536" and an empty port fail.
bool GoodPort(std::string_view port) {
    if (!IsDigits(port) || port.size() > 5) return false;
    const long value = std::strtol(std::string(port).c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}

// Labels are counted between dots: a leading dot, "..", a trailing dot or a label of 64 characters
// each give kBadHostName. For example "a..b" fails at the second dot with label 0, while
// "api.example" ends with label 7 and passes.
HostProblem CheckHostName(std::string_view name) {
    if (name.empty()) return HostProblem::kNoHost;
    if (name.size() > kMaxHostNameLength) return HostProblem::kHostTooLong;
    std::size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) return HostProblem::kBadHostName;
            label = 0;
            continue;
        }
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed || ++label > 63) return HostProblem::kBadHostName;
    }
    return label == 0 ? HostProblem::kBadHostName : HostProblem::kNone;
}

// host[:port] or [v6]:port, after "scheme://" and before the first '/', '?' or '#'.
HostProblem CheckAuthority(std::string_view authority) {
    // The host name is checked before the port, so "bad!:99999" reports kBadHostName, not
    // kBadPort.
    if (authority.empty()) return HostProblem::kNoHost;
    std::string_view port;
    bool hasPort = false;
    // Bracketed form: "[::1]:8080" gives close 4, address "::1" and port "8080"; "[::1]" alone has
    // no port, and anything but ':' after ']' is kBadIpv6.
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return HostProblem::kBadIpv6;
        const std::string address(authority.substr(1, close - 1));
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return HostProblem::kBadIpv6;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return HostProblem::kBadIpv6;
            hasPort = true;
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            // Two colons: an IPv6 address without its brackets.
            if (authority.find(':', colon + 1) != std::string_view::npos) {
                return HostProblem::kBadIpv6;
            }
            // "host:" yields an empty port, which GoodPort refuses as kBadPort.
            hasPort = true;
            port = authority.substr(colon + 1);
        }
        // With no colon, colon is npos and substr takes the whole authority.
        const HostProblem name = CheckHostName(authority.substr(0, colon));
        if (name != HostProblem::kNone) return name;
    }
    if (hasPort && !GoodPort(port)) return HostProblem::kBadPort;
    return HostProblem::kNone;
}

// ---------------------------------------------------------------------------
// Reading the file

// A whole file, or why it could not be read.
struct FileBytes {
    // True once open succeeded, even if reading then failed; a missing file leaves it false with
    // no error.
    bool exists = false;
    std::string bytes;
    std::string error;  // empty when read (or missing)
    // Kept so that a rewrite can give the new file the old one's permission bits.
    mode_t mode = 0;
};

FileBytes ReadWholeFile(const std::string& path) {
    FileBytes file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file, or no folder on the way to it: nothing to read.
        if (errno != ENOENT && errno != ENOTDIR) file.error = "cannot be read: " + ErrnoText(errno);
        return file;
    }
    file.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.error = "cannot be read: " + ErrnoText(errno);
    } else if (S_ISDIR(st.st_mode)) {
        file.error = "is a folder, not a file";
    } else {
        // The permission bits with the setuid, setgid and sticky bits; the file type bits are
        // dropped.
        file.mode = st.st_mode & 07777;
        char buffer[8192];
        while (file.error.empty()) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                file.error = "cannot be read: " + ErrnoText(errno);
            } else if (got == 0) {
                break;
            } else if (file.bytes.size() + static_cast<std::size_t>(got) > kMaxSettingsFileSize) {
                file.error = "is larger than 1 MiB";
            } else {
                file.bytes.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    return file;
}

// Feeds a text to inih line by line, like fgets, and knows which line the
// parser is on (inih's handler is not told).
struct LineReader {
    // ReadChunk advances pos through this text; line is the 1-based number of the line the last
    // chunk came from.
    std::string_view text;
    std::size_t pos = 0;
    int line = 0;
    // Lets a line longer than inih's buffer be counted once: only a chunk that begins after a '\n'
    // starts a new line.
    bool atLineStart = true;
};

char* ReadChunk(char* out, int size, void* stream) {
    auto* reader = static_cast<LineReader*>(stream);
    // A size of 1 leaves no room for a byte besides the terminator, so it is treated as the end,
    // as is an exhausted text.
    if (reader->pos >= reader->text.size() || size <= 1) return nullptr;
    if (reader->atLineStart) ++reader->line;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t n = 0;
    while (n < room && reader->pos < reader->text.size()) {
        const char c = reader->text[reader->pos++];
        out[n++] = c;
        if (c == '\n') break;
    }
    out[n] = '\0';
    // n is at least 1 here, since the loop ran with room > 0 and text left. For example, with room
    // 3 and "abcdef\n", "abc" and "def" leave atLineStart false and line stays 1 until "\n" ends
    // the line.
    reader->atLineStart = out[n - 1] == '\n';
    return out;
}

// inih's options are process-wide: every parse here sets the same ones, one
// parse at a time.
std::mutex iniOptionsMutex;

// One name=value line as inih read it.
struct Pair {
    int line;
    std::string section;
    std::string name;
    std::string value;
};

struct Parse {
    std::vector<Pair> pairs;
    // inih's line number of its first error, lowered to zeroLine when that is earlier.
    int firstBadLine = 0;  // 0: none
    int zeroLine = 0;      // the first line with a zero byte; 0: none
};

// The file's name=value pairs with their lines; `accept` may refuse a pair
// (return false), which makes its line bad. The first bad line is inih's:
// the first line that is none of a section, a pair, a comment or blank, or
// whose pair was refused. A zero byte makes its line bad too.
template <typename Accept>
Parse ParseIni(std::string_view text, Accept accept) {
    // One object reached from both of inih's callbacks through its single user pointer: the
    // reader's position and line, and the parse being filled.
    struct State {
        LineReader reader;
        Parse* parse;
        Accept* accept;
        std::exception_ptr thrown;  // carried past inih's C code
    };
    Parse parse;
    State state{LineReader{text}, &parse, &accept, nullptr};
    const auto handler = [](void* user, const char* section, const char* name,
                            const char* value) -> int {
        auto* s = static_cast<State*>(user);
        // After a throw the remaining pairs are refused unread; the exception is rethrown once
        // inih returns.
        if (s->thrown) return 0;
        try {
            Pair pair{s->reader.line, section, name, value};
            const bool good = (*s->accept)(pair);
            // A refused pair is still stored, so NewContents sees every pair's line whatever
            // accept decides.
            s->parse->pairs.push_back(std::move(pair));
            // Returning 0 makes inih record this line as an error while it goes on parsing.
            return good ? 1 : 0;
        } catch (...) {
            s->thrown = std::current_exception();
            return 0;
        }
    };
    const auto reader = [](char* out, int size, void* user) -> char* {
        return ReadChunk(out, size, &static_cast<State*>(user)->reader);
    };

    int result = 0;
    {
        // The lock covers the parse too, since inih reads these globals while it runs.
        const std::lock_guard<std::mutex> lock(iniOptionsMutex);
        ini_allow_multiline = false;        // an indented line is no continuation
        ini_allow_inline_comments = false;  // ';' inside a value is part of it
        ini_allow_no_value = false;
        ini_stop_on_first_error = false;
        ini_use_stack = false;     // a heap buffer that grows, so that a long line
        ini_allow_realloc = true;  // stays one line and the numbers stay right
        // Larger than any file ReadWholeFile accepts, so the growing buffer can hold any whole
        // line and ReadChunk never splits one for lack of room.
        ini_max_line = static_cast<int>(kMaxSettingsFileSize) + 3;
        result = ini_parse_stream(reader, &state, handler, &state);
    }
    if (state.thrown) std::rethrow_exception(state.thrown);
    // inih's negative results (no line buffer, for example) are reported as a bad first line.
    if (result < 0) result = 1;  // no memory for the line: nothing was read

    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        // Counts the newlines before the zero byte: for "a=1\nb\0" that is one, so zeroLine is 2.
        parse.zeroLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + zero, '\n'));
        if (result == 0 || parse.zeroLine < result) result = parse.zeroLine;
    }
    parse.firstBadLine = result;
    return parse;
}

bool ParseRetries(std::string_view text, int& retries) {
    // Two digits at most: with kMaxRetries below 100 this refuses "007" and keeps the sum small.
    // retries is left untouched on failure.
    if (!IsDigits(text) || text.size() > 2) return false;
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    if (value > kMaxRetries) return false;
    retries = value;
    return true;
}

// ---------------------------------------------------------------------------
// Writing the file

struct Line {
    std::string_view body;    // without its line ending
    std::string_view ending;  // "\n", "\r\n" or "" (last line)
};

// An empty text gives no lines; "a\r\nb" gives body "a" with ending "\r\n", then body "b" with an
// empty ending.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view whole = feed == std::string_view::npos ? text : text.substr(0, feed + 1);
        text.remove_prefix(whole.size());
        Line line{whole, {}};
        if (!whole.empty() && whole.back() == '\n') {
            const std::size_t cut = whole.size() >= 2 && whole[whole.size() - 2] == '\r' ? 2 : 1;
            line.body = whole.substr(0, whole.size() - cut);
            line.ending = whole.substr(whole.size() - cut);
        }
        lines.push_back(line);
    }
    return lines;
}

// The name of a section header line, as inih reads one: '[' first (after
// spaces, and after a byte order mark on the first line), up to the first ']'.
std::optional<std::string_view> SectionHeader(std::string_view body, bool firstLine) {
    if (firstLine && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    body = Trim(body);
    if (body.empty() || body.front() != '[') return std::nullopt;
    const std::size_t close = body.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The name is returned untrimmed ("[ services ]" gives " services "); SameName trims it when
    // compared.
    return body.substr(1, close - 1);
}

// `body` with its value replaced, keeping the name as written and the spaces
// around the separator.
std::string ReplaceValue(std::string_view body, std::string_view value) {
    // Called only for lines inih read as pairs, so a separator is present.
    const std::size_t separator = body.find_first_of("=:");
    std::size_t start = separator + 1;
    while (start < body.size() && (body[start] == ' ' || body[start] == '\t')) ++start;
    return std::string(body.substr(0, start)).append(value);
}

// Returns the new file text: each [services] key with a new host keeps its first line, with the
// value replaced; every other line of that key is dropped, and so is the first one when the new
// host is empty. Keys that the file lacks and that have a host are added. All other lines are
// copied byte for byte with their own line endings.
std::string NewContents(std::string_view old, const HostTexts& hosts) {
    // Which line holds which [services] key, and every pair's line, by inih's reading.
    std::map<int, Service> hostLines;
    // Keys in any [services] section are collected, not only the first, so duplicates anywhere are
    // handled.
    const Parse parse = ParseIni(old, [&](const Pair& pair) {
        if (SameName(pair.section, kServicesSection)) {
            if (const auto service = ServiceOfKey(pair.name))
                hostLines.emplace(pair.line, *service);
        }
        return true;
    });
    const std::vector<Line> lines = SplitLines(old);
    // Added lines follow the first line's ending, so a CRLF file stays CRLF.
    const std::string_view newline =
        !lines.empty() && lines.front().ending == "\r\n" ? "\r\n" : "\n";

    // The first line of each key is replaced, later ones go.
    PerService<int> firstLine{-1, -1, -1};
    // The map is ordered by line, so the first line seen for a service is its lowest.
    for (const auto& [line, service] : hostLines) {
        if (firstLine[service] < 0) firstLine[service] = line;
    }
    // Keys the file lacks go after the last pair of its first [services]
    // section, or right after the header when it has none.
    int insertAfter = -1;
    // One past the last line number, used when [services] is the last section.
    int sectionEnd = static_cast<int>(lines.size()) + 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto header = SectionHeader(lines[i].body, i == 0);
        if (!header) continue;
        const int number = static_cast<int>(i) + 1;
        if (insertAfter < 0 && SameName(*header, kServicesSection)) {
            // Header line numbers are 1-based, matching the line numbers inih gives the pairs.
            insertAfter = number;
        } else if (insertAfter > 0) {
            sectionEnd = number;
            break;
        }
    }
    const int servicesHeader = insertAfter;
    for (const Pair& pair : parse.pairs) {
        if (servicesHeader > 0 && pair.line > servicesHeader && pair.line < sectionEnd) {
            insertAfter = std::max(insertAfter, pair.line);
        }
    }
    std::string missing;
    for (Service service : kServices) {
        if (!hosts[service].empty() && firstLine[service] < 0) {
            missing.append(ServiceKey(service)).append("=").append(hosts[service]).append(newline);
        }
    }

    std::string out;
    out.reserve(old.size() + missing.size() + 16);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const Line& line = lines[i];
        const auto host = hostLines.find(number);
        if (host == hostLines.end()) {
            out.append(line.body).append(line.ending);
        } else if (firstLine[host->second] == number && !hosts[host->second].empty()) {
            out.append(ReplaceValue(line.body, hosts[host->second])).append(line.ending);
        }
        if (number == insertAfter && !missing.empty()) {
            // When the line the keys follow has no line ending (the file's last line), one is
            // added first so the keys start on a line of their own.
            if (!out.empty() && out.back() != '\n') out.append(newline);
            out.append(missing);
        }
    }
    // No [services] section: a new one goes at the end, after a blank line when the file had text.
    if (insertAfter < 0 && !missing.empty()) {
        if (!out.empty()) {
            if (out.back() != '\n') out.append(newline);
            out.append(newline);
        }
        out.append("[services]").append(newline).append(missing);
    }
    return out;
}

// mkdir -p, each new folder 0700.
std::optional<std::string> CreateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // Walks the path one component at a time; for an absolute path the first component is "/",
    // whose mkdir fails with EEXIST and passes the stat check.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) {
            struct stat st {};
            // EEXIST may name a file, or a link to one, so the result must be checked to be a
            // folder.
            if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return "cannot create the folder " + partial.string() + ": not a folder";
        }
        return "cannot create the folder " + partial.string() + ": " + ErrnoText(errno);
    }
    return std::nullopt;
}

// write may take fewer bytes than asked; the loop resumes after them, retries on EINTR and treats
// a zero-byte write as failure.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Writes `bytes` to `target` through a temporary file in its folder, with
// `mode` when given (an existing file's) and 0666 less the umask otherwise.
std::optional<std::string> ReplaceFile(const std::filesystem::path& target, std::string_view bytes,
                                       const mode_t* mode) {
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL refuses a name that already exists, so another name is tried, up to 100; any other
    // error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Built by appending: GCC 12 at -O3 takes "." + a temporary for an
        // overlapping copy (-Wrestrict).
        std::string name = ".";
        name += target.filename().string();
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        temporary = folder / name;
        // 0666 less the umask for a new file; an existing file's mode is kept.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return "cannot create " + temporary.string() + ": " + ErrnoText(errno);

    std::string error;
    // fsync before the rename, so the new name never points at contents that have not yet reached
    // the disk.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        error = "cannot write " + temporary.string() + ": " + ErrnoText(errno);
    } else if (mode && ::fchmod(fd, *mode) != 0) {
        error = "cannot set the mode of " + temporary.string() + ": " + ErrnoText(errno);
    }
    // close can report a delayed write error, so it is checked unless an earlier error already
    // stands.
    if (::close(fd) != 0 && error.empty()) {
        error = "cannot write " + temporary.string() + ": " + ErrnoText(errno);
    }
    // rename replaces the target in one step, so a reader sees either the old file or the new one,
    // never a partial write.
    if (error.empty() && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot rename " + temporary.string() + " to " + target.string() + ": " +
                ErrnoText(errno);
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: once the rename has succeeded, a failure here is not reported.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> WriteSettingsOrThrow(const std::string& path, const HostTexts& hosts) {
    if (path.empty())
        return std::string("no settings file: neither XDG_CONFIG_HOME nor HOME is set");
    HostTexts checked;
    // Every given host is checked before the file is read or touched, and the normalised form is
    // the one written; one bad host stops the whole write.
    for (Service service : kServices) {
        if (hosts[service].empty()) continue;
        const HostCheck check = CheckHost(hosts[service]);
        if (!check.ok()) {
            return path + " not written: " + std::string(ServiceKey(service)) + ": " +
                   std::string(check.reason());
        }
        checked[service] = check.host;
    }

    // A symbolic link stays: the file it points to is replaced.
    std::filesystem::path target(path);
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        // When resolving fails, the link's own path is kept and the rename replaces the link
        // itself.
        if (!ec) target = resolved;
    }

    const FileBytes old = ReadWholeFile(target.string());
    // A missing file is not an error here: old.bytes is then empty and NewContents builds a new
    // [services] section.
    if (!old.error.empty()) return target.string() + " " + old.error;
    const std::string bytes = NewContents(old.bytes, checked);

    if (const auto error = CreateFolders(target.parent_path())) return *error;
    // An existing file's mode is carried over to the new one; a new file gets 0666 less the umask.
    return ReplaceFile(target, bytes, old.exists ? &old.mode : nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view ServiceKey(Service service) {
    switch (service) {
        case Service::kRanking:
            return "ranking";
        case Service::kQuote:
            return "quote";
        case Service::kPrice:
            return "price";
    }
    // Reached only for a value outside the enumeration; an empty key then matches no written key
    // but an empty one.
    return {};
}

std::string_view ServiceEnvironmentVariable(Service service) {
    switch (service) {
        case Service::kRanking:
            return "RANKELLE_RANKING_HOST";
        case Service::kQuote:
            return "RANKELLE_QUOTE_HOST";
        case Service::kPrice:
            return "RANKELLE_PRICE_HOST";
    }
    return {};
}

std::string_view ServiceOption(Service service) {
    switch (service) {
        case Service::kRanking:
            return "--ranking-host";
        case Service::kQuote:
            return "--quote-host";
        case Service::kPrice:
            return "--price-host";
    }
    return {};
}

std::string_view HostProblemText(HostProblem problem) {
    switch (problem) {
        case HostProblem::kNone:
            return {};
        case HostProblem::kEmpty:
            return "no address given";
        case HostProblem::kTooLong:
            return "the address is longer than 2048 characters";
        case HostProblem::kSpace:
            return "the address holds a space or a control character";
        case HostProblem::kScheme:
            return "the address does not start with http:// or https://";
        case HostProblem::kUserInfo:
            return "the address holds a user name (user@host)";
        case HostProblem::kPath:
            return "the address has a path after the host: only a '/' may follow the host and "
                   "port";
        case HostProblem::kQuery:
            return "the address has a query ('?'): only a '/' may follow the host and port";
        case HostProblem::kFragment:
            return "the address has a fragment ('#'): only a '/' may follow the host and port";
        case HostProblem::kNoHost:
            return "the address has no host name";
        case HostProblem::kHostTooLong:
            return "the host name is longer than 253 characters";
        case HostProblem::kBadHostName:
            return "the host name may hold only letters, digits, '-', '_' and '.', in parts of 1 "
                   "to 63 characters";
        case HostProblem::kBadIpv6:
            return "the IPv6 address is not valid (write it in brackets, as in "
                   "http://[::1]:8080)";
        case HostProblem::kBadPort:
            return "the port is not a number from 1 to 65535";
    }
    return "the address is not valid";
}

HostCheck CheckHost(std::string_view text) {
    const auto bad = [](HostProblem problem) { return HostCheck{problem, {}}; };
    if (text.empty()) return bad(HostProblem::kEmpty);
    if (text.size() > kMaxHostLength) return bad(HostProblem::kTooLong);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Space and every ASCII control byte are refused; bytes from 0x80 up pass here, but
        // CheckHostName refuses them in a host name.
        if (byte <= 0x20 || byte == 0x7F) return bad(HostProblem::kSpace);
    }
    std::string normalised(text);
    std::size_t schemeLength = 0;
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (text.size() >= scheme.size() && SameName(text.substr(0, scheme.size()), scheme)) {
            schemeLength = scheme.size();
        }
    }
    if (schemeLength == 0) return bad(HostProblem::kScheme);
    std::transform(normalised.begin(), normalised.begin() + static_cast<long>(schemeLength),
                   normalised.begin(), LowerAscii);

    const std::string_view rest = text.substr(schemeLength);
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) return bad(HostProblem::kUserInfo);
    if (tail == "/") {
        normalised.pop_back();
    } else if (!tail.empty()) {
        if (tail.front() == '/') tail.remove_prefix(1);
        // After one leading '/' is dropped, the next byte decides: "/?q" and "?q" give kQuery,
        // "/#f" gives kFragment, and "/x" or "//" give kPath.
        return bad(tail.front() == '?'   ? HostProblem::kQuery
                   : tail.front() == '#' ? HostProblem::kFragment
                                         : HostProblem::kPath);
    }
    const HostProblem problem = CheckAuthority(authority);
    if (problem != HostProblem::kNone) return bad(problem);
    return HostCheck{HostProblem::kNone, std::move(normalised)};
}

Environment Environment::FromProcess() {
    const auto get = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };
    Environment env;
    env.xdgConfigHome = get("XDG_CONFIG_HOME");
    env.home = get("HOME");
    // An unset or empty HOME falls back to the password database entry of the real user.
    if (env.home.empty()) {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it has no limit, hence the 16384-byte fallback.
        std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir) {
            env.home = found->pw_dir;
        }
    }
    for (Service service : kServices) {
        // An unset variable and an empty one both leave the text empty, which ResolveHosts skips.
        env.hosts[service] = get(std::string(ServiceEnvironmentVariable(service)).c_str());
    }
    return env;
}

std::string SettingsPath(const Environment& env) {
    // Trailing slashes are trimmed but the root is kept: "/home/u//" gives "/home/u/" + rest, and
    // "/" gives "/" + rest.
    const auto join = [](std::string folder, std::string_view rest) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder != "/") folder += '/';
        return folder.append(rest);
    };
    // A relative XDG_CONFIG_HOME or HOME is ignored; with neither absolute, the empty path means
    // no settings file.
    if (!env.xdgConfigHome.empty() && env.xdgConfigHome.front() == '/') {
        return join(env.xdgConfigHome, "rankelle/rankelle.conf");
    }
    if (!env.home.empty() && env.home.front() == '/') {
        return join(env.home, ".config/rankelle/rankelle.conf");
    }
    return {};
}

std::string SettingsProblem::Message() const {
    if (line <= 0) return path + ": " + reason;
    return path + ":" + std::to_string(line) + ": " + reason;
}

SettingsFile ReadSettings(const std::string& path) {
    SettingsFile settings;
    settings.path = path;
    // No path: no file and no problem, so every setting keeps its default.
    if (path.empty()) return settings;
    try {
        const FileBytes file = ReadWholeFile(path);
        settings.exists = file.exists;
        if (!file.error.empty()) {
            settings.problem = SettingsProblem{path, 0, file.error};
            return settings;
        }

        // The reason for the first refused pair; inih tells only its line.
        int refusedLine = 0;
        std::string refusedReason;
        // Keeps only the first refusal, which is the one whose line inih reports as the first bad
        // line when no worse line comes before it.
        const auto refuse = [&](const Pair& pair, std::string reason) {
            if (refusedLine == 0) {
                refusedLine = pair.line;
                refusedReason = std::move(reason);
            }
            return false;
        };
        const Parse parse = ParseIni(file.bytes, [&](const Pair& pair) {
            if (Trim(pair.name).empty()) return refuse(pair, "a line with no name before '='");
            if (SameName(pair.section, kServicesSection)) {
                const auto service = ServiceOfKey(pair.name);
                if (!service) return true;
                // writtenHosts keeps the raw text, valid or not. A later pair with the same key
                // overrides an earlier one, and clearing hosts first means a later empty or
                // invalid value undoes an earlier valid one.
                settings.writtenHosts[*service] = pair.value;
                settings.hosts[*service].clear();
                if (pair.value.empty()) return true;  // none given: the default
                const HostCheck check = CheckHost(pair.value);
                if (!check.ok()) {
                    return refuse(pair, std::string(ServiceKey(*service)) + ": " +
                                            std::string(check.reason()));
                }
                settings.hosts[*service] = check.host;
            } else if (SameName(pair.section, "capture") && SameName(pair.name, "retries")) {
                if (!ParseRetries(pair.value, settings.retries)) {
                    // A bad value resets retries to the default, even if an earlier line set it.
                    settings.retries = kDefaultRetries;
                    return refuse(pair, "retries: not a whole number from 0 to " +
                                            std::to_string(kMaxRetries));
                }
            } else if (SameName(pair.section, "export") && SameName(pair.name, "database")) {
                settings.exportDatabase = pair.value;
            }
            return true;
        });
        if (parse.firstBadLine > 0) {
            // A zero byte wins when it shares a line with a refusal; a bad line inih found before
            // the first refusal gets the general reason.
            std::string reason =
                parse.firstBadLine == parse.zeroLine ? "the line holds a zero byte"
                : parse.firstBadLine == refusedLine
                    ? refusedReason
                    : "not a name=value line, a [section], a comment or a blank line";
            settings.problem = SettingsProblem{path, parse.firstBadLine, std::move(reason)};
        }
    } catch (const std::exception& e) {
        settings.problem = SettingsProblem{path, 0, std::string("cannot be read: ") + e.what()};
    }
    return settings;
}

HostTexts ResolvedHosts::Hosts() const {
    HostTexts texts;
    for (Service service : kServices) texts[service] = hosts[service].host;
    return texts;
}

ResolvedHosts ResolveHosts(const HostOptions& options, const Environment& env,
                           const SettingsFile& file, const HostTexts& defaults) {
    ResolvedHosts resolved;
    for (Service service : kServices) {
        ResolvedHost& host = resolved.hosts[service];
        const auto take = [&](std::string_view name, const std::string& value, HostSource source) {
            const HostCheck check = CheckHost(value);
            if (check.ok()) {
                host = ResolvedHost{check.host, source};
                return true;
            }
            resolved.errors.push_back(std::string(name) + ": " + std::string(check.reason()) +
                                      " ('" + value + "')");
            return false;
        };
        // An invalid option value records an error and falls through, so the environment, file or
        // default is used instead.
        if (options[service] &&
            take(ServiceOption(service), *options[service], HostSource::kOption))
            continue;
        if (!env.hosts[service].empty() &&
            take(ServiceEnvironmentVariable(service), env.hosts[service], HostSource::kEnvironment))
            continue;
        // File hosts were checked and normalised by ReadSettings, so they are taken as they are;
        // the defaults are not checked either.
        if (!file.hosts[service].empty()) {
            host = ResolvedHost{file.hosts[service], HostSource::kFile};
            continue;
        }
        host = ResolvedHost{defaults[service], HostSource::kDefault};
    }
    return resolved;
}

std::string SourceText(Service service, HostSource source, std::string_view settingsPath) {
    switch (source) {
        case HostSource::kOption:
            return "from the option " + std::string(ServiceOption(service));
        case HostSource::kEnvironment:
            return "from the environment variable " +
                   std::string(ServiceEnvironmentVariable(service));
        case HostSource::kFile:
            return "from the settings file " + std::string(settingsPath);
        case HostSource::kDefault:
            return "built in";
    }
    return {};
}

std::string DescribeHosts(const ResolvedHosts& hosts, std::string_view settingsPath) {
    std::string text;
    for (Service service : kServices) {
        const ResolvedHost& host = hosts[service];
        text.append(ServiceKey(service))
            .append(": ")
            .append(host.host)
            .append(" (")
            .append(SourceText(service, host.source, settingsPath))
            .append(")\n");
    }
    return text;
}

std::optional<std::string> WriteSettings(const std::string& path, const HostTexts& hosts) {
    try {
        // Turns an exception thrown while writing, such as a failed allocation or a filesystem
        // error, into the same kind of message as the other failures.
        return WriteSettingsOrThrow(path, hosts);
    } catch (const std::exception& e) {
        return path + " not written: " + e.what();
    }
}

bool IsPlaceholderHost(std::string_view host) {
    const HostCheck check = CheckHost(host);
    std::string_view name = check.ok() ? std::string_view(check.host) : host;
    if (const std::size_t scheme = name.find("://"); scheme != std::string_view::npos) {
        name.remove_prefix(scheme + 3);
    }
    // The port is cut from a name without brackets; a bracketed IPv6 name is left whole.
    if (!name.empty() && name.front() != '[') name = name.substr(0, name.find(':'));
    constexpr std::string_view kInvalid = ".invalid";
    return name == kInvalid.substr(1) || (name.size() >= kInvalid.size() &&
                                          name.substr(name.size() - kInvalid.size()) == kInvalid);
}

}  // namespace platform
