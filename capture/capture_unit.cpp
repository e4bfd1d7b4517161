#include "capture/capture_unit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture/daily_capture.h"
#include "capture/ranking_record.h"
#include "capture/text_cursor.h"
#include "platform/folder.h"
#include "platform/mbcs.h"

namespace {

constexpr std::size_t kNameMax = 255;
// How long a history append waits for a file that someone else holds open
// (for instance the window counting its lines) before it gives up on it.
constexpr int kHistoryWaitMs = 1000;
constexpr char kJournalNew[] = ".rankelle-capture-journal.new";
constexpr char kJournalHeader[] = "rankelle capture journal 1";

// The tests' hook at each step (SetCaptureStepHook); empty in the programs.
std::function<void(std::string_view)> g_stepHook;

void Step(std::string_view name) {
    if (g_stepHook) g_stepHook(name);
}

// ---------------------------------------------------------------------------
// Small system helpers. Every name here is a code page 932 text, converted at
// the call.

std::string Sys(std::string_view name) { return platform::ToUtf8(name); }

// Puts the folder's own entries (names made, renamed, removed) on the disk.
void SyncFolder(int folder) {
    if (folder >= 0) ::fsync(folder);
}

[[noreturn]] void ThrowFileError(std::string_view name, int err);

// Writes all of `bytes` to `fd`; false with errno set.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A regular file's bytes, read without following a link; false with errno.
bool ReadRegular(const std::string& sysName, std::string& bytes) {
    const int fd = ::open(sysName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    bytes.clear();
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out.empty() ? "-" : out;
}

bool Unhex(std::string_view hex, std::string& out) {
    out.clear();
    if (hex == "-") return true;
    if (hex.size() % 2 != 0) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]);
        const int lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The journal

// A history file as the journal records it: its length before the capture
// touched it (-1: it did not exist), and, when the capture cut a replaced
// capture's lines off its end, where the cut began and the bytes cut.
struct JournalFile {
    std::string name;  // code page 932
    long long lengthBefore = -1;
    long long cutAt = -1;
    std::string cutBytes;
};

struct Journal {
    bool committing = false;  // false: only the temporary daily file exists
    std::string temporary;    // code page 932; empty for a device
    std::string daily;
    std::vector<JournalFile> files;
};

std::string JournalText(const Journal& journal) {
    std::string text = kJournalHeader;
    text += '\n';
    text += journal.committing ? "state committing\n" : "state started\n";
    text += "temporary " + Hex(journal.temporary) + "\n";
    text += "daily " + Hex(journal.daily) + "\n";
    for (const JournalFile& file : journal.files) {
        text += "file " + Hex(file.name) + " " + std::to_string(file.lengthBefore) + " " +
                std::to_string(file.cutAt) + " " + Hex(file.cutBytes) + "\n";
    }
    text += "end\n";
    return text;
}

bool ParseJournal(const std::string& text, Journal& journal) {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) return false;  // every line ends
        lines.push_back(rest.substr(0, lf));
        rest.remove_prefix(lf + 1);
    }
    if (lines.size() < 5 || lines.front() != kJournalHeader || lines.back() != "end") return false;
    if (lines[1] == "state committing") {
        journal.committing = true;
    } else if (lines[1] != "state started") {
        return false;
    }
    auto value = [](std::string_view line, std::string_view key, std::string& out) {
        return line.substr(0, key.size() + 1) == std::string(key) + " " &&
               Unhex(line.substr(key.size() + 1), out);
    };
    if (!value(lines[2], "temporary", journal.temporary) ||
        !value(lines[3], "daily", journal.daily)) {
        return false;
    }
    for (std::size_t i = 4; i + 1 < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.substr(0, 5) != "file ") return false;
        line.remove_prefix(5);
        std::string parts[4];
        for (int k = 0; k < 4; ++k) {
            const std::size_t space = k < 3 ? line.find(' ') : line.size();
            if (space == std::string_view::npos) return false;
            parts[k] = std::string(line.substr(0, space));
            line.remove_prefix(std::min(line.size(), space + 1));
        }
        JournalFile file;
        char* end = nullptr;
        file.lengthBefore = std::strtoll(parts[1].c_str(), &end, 10);
        if (*end != '\0') return false;
        file.cutAt = std::strtoll(parts[2].c_str(), &end, 10);
        if (*end != '\0') return false;
        if (!Unhex(parts[0], file.name) || !Unhex(parts[3], file.cutBytes)) return false;
        journal.files.push_back(std::move(file));
    }
    return true;
}

