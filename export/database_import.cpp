// The import into a SQLite database: the schema, the check that the
// database is ours, and the incremental import of the folder's captures in
// one transaction.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/daily_capture.h"
#include "export/database_schema.h"
#include "export/export_run.h"
#include "export/folder_scan.h"
#include "export/utf8_text.h"

namespace exporter {

namespace {

// Thrown by every failing SQLite call made through Statement and Connection; ImportIntoDatabase
// catches it after the rollback, reports "nothing was imported" and returns 2.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A database that turned out not to be ours once it was open.
struct NotOurs : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reinterprets the 64 bits of an unsigned hash as a signed value so that SQLite's signed INTEGER
// column can hold it. LoadState casts it back, giving the same bits; for example,
// 0xFFFFFFFFFFFFFFFF is stored as -1.
std::int64_t AsSigned(std::uint64_t hash) {
    std::int64_t value;
    std::memcpy(&value, &hash, sizeof value);
    return value;
}

// XXH3 64-bit hash of a byte range. It compares whole daily files and the last history line read
// between runs.
std::uint64_t Hash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Owns one prepared statement. The binders return *this so that calls can be chained, and any
// result other than SQLITE_OK throws DatabaseError. Bindings survive a reset, so each use must
// bind every parameter again.
class Statement {
  public:
    // The persistent flag hints that the statement is reused for many rows. If preparing fails,
    // the constructor throws, so the destructor never runs for it.
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
            throw DatabaseError(sqlite3_errmsg(db));
        }
    }
    // Finalizing a null statement is a no-op in SQLite.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Int(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // An empty optional binds NULL instead of a number.
    Statement& Real(int index, std::optional<double> value) {
        Check(value ? sqlite3_bind_double(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
        return *this;
    }
    Statement& Null(int index) {
        Check(sqlite3_bind_null(stmt_, index));
        return *this;
    }
    // Bound without a copy: the text must stay until the statement has run.
    Statement& Text(int index, std::string_view text) {
        // SQLITE_STATIC makes SQLite keep the pointer and not a copy. The caller's buffer (for
        // example, now_ or isoDate) must therefore outlive the following Run.
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_STATIC));
        return *this;
    }
    // A name on disk: a text where it is valid UTF-8, else its bytes.
    Statement& Name(int index, std::string_view name) {
        // Invalid UTF-8 is stored as a BLOB, so no bytes of an odd file name are lost. ColumnBytes
        // reads either type back as the same bytes.
        if (IsValidUtf8(name)) return Text(index, name);
        Check(sqlite3_bind_blob(stmt_, index, name.data(), static_cast<int>(name.size()),
                                SQLITE_STATIC));
        return *this;
    }

    // Runs the statement to its end.
    void Run() {
        // Takes a single step and resets at once, so the statement is ready for the next bind even
        // after a failure. A SQLITE_ROW result counts as success.
        const int result = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        if (result != SQLITE_DONE && result != SQLITE_ROW) throw DatabaseError(sqlite3_errmsg(db_));
    }
    // The next row of a query; false at the end (the statement is then reset).
    bool Next() {
        // On SQLITE_ROW, the statement stays on that row so that the Column accessors can read it.
        // It is reset only when the rows are exhausted or on an error.
        const int result = sqlite3_step(stmt_);
        if (result == SQLITE_ROW) return true;
        sqlite3_reset(stmt_);
        if (result != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(db_));
        return false;
    }
    // A NULL column reads as 0 here, which LoadState relies on for captures without file data.
    std::int64_t ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool ColumnNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    // SQLite returns a null pointer for NULL and for empty blobs; both become an empty view. The
    // view is only valid until the next step or reset, which is why LoadState copies it.
    std::string_view ColumnBytes(int column) const {
        const void* bytes = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return bytes ? std::string_view(static_cast<const char*>(bytes),
                                        static_cast<std::size_t>(size))
                     : std::string_view();
    }

