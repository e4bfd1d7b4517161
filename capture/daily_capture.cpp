/*
 * Turns daily capture files back into typed rows. Names are checked against the YYYYMMDDam/pm.csv
 * form, a folder is listed for such names, and a file is read under a shared lock into one text
 * buffer. ReadDailyFile calls ReadFileBytes, then ParseDailyText. ParseDailyText cuts the text
 * into lines, splits each into comma fields with Split and fills RecordFields through FillRecord.
 * Those fields are string views into capture.text, so rows last only until that text is replaced,
 * and ParseDailyText must run again after any change to it.
 */
#include "capture/daily_capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds the digits up without checking them; callers check them first and pass at most four, e.g.
// "0229" gives 229.
int Digits(std::string_view text) {
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

// month must be 1..12, which the caller checks first. Leap years: 1900 is not one (divisible by
// 100), 2000 is (divisible by 400).
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// How a byte acts when a line is split into fields: SplitFields's rules,
// one byte at a time (a lead byte takes the next byte along, a comma
// included; nothing from a zero byte on is looked at).
enum : unsigned char { kPlain, kComma, kLead, kZero };

constexpr std::array<unsigned char, 256> ByteClasses() {
    // Zero-initialised, so every byte not set below is kPlain.
    std::array<unsigned char, 256> classes{};
    for (int b = 0x81; b <= 0x9F; ++b) classes[static_cast<std::size_t>(b)] = kLead;
    for (int b = 0xE0; b <= 0xFC; ++b) classes[static_cast<std::size_t>(b)] = kLead;
    classes[','] = kComma;
    classes[0] = kZero;
    return classes;
}

// Splits `line` into `fields` as SplitFields does. Returns the number of
// fields, or kMax + 1 as soon as there are more than kMax.
template <std::size_t kMax>
std::size_t Split(std::string_view line, std::array<std::string_view, kMax>& fields) {
    static constexpr std::array<unsigned char, 256> kClasses = ByteClasses();
    const char* p = line.data();
    const char* const end = p + line.size();
    const char* start = p;
    std::size_t count = 0;
    while (p < end) {
        const unsigned char what = kClasses[static_cast<unsigned char>(*p)];
        if (what == kPlain) [[likely]] {
            ++p;
        } else if (what == kComma) {
            // With kMax 8, the eighth comma finds count 7 and returns 9 at once, since the field
            // after it would be the ninth; so the final store below always has room.
            if (count + 1 == kMax) return kMax + 1;
            fields[count++] = std::string_view(start, static_cast<std::size_t>(p - start));
            start = ++p;
        } else if (what == kLead && p + 1 < end && p[1] != 0) {
            p += 2;
        } else {
            break;  // a zero byte, or a lead byte before one or at the end: no comma follows
        }
    }
    // The last field runs to the line's end, even past a zero byte or a stray lead byte. An empty
    // line yields one empty field and so never counts as a record.
    fields[count++] = std::string_view(start, static_cast<std::size_t>(end - start));
    return count;
}

// "%d" as written: an optional minus sign and decimal digits, within 32 bits.
bool ParseWhole(std::string_view text, int32_t& value) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    if (i == text.size()) return false;
    // The magnitude may equal 2^31 only for a negative number: "-2147483648" passes and
    // "2147483648" fails below. The check inside the loop stops the sum long before it could
    // overflow 64 bits.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        // Unsigned wrap makes any byte below '0' a huge value, so one comparison rejects every
        // non-digit, '+' and blanks included.
        const auto digit = static_cast<unsigned>(text[i] - '0');
        if (digit > 9) return false;
        magnitude = magnitude * 10 + digit;
        if (magnitude > kLimit) return false;
    }
    if (!negative && magnitude == kLimit) return false;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// f must point at eight fields in record order: rank, code, market, name, price, change, rate,