// Replaces the journal in one step: written beside it, synced, renamed.
void WriteJournal(const Journal& journal, int folder) {
    const std::string text = JournalText(journal);
    const int fd = ::open(kJournalNew, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) ThrowFileError(kJournalNew, errno);
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(kJournalNew);
        ThrowFileError(kJournalNew, err);
    }
    Step("journal: new written");
    if (::close(fd) != 0 || ::rename(kJournalNew, std::string(kCaptureJournalName).c_str()) != 0) {
        const int err = errno;
        ::unlink(kJournalNew);
        ThrowFileError(kCaptureJournalName, err);
    }
    SyncFolder(folder);
}

void RemoveJournal(int folder) {
    ::unlink(std::string(kCaptureJournalName).c_str());
    ::unlink(kJournalNew);
    SyncFolder(folder);
}

// Puts one history file back as the journal says it was; with `cutOnly`, it
// is only cut back (or removed), and a replaced capture's lines are left to
// be written back afterwards. False with errno when it could not be.
bool RestoreFile(const JournalFile& file, bool cutOnly) {
    const std::string sysName = Sys(file.name);
    if (file.lengthBefore < 0) {
        // Made by the capture: it goes, provided it is still a plain file.
        struct stat st {};
        if (::lstat(sysName.c_str(), &st) != 0) return errno == ENOENT;
        if (!S_ISREG(st.st_mode)) return true;
        return ::unlink(sysName.c_str()) == 0 || errno == ENOENT;
    }
    const int fd = ::open(sysName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;  // gone since: nothing to put back into
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const long long base = file.cutAt >= 0 ? file.cutAt : file.lengthBefore;
    if (ok) ok = ::ftruncate(fd, static_cast<off_t>(base)) == 0;
    const bool writeBack = !cutOnly && !file.cutBytes.empty();
    if (ok && writeBack) {
        ok = ::lseek(fd, static_cast<off_t>(base), SEEK_SET) >= 0 && WriteAll(fd, file.cutBytes);
    }
    // A file whose lines are written back next is synced then.
    if (ok && (writeBack || file.cutBytes.empty())) ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// The names of the steps of putting files back, for the tests' hook.
struct RestoreSteps {
    const char* restored;
    const char* writtenBack;
};
constexpr RestoreSteps kRollbackSteps{"rollback: restored", "rollback: written back"};
constexpr RestoreSteps kRecoverySteps{"recovery: restored", "recovery: written back"};

// Puts the history files back as the journal says they were, newest entry
// first (a file may stand twice only if a name repeats). Every file is cut
// back before a replaced capture's lines are written back: on a full disk,
// the room the new lines took is then free for them again. False with errno
// and the file's name when one could not be put back.
bool RestoreFiles(const std::vector<JournalFile>& files, const RestoreSteps& steps,
                  std::string& failedName) {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (!RestoreFile(*file, true)) {
            failedName = file->name;
            return false;
        }
        Step(steps.restored);
    }
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (file->cutBytes.empty()) continue;
        if (!RestoreFile(*file, false)) {
            failedName = file->name;
            return false;
        }
        Step(steps.writtenBack);
    }
    return true;
}

// Undoes what a journal records: the history files as they were, the
// temporary daily file gone. A committing journal whose temporary file is
// gone belongs to a capture that had given its daily file its name: it is
// complete, and only the journal goes (`committed` tells).
bool UndoJournal(const Journal& journal, int folder, std::string& failedName, bool& committed) {
    struct stat st {};
    const bool temporaryThere =
        !journal.temporary.empty() && ::lstat(Sys(journal.temporary).c_str(), &st) == 0;
    committed = journal.committing && !journal.temporary.empty() && !temporaryThere;
    if (!committed) {
        if (!RestoreFiles(journal.files, kRecoverySteps, failedName)) return false;
        if (temporaryThere && S_ISREG(st.st_mode)) {
            ::unlink(Sys(journal.temporary).c_str());
            Step("recovery: temporary removed");
        }
    }
    RemoveJournal(folder);
    return true;
}