  private:
    // Turns any non-OK result of a bind into DatabaseError, using the connection's current error
    // message.
    void Check(int result) const {
        if (result != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Owns the database handle. It is closed only in the destructor, after the Statements declared
// later in ImportIntoDatabase have been destroyed.
class Connection {
  public:
    ~Connection() {
        // sqlite3_open_v2 can leave a handle even when it fails, so the handle is closed whenever
        // it is non-null.
        if (db_) sqlite3_close_v2(db_);
    }
    void Open(const std::string& name) {
        // One thread uses the connection: no mutex around each call.
        const int result = sqlite3_open_v2(
            name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        // A handle allocated by a failed open carries the detailed message. Without a handle, only
        // the code's generic text is available.
        if (result != SQLITE_OK) {
            throw DatabaseError(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result));
        }
        // Extended result codes make the messages and codes more specific; the message text is
        // still what DatabaseError carries.
        sqlite3_extended_result_codes(db_, 1);
    }
    // sqlite3_exec runs every statement in the string, which is how the multi-statement kSchemaSql
    // is applied. The message it allocates is freed before throwing.
    void Exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw DatabaseError(text);
        }
    }
    std::int64_t Value(const char* sql) {
        Statement query(db_, sql);
        return query.Next() ? query.ColumnInt(0) : 0;
    }
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// What a database file is, read from its header before anything opens it:
// an opening by SQLite may already leave files beside it.
enum class FileKind { kNew, kOurs, kNotRegular, kNotSqlite, kForeign, kNewer };

// Classifies the file from its 100-byte SQLite header without opening it through SQLite. A failed
// stat gives kNew with errno in err, and the caller accepts only ENOENT. A zero-length file is
// also kNew, because SQLite treats it as an empty database.
FileKind InspectDatabaseFile(const std::string& name, int& err) {
    err = 0;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        err = errno;
        return FileKind::kNew;
    }
    if (!S_ISREG(st.st_mode)) return FileKind::kNotRegular;
    if (st.st_size == 0) return FileKind::kNew;
    unsigned char header[100];
    // A file that exists but cannot be opened for reading is reported as kNotRegular, with errno
    // kept for the message.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return FileKind::kNotRegular;
    }
    std::size_t have = 0;
    // Loops until 100 bytes are read, retrying on EINTR and stopping at end of file or on another
    // error. Any shortfall makes the file kNotSqlite below.
    while (have < sizeof header) {
        const ssize_t n = ::read(fd, header + have, sizeof header - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static constexpr char kMagic[] = "SQLite format 3";  // and its zero byte: 16 bytes
    // sizeof kMagic includes the terminating zero, so 16 bytes are compared, as in the SQLite
    // header.
    if (have < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        return FileKind::kNotSqlite;
    }
    // Reads a big-endian 32-bit word at the given offset; the bytes 00 00 01 02 give 258.
    auto word = [&header](std::size_t at) {
        return static_cast<std::uint32_t>(header[at]) << 24 |
               static_cast<std::uint32_t>(header[at + 1]) << 16 |
               static_cast<std::uint32_t>(header[at + 2]) << 8 | header[at + 3];
    };
    // Per the SQLite file format, offset 68 holds the application_id and offset 60 holds the
    // user_version. Older schema versions pass; only newer ones are refused.
    if (word(68) != kApplicationId) return FileKind::kForeign;
    if (word(60) > kSchemaVersion) return FileKind::kNewer;
    return FileKind::kOurs;
}

// What the import knows about one capture, keyed by StemKey of its stem. It is loaded from the
// database and kept up to date as files are imported in this run.
struct CaptureState {
    std::int64_t id = 0;
    bool fromDaily = false;  // imported from its daily file (file_name set)
    std::string fileName;
    FileStamp stamp;
    std::uint64_t hash = 0;
    bool gainedRows = false;  // from history lines this run
};

// Progress through one history file. readTo is the file offset just past the last whole line
// consumed, lastLineAt is where that line starts, and lastLineHash is the hash of the bytes
// between them. Together they let the next run check that the file still begins the same way.
struct HistoryState {
    std::int64_t id = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t readTo = 0;
    std::int64_t lastLineAt = 0;
    std::uint64_t lastLineHash = 0;
};

// Carries out one import inside the caller's transaction. Run loads the stored state, imports
// daily files, then appends new history lines, and finally tidies captures. Every write goes
// through the statements prepared once in the constructor.
class Import {
  public:
    // now_ is kept as a member because Text binds it without a copy for every capture written.
    Import(Connection& db, std::int64_t now, int waitMs, Messages& messages, RunCounts& counts)
        : db_(db),
          now_(IsoUtcTime(now)),
          waitMs_(waitMs),
          messages_(messages),
          counts_(counts),
          insertRow_(db.get(),
                     "INSERT INTO rows (capture, ranking, position, rank, code, market, name, "
                     "price, change, rate, volume, history_file) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          insertCapture_(db.get(),
                         "INSERT INTO captures (stem, date, session, file_name, imported_at, "
                         "file_size, file_mtime_ns, file_ctime_ns, file_hash) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          replaceCapture_(db.get(),
                          "UPDATE captures SET file_name = ?, imported_at = ?, file_size = ?, "
                          "file_mtime_ns = ?, file_ctime_ns = ?, file_hash = ? WHERE id = ?"),
          restampCapture_(db.get(),
                          "UPDATE captures SET file_size = ?, file_mtime_ns = ?, "
                          "file_ctime_ns = ? WHERE id = ?"),
          deleteCaptureRows_(db.get(), "DELETE FROM rows WHERE capture = ?"),
          deleteHistoryRows_(db.get(), "DELETE FROM rows WHERE history_file = ?"),
          insertHistory_(db.get(),
                         "INSERT INTO history_files (name, size, mtime_ns, read_to, "
                         "last_line_at, last_line_hash) VALUES (?, ?, ?, ?, ?, ?)"),
          updateHistory_(db.get(),
                         "UPDATE history_files SET size = ?, mtime_ns = ?, read_to = ?, "
                         "last_line_at = ?, last_line_hash = ? WHERE id = ?") {}

    void Run();

  private:
    void LoadState();
    void ImportDaily(const ScannedFile& file);
    void ReadHistory(const ScannedFile& file);
    // The history-only capture of a stem, made when it is not there yet.
    CaptureState& HistoryCapture(std::uint32_t key, std::string_view stem,
                                 const DailyFileName& date);
    std::int64_t InsertCapture(std::string_view stem, const DailyFileName& date,
                               const ScannedFile* daily, std::uint64_t hash);
    void InsertRow(std::int64_t capture, const DailyRow* placed, const RecordFields& fields,
                   std::int64_t historyFile);

    Connection& db_;
    const std::string now_;
    const int waitMs_;
    Messages& messages_;
    RunCounts& counts_;
    Utf8Texts texts_;
    // Reused for every daily file; ReadDailyFile refills it, including its stamp, text and rows.
    DailyCapture daily_;
    // Reused buffer for the bytes read from each history file.
    std::string bytes_;
    std::unordered_map<std::uint32_t, CaptureState> captures_;
    std::unordered_map<std::string, HistoryState> histories_;
    // Set when a history file is read again from its start. Run then removes the history-only
    // captures left without rows.
    bool reread_ = false;  // some history file was read again from its start
    Statement insertRow_;
    Statement insertCapture_;
    Statement replaceCapture_;
    Statement restampCapture_;
    Statement deleteCaptureRows_;
    Statement deleteHistoryRows_;
    Statement insertHistory_;
    Statement updateHistory_;
};

// Reads every capture and history-file row into the two maps, so that the import loop does no
// lookups in the database. When two capture rows map to the same key, the later row overwrites the
// earlier one in the map.
void Import::LoadState() {
    Statement captures(db_.get(),
                       "SELECT id, stem, file_name, file_size, file_mtime_ns, file_ctime_ns, "
                       "file_hash FROM captures");
    while (captures.Next()) {
        const std::optional<DailyFileName> date = ParseDailyStem(captures.ColumnBytes(1));
        if (!date) continue;  // not one this program wrote: left alone
        CaptureState& state = captures_[StemKey(*date)];
        state.id = captures.ColumnInt(0);
        // A NULL file_name marks a capture made only from history lines.
        state.fromDaily = !captures.ColumnNull(2);
        state.fileName.assign(captures.ColumnBytes(2));
        state.stamp.size = captures.ColumnInt(3);
        state.stamp.mtimeNs = captures.ColumnInt(4);
        state.stamp.ctimeNs = captures.ColumnInt(5);
        // Reverses AsSigned, recovering the stored hash bits.
        state.hash = static_cast<std::uint64_t>(captures.ColumnInt(6));
    }
    Statement histories(db_.get(),
                        "SELECT id, name, size, mtime_ns, read_to, last_line_at, last_line_hash "
                        "FROM history_files");
    while (histories.Next()) {
        // Keyed by the raw bytes of the name, whether it was stored as TEXT or BLOB, so it matches
        // ScannedFile names.
        HistoryState& state = histories_[std::string(histories.ColumnBytes(1))];
        state.id = histories.ColumnInt(0);
        state.size = histories.ColumnInt(2);
        state.mtimeNs = histories.ColumnInt(3);
        state.readTo = histories.ColumnInt(4);
        state.lastLineAt = histories.ColumnInt(5);
        state.lastLineHash = static_cast<std::uint64_t>(histories.ColumnInt(6));
    }
}

// Adds a capture row and returns its rowid. Without a daily file, the file columns are bound NULL;
// these parameters must be rebound because the previous insert's values would otherwise persist.
// Such NULL-file_name captures are the ones Run may delete after a re-read.
std::int64_t Import::InsertCapture(std::string_view stem, const DailyFileName& date,
                                   const ScannedFile* daily, std::uint64_t hash) {
    const std::string isoDate = IsoDate(date);
    // isoDate is a local, and it stays alive until Run at the end of this function, as the static
    // binding requires.
    insertCapture_.Text(1, stem).Text(2, isoDate).Text(3, date.pm ? "pm" : "am").Text(5, now_);
    if (daily) {
        insertCapture_.Name(4, daily->name)
            .Int(6, daily->stamp.size)
            .Int(7, daily->stamp.mtimeNs)
            .Int(8, daily->stamp.ctimeNs)
            .Int(9, AsSigned(hash));
    } else {
        insertCapture_.Null(4).Null(6).Null(7).Null(8).Null(9);
    }
    insertCapture_.Run();
    ++counts_.imported;
    if (!daily) ++counts_.historyOnly;
    return sqlite3_last_insert_rowid(db_.get());
}

void Import::InsertRow(std::int64_t capture, const DailyRow* placed, const RecordFields& fields,
                       std::int64_t historyFile) {
    // A row without a stock (a missing row, a page without its table) is
    // no ranking row.
    if (fields.code == 0) return;
    // Rows from a daily file carry their ranking and position. History rows instead record their
    // history file, so deleteHistoryRows_ can remove exactly them when that file is read again.
    insertRow_.Int(1, capture);
    if (placed) {
        insertRow_.Int(2, placed->ranking).Int(3, placed->position).Null(12);
    } else {
        insertRow_.Null(2).Null(3).Int(12, historyFile);
    }
    insertRow_.Int(4, fields.rank)
        .Int(5, fields.code)
        .Text(6, texts_.Convert(fields.market))
        .Text(7, texts_.Convert(fields.name))
        .Int(8, fields.price)
        .Real(9, fields.change)
        .Real(10, fields.rate)
        .Int(11, fields.volume)
        .Run();
    ++counts_.rows;
}

// Escalating checks: an unchanged name and stamp skips the file without reading it. Equal content
// only refreshes the stamp. Anything else replaces the capture's rows, or inserts a new capture.
// The dereference relies on the scan listing only names whose first ten bytes ParseDailyStem
// accepts.
void Import::ImportDaily(const ScannedFile& file) {
    const std::string_view stem = std::string_view(file.name).substr(0, 10);
    const DailyFileName date = *ParseDailyStem(stem);
    const auto known = captures_.find(StemKey(date));
    CaptureState* state = known == captures_.end() ? nullptr : &known->second;
    // A capture known only from history lines, or from another file name with the same stem key,
    // never counts as the same file, so it is always read.
    const bool sameFile = state && state->fromDaily && state->fileName == file.name;
    if (sameFile && state->stamp.size == file.stamp.size &&
        state->stamp.mtimeNs == file.stamp.mtimeNs && state->stamp.ctimeNs == file.stamp.ctimeNs) {
        ++counts_.unchanged;
        return;
    }
    // On a read failure, nothing is written. Any stored capture keeps its old rows and stamp, so
    // the next run tries again.
    if (const int err = ReadDailyFile(file.name, daily_, waitMs_); err != 0) {
        messages_.Unreadable(
            file.name, err,
            state ? "the capture is left as it was in the database" : "the capture is left out");
        counts_.fileError = true;
        return;
    }
    // The stamp of the file as read, not as listed.
    ScannedFile read{file.name, daily_.stamp};
    const std::uint64_t hash = Hash(daily_.text);
    // Identical content under a new stamp is restamped, so the next run's stamp test skips it
    // without reading.
    if (sameFile && state->hash == hash) {
        restampCapture_.Int(1, read.stamp.size)
            .Int(2, read.stamp.mtimeNs)
            .Int(3, read.stamp.ctimeNs)
            .Int(4, state->id)
            .Run();
        state->stamp = read.stamp;
        ++counts_.unchanged;
        return;
    }
    if (daily_.malformed > 0) {
        messages_.Skipped(file.name, daily_.malformed, daily_.firstMalformed);
        counts_.linesSkipped += daily_.malformed;
    }
    std::int64_t id = 0;
    // The capture's existing rows, including any that came from history lines, are deleted before
    // the daily rows are inserted. Because fromDaily is set below, ReadHistory then skips this
    // stem's lines.
    if (state) {
        id = state->id;
        deleteCaptureRows_.Int(1, id).Run();
        replaceCapture_.Name(1, file.name)
            .Text(2, now_)
            .Int(3, read.stamp.size)
            .Int(4, read.stamp.mtimeNs)
            .Int(5, read.stamp.ctimeNs)
            .Int(6, AsSigned(hash))
            .Int(7, id)
            .Run();
        ++counts_.replaced;
    } else {
        // Registered in captures_ at once, so that history lines for this stem read later in this
        // run are skipped.
        id = InsertCapture(stem, date, &read, hash);
        state = &captures_[StemKey(date)];
        state->id = id;
    }
    state->fromDaily = true;
    state->fileName = file.name;
    state->stamp = read.stamp;
    state->hash = hash;
    // The history file id of 0 is ignored, because a placed row binds NULL in that column.
    for (const DailyRow& row : daily_.rows) InsertRow(id, &row, row.fields, 0);
    texts_.Trim();
}

// try_emplace creates the map entry and the database row only the first time a key is seen. An
// existing history-only capture keeps its id. gainedRows makes Run refresh its imported_at.
CaptureState& Import::HistoryCapture(std::uint32_t key, std::string_view stem,
                                     const DailyFileName& date) {
    const auto [at, added] = captures_.try_emplace(key);
    if (added) at->second.id = InsertCapture(stem, date, nullptr, 0);
    at->second.gainedRows = true;
    return at->second;
}

// Reads only what was appended since the last run. For example, with readTo 1000 and lastLineAt
// 960, the read starts at 960 and the first 40 bytes are hashed. If they match lastLineHash,
// parsing starts at file offset 1000; a mismatch, or a file shorter than readTo, means the whole
// file is read again.
void Import::ReadHistory(const ScannedFile& file) {
    const auto known = histories_.find(file.name);
    HistoryState* state = known == histories_.end() ? nullptr : &known->second;
    // Equal size and mtime means no new lines, so nothing is read.
    if (state && state->size == file.stamp.size && state->mtimeNs == file.stamp.mtimeNs) return;

    // Read from the start of the last line read, to see that it is still
    // there: a file cut back and grown again may be as long as before.
    bool again = state && file.stamp.size < state->readTo;
    std::int64_t from = state && !again ? state->lastLineAt : 0;
    FileStamp stamp;
    bool endMark = false;
    int err = ReadFileBytes(file.name, static_cast<std::uint64_t>(from), bytes_, &stamp, &endMark,
                            waitMs_);
    // Bytes at the front of the buffer that were already imported. Zero when reading from the
    // start.
    std::size_t knownBytes = state && !again ? static_cast<std::size_t>(state->readTo - from) : 0;
    if (err == 0 && state && !again &&
        (bytes_.size() < knownBytes ||
         Hash(std::string_view(bytes_).substr(0, knownBytes)) != state->lastLineHash)) {
        again = true;
        from = 0;
        knownBytes = 0;
        err = ReadFileBytes(file.name, 0, bytes_, &stamp, &endMark, waitMs_);
    }
    // No row or state is changed for this file, so its stored position stays and the next run
    // retries.
    if (err != 0) {
        messages_.Unreadable(file.name, err, "its new lines are left for the next run");
        counts_.fileError = true;
        return;
    }
    // again is only ever set when a stored state exists, so state->id is valid here. All rows from
    // this file are dropped before its whole content is imported anew.
    if (again) {
        deleteHistoryRows_.Int(1, state->id).Run();
        reread_ = true;
    }
    std::int64_t historyId = state ? state->id : 0;
    // A new file is recorded with zeros first, to get the id its rows refer to. Its real position
    // is written at the end.
    if (!state) {
        insertHistory_.Name(1, file.name).Int(2, 0).Int(3, 0).Int(4, 0).Int(5, 0).Int(6, 0).Run();
        historyId = sqlite3_last_insert_rowid(db_.get());
    }

    const std::string_view text = bytes_;
    // lastLine starts at knownBytes, so when no whole line follows, the old last line is kept.
    std::size_t at = knownBytes;
    std::size_t lastLine = at;  // where the last whole line read starts
    std::size_t skipped = 0;
    RecordFields fields;
    while (at < text.size()) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        // A last line without its line end may be a capture's append under
        // way: it is read once it is whole, unless the file ends there (0x1A).
        if (!lf && !endMark) break;
        const std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        std::string_view line = text.substr(at, end - at);
        lastLine = at;
        // at moves past the line feed. Without a line feed, only an end-marked file gets here, and
        // at stops at the end.
        at = lf ? end + 1 : end;
        // A CR is removed only before an LF, so an unterminated final line keeps its bytes.
        if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only lines of captures named as daily files are, and only of those
        // not imported from their daily file.
        if (line.size() <= 10 || line[10] != ',') continue;
        const std::string_view stem = line.substr(0, 10);
        const std::optional<DailyFileName> date = ParseDailyStem(stem);
        if (!date) continue;
        const std::uint32_t key = StemKey(*date);
        const auto capture = captures_.find(key);
        // Captures imported from their daily file ignore history lines; the daily file's rows are
        // the ones kept.
        if (capture != captures_.end() && capture->second.fromDaily) continue;
        std::string_view lineStem;
        // Counted lines are those with a valid stem whose fields do not parse. Lines without a
        // valid stem are passed over silently.
        if (!ParseHistoryLine(line, lineStem, fields)) {
            ++skipped;
            continue;
        }
        InsertRow(HistoryCapture(key, stem, *date).id, nullptr, fields, historyId);
    }
    texts_.Trim();
    if (skipped > 0) {
        messages_.Skipped(file.name, skipped, 0);
        counts_.linesSkipped += skipped;
    }

    HistoryState next;
    next.id = historyId;
    next.size = stamp.size;
    next.mtimeNs = stamp.mtimeNs;
    // at beyond knownBytes means at least one whole line was consumed. With from 960, knownBytes
    // 40, at 120 and lastLine 80, this gives readTo 1080, lastLineAt 1040, and the hash of buffer
    // bytes 80 to 120.
    if (at > knownBytes) {
        next.readTo = from + static_cast<std::int64_t>(at);
        next.lastLineAt = from + static_cast<std::int64_t>(lastLine);
        next.lastLineHash = Hash(text.substr(lastLine, at - lastLine));
    } else {
        // Nothing new: the last line read stays what it was.
        next.readTo = from + static_cast<std::int64_t>(knownBytes);
        // Without a re-read, these equal the stored readTo, lastLineAt and hash. After a re-read
        // or for a new file, they describe offset 0.
        next.lastLineAt = from;
        next.lastLineHash = Hash(text.substr(0, knownBytes));
    }
    // The stamp stored is the one reported for the bytes actually read, so the next run's skip
    // test compares against them.
    updateHistory_.Int(1, next.size)
        .Int(2, next.mtimeNs)
        .Int(3, next.readTo)
        .Int(4, next.lastLineAt)
        .Int(5, AsSigned(next.lastLineHash))
        .Int(6, next.id)
        .Run();
    histories_[file.name] = next;
}

// Order matters: state must be loaded before any file is looked at, and daily files must come
// before history files, or history lines would create rows the daily import then deletes.
void Import::Run() {
    LoadState();
    FolderScan scan;
    // A folder that cannot be listed ends the import with nothing written beyond what LoadState
    // read. The caller still commits an otherwise unchanged transaction.
    if (const int err = ScanFolder(scan); err != 0) {
        messages_.Unreadable(".", err, "nothing was imported");
        counts_.fileError = true;
        return;
    }
    // Daily files first: the history lines of their captures are not needed.
    for (const ScannedFile& file : scan.daily) ImportDaily(file);
    for (const ScannedFile& file : scan.history) ReadHistory(file);
    if (reread_) {
        // A capture whose only rows came from lines that are gone is gone too.
        db_.Exec(
            "DELETE FROM captures WHERE file_name IS NULL AND NOT EXISTS "
            "(SELECT 1 FROM rows WHERE rows.capture = captures.id)");
    }
    // Captures that received history rows this run get the run's time, including ones first
    // created earlier.
    Statement touch(db_.get(), "UPDATE captures SET imported_at = ? WHERE id = ?");
    for (const auto& [key, capture] : captures_) {
        if (capture.gainedRows) touch.Text(1, now_).Int(2, capture.id).Run();
    }
}

// Makes an empty database ours; checks that an existing one is.
void PrepareSchema(Connection& db) {
    const std::int64_t id = db.Value("PRAGMA application_id");
    // Only a database with no application id and no schema objects is taken over. Any other
    // content must already carry kApplicationId.
    if (id == 0 && db.Value("SELECT count(*) FROM sqlite_schema") == 0) {
        db.Exec(kSchemaSql);
        db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        return;
    }
    if (id != kApplicationId) throw NotOurs("is not a rankelle-export database");
    // Older schema versions are accepted unchanged. Only a newer one is refused, with its version
    // in the message.
    if (db.Value("PRAGMA user_version") > kSchemaVersion) {
        throw NotOurs("was written by a later rankelle-export (schema version " +
                      std::to_string(db.Value("PRAGMA user_version")) + ")");
    }
}

}  // namespace