// volume. An unreadable change or rate cell leaves nullopt but does not reject the line; on false
// the fields are partly written.
bool FillRecord(const std::string_view* f, RecordFields& fields) {
    if (!ParseWhole(f[0], fields.rank) || !ParseWhole(f[1], fields.code) ||
        !ParseWhole(f[4], fields.price) || !ParseWhole(f[7], fields.volume)) {
        return false;
    }
    fields.market = f[2];
    fields.name = f[3];
    fields.changeText = f[5];
    fields.rateText = f[6];
    fields.change = ParseDecimalCell(f[5], false);
    fields.rate = ParseDecimalCell(f[6], true);
    return true;
}

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

// Checks the shape by hand before from_chars: an optional sign, then digits with at most one
// point. With percent, "+5.23%" is trimmed, loses '%' and '+', and gives 5.23. An exponent, a
// second point or an inner blank returns nothing.
std::optional<double> ParseDecimalCell(std::string_view text, bool percent) {
    text = TrimBlanks(text);
    if (percent && !text.empty() && text.back() == '%') {
        text.remove_suffix(1);
        text = TrimBlanks(text);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        if (IsDigit(c)) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // end != last rejects any text that from_chars reads only in part.
    if (error != std::errc() || end != last) return std::nullopt;
    // No negative zero: "-0" is the number 0.
    if (value == 0) return 0.0;
    return negative ? -value : value;
}

std::optional<DailyFileName> ParseDailyStem(std::string_view stem) {
    // Only the ten-byte form passes. "20240230am" fails because that February has 29 days, and
    // year 0000 fails the year check.
    if (stem.size() != 10) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!IsDigit(stem[i])) return std::nullopt;
    }
    const std::string_view half = stem.substr(8);
    if (half != "am" && half != "pm") return std::nullopt;
    DailyFileName parts;
    parts.year = Digits(stem.substr(0, 4));
    parts.month = Digits(stem.substr(4, 2));
    parts.day = Digits(stem.substr(6, 2));
    parts.pm = half == "pm";
    if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > DaysInMonth(parts.year, parts.month)) {
        return std::nullopt;
    }
    return parts;
}

std::optional<DailyFileName> ParseDailyFileName(std::string_view name) {
    if (name.size() != 14 || name.substr(10) != ".csv") return std::nullopt;
    return ParseDailyStem(name.substr(0, 10));
}

bool IsDailyFileName(std::string_view name) { return ParseDailyFileName(name).has_value(); }

bool ListDailyFiles(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    // Names are filtered before any stat, so only candidates cost a system call.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    const int fd = ::dirfd(dir);
    // errno is reset before each readdir, so a null return with errno still 0 means the end of the
    // folder. A nonzero errno means a read failure; fstatat may also set it, hence the reset after
    // each entry.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsDailyFileName(entry->d_name)) continue;
        bool regular = entry->d_type == DT_REG;
        // Links and untyped entries are resolved with a stat that follows links: a link to a
        // regular file counts, a dangling link does not.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.emplace_back(entry->d_name);
        errno = 0;
    }
    // closedir may change errno, so the readdir error is saved and restored. Names gathered so far
    // stay in `names`.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        errno = err;
        return false;
    }
    // The names are fixed width, so name order is date order, with am before pm.
    std::sort(names.begin(), names.end());
    return true;
}

bool ParseRecordLine(std::string_view line, RecordFields& fields) {
    std::array<std::string_view, 8> f;
    return Split(line, f) == 8 && FillRecord(f.data(), fields);
}

bool ParseHistoryLine(std::string_view line, std::string_view& stem, RecordFields& fields) {
    std::array<std::string_view, 9> f;
    // The stem is f[0] and is not checked here; the eight record fields start at f[1].
    if (Split(line, f) != 9 || !FillRecord(f.data() + 1, fields)) return false;
    stem = f[0];
    return true;
}

