/*
 * Lists the working directory once per run and keeps only its daily and history files that resolve
 * to regular files. Each kept file carries a stamp of size, modification and change times in
 * nanoseconds, device and inode, which the export compares to see whether a file changed.
 * RecoverStoppedCapture runs before the listing, so the list reflects any rollback. Both lists are
 * sorted by name, and the result is 0 or an errno value.
 */
#include "export/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "capture/capture_unit.h"

namespace exporter {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For example, tv_sec 2 and tv_nsec 5 give 2000000005. The multiplication is done in 64 bits.
std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool ByName(const ScannedFile& a, const ScannedFile& b) { return a.name < b.name; }

}  // namespace

// Checks the "code" prefix, the ".csv" suffix and the four characters right after "code". Each
// must be a digit, except that the first may be '-'. Whatever lies between them and ".csv" is not
// checked. "code-001T.csv" and "code0007.csv" pass, while "code00a7.csv" fails, and so does any
// name under 12 characters.
bool IsHistoryFileName(std::string_view name) {
    constexpr std::string_view kPrefix = "code";
    constexpr std::string_view kSuffix = ".csv";
    if (name.size() < kPrefix.size() + 4 + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    const std::string_view code = name.substr(kPrefix.size(), 4);
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!IsDigit(code[i]) && !(i == 0 && code[i] == '-')) return false;
    }
    return true;
}

int ScanFolder(FolderScan& scan) {
    // Clearing first means a reused FolderScan holds only this run's files.
    scan.daily.clear();
    scan.history.clear();
    // A capture killed part-way is rolled back first, when no capture runs;
    // while one runs, the files are read as they are.
    RecoverStoppedCapture();
    DIR* dir = ::opendir(".");
    if (!dir) return errno;
    const int fd = ::dirfd(dir);
    // errno is set to 0 before each readdir. A nonzero errno after the loop then means that
    // readdir failed, not that the listing ended.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        std::vector<ScannedFile>* list = nullptr;
        if (IsDailyFileName(name)) {
            list = &scan.daily;
        } else if (IsHistoryFileName(name)) {
            list = &scan.history;
        }
        struct stat st {};
        // Only names that match are checked with fstatat. Flag 0 follows symbolic links, so a link
        // to a regular file is kept with its target's stamp. Entries whose d_type is unknown still
        // reach the S_ISREG check.
        if (list && entry->d_type != DT_DIR && ::fstatat(fd, entry->d_name, &st, 0) == 0 &&
            S_ISREG(st.st_mode)) {
            ScannedFile file;
            file.name.assign(name);
            file.stamp.size = st.st_size;
            file.stamp.mtimeNs = Nanoseconds(st.st_mtim);
            file.stamp.ctimeNs = Nanoseconds(st.st_ctim);
            file.stamp.device = st.st_dev;
            file.stamp.inode = st.st_ino;
            list->push_back(std::move(file));
        }
        errno = 0;
    }
    // errno is saved before closedir, which could overwrite it.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return err;
    // Daily names begin with YYYYMMDD and "am" sorts before "pm", so name order is also capture
    // order.
    std::sort(scan.daily.begin(), scan.daily.end(), ByName);
    std::sort(scan.history.begin(), scan.history.end(), ByName);
    return 0;
}

}  // namespace exporter
