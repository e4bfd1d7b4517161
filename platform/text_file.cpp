#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mbcs.h"
#include "platform/simd.h"

#if RANKELLE_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr std::size_t kBlockSize = std::size_t{128} * 1024;
constexpr char kEndOfFile = 0x1A;

std::string MakeFullPath(std::string_view name) {
    namespace fs = std::filesystem;
    fs::path path{std::string(name)};
    if (path.is_relative()) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        if (!ec) path = fs::path(FromUtf8(cwd.native())) / path;
    }
    return path.lexically_normal().native();
}

std::string Message(FileError::Cause cause, const std::string& fullPath, int err) {
    std::string text = cause == FileError::Cause::kDiskFull ? "write failed: " : "read failed: ";
    text += ToUtf8(fullPath);
    text += ": ";
    text += std::strerror(err);
    return text;
}

// The files that TextFiles of this process hold open, by device and inode,
// each with the thread that opened it. A thread that finds a file held by
// itself must not wait for it: nothing lets go while it waits.
using FileId = std::pair<std::uint64_t, std::uint64_t>;

std::mutex& HeldMutex() {
    static std::mutex mutex;
    return mutex;
}

// A process holds few files at a time: a short list.
struct HeldFile {
    FileId id;
    std::thread::id thread;
};

std::vector<HeldFile>& Held() {
    static std::vector<HeldFile> held;
    return held;
}

bool HeldByThisThread(const FileId& id) {
    std::lock_guard lock(HeldMutex());
    for (const HeldFile& file : Held()) {
        if (file.id == id) return file.thread == std::this_thread::get_id();
    }
    return false;
}

void Hold(const FileId& id) {
    std::lock_guard lock(HeldMutex());
    for (HeldFile& file : Held()) {
        if (file.id == id) {
            file.thread = std::this_thread::get_id();
            return;
        }
    }
    Held().push_back({id, std::this_thread::get_id()});
}

}  // namespace

FileError::FileError(Cause cause, std::string fullPath, int sysErrno)
    : std::runtime_error(Message(cause, fullPath, sysErrno)),
      cause_(cause),
      fullPath_(std::move(fullPath)),
      errno_(sysErrno) {}

TextFile::~TextFile() {
    if (fd_ >= 0) {
        Release();
        ::close(fd_);
    }
}

void TextFile::Release() {
    std::lock_guard lock(HeldMutex());
    auto& held = Held();
    for (std::size_t i = held.size(); i-- > 0;) {
        if (held[i].id == FileId{device_, inode_}) {
            held[i] = held.back();
            held.pop_back();
            return;
        }
    }
}

bool TextFile::Open(std::string_view name, Mode mode, int waitMs) {
    return Open(name, name.empty() ? std::string() : ToUtf8(name), mode, waitMs);
}

bool TextFile::Open(std::string_view name, std::string_view systemName, Mode mode, int waitMs) {
    if (fd_ >= 0) {
        Release();
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    pos_ = end_ = 0;
    eof_ = false;
    mode_ = mode;
    // The full path is only needed for an error message: built when asked.
    name_.assign(name);
    fullPath_.clear();
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }

    const std::string sysName(systemName);
    // Non-blocking only for the opening itself: a FIFO or device that would
    // wait for a peer must not freeze the program.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case Mode::kRead:
            flags |= O_RDONLY;
            break;
        case Mode::kWrite:
            // Not O_TRUNC: the file is emptied only once the lock is held.
            flags |= O_WRONLY | O_CREAT;
            break;
        case Mode::kAppend:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case Mode::kCreate:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case Mode::kAppendRegular:
            flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
            break;
    }
    const int fd = ::open(sysName.c_str(), flags, 0666);
    if (fd < 0) return false;

    // On failure: close, and leave errno telling why, for the caller's message.
    auto fail = [fd](int err) {
        ::close(fd);
        errno = err;
        return false;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    // Folders, FIFOs and sockets are no files to read lines from or write them to.
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return fail(EINVAL);
    // Lines are read from regular files only: a device may never end
    // (/dev/zero, /dev/full) or wait for its user (a terminal).
    if ((mode == Mode::kRead || mode == Mode::kAppendRegular) && !S_ISREG(st.st_mode)) {
        return fail(EINVAL);
    }
    // Regular files ignore O_NONBLOCK; a device written to gets its blocking mode back.
    if (!S_ISREG(st.st_mode)) {
        const int fdFlags = ::fcntl(fd, F_GETFL);
        if (fdFlags < 0 || ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0) return fail(errno);
    }

    const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    int waited = 0;
    bool first = true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        // A lock taken at the first try means nobody held the file, this
        // thread included: only a file found held is looked up among ours.
        if (first && err == EWOULDBLOCK && waitMs > 0 && HeldByThisThread(id)) waitMs = 0;
        first = false;
        if (err != EWOULDBLOCK || waited >= waitMs) return fail(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waited += 10;
    }

    // Emptied once the lock is held; a file that is empty then (a new daily
    // file, the usual case) is left as it is.
    if (mode == Mode::kWrite && S_ISREG(st.st_mode)) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) return fail(errno);
        if (now.st_size != 0 && ::ftruncate(fd, 0) != 0) return fail(errno);
    }
    Hold(id);
    device_ = id.first;
    inode_ = id.second;
    fd_ = fd;
    return true;
}