void ParseDailyText(DailyCapture& capture) {
    capture.rows.clear();
    capture.rows.reserve(kDailyLines);
    capture.lines = 0;
    capture.malformed = 0;
    capture.firstMalformed = 0;
    const std::string_view text = capture.text;
    std::size_t at = 0;
    // One row is reused: each parse overwrites its fields before it is copied into rows.
    DailyRow row;
    while (at < text.size()) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        std::string_view line = text.substr(at, end - at);
        // Without a final LF, `at` becomes text.size() and the loop ends; a text ending in LF
        // yields no empty last line.
        at = lf ? end + 1 : end;
        // CR LF reads as LF; a lone CR at the very end stays.
        if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Every line takes an index, valid or not, so a bad line keeps its slot: index 205 is
        // ranking 1, position 6, whatever came before it.
        const std::size_t index = capture.lines++;
        // Lines past the 400th count as malformed.
        if (index >= kDailyLines || !ParseRecordLine(line, row.fields)) {
            if (capture.malformed++ == 0) capture.firstMalformed = index + 1;
            continue;
        }
        row.ranking = static_cast<int>(index / kRankingLines);
        row.position = static_cast<int>(index % kRankingLines) + 1;
        capture.rows.push_back(row);
    }
}

int ReadFileBytes(const std::string& path, std::uint64_t offset, std::string& bytes,
                  FileStamp* stamp, bool* endMark, int waitMs) {
    bytes.clear();
    if (endMark) *endMark = false;
    // Non-blocking for the opening: a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    // Closes the descriptor on every return path, which also releases the shared lock.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    int waited = 0;
    // Tries again in 10 ms steps while a writer holds the file. EINTR retries without counting
    // time. With waitMs 0 the first EWOULDBLOCK is returned; with waitMs 25 three sleeps come
    // before giving up, at 30 ms.
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || waited >= waitMs) return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waited += 10;
    }
    // The file as it stands now that no writer holds it (a lock can be
    // taken on a folder or a FIFO as well: they are turned away here).
    struct stat st {};
    // The stamp is taken under the lock, so it matches the bytes read.
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (stamp) {
        stamp->size = st.st_size;
        stamp->mtimeNs = Nanoseconds(st.st_mtim);
        stamp->ctimeNs = Nanoseconds(st.st_ctim);
        stamp->device = st.st_dev;
        stamp->inode = st.st_ino;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::size_t have = 0;
    // One read for what the size promises; a file that grows meanwhile is
    // read to its new end.
    std::size_t room = size > offset ? static_cast<std::size_t>(size - offset) + 1 : 4096;
    for (;;) {
        bytes.resize(have + room);
        const ssize_t n = ::pread(fd, bytes.data() + have, room, static_cast<off_t>(offset + have));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // A failed read leaves no partial bytes behind.
            bytes.clear();
            return err;
        }
        have += static_cast<std::size_t>(n);
        // A regular file reads short only at its end.
        if (static_cast<std::size_t>(n) < room) break;
        // Each later round reads at least 64 KiB.
        room = std::max<std::size_t>(room, 65536);
    }
    bytes.resize(have);
    // Drops the first 0x1A byte and all that follows it.
    if (const void* stop = std::memchr(bytes.data(), 0x1A, have)) {
        bytes.resize(static_cast<std::size_t>(static_cast<const char*>(stop) - bytes.data()));
        if (endMark) *endMark = true;
    }
    return 0;
}

int ReadDailyFile(const std::string& path, DailyCapture& capture, int waitMs) {
    const int err = ReadFileBytes(path, 0, capture.text, &capture.stamp, nullptr, waitMs);
    // ReadFileBytes has left the text empty, so rows and counts are cleared to match and no view
    // points into stale bytes.
    if (err != 0) {
        capture.rows.clear();
        capture.lines = capture.malformed = capture.firstMalformed = 0;
        return err;
    }
    ParseDailyText(capture);
    return 0;
}
