#pragma once
// The thin SQLite access layer under CoreStorage: a connection that opens a file,
// runs one statement with an array of parameters bound in order, and a cursor over
// the result rows with the storage's row conversions.
//
// Values are always bound, never written into statement text. Prepared statements
// are kept (by statement text, up to kStatementCacheSize) and reused once reset; a
// statement still read by an open cursor is never handed out twice. A statement fails
// (and nothing runs) when the number of values differs from its placeholders.
// Failures are written to the system log with SQLite's code and message and the
// statement text (never the bound values).
//
// A connection and its cursors are used by one thread at a time, as its statement
// cache already requires, so SQLite's own lock of the connection is left out
// (SQLITE_OPEN_NOMUTEX); a thread of its own needs a connection of its own.
//
// Several connections may write one file (each app instance, each thread with its
// own storage). The file is opened with write-ahead logging, so readers never wait
// for a writer, and a writer that finds the file locked waits as long as another
// connection keeps committing; it gives up only after kBusyTimeoutMs without any
// commit to the file (a lock held by a stalled writer). While it waits it retries
// at once, then after a random pause of 50 to 99 ms each time.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/core/Value.h"

struct sqlite3;
struct sqlite3_stmt;

class SQLiteConnection;

// A cursor must not outlive the connection that made it.
class SQLiteCursor {
 public:
  ~SQLiteCursor();
  SQLiteCursor(const SQLiteCursor&) = delete;
  SQLiteCursor& operator=(const SQLiteCursor&) = delete;

  // Moves to the next row; false when there is none or on an error (see failed()).
  bool next();
  // The last step failed (not merely ran out of rows).
  bool failed() const { return failed_; }
  int columnCount() const;
  std::string columnName(int i) const;
  // SQLite's datatype code of the current row's column: 1 integer, 2 float, 3 text,
  // 4 blob, 5 null.
  int columnType(int i) const;
  int columnBytes(int i) const;
  // The value with the read conversion: INTEGER -> Int, REAL -> Double, TEXT ->
  // string (text that is not UTF-8 -> null), BLOB -> data (zero-length -> null),
  // NULL -> the platform null.
  os::Value value(int i) const;
  // The current row, each column read as value(i) reads it, into `out`; with `names`,
  // out first holds a text of each name, then the columnCount() values. The texts
  // are made together, in one allocation.
  void readRow(std::vector<os::Value>& out, const std::vector<std::string>* names = nullptr) const;
  void close();

  // Row conversions of the current row.
  os::Dictionary toDictionary() const;          // column names lower-cased
  os::Dictionary columnNameToIndexMapEx();      // built once per cursor
  os::Dictionary toDictionaryEx() const;        // column names as reported
  os::Array toColumnDetails() const;            // KRDBModel per column

 private:
  friend class SQLiteConnection;
  SQLiteCursor(sqlite3_stmt* stmt, SQLiteConnection* owner, void* cached) : stmt_(stmt), owner_(owner), cached_(cached) {}
  sqlite3_stmt* stmt_;
  SQLiteConnection* owner_;
  void* cached_;  // the connection's cache entry of the statement, if it has one
  // The row dictionaries' keys: the distinct column names in order, made once per
  // cursor; with a repeated name, the column that gives each key its value.
  void makeKeys(int n) const;
  // readRow's work, with column i's value going to at(lead + i) and name k's text
  // (when `names` is given) to at(k).
  template <class PlaceAt>
  void readInto(int n, const std::vector<std::string>* names, PlaceAt&& at) const;
  mutable std::vector<os::Value> keys_;
  mutable std::vector<int> keyColumns_;
  mutable int keysMade_ = -1;
  os::Dictionary nameMap_;
  bool nameMapBuilt_ = false;
  bool failed_ = false;
};

class SQLiteConnection {
 public:
  // How long a statement waits for a database locked by another connection that
  // makes no progress.
  static constexpr int kBusyTimeoutMs = 2000;
  static constexpr std::size_t kStatementCacheSize = 64;

  static std::unique_ptr<SQLiteConnection> open(const std::string& path);
  ~SQLiteConnection();
  SQLiteConnection(const SQLiteConnection&) = delete;
  SQLiteConnection& operator=(const SQLiteConnection&) = delete;

  // Runs a statement that changes the database; `params` is nil or an array.
  bool executeUpdate(const std::string& sql, const os::Value& params = {});
  // The same with `count` values, value i bound from at(i) (no array is made).
  using ValueAt = std::function<const os::Value&(std::size_t)>;
  bool executeUpdate(const std::string& sql, std::size_t count, const ValueAt& at);
  // Prepares and binds a query; null when that fails.
  std::unique_ptr<SQLiteCursor> executeQuery(const std::string& sql, const os::Value& params = {});

  bool beginTransaction();
  bool commit();
  bool rollback();
  bool inTransaction() const;

  std::string lastErrorMessage() const;
  int lastErrorCode() const;
  // "wal" once write-ahead logging is on ("memory" for an in-memory database).
  std::string journalMode();
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  SQLiteConnection(sqlite3* db, std::string path);
  friend class SQLiteCursor;
  struct BusyWait;
  static int onBusy(void* self, int attempt);
  // The first column of a one-row pragma, lower-cased ("" when there is none).
  std::string pragmaText(const std::string& sql);
  struct Cached {
    sqlite3_stmt* stmt;
    bool inUse;
    std::list<std::string>::iterator lru;
  };
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    Cached* cached = nullptr;  // its cache entry (kept while in use), or none
  };
  Prepared prepare(const std::string& sql, std::size_t count, const ValueAt& at);
  // Done with a statement: a cached one is reset for reuse, any other finalized.
  void release(const Prepared& p);
  bool run(const Prepared& p, const std::string& sql);
  void logError(const char* what, const std::string& sql) const;
  sqlite3* db_;
  std::string path_;
  std::unordered_map<std::string, Cached> cache_;
  std::list<std::string> lru_;  // most recent first
  std::unique_ptr<BusyWait> busy_;
};
