-- The database of rankelle-export, schema version 1.
--
-- Marked as ours in its header: PRAGMA application_id = 1382761848
-- (0x526B4578, "RkEx") and PRAGMA user_version = 1. Texts are UTF-8; dates and
-- times ISO 8601. rankelle-export creates all of this in an empty database
-- (this file is compiled in) and refuses any database without that mark.

-- One row a capture: a daily file, or the history lines of a capture whose
-- daily file was gone when it was first imported.
CREATE TABLE IF NOT EXISTS captures (
    id            INTEGER PRIMARY KEY,
    stem          TEXT    NOT NULL UNIQUE,  -- the daily file's name before ".csv": '20240105am'
    date          TEXT    NOT NULL,         -- '2024-01-05'
    session       TEXT    NOT NULL CHECK (session IN ('am', 'pm')),
    file_name     TEXT,                     -- '20240105am.csv'; NULL: from history lines only
    imported_at   TEXT    NOT NULL,         -- UTC, when its rows were last written: '2024-01-05T06:40:12Z'
    -- The daily file as it was imported, to tell a changed one on the next
    -- run (NULL from history lines): size in bytes, modification and status
    -- change times in nanoseconds since 1970, and the XXH3 64-bit hash of
    -- its bytes (as a signed integer). A file whose size and times are the
    -- same is not read again; one whose bytes hash the same is not imported
    -- again.
    file_size     INTEGER,
    file_mtime_ns INTEGER,
    file_ctime_ns INTEGER,
    file_hash     INTEGER
);
CREATE INDEX IF NOT EXISTS captures_date ON captures (date);

-- How far each history file (code<CODE><MARKET>.csv) has been read. History
-- files only grow, so a run reads only what was appended since the last
-- one; a file that is shorter than that, or whose last line read has
-- changed, is read again from its start.
CREATE TABLE IF NOT EXISTS history_files (
    id             INTEGER PRIMARY KEY,
    name           TEXT    NOT NULL UNIQUE,  -- as the folder has it
    size           INTEGER NOT NULL,         -- the file's size and modification time when last read
    mtime_ns       INTEGER NOT NULL,
    read_to        INTEGER NOT NULL,         -- bytes read: whole lines up to here
    last_line_at   INTEGER NOT NULL,         -- where the last of those lines starts
    last_line_hash INTEGER NOT NULL          -- XXH3 64-bit of its bytes, as a signed integer
);

-- One row a ranking row of a capture. Rows without a stock (code 0: a
-- missing row or a page without its table) are left out.
CREATE TABLE IF NOT EXISTS rows (
    capture      INTEGER NOT NULL REFERENCES captures (id),
    ranking      INTEGER CHECK (ranking IN (0, 1)),            -- NULL from history lines
    position     INTEGER CHECK (position BETWEEN 1 AND 200),  -- within its ranking; NULL from history lines
    rank         INTEGER NOT NULL,
    code         INTEGER NOT NULL,
    market       TEXT    NOT NULL,
    name         TEXT    NOT NULL,
    price        INTEGER NOT NULL,
    change       REAL,               -- signed; NULL when the cell held no number
    rate         REAL,               -- per cent, signed; NULL when the cell held no number
    volume       INTEGER NOT NULL,
    history_file INTEGER REFERENCES history_files (id)  -- where a row from history lines was read
);
CREATE INDEX IF NOT EXISTS rows_capture ON rows (capture, ranking, code);
CREATE INDEX IF NOT EXISTS rows_code ON rows (code, capture);
CREATE INDEX IF NOT EXISTS rows_history_file ON rows (history_file) WHERE history_file IS NOT NULL;

-- Every row with its capture.
CREATE VIEW IF NOT EXISTS capture_rows AS
SELECT c.stem, c.date, c.session, r.ranking, r.position, r.rank, r.code, r.market, r.name,
       r.price, r.change, r.rate, r.volume
FROM rows AS r JOIN captures AS c ON c.id = r.capture;

-- The stocks in a ranking of the last capture that were not in that
-- ranking in the capture before (a stock of a capture known only from
-- history lines, whose ranking is unknown, counts as in both rankings).
CREATE VIEW IF NOT EXISTS new_in_last_capture AS
SELECT c.stem, r.ranking, r.position, r.rank, r.code, r.market, r.name, r.price, r.rate
FROM captures AS c JOIN rows AS r ON r.capture = c.id
WHERE c.id = (SELECT id FROM captures ORDER BY stem DESC LIMIT 1)
  AND r.ranking IS NOT NULL
  AND NOT EXISTS (
      SELECT 1 FROM rows AS p
      WHERE p.capture = (SELECT id FROM captures ORDER BY stem DESC LIMIT 1 OFFSET 1)
        AND p.code = r.code AND p.market = r.market
        AND (p.ranking = r.ranking OR p.ranking IS NULL))
ORDER BY r.ranking, r.position;

-- A stock's places capture by capture: its rank in ranking 0 and in
-- ranking 1 (NULL where it was not in that ranking), and the ranks of rows
-- from history lines, whose ranking is unknown.
CREATE VIEW IF NOT EXISTS rank_history AS
SELECT r.code, r.market, c.stem, c.date, c.session,
       min(CASE WHEN r.ranking = 0 THEN r.rank END) AS rank_0,
       min(CASE WHEN r.ranking = 1 THEN r.rank END) AS rank_1,
       group_concat(CASE WHEN r.ranking IS NULL THEN r.rank END) AS ranks_from_history,
       max(r.price) AS price
FROM rows AS r JOIN captures AS c ON c.id = r.capture
GROUP BY r.code, r.market, r.capture;

-- The stocks ranked most often in the month up to the last capture: rows in
-- either ranking, most first.
CREATE VIEW IF NOT EXISTS most_ranked_last_month AS
SELECT r.code, r.market, max(r.name) AS name, count(*) AS times,
       count(DISTINCT r.capture) AS captures,
       sum(r.ranking = 0) AS in_ranking_0, sum(r.ranking = 1) AS in_ranking_1,
       min(r.rank) AS best_rank
FROM captures AS c CROSS JOIN rows AS r ON r.capture = c.id  -- the month's captures first
WHERE c.date > (SELECT date(max(date), '-1 month') FROM captures)
GROUP BY r.code, r.market
ORDER BY times DESC, best_rank, r.code;
