// Text-mode files with exclusive access.
//
// On disk, every line feed written becomes CR LF; on reading, CR LF becomes a
// line feed, a lone CR stays, and the byte 0x1A ends the file. While a
// TextFile holds a file open, no other holder can open it (flock), and an
// opening fails while someone else holds it.
//
// Names are code page 932 texts, converted to UTF-8 at the system call.
// Opening never throws; a failed read, write or close throws FileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/simd.h"

namespace platform {

class FileError : public std::runtime_error {
  public:
    enum class Cause {
        kDiskFull,  // a write, or a close that could not write out buffered data
        kGeneric,   // a read that failed for another reason than the end of the file
    };

    // `fullPath` is a code page 932 text; `sysErrno` the system's error number.
    FileError(Cause cause, std::string fullPath, int sysErrno);

    Cause cause() const { return cause_; }
    const std::string& fullPath() const { return fullPath_; }
    int sysErrno() const { return errno_; }

  private:
    Cause cause_;
    std::string fullPath_;
    int errno_;
};

class TextFile {
  public:
    enum class Mode {
        kRead,    // must exist as a regular file; a folder or a device does not open
        kWrite,   // created, or emptied when present
        kAppend,  // created, or kept; writes go to the end
        kCreate,  // created; fails (EEXIST) when the name exists, even as a dangling link
        // As kAppend, but never through a symbolic link (ELOOP) and only
        // into a regular file (anything else fails with EINVAL, a folder
        // with EISDIR): for names that come from page content.
        kAppendRegular,
    };

    TextFile() = default;
    ~TextFile();  // closes without throwing; unwritten data is dropped
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens `name` (code page 932, relative to the working directory). Returns
    // false when the file cannot be opened, including while another holder
    // has it. `waitMs` > 0 retries a held file for up to that long, unless the
    // calling thread holds it itself: that wait could only run out.
    bool Open(std::string_view name, Mode mode, int waitMs = 0);
    // The same with the name already in the system's form (ToUtf8(name)),
    // for callers that convert names once and open them often.
    bool Open(std::string_view name, std::string_view systemName, Mode mode, int waitMs = 0);
    bool IsOpen() const { return fd_ >= 0; }

    // Next line without its line feed; false at the end of the file.
    bool ReadLine(std::string& line);
    // The same, keeping at most `maxBytes` of the line: the rest of a longer
    // line is read past without being stored, and `cut` tells that it was.
    // Memory stays bounded by `maxBytes` however long the line is.
    bool ReadLine(std::string& line, std::size_t maxBytes, bool& cut);

    // Number of lines from the current position to the end, as ReadLine would
    // yield them, counted in large blocks without building the lines.
    std::int64_t CountRemainingLines();

    // Writes `text` with every LF written as CR LF. The bytes reach the system
    // before Write returns, so a full disk is reported here. A write that fails
    // part-way is undone: the file is cut back to its length before the call
    // (where the file allows it), then FileError is thrown.
    void Write(std::string_view text);

    // Removes the name of the open file from its folder, provided it is a
    // regular file and the name still leads to it (never a device, nor a file
    // that took its place meanwhile). The file stays open until Close.
    bool RemoveName();

    // Asks the system to put the file's data on the disk (fsync), so that a
    // name given to it afterwards never leads to a file without its content.
    // Throws FileError (disk full) when the data cannot be written. Files
    // that cannot be synced (devices, pipes) pass.
    void Sync();

    // Closes the file; throws FileError when buffered data could not be written.
    // The file is closed in either case.
    void Close();

    // The full path of the open (or last opened) file, code page 932.
    const std::string& FullPath() const;

  private:
    bool FillBuffer();  // false at the physical end or at 0x1A
    [[noreturn]] void ThrowError(FileError::Cause cause, int err);
    void CutBack(std::size_t written);  // undoes the last `written` bytes
    void Release();                     // forgets the file as one this process holds

    int fd_ = -1;
    // Device and inode of the open file, registered as held by this process.
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    Mode mode_ = Mode::kRead;
    std::string name_;              // as given to Open, code page 932
    mutable std::string fullPath_;  // built from name_ on first use
    // Read side: raw bytes from the disk, [pos_, end_) not yet consumed.
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;  // physical end or 0x1A seen
};

// True when an entry of that name (file or folder) exists; the empty name names nothing.
bool NameExists(std::string_view name);

// Gives the entry named `from` the name `to` in one step (code page 932 names,
// both in the same file system). With `replace`, an existing `to` is replaced;
// without it, an existing `to` of any kind is left alone and the call fails
// with errno EEXIST, also when `to` appears while the call runs. Returns false
// with errno set on failure.
bool RenameName(std::string_view from, std::string_view to, bool replace);

namespace detail {
// The line feeds in `bytes`, as CountRemainingLines counts them block by
// block. Both forms are exposed for the tests: eight bytes at a time in any
// C++, and sixteen at a time with SSE2, which CountRemainingLines uses where
// it is compiled.
std::int64_t CountLineFeedsPortable(std::string_view bytes);
#if RANKELLE_HAVE_SSE2
std::int64_t CountLineFeedsSse2(std::string_view bytes);
#endif
}  // namespace detail

}  // namespace platform
