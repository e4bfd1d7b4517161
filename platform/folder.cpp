/*
 * Holds an exclusive, non-blocking flock on a folder's own descriptor, and changes the working
 * directory while keeping a descriptor of the first one, so the destructor can return to it.
 */
#include "platform/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

void FolderLock::Unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FolderLock::Result FolderLock::Lock(const std::string& systemFolder) {
    Unlock();
    fd_ = ::open(systemFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return Result::kUnavailable;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        // The flock failure's errno is restored after close, so callers of kUnavailable read the
        // real reason.
        errno = err;
        return err == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kUnavailable;
    }
    return Result::kLocked;
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
    if (previous_ >= 0) {
        (void)!::fchdir(previous_);
        ::close(previous_);
    }
}

bool WorkingDirectoryGuard::Change(const std::string& systemFolder) {
    // Only the first Change records the starting directory; later changes still return there.
    if (previous_ < 0) previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return ::chdir(systemFolder.c_str()) == 0;
}

}  // namespace platform