enum class Recovery { kNothing, kRolledBack, kBad };

// Under the folder's lock: rolls back what a journal left by a stopped
// capture records. The journal of a capture that had completed only goes
// (kNothing: nothing was rolled back).
Recovery RecoverFolder(int folder, std::string& problemName) {
    const std::string journalName(kCaptureJournalName);
    std::string text;
    if (!ReadRegular(journalName, text)) {
        ::unlink(kJournalNew);  // a journal never renamed into place: nothing was touched
        if (errno == ENOENT) return Recovery::kNothing;
        problemName = journalName;
        return Recovery::kBad;
    }
    Journal journal;
    if (!ParseJournal(text, journal)) {
        problemName = journalName;
        return Recovery::kBad;
    }
    bool committed = false;
    if (!UndoJournal(journal, folder, problemName, committed)) return Recovery::kBad;
    return committed ? Recovery::kNothing : Recovery::kRolledBack;
}

// "." + name + "." + six random letters or digits: hidden, beside the daily
// file, and never the name of anything else. `base` is TemporaryBase's.
std::string TemporaryName(const std::string& base) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = "." + base + ".";
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

// The history files a daily file's rows name (code page 932), each once.
std::vector<std::string> HistoryNamesOf(platform::TextFile& daily) {
    std::vector<std::string> names;
    std::unordered_map<std::string, bool> seen;
    std::string line;
    while (daily.ReadLine(line)) {
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() < 3) continue;
        const int32_t code = DecimalValue(fields[1]);
        if (code == 0) continue;
        std::string name = HistoryFileName(code, fields[2]);
        if (seen.emplace(name, true).second) names.push_back(std::move(name));
    }
    return names;
}

// Where the trailing run of a history file's lines with `writtenStem`
// begins, in a file's bytes as they are on disk; -1 when its last line is
// not one of them. `lastStem` gets the stem of the last line, and `any`
// tells whether a line with the stem stands anywhere in the file.
long long TrailingRun(std::string_view bytes, std::string_view writtenStem, std::string& lastStem,
                      bool& any) {
    const std::string prefix = std::string(writtenStem) + ",";
    // 0x1A ends what a reader sees.
    if (const std::size_t eof = bytes.find('\x1A'); eof != std::string_view::npos) {
        bytes = bytes.substr(0, eof);
    }
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < bytes.size();) {
        starts.push_back(at);
        const std::size_t lf = bytes.find('\n', at);
        at = lf == std::string_view::npos ? bytes.size() : lf + 1;
    }
    auto matches = [&](std::size_t start) { return bytes.substr(start, prefix.size()) == prefix; };
    any = false;
    for (const std::size_t start : starts) any = any || matches(start);
    lastStem.clear();
    if (!starts.empty()) {
        const std::string_view last = bytes.substr(starts.back());
        lastStem = std::string(last.substr(0, std::min(last.find(','), last.size())));
    }
    long long run = -1;
    for (std::size_t i = starts.size(); i-- > 0 && matches(starts[i]);) {
        run = static_cast<long long>(starts[i]);
    }
    return run;
}

