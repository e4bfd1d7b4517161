// A capture as one unit: it completes, or it leaves every file as it was
// before it started; it never adds a capture's lines twice, and never writes
// outside its folder.
//
// A capture's folder is the working directory: its history files, its daily
// file, its lock and its journal are there. While a capture runs it holds the
// folder's lock, so one capture at a time writes there. The daily file is
// written under a hidden temporary name; the history lines wait in memory
// until every page has come. Then the capture commits: it writes a small
// journal of the history files it is about to change and their lengths
// (synced before the first of them is touched), appends the lines, syncs,
// gives the daily file its name, and removes the journal. A capture stopped
// on the way (a signal, a file error, a stop by the user) rolls back at once;
// what only a killed process or a power cut can leave behind, or a roll back
// that a full disk stopped, the next program that takes the folder's lock
// rolls back from the journal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "capture/fetch_run.h"
#include "capture/page_parser.h"
#include "platform/text_file.h"

// The journal's name in a capture's folder; it exists only while a capture
// runs or after one was killed.
inline constexpr std::string_view kCaptureJournalName = ".rankelle-capture-journal";

// What is wrong with a daily file's name, found before anything is fetched.
enum class DailyNameProblem {
    kNone,
    kEmpty,           // no name at all
    kNoStem,          // no "." in the file's name, or one at its start: no snapshot stem
    kStemBreaksLine,  // the stem holds a comma, a CR or an LF: history lines would break
    kTooLong,         // longer than a file name can be (255 bytes on disk)
    kOtherFolder,     // a folder part that is not the capture's folder
};

// A daily file's name as a capture takes it.
struct DailyName {
    DailyNameProblem problem = DailyNameProblem::kNone;
    // The name in the folder (code page 932): the name as given, without a
    // folder part that names the folder itself ("./20050314am.csv" ->
    // "20050314am.csv").
    std::string file;
    // The snapshot stem that starts every history line: the file's own name
    // up to its first ".".
    std::string stem;
    // The name given names a character device (/dev/null, /dev/full): written to as
    // it is, with no temporary name, wherever it is.
    bool device = false;
};

// Checks `given` (code page 932) as the daily file of a capture in the
// working directory. A device whose name gives no stem takes `fallbackStem`
// (the stem of the default daily name for the moment).
DailyName CheckDailyFileName(std::string_view given, std::string_view fallbackStem);

// The daily file's name (code page 932, without its folder) as far as it
// goes into its temporary name: whole characters from its start, as many as
// leave room on disk (255 bytes a name, in UTF-8) for the 8 bytes the
// temporary name adds.
std::string TemporaryBase(std::string_view base);

class CaptureUnit {
  public:
    enum class Start {
        kStarted,
        kBusy,        // another capture holds the folder's lock
        kExists,      // the daily file exists and is not to be replaced
        kNotNewest,   // to be replaced, but a later capture stands after it (LaterCapture)
        kInUse,       // the earlier daily file is held open by another program
        kNotAFile,    // the daily file's name is taken by a folder or something else than a file
        kFileError,   // the folder, the journal or the temporary file could not be made (Errno,
                      // ErrorPath)
        kJournalBad,  // a stopped capture's journal could not be read or rolled back (ErrorPath)
    };

    CaptureUnit();
    ~CaptureUnit();  // rolls back whatever was not committed
    CaptureUnit(const CaptureUnit&) = delete;
    CaptureUnit& operator=(const CaptureUnit&) = delete;

    // Takes the lock of the working directory, rolls back a stopped capture
    // there, and starts the capture into `name` (checked, without problem).
    // With `replace`, an existing daily file is replaced: it must be the
    // newest capture in the folder, and its history lines are cut when this
    // capture commits.
    Start Begin(const DailyName& name, bool replace);

    // The daily file being written (the temporary file, or the device).
    platform::TextFile& Daily() { return daily_; }
    // Where the pages' history lines go until the commit.
    HistorySink& History();

    int Errno() const { return errno_; }
    // The file a failure concerns (code page 932), or the journal.
    const std::string& ErrorPath() const { return errorPath_; }
    // The later capture that makes a replacement refused (its stem).
    const std::string& LaterCapture() const { return later_; }
    // An earlier daily file is being replaced.
    bool Replacing() const { return replacing_; }
    // Lines of the replaced capture that were cut from its history files.
    int LinesReplaced() const { return linesReplaced_; }
    // A stopped capture was rolled back when this one began.
    bool Recovered() const { return recovered_; }
    // The roll back could not put every history file back (a full disk): its
    // journal stays, and the next program that takes the folder's lock
    // finishes it.
    bool RollbackLeft() const { return rollbackLeft_; }

    // Commits: closes the daily file, appends the history lines (journalled),
    // syncs, and gives the daily file its name. `stopRequested` is asked
    // between the history files: a stop then rolls everything back and
    // throws CaptureStopped. A failed write rolls everything back and throws
    // platform::FileError. Returns the history lines written and not
    // written; each one not written is told to `notWritten`. Returns with
    // `renamedAway` true when a daily file of that name appeared meanwhile
    // (only outside programs can do that): the capture is rolled back.
    HistoryTally Commit(const std::function<bool()>& stopRequested,
                        const std::function<void(const HistoryFailure&)>& notWritten,
                        bool& renamedAway);

    // Undoes everything: the temporary file goes, the history files are as
    // they were (or, when one cannot be put back, the journal stays for the
    // next program: RollbackLeft). Safe to call at any time; the destructor
    // calls it.
    void Rollback();

  private:
    struct State;
    std::unique_ptr<State> state_;
    platform::TextFile daily_;
    int errno_ = 0;
    std::string errorPath_;
    std::string later_;
    bool replacing_ = false;
    int linesReplaced_ = 0;
    bool recovered_ = false;
    bool rollbackLeft_ = false;
};

// For tests only: `hook` is called with the name of each step of a capture's
// start, commit, roll back and recovery as soon as it is done ("commit: appended",
// "recovery: restored", ...), so that a test can end the process at exactly
// that point and look at what it leaves. The programs never set it; empty
// (the default), it does nothing.
void SetCaptureStepHook(std::function<void(std::string_view step)> hook);

// For the programs that read a folder (the window's Open, the history view,
// the export): when no capture holds the working directory's lock, rolls back
// a stopped capture there. Returns false when a capture runs (the files are
// read as they are) or the folder cannot be locked. Never throws.
bool RecoverStoppedCapture();