const std::string& TextFile::FullPath() const {
    if (fullPath_.empty()) fullPath_ = MakeFullPath(name_);
    return fullPath_;
}

void TextFile::ThrowError(FileError::Cause cause, int err) {
    throw FileError(cause, FullPath(), err);
}

bool TextFile::FillBuffer() {
    if (eof_ || fd_ < 0) return false;
    if (buffer_.size() != kBlockSize) buffer_.resize(kBlockSize);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), kBlockSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowError(FileError::Cause::kGeneric, errno);
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        if (n == 0) {
            eof_ = true;
            return false;
        }
        // 0x1A ends the file: nothing after it is ever read.
        if (const void* stop = std::memchr(buffer_.data(), kEndOfFile, end_)) {
            end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.data());
            eof_ = true;
            return end_ > 0;
        }
        return true;
    }
}

bool TextFile::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (pos_ == end_ && !FillBuffer()) return any;
        any = true;
        const char* start = buffer_.data() + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        if (lf) {
            const auto len = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            line.append(start, len);
            pos_ += len + 1;
            // CR LF reads as LF; a lone CR stays.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line.append(start, end_ - pos_);
        pos_ = end_;
    }
}

bool TextFile::ReadLine(std::string& line, std::size_t maxBytes, bool& cut) {
    line.clear();
    cut = false;
    // One byte beyond the cap is kept: a CR there may yet turn out to be the
    // CR of the line's CR LF, which is no byte of the line.
    const std::size_t keep = maxBytes < std::string::npos ? maxBytes + 1 : maxBytes;
    std::size_t length = 0;  // of the line as it stands on disk, up to its LF
    char last = 0;
    bool any = false;
    bool ended = false;
    for (;;) {
        if (pos_ == end_ && !FillBuffer()) break;
        any = true;
        const char* start = buffer_.data() + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        const std::size_t len =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : end_ - pos_;
        if (line.size() < keep) line.append(start, std::min(len, keep - line.size()));
        if (len > 0) last = start[len - 1];
        length += len;
        pos_ += lf ? len + 1 : len;
        if (lf) {
            ended = true;
            break;
        }
    }
    if (!any) return false;
    // CR LF reads as LF; a lone CR stays.
    if (ended && length > 0 && last == '\r') --length;
    cut = length > maxBytes;
    line.resize(std::min(length, maxBytes));
    return true;
}

namespace detail {

std::int64_t CountLineFeedsPortable(std::string_view bytes) {
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kPairs = 0x00FF00FF00FF00FFu;
    std::int64_t count = 0;
    std::size_t i = 0;
    // Eight byte counters in a word, each raised by one per line feed in its
    // lane, summed before any can wrap after 255 rounds. A byte is a line
    // feed where its XOR with '\n' is zero: the high bit of
    // (x & 0x7F) + 0x7F, or of x, is set in every other byte, and no sum
    // carries into the next byte.
    while (i + 8 <= n) {
        std::uint64_t counters = 0;
        const std::size_t rounds = std::min<std::size_t>(255, (n - i) / 8);
        for (std::size_t r = 0; r < rounds; ++r, i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            const std::uint64_t x = word ^ (kOnes * '\n');
            counters += (~(((x & kLow7) + kLow7) | x) >> 7) & kOnes;
        }
        // Pairs of counters in four 16-bit lanes, then the lanes added.
        const std::uint64_t pairs = (counters & kPairs) + ((counters >> 8) & kPairs);
        count += static_cast<std::int64_t>((pairs * 0x0001000100010001u) >> 48);
    }
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

#if RANKELLE_HAVE_SSE2

std::int64_t CountLineFeedsSse2(std::string_view bytes) {
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::int64_t count = 0;
    std::size_t i = 0;
    // Sixteen byte counters, each lowered by one (0xFF) per line feed in its
    // lane, summed before any can wrap after 255 rounds.
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        __m128i counters = _mm_setzero_si128();
        const std::size_t rounds = std::min<std::size_t>(255, (n - i) / 16);
        for (std::size_t r = 0; r < rounds; ++r, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, lf));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
    return count + CountLineFeedsPortable(bytes.substr(i));
}

#endif

}  // namespace detail