// Returns 0 when the import committed and 2 after any reported problem. The file is classified
// before SQLite touches it. The whole import then runs in one write transaction, rolled back on
// any exception; exceptions other than NotOurs and DatabaseError propagate to the caller after the
// rollback.
int ImportIntoDatabase(const std::string& database, std::int64_t now, int waitMs,
                       Messages& messages, RunCounts& counts) {
    int err = 0;
    switch (InspectDatabaseFile(database, err)) {
        case FileKind::kNew:
            // ENOENT means the database is created; any other stat error ends the run before
            // anything is opened.
            if (err != 0 && err != ENOENT) {
                messages.Unreadable(database, err, "nothing was imported");
                return 2;
            }
            break;
        case FileKind::kOurs:
            break;
        case FileKind::kNotRegular:
            messages.About(database, err != 0 ? std::string("cannot be opened: ") +
                                                    std::strerror(err) + "; nothing was imported"
                                              : "is not a regular file; nothing was imported");
            return 2;
        case FileKind::kNotSqlite:
            messages.About(database, "is not a SQLite database; it is left as it is");
            return 2;
        case FileKind::kForeign:
            messages.About(database,
                           "is a SQLite database of another program (no rankelle-export "
                           "application id); it is left as it is");
            return 2;
        case FileKind::kNewer:
            messages.About(database,
                           "was written by a later rankelle-export (a newer schema); it is left "
                           "as it is");
            return 2;
    }

    Connection db;
    try {
        db.Open(database);
        // Waits for another run's transaction rather than failing at once.
        sqlite3_busy_timeout(db.get(), 10000);
        // For this connection only: room for the indexes of a large first
        // import, so that their pages are written once, at the commit.
        db.Exec("PRAGMA cache_size = -65536");
        // Taken for writing at once: two runs never import the same capture.
        db.Exec("BEGIN IMMEDIATE");
        try {
            PrepareSchema(db);
            Import import(db, now, waitMs, messages, counts);
            import.Run();
            db.Exec("COMMIT");
        } catch (...) {
            // The rollback's own result is ignored, so the original exception is the one rethrown
            // and reported.
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const NotOurs& error) {
        messages.About(database, std::string(error.what()) + "; it is left as it is");
        return 2;
    } catch (const DatabaseError& error) {
        messages.About(database, std::string(error.what()) + "; nothing was imported");
        return 2;
    }
    return 0;
}

}  // namespace exporter
