// Folders: a lock that one capture at a time holds on its folder, and a
// guard that brings the working directory back.
#pragma once

#include <string>

namespace platform {

// An exclusive lock on a folder (flock on the folder itself), held while the
// object lives. The lock goes with the process: nothing is left on disk.
class FolderLock {
  public:
    enum class Result {
        kLocked,
        kHeldElsewhere,  // another holder has it
        kUnavailable,    // the folder cannot be opened or locked (errno tells why)
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // `systemFolder` in the system's form (UTF-8).
    Result Lock(const std::string& systemFolder);
    // The folder, open while the lock is held (for syncing it); -1 otherwise.
    int Descriptor() const { return fd_; }
    // Lets the lock go.
    void Unlock();

  private:
    int fd_ = -1;
};

// Goes back to the working directory it was made in when it goes.
class WorkingDirectoryGuard {
  public:
    WorkingDirectoryGuard() = default;
    ~WorkingDirectoryGuard();
    WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
    WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

    // Makes `systemFolder` the working directory; false with errno set.
    bool Change(const std::string& systemFolder);

  private:
    int previous_ = -1;
};

}  // namespace platform