namespace {

// Line feeds in [p, p + n).
std::int64_t CountLineFeeds(const char* p, std::size_t n) {
#if RANKELLE_HAVE_SSE2
    return detail::CountLineFeedsSse2({p, n});
#else
    return detail::CountLineFeedsPortable({p, n});
#endif
}

}  // namespace

std::int64_t TextFile::CountRemainingLines() {
    std::int64_t lines = 0;
    bool partial = false;  // bytes seen since the last line end
    for (;;) {
        if (pos_ == end_ && !FillBuffer()) break;
        lines += CountLineFeeds(buffer_.data() + pos_, end_ - pos_);
        partial = buffer_[end_ - 1] != '\n';
        pos_ = end_;
    }
    return lines + (partial ? 1 : 0);
}

void TextFile::Write(std::string_view text) {
    if (fd_ < 0) ThrowError(FileError::Cause::kDiskFull, EBADF);
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 16);
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            CutBack(out.size() - left);
            ThrowError(FileError::Cause::kDiskFull, err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A write that stopped part-way (full disk, quota, file size limit) must not
// leave the start of a line behind for the next line to be glued onto: the
// file goes back to the length it had before the write. The file offset
// stands right after the bytes written (also in append mode, where every
// write moved it to the end), and nobody else writes while the file is held.
void TextFile::CutBack(std::size_t written) {
    if (written == 0) return;
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || static_cast<std::uintmax_t>(end) < written) return;
    const off_t before = end - static_cast<off_t>(written);
    if (::ftruncate(fd_, before) == 0) ::lseek(fd_, before, SEEK_SET);
}

bool TextFile::RemoveName() {
    if (fd_ < 0) return false;
    struct stat open {};
    struct stat named {};
    const std::string sysName = ToUtf8(name_);
    if (::fstat(fd_, &open) != 0 || !S_ISREG(open.st_mode) ||
        ::lstat(sysName.c_str(), &named) != 0 || named.st_dev != open.st_dev ||
        named.st_ino != open.st_ino) {
        return false;
    }
    return ::unlink(sysName.c_str()) == 0;
}

void TextFile::Sync() {
    if (fd_ < 0) ThrowError(FileError::Cause::kDiskFull, EBADF);
    while (::fsync(fd_) != 0) {
        if (errno == EINTR) continue;
        // Devices and pipes have nothing to put on a disk.
        if (errno == EINVAL || errno == EROFS) return;
        ThrowError(FileError::Cause::kDiskFull, errno);
    }
}

void TextFile::Close() {
    if (fd_ < 0) return;
    Release();
    const int fd = std::exchange(fd_, -1);
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = end_ = 0;
    if (::close(fd) != 0 && mode_ != Mode::kRead) ThrowError(FileError::Cause::kDiskFull, errno);
}

bool NameExists(std::string_view name) {
    if (name.empty()) return false;
    struct stat st {};
    return ::stat(ToUtf8(name).c_str(), &st) == 0;
}

bool RenameName(std::string_view from, std::string_view to, bool replace) {
    const std::string sysFrom = ToUtf8(from);
    const std::string sysTo = ToUtf8(to);
    if (replace) return ::rename(sysFrom.c_str(), sysTo.c_str()) == 0;
    if (::renameat2(AT_FDCWD, sysFrom.c_str(), AT_FDCWD, sysTo.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a second name, made only
    // when none exists, then the first name goes.
    if (::link(sysFrom.c_str(), sysTo.c_str()) != 0) return false;
    ::unlink(sysFrom.c_str());
    return true;
}

}  // namespace platform
