// The rows of a folder's captures as one UTF-8 CSV file (RFC 4180: CR LF
// line ends, fields quoted where they hold a comma, a quote or a line end;
// a header line; no byte-order mark), written under a temporary name and
// renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "capture/daily_capture.h"
#include "export/export_run.h"
#include "export/folder_scan.h"
#include "export/utf8_text.h"

namespace exporter {

namespace {

// The thirteen columns that WriteRow fills, in the same order. Ranking and position stay empty for
// rows taken from history lines.
constexpr char kHeader[] =
    "stem,date,session,ranking,position,rank,code,market,name,price,change,rate,volume\r\n";

// The temporary file's name for the signal handler, valid while the flag is
// set (written before the flag, read after it).
char g_temporary[4096];
std::atomic<bool> g_haveTemporary{false};
// Set by CleanUpCsvOnSignal. Only then does WriteCsvFile publish the temporary name for the
// handler and block the signals while creating the file.
bool g_cleanUpOnSignal = false;

// Removes the published temporary file, then restores the default action and raises the signal
// again, so the process ends as that signal says.
extern "C" void RemoveTemporaryAndStop(int signal) {
    if (g_haveTemporary.load(std::memory_order_acquire)) ::unlink(g_temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class CsvWriter {
  public:
    // Reserves the flush threshold plus one more chunk, because rows are appended until the buffer
    // passes kFlushAt and EndRow flushes only then.
    explicit CsvWriter(int fd) : fd_(fd) { buffer_.reserve(kFlushAt + 4096); }

    void Text(std::string_view text) {
        // Quoted only when it holds a comma, a quote or a line end. Inside the quotes each '"' is
        // doubled, so a"b becomes "a""b".
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            buffer_ += text;
            return;
        }
        buffer_ += '"';
        for (const char c : text) {
            if (c == '"') buffer_ += '"';
            buffer_ += c;
        }
        buffer_ += '"';
    }
    void Int(std::int64_t value) {
        char digits[24];
        // to_chars writes no terminator; its returned ptr marks the end of the digits. 24 bytes
        // hold any int64 with its sign.
        buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    void Real(std::optional<double> value) {
        // A missing value leaves the field empty between its commas. For a double, to_chars gives
        // the shortest text that reads back as the same value.
        if (!value) return;
        char digits[32];
        buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr);
    }
    void Comma() { buffer_ += ','; }
    void EndRow() {
        buffer_ += "\r\n";
        // The buffer is written only at row ends once it reaches 1 MiB, so every write carries
        // whole rows.
        if (buffer_.size() >= kFlushAt) Flush();
    }
    void Raw(std::string_view text) { buffer_ += text; }

    // Writes what is buffered; false with errno kept in Error() on failure.
    bool Flush() {
        const char* p = buffer_.data();
        std::size_t left = buffer_.size();
        // Once error_ is set, no later Flush writes anything. The first failure is kept, and every
        // later call returns false.
        while (left > 0 && error_ == 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that returns zero bytes is taken as a full disk.
                error_ = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // The buffer is emptied even after a failure, so buffered rows are not kept.
        buffer_.clear();
        return error_ == 0;
    }
    int Error() const { return error_; }

  private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    int fd_;
    int error_ = 0;
    std::string buffer_;
};

struct Capture {
    std::string stem;
    DailyFileName date;
    const ScannedFile* daily = nullptr;  // or lines from history files
    std::string lines;                   // history lines, each ended by '\n'
};

void WriteRow(CsvWriter& csv, Utf8Texts& texts, const Capture& capture, const std::string& isoDate,
              const DailyRow* placed, const RecordFields& fields) {
    csv.Raw(capture.stem);
    csv.Comma();
    csv.Raw(isoDate);
    csv.Comma();
    csv.Raw(capture.date.pm ? "pm" : "am");
    csv.Comma();
    // A row from history lines has no placed daily row, so its ranking and position fields are
    // empty but keep their commas.
    if (placed) csv.Int(placed->ranking);
    csv.Comma();
    if (placed) csv.Int(placed->position);
    csv.Comma();
    csv.Int(fields.rank);
    csv.Comma();
    csv.Int(fields.code);
    csv.Comma();
    csv.Text(texts.Convert(fields.market));
    csv.Comma();
    csv.Text(texts.Convert(fields.name));
    csv.Comma();
    csv.Int(fields.price);
    csv.Comma();
    csv.Real(fields.change);
    csv.Comma();
    csv.Real(fields.rate);
    csv.Comma();
    csv.Int(fields.volume);
    csv.EndRow();
}

// The temporary name beside `file`: "." + its name + "." + six letters or
// digits, with the name shortened to leave room within 255 bytes.
std::string TemporaryName(const std::string& file) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t slash = file.rfind('/');
    // folder keeps its slash, so the hidden name lands beside the file; with no slash the name is
    // in the working folder.
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    // 240 bytes of name plus the 8 bytes added stay within 255 bytes per name.
    if (base.size() > 240) base.resize(240);
    std::random_device random;
    std::string name = folder + "." + base + ".";
    // random() % 36 picks one of the 36 letters and digits of kChars.
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

}  // namespace

void CleanUpCsvOnSignal() {
    g_cleanUpOnSignal = true;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    // The previous handlers are not saved, so nothing restores them.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int WriteCsvFile(const std::string& file, int waitMs, Messages& messages, RunCounts& counts) {
    FolderScan scan;
    // A folder that cannot be scanned ends the run with status 2 before any file is opened.
    if (const int err = ScanFolder(scan); err != 0) {
        messages.Unreadable(".", err, "nothing was written");
        return 2;
    }

    // The captures in the order of their stems: the daily files, and the
    // history lines of stems without one.
    std::map<std::uint32_t, Capture> captures;
    for (const ScannedFile& daily : scan.daily) {
        // Keyed by StemKey, so the map walks captures in stem order, and a daily file and history
        // lines of the same stem share one entry.
        Capture& capture = captures[StemKey(*ParseDailyFileName(daily.name))];
        // The daily file name's first ten bytes are kept as its stem.
        capture.stem = daily.name.substr(0, 10);
        capture.date = *ParseDailyFileName(daily.name);
        capture.daily = &daily;
    }
    std::string bytes;
    for (const ScannedFile& history : scan.history) {
        bool endMark = false;
        // endMark, filled by ReadFileBytes, decides below whether a last line without a line feed
        // is still read.
        if (const int err = ReadFileBytes(history.name, 0, bytes, nullptr, &endMark, waitMs);
            err != 0) {
            messages.Unreadable(history.name, err, "its lines are left out");
            counts.fileError = true;
            continue;
        }
        std::size_t skipped = 0;
        std::string_view text = bytes;
        RecordFields fields;
        while (!text.empty()) {
            const std::size_t lf = text.find('\n');
            // As the import reads them: whole lines only, unless 0x1A ends the file.
            if (lf == std::string_view::npos && !endMark) break;
            std::string_view line = text.substr(0, lf);
            text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
            // Only a line that ended in '\n' loses a trailing CR.
            if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            // A line that is not a ten-byte stem followed by a comma is passed over without being
            // counted as skipped.
            if (line.size() <= 10 || line[10] != ',') continue;
            const std::optional<DailyFileName> date = ParseDailyStem(line.substr(0, 10));
            if (!date) continue;
            Capture& capture = captures[StemKey(*date)];
            // A stem with a daily file takes its rows from that file alone, so its history lines
            // are dropped here.
            if (capture.daily) continue;
            std::string_view stem;
            if (!ParseHistoryLine(line, stem, fields)) {
                // Only lines with a valid stem that still fail to parse are counted and reported.
                ++skipped;
                continue;
            }
            capture.stem = stem;
            capture.date = *date;
            // Lines are kept as text and parsed again when written, so the map holds no parsed
            // fields.
            capture.lines += line;
            capture.lines += '\n';
        }
        if (skipped > 0) {
            messages.Skipped(history.name, skipped, 0);
            counts.linesSkipped += skipped;
        }
    }

    // A file that exists and is no regular file (a device, a FIFO) is
    // written straight into; anything else gets its name at the end.
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        messages.About(file, "is a folder; nothing was written");
        return 2;
    }
    // An existing device or FIFO would be replaced by a rename, so it is opened and truncated in
    // place. A missing file or a regular file goes through a temporary name.
    const bool direct = exists && !S_ISREG(st.st_mode);
    std::string temporary;
    int fd = -1;
    if (direct) {
        fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
    } else {
        // Up to 100 random names are tried; only EEXIST moves on to the next name.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = TemporaryName(file);
            if (g_cleanUpOnSignal) {
                sigset_t set;
                sigset_t previous;
                sigemptyset(&set);
                for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
                ::pthread_sigmask(SIG_BLOCK, &set, &previous);
                std::memcpy(g_temporary, temporary.c_str(),
                            std::min(temporary.size() + 1, sizeof g_temporary));
                // A name too long for the buffer is never published.
                g_haveTemporary.store(temporary.size() < sizeof g_temporary,
                                      std::memory_order_release);
                fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                const int err = errno;
                if (fd < 0) g_haveTemporary.store(false, std::memory_order_release);
                ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
                // open's errno is restored after pthread_sigmask, for the EEXIST check and the
                // message below.
                errno = err;
            } else {
                fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            }
            if (fd < 0 && errno != EEXIST) break;
        }
        // The file it replaces keeps its permissions.
        if (fd >= 0 && exists) (void)::fchmod(fd, st.st_mode & 07777);
    }
    // fd < 0 covers a failed direct open, a failure other than EEXIST, or 100 taken names; errno
    // still holds the last open's cause.
    if (fd < 0) {
        messages.Unreadable(file, errno, "nothing was written");
        return 2;
    }
    // Closes the descriptor and removes the temporary file, so an existing target is left as it
    // was. A direct target keeps whatever was already written into it.
    auto fail = [&](int err) {
        ::close(fd);
        if (!direct) {
            ::unlink(temporary.c_str());
            g_haveTemporary.store(false, std::memory_order_release);
        }
        messages.About(file, std::string("cannot be written: ") + std::strerror(err) +
                                 (direct ? "" : "; it is left as it was"));
        return 2;
    };

