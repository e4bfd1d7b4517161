// The daily file of a capture while the capture runs: written under a hidden
// temporary name beside it, then given its name in one step, or dropped.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

// The daily file's name (code page 932, without its folder) as far as it
// goes into its temporary name: whole characters from its start, as many as
// leave room on disk (255 bytes a name, in UTF-8) for the 8 bytes the
// temporary name adds.
std::string TemporaryBase(std::string_view base);

class PendingDailyFile {
  public:
    // With `cleanUpOnSignal`, an interrupt or a stop request (SIGINT,
    // SIGTERM, SIGHUP) removes the temporary file before the program ends as
    // the signal says. Only one object may ask for it at a time.
    explicit PendingDailyFile(bool cleanUpOnSignal);
    ~PendingDailyFile();  // drops a temporary file that is still there
    PendingDailyFile(const PendingDailyFile&) = delete;
    PendingDailyFile& operator=(const PendingDailyFile&) = delete;

    // Creates ".<base>.XXXXXX" new in `folder` (code page 932, empty or
    // ending in '/'); false with errno set when it cannot.
    bool Create(const std::string& folder, std::string_view base);

    platform::TextFile& File() { return file_; }
    // The temporary file's name, code page 932; empty when there is none.
    const std::string& Name() const { return name_; }

    // Puts the data on the disk and closes the file; throws FileError.
    void SyncAndClose();

    // Gives the file the name `dailyFile`; `replace` allows an existing file
    // of that name to be replaced. False with errno set (EEXIST when it is
    // there and may not be replaced); the temporary file is left for Drop.
    bool Commit(const std::string& dailyFile, bool replace);

    // Removes the temporary file.
    void Drop();

  private:
    void Watch(const std::string& systemName);
    void Forget();

    bool signals_;
    platform::TextFile file_;
    std::string name_;
};