// The full path of a name in the working directory, code page 932, as the
// messages show it.
std::string FullPathOf(std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return std::string(name);
    std::string path = platform::FromUtf8(cwd);
    if (name == ".") return path;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

[[noreturn]] void ThrowFileError(std::string_view name, int err) {
    throw platform::FileError(platform::FileError::Cause::kDiskFull, FullPathOf(name), err);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string TemporaryBase(std::string_view base) {
    constexpr std::size_t kAdded = 8;  // "." before, "." and six letters after
    std::string_view kept = base;
    while (!kept.empty() && Sys(kept).size() + kAdded > kNameMax) {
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

DailyName CheckDailyFileName(std::string_view given, std::string_view fallbackStem) {
    DailyName name;
    if (given.empty()) {
        name.problem = DailyNameProblem::kEmpty;
        return name;
    }
    const std::string sysGiven = Sys(given);
    struct stat st {};
    name.device = ::stat(sysGiven.c_str(), &st) == 0 && S_ISCHR(st.st_mode);

    const std::size_t slash = given.rfind('/');  // never the second byte of a character
    const std::string_view base = slash == std::string_view::npos ? given : given.substr(slash + 1);
    if (!name.device && slash != std::string_view::npos) {
        // A folder part is taken only when it is the capture's folder itself.
        const std::string folder = slash == 0 ? "/" : Sys(given.substr(0, slash));
        struct stat named {};
        struct stat here {};
        if (::stat(folder.c_str(), &named) != 0 || ::stat(".", &here) != 0 ||
            named.st_dev != here.st_dev || named.st_ino != here.st_ino) {
            name.problem = DailyNameProblem::kOtherFolder;
            return name;
        }
    }
    name.file = name.device ? std::string(given) : std::string(base);
    if (base.empty()) {
        name.problem = DailyNameProblem::kEmpty;
        return name;
    }
    if (!name.device && Sys(base).size() > kNameMax) {
        name.problem = DailyNameProblem::kTooLong;
        return name;
    }
    name.stem = SnapshotStem(base);
    if (name.stem.empty() && name.device) name.stem = std::string(fallbackStem);
    if (name.stem.empty()) {
        name.problem = DailyNameProblem::kNoStem;
        return name;
    }
    if (name.stem.find_first_of(",\r\n") != std::string::npos) {
        name.problem = DailyNameProblem::kStemBreaksLine;
    }
    return name;
}

// ---------------------------------------------------------------------------

// What a running capture keeps.
struct CaptureUnit::State {
    // The history lines of the pages, in capture order, until the commit.
    class Lines final : public HistorySink {
      public:
        void Add(int32_t code, std::string_view market, std::string_view stem,
                 std::string_view recordLine) override {
            std::string name = HistoryFileName(code, market);
            auto [at, added] = index.emplace(name, files.size());
            if (added) files.push_back({std::move(name), {}, 0});
            File& file = files[at->second];
            AppendHistoryLineText(file.text, stem, recordLine);
            ++file.lines;
        }
        struct File {
            std::string name;  // code page 932
            std::string text;  // its lines, each with its line feed
            int lines;
        };
        std::vector<File> files;
        std::unordered_map<std::string, std::size_t> index;
    };

    platform::FolderLock lock;
    DailyName name;
    bool replace = false;
    platform::TextFile earlier;                 // the daily file being replaced, held meanwhile
    std::vector<std::string> earlierHistories;  // the history files its rows name
    Journal journal;
    bool journalWritten = false;
    bool committed = false;
    Lines lines;
};

CaptureUnit::CaptureUnit() = default;

CaptureUnit::~CaptureUnit() { Rollback(); }

HistorySink& CaptureUnit::History() { return state_->lines; }

CaptureUnit::Start CaptureUnit::Begin(const DailyName& name, bool replace) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.name = name;
    s.replace = replace;
    errno_ = 0;
    errorPath_.clear();

    switch (s.lock.Lock(".")) {
        case platform::FolderLock::Result::kLocked:
            break;
        case platform::FolderLock::Result::kHeldElsewhere:
            return Start::kBusy;
        case platform::FolderLock::Result::kUnavailable:
            // A file system without locks still captures: the rename at the
            // end never overwrites a daily file unless asked.
            if (errno != ENOLCK && errno != EOPNOTSUPP) {
                errno_ = errno;
                errorPath_.assign(1, '.');
                return Start::kFileError;
            }
            break;
    }
    const int folder = s.lock.Descriptor();
    std::string problem;
    switch (RecoverFolder(folder, problem)) {
        case Recovery::kNothing:
            break;
        case Recovery::kRolledBack:
            recovered_ = true;
            break;
        case Recovery::kBad:
            errno_ = errno;
            errorPath_ = problem;
            return Start::kJournalBad;
    }

    if (!name.device) {
        struct stat st {};
        const std::string sysFile = Sys(name.file);
        if (::lstat(sysFile.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return Start::kNotAFile;
            if (!replace) return Start::kExists;
            // The earlier daily file stays locked while this capture may
            // replace it, so that no other program starts writing it.
            if (!s.earlier.Open(name.file, platform::TextFile::Mode::kRead)) {
                if (errno == EWOULDBLOCK) return Start::kInUse;
                errno_ = errno;
                errorPath_ = name.file;
                return Start::kFileError;
            }
            replacing_ = true;
            // A later daily file of the default names: not the newest.
            if (IsDailyFileName(name.file)) {
                std::string latest;
                if (DIR* dir = ::opendir(".")) {
                    while (const dirent* entry = ::readdir(dir)) {
                        const std::string entryName = platform::FromUtf8(entry->d_name);
                        if (IsDailyFileName(entryName) && entryName > name.file &&
                            entryName > latest) {
                            latest = entryName;
                        }
                    }
                    ::closedir(dir);
                }
                if (!latest.empty()) {
                    later_ = SnapshotStem(latest);
                    return Start::kNotNewest;
                }
            }
            // A history file whose last line is another capture's: not the newest.
            std::string bytes;
            std::string written;
            AppendHistoryLineText(written, name.stem, "");
            written.pop_back();  // the comma
            s.earlierHistories = HistoryNamesOf(s.earlier);
            for (const std::string& history : s.earlierHistories) {
                if (!ReadRegular(Sys(history), bytes)) continue;
                bool any = false;
                std::string lastStem;
                if (TrailingRun(bytes, written, lastStem, any) < 0 && any) {
                    later_ = lastStem;
                    return Start::kNotNewest;
                }
            }
        } else if (errno != ENOENT) {
            errno_ = errno;
            errorPath_ = name.file;
            return Start::kFileError;
        }
    }

    // The journal names the temporary file before it exists, so that a
    // capture killed at any point leaves nothing that the next one does not
    // clear away.
    // A journal that could not be written: the folder refuses new files.
    auto journalWritten = [&] {
        try {
            WriteJournal(s.journal, folder);
            s.journalWritten = true;
            Step("begin: journal written");
        } catch (const platform::FileError& error) {
            errno_ = error.sysErrno();
            errorPath_.assign(1, '.');
            RemoveJournal(folder);
            s.journalWritten = false;
        }
        return s.journalWritten;
    };
    s.journal.daily = name.file;
    if (!name.device) s.journal.temporary = TemporaryName(TemporaryBase(name.file));
    if (!journalWritten()) return Start::kFileError;
    const platform::TextFile::Mode mode =
        name.device ? platform::TextFile::Mode::kWrite : platform::TextFile::Mode::kCreate;
    const std::string& target = name.device ? name.file : s.journal.temporary;
    for (int attempt = 0; !daily_.Open(target, mode); ++attempt) {
        if (name.device || errno != EEXIST || attempt == 100) {
            errno_ = errno;
            errorPath_ = name.file;
            RemoveJournal(folder);
            s.journalWritten = false;
            return Start::kFileError;
        }
        // Taken by chance: another temporary name, and the journal with it.
        s.journal.temporary = TemporaryName(TemporaryBase(name.file));
        if (!journalWritten()) return Start::kFileError;
    }
    Step("begin: temporary file made");
    return Start::kStarted;
}

HistoryTally CaptureUnit::Commit(const std::function<bool()>& stopRequested,
                                 const std::function<void(const HistoryFailure&)>& notWritten,
                                 bool& renamedAway) {
    State& s = *state_;
    const int folder = s.lock.Descriptor();
    HistoryTally tally;
    renamedAway = false;
    auto lost = [&](const std::string& name, int lines, int err) {
        tally.notWritten += lines;
        if (notWritten) {
            for (int i = 0; i < lines; ++i) notWritten({name, err});
        }
    };
    try {
        // The daily file is whole on the disk before anything else changes.
        if (s.name.device) {
            daily_.Close();
        } else {
            daily_.Sync();
            daily_.Close();
        }
        Step("commit: daily file synced");

        // What each history file is now; those that are no plain file in
        // this folder are not written.
        struct Planned {
            const State::Lines::File* lines;
            std::size_t entry;
        };
        std::vector<Planned> planned;
        for (const State::Lines::File& file : s.lines.files) {
            struct stat st {};
            JournalFile entry;
            entry.name = file.name;
            if (::lstat(Sys(file.name).c_str(), &st) == 0) {
                if (!S_ISREG(st.st_mode)) {
                    lost(file.name, file.lines,
                         S_ISLNK(st.st_mode)   ? ELOOP
                         : S_ISDIR(st.st_mode) ? EISDIR
                                               : EINVAL);
                    continue;
                }
                entry.lengthBefore = static_cast<long long>(st.st_size);
            } else if (errno != ENOENT) {
                lost(file.name, file.lines, errno);
                continue;
            }
            planned.push_back({&file, s.journal.files.size()});
            s.journal.files.push_back(std::move(entry));
        }
        // A replaced capture's lines: the trailing run of its stem in each
        // history file its daily file names.
        if (replacing_) {
            std::string written;
            AppendHistoryLineText(written, s.name.stem, "");
            written.pop_back();
            for (const std::string& history : s.earlierHistories) {
                std::string bytes;
                if (!ReadRegular(Sys(history), bytes)) continue;
                bool any = false;
                std::string lastStem;
                const long long run = TrailingRun(bytes, written, lastStem, any);
                if (run < 0) continue;
                JournalFile* entry = nullptr;
                for (JournalFile& file : s.journal.files) {
                    if (file.name == history) entry = &file;
                }
                if (!entry) {
                    JournalFile added;
                    added.name = history;
                    added.lengthBefore = static_cast<long long>(bytes.size());
                    s.journal.files.push_back(std::move(added));
                    entry = &s.journal.files.back();
                }
                entry->cutAt = run;
                entry->cutBytes = bytes.substr(static_cast<std::size_t>(run));
                for (const char c : entry->cutBytes) linesReplaced_ += c == '\n';
            }
        }
        s.journal.committing = true;
        WriteJournal(s.journal, folder);
        Step("commit: journal written");

        for (const JournalFile& file : s.journal.files) {
            if (file.cutAt < 0) continue;
            const int fd = ::open(Sys(file.name).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(file.cutAt)) != 0) {
                const int err = errno;
                if (fd >= 0) ::close(fd);
                ThrowFileError(file.name, err);
            }
            ::close(fd);
            Step("commit: cut");
        }
        for (const Planned& plan : planned) {
            if (stopRequested && stopRequested()) throw CaptureStopped{};
            const State::Lines::File& file = *plan.lines;
            platform::TextFile history;
            if (!history.Open(file.name, Sys(file.name), platform::TextFile::Mode::kAppendRegular,
                              kHistoryWaitMs)) {
                lost(file.name, file.lines, errno);
                continue;
            }
            history.Write(file.text);
            history.Close();
            tally.written += file.lines;
            Step("commit: appended");
        }
        if (stopRequested && stopRequested()) throw CaptureStopped{};
        // Every appended line on the disk before the daily file takes its name.
        if (folder >= 0) ::syncfs(folder);
        Step("commit: synced");

        if (!s.name.device) {
            if (!platform::RenameName(s.journal.temporary, s.name.file, s.replace)) {
                const int err = errno;
                if (err != EEXIST) ThrowFileError(s.name.file, err);
                Rollback();
                renamedAway = true;
                return tally;
            }
            s.earlier.Close();
            SyncFolder(folder);
            Step("commit: renamed");
        }
        s.committed = true;
        RemoveJournal(folder);
        s.journalWritten = false;
    } catch (...) {
        Rollback();
        throw;
    }
    return tally;
}

void CaptureUnit::Rollback() {
    if (!state_) return;
    State& s = *state_;
    if (s.journalWritten && !s.committed) {
        const int folder = s.lock.Descriptor();
        std::string failed;
        if (!s.journal.committing || RestoreFiles(s.journal.files, kRollbackSteps, failed)) {
            if (!s.journal.temporary.empty()) {
                ::unlink(Sys(s.journal.temporary).c_str());
                Step("rollback: temporary removed");
            }
            RemoveJournal(folder);
        } else {
            // A history file could not be put back (a full disk): the journal
            // and the temporary file stay, and the next program that takes
            // the folder's lock finishes the roll back from them.
            rollbackLeft_ = true;
        }
        s.journalWritten = false;
    }
    try {
        daily_.Close();
    } catch (const platform::FileError&) {
        // The file is gone anyway.
    }
    s.earlier.Close();
    s.lock.Unlock();
}

void SetCaptureStepHook(std::function<void(std::string_view step)> hook) {
    g_stepHook = std::move(hook);
}

bool RecoverStoppedCapture() {
    platform::FolderLock lock;
    if (lock.Lock(".") != platform::FolderLock::Result::kLocked) return false;
    std::string problem;
    return RecoverFolder(lock.Descriptor(), problem) != Recovery::kBad;
}