    CsvWriter csv(fd);
    // The header goes first, even when no capture follows.
    csv.Raw(kHeader);
    Utf8Texts texts;
    DailyCapture daily;
    RecordFields fields;
    for (const auto& [key, capture] : captures) {
        // An entry created by a history line that failed to parse has neither a daily file nor
        // lines, so it is passed over.
        if (!capture.daily && capture.lines.empty()) continue;
        const std::string isoDate = IsoDate(capture.date);
        if (capture.daily) {
            if (const int err = ReadDailyFile(capture.daily->name, daily, waitMs); err != 0) {
                messages.Unreadable(capture.daily->name, err, "the capture is left out");
                counts.fileError = true;
                continue;
            }
            if (daily.malformed > 0) {
                messages.Skipped(capture.daily->name, daily.malformed, daily.firstMalformed);
                counts.linesSkipped += daily.malformed;
            }
            for (const DailyRow& row : daily.rows) {
                // Rows whose code is 0 are not written, whether they come from daily files or from
                // history lines.
                if (row.fields.code == 0) continue;
                WriteRow(csv, texts, capture, isoDate, &row, row.fields);
                ++counts.rows;
            }
        } else {
            ++counts.historyOnly;
            std::string_view lines = capture.lines;
            while (!lines.empty()) {
                const std::size_t lf = lines.find('\n');
                std::string_view stem;
                if (ParseHistoryLine(lines.substr(0, lf), stem, fields) && fields.code != 0) {
                    WriteRow(csv, texts, capture, isoDate, nullptr, fields);
                    ++counts.rows;
                }
                // Every kept line ends in '\n', so lf + 1 never passes the end here.
                lines.remove_prefix(lf + 1);
            }
        }
        ++counts.imported;
        texts.Trim();
        // After a failed flush, the remaining captures are not read; the Flush below reports the
        // kept error.
        if (csv.Error() != 0) break;
    }
    if (!csv.Flush()) return fail(csv.Error());
    // The data is synced before the rename, so the final name never points at unwritten data. A
    // device or FIFO is not synced.
    if (!direct && ::fsync(fd) != 0) return fail(errno);
    // fail is not used here, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        fd = -1;
        const int err = errno;
        if (!direct) ::unlink(temporary.c_str());
        g_haveTemporary.store(false, std::memory_order_release);
        messages.About(file, std::string("cannot be written: ") + std::strerror(err));
        return 2;
    }
    // rename replaces an existing file in one step, so a reader sees either the old file or the
    // new one.
    if (!direct && ::rename(temporary.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        g_haveTemporary.store(false, std::memory_order_release);
        messages.About(file, std::string("cannot be given its name: ") + std::strerror(err) +
                                 "; it is left as it was");
        return 2;
    }
    // The published name is withdrawn, so a later signal does not remove anything by that name.
    g_haveTemporary.store(false, std::memory_order_release);
    return 0;
}

}  // namespace exporter
