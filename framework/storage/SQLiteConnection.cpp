#include "framework/storage/SQLiteConnection.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "framework/categories/KRArray.h"
#include "framework/storage/KRDBModel.h"
#include "os/core/Text.h"

namespace {

// The text an object other than a string, number, data or date is stored as: its
// description, arrays and dictionaries in the framework's indented text forms.
std::string storedText(const os::Value& v) { return KRDescription(v); }

bool bindValue(sqlite3_stmt* st, int index, const os::Value& v) {
  switch (v.kind()) {
    case os::Value::Kind::Nil:
    case os::Value::Kind::Null:
      return sqlite3_bind_null(st, index) == SQLITE_OK;
    case os::Value::Kind::Data: {
      const auto& b = v.data();
      // A zero-length blob, not NULL (a null pointer would bind NULL).
      if (b.empty()) return sqlite3_bind_zeroblob(st, index, 0) == SQLITE_OK;
      return sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case os::Value::Kind::Date:
      return sqlite3_bind_double(st, index, v.date().seconds) == SQLITE_OK;
    case os::Value::Kind::Bool:
    case os::Value::Kind::Int:
      return sqlite3_bind_int64(st, index, v.toInt()) == SQLITE_OK;
    case os::Value::Kind::UInt:
      return sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(v.toUInt())) == SQLITE_OK;
    case os::Value::Kind::Double:
      return sqlite3_bind_double(st, index, v.toDouble()) == SQLITE_OK;
    case os::Value::Kind::String:
      return sqlite3_bind_text64(st, index, v.str().data(), v.str().size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    default: {
      std::string text = storedText(v);
      return sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
  }
}

// A column name as rows match it: regardless of case.
std::string folded(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------

SQLiteCursor::~SQLiteCursor() { close(); }

void SQLiteCursor::close() {
  if (stmt_) owner_->release({stmt_, static_cast<SQLiteConnection::Cached*>(cached_)});
  stmt_ = nullptr;
}

bool SQLiteCursor::next() {
  if (!stmt_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    failed_ = true;
    std::fprintf(stderr, "SQLite error %d: %s (%s)\n", rc, sqlite3_errmsg(sqlite3_db_handle(stmt_)), sqlite3_sql(stmt_));
  }
  return false;
}

int SQLiteCursor::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string SQLiteCursor::columnName(int i) const {
  const char* n = stmt_ ? sqlite3_column_name(stmt_, i) : nullptr;
  return n ? n : "";
}

int SQLiteCursor::columnType(int i) const { return stmt_ ? sqlite3_column_type(stmt_, i) : SQLITE_NULL; }
int SQLiteCursor::columnBytes(int i) const { return stmt_ ? sqlite3_column_bytes(stmt_, i) : 0; }

os::Value SQLiteCursor::value(int i) const {
  if (!stmt_) return os::Value::null();
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return os::Value(static_cast<long long>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
      return os::Value(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      std::string_view s(p ? p : "", p ? static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)) : 0);
      if (!os::text::isValidUtf8(s)) return os::Value::null();
      return os::Value(std::string(s));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
      int n = sqlite3_column_bytes(stmt_, i);
      if (!p || n <= 0) return os::Value::null();
      return os::Value(os::Bytes(p, p + n));
    }
    default:
      return os::Value::null();
  }
}

os::Dictionary SQLiteCursor::toDictionary() const {
  os::Dictionary d;
  int n = columnCount();
  for (int i = 0; i < n; ++i) {
    d.set(folded(columnName(i)), value(i));
  }
  return d;
}

os::Dictionary SQLiteCursor::columnNameToIndexMapEx() {
  if (!nameMapBuilt_) {
    nameMapBuilt_ = true;
    int n = columnCount();
    for (int i = 0; i < n; ++i) nameMap_.set(columnName(i), i);
  }
  return nameMap_;
}

template <class PlaceAt>
void SQLiteCursor::readInto(int n, const std::vector<std::string>* names, PlaceAt&& at) const {
  std::size_t lead = names ? names->size() : 0;
  std::size_t total = lead + static_cast<std::size_t>(n);
  // Each text's bytes (SQLite's, valid until the next step) and where it goes.
  thread_local std::vector<std::string_view> textList;
  thread_local std::vector<os::Value*> placeList;
  if (textList.size() < total) {
    textList.resize(total);
    placeList.resize(total);
  }
  std::string_view* texts = textList.data();
  os::Value** places = placeList.data();
  if (lead) {
    // Names are the caller's and unchecked: made apart from the column texts, which
    // are checked below.
    for (std::size_t k = 0; k < lead; ++k) {
      texts[k] = (*names)[k];
      places[k] = &at(k);
    }
    os::Value::makeTexts(texts, lead, places, false);
  }
  std::size_t made = 0;
  // Each column's value is read through one call (sqlite3_column_value) and then
  // read from what it gives.
  for (int i = 0; i < n; ++i) {
    os::Value& place = at(lead + static_cast<std::size_t>(i));
    sqlite3_value* cell = sqlite3_column_value(stmt_, i);
    switch (sqlite3_value_type(cell)) {
      case SQLITE_INTEGER: place = os::Value(static_cast<long long>(sqlite3_value_int64(cell))); continue;
      case SQLITE_FLOAT: place = os::Value(sqlite3_value_double(cell)); continue;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        std::string_view s(p ? p : "", p ? static_cast<std::size_t>(sqlite3_value_bytes(cell)) : 0);
        if (os::text::isValidUtf8(s)) {
          texts[made] = s;
          places[made++] = &place;
          continue;
        }
        break;
      }
      default: break;
    }
    place = value(i);
  }
  // Checked just now: a writer of these texts need not check them again.
  os::Value::makeTexts(texts, made, places, true);
}

void SQLiteCursor::readRow(std::vector<os::Value>& out, const std::vector<std::string>* names) const {
  int n = columnCount();
  std::size_t total = (names ? names->size() : 0) + static_cast<std::size_t>(n);
  // Every place is written, so a list of the right length is reused as it is.
  if (out.size() != total) {
    out.clear();
    out.resize(total);
  }
  os::Value* first = out.data();
  readInto(n, names, [first](std::size_t k) -> os::Value& { return first[k]; });
}

void SQLiteCursor::makeKeys(int n) const {
  keys_.clear();
  keyColumns_.clear();
  std::vector<std::string> names(static_cast<std::size_t>(n)), matched(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    names[i] = columnName(i);
    matched[i] = folded(names[i]);
  }
  // A repeated name (a join) keeps its first place; names that differ only in case
  // are keys of their own. Either way a key carries the value of the last column
  // whose name matches it regardless of case, as rows always have.
  std::vector<int> columns;
  bool direct = true;
  for (int i = 0; i < n; ++i) {
    auto same = std::find_if(keys_.begin(), keys_.end(), [&](const os::Value& k) { return k.str() == names[i]; });
    if (same != keys_.end()) continue;
    int last = i;
    for (int j = i + 1; j < n; ++j)
      if (matched[j] == matched[i]) last = j;
    keys_.push_back(os::Value::internedText(names[i]));
    columns.push_back(last);
    direct = direct && last == static_cast<int>(keys_.size()) - 1;
  }
  if (!direct) keyColumns_ = std::move(columns);
  keysMade_ = n;
}

os::Dictionary SQLiteCursor::toDictionaryEx() const {
  int n = columnCount();
  // The keys are made and checked once for every row of the result: each row's
  // dictionary shares them (a text cannot change, so sharing shows nowhere).
  if (keysMade_ != n) makeKeys(n);
  if (keyColumns_.empty()) {
    // Key k is column k's name: each value is read straight into its entry.
    return os::Dictionary::fromDistinctKeys(
        keys_.data(), keys_.size(),
        [](void* self, os::Dictionary::Entry* entries, std::size_t count) {
          static_cast<const SQLiteCursor*>(self)->readInto(static_cast<int>(count), nullptr,
                                                          [entries](std::size_t i) -> os::Value& { return entries[i].second; });
        },
        const_cast<SQLiteCursor*>(this));
  }
  thread_local std::vector<os::Value> row;
  readRow(row);
  // Two keys may take one column's value, so the values are copied, not moved.
  thread_local std::vector<os::Value> picked;
  picked.resize(keys_.size());
  for (std::size_t k = 0; k < keys_.size(); ++k) picked[k] = row[static_cast<std::size_t>(keyColumns_[k])];
  return os::Dictionary::fromDistinctKeys(keys_.data(), picked.data(), keys_.size());
}

os::Array SQLiteCursor::toColumnDetails() const {
  os::Array out;
  int n = columnCount();
  for (int i = 0; i < n; ++i) {
    auto m = std::make_shared<KRDBModel>();
    m->name = columnName(i);
    m->type = columnType(i);
    m->length = static_cast<std::uint32_t>(columnBytes(i));
    os::Value v = value(i);
    if (v.isNull()) {
      switch (m->type) {
        case 1: v = os::Value(0); break;
        case 2: v = os::Value(0.0f); break;
        case 3: v = os::Value(""); break;
        default: break;
      }
    }
    m->data = v;
    out.push_back(os::Value(m));
  }
  return out;
}

// ---------------------------------------------------------------------------

// The busy wait of one connection. Another connection's commits show as changes to
// the database file or its write-ahead log (size or modification time); as long as
// they keep coming the wait goes on, and it ends kBusyTimeoutMs after the last one
// seen (or after the first refusal when none is seen).
struct SQLiteConnection::BusyWait {
  using Clock = std::chrono::steady_clock;
  std::string dbPath, walPath;
  Clock::time_point lastProgress;
  std::string lastMark;
  std::minstd_rand random{std::random_device{}()};

  std::string mark() const {
    std::string m;
    for (const std::string* p : {&dbPath, &walPath}) {
      struct stat st {};
      if (p->empty() || ::stat(p->c_str(), &st) != 0) {
        m += "-;";
        continue;
      }
      m += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ";";
    }
    return m;
  }
};

int SQLiteConnection::onBusy(void* self, int attempt) {
  auto& w = *static_cast<BusyWait*>(self);
  auto now = BusyWait::Clock::now();
  std::string m = w.mark();
  if (attempt == 0 || m != w.lastMark) {
    w.lastMark = std::move(m);
    w.lastProgress = now;
  } else if (now - w.lastProgress >= std::chrono::milliseconds(kBusyTimeoutMs)) {
    return 0;  // the holder of the lock has stalled: the statement fails
  }
  if (attempt > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 99)(w.random)));
  return 1;
}

SQLiteConnection::SQLiteConnection(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), busy_(std::make_unique<BusyWait>()) {
  if (const char* file = sqlite3_db_filename(db_, "main"); file && *file) {
    busy_->dbPath = file;
    busy_->walPath = busy_->dbPath + "-wal";
  }
  sqlite3_busy_handler(db_, &SQLiteConnection::onBusy, busy_.get());
}

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "SQLite error %d: cannot open %s: %s\n", rc, path.c_str(), db ? sqlite3_errmsg(db) : "");
    if (db) sqlite3_close_v2(db);
    return nullptr;
  }
  std::unique_ptr<SQLiteConnection> c(new SQLiteConnection(db, path));
  // Write-ahead logging: writers queue behind each other without blocking readers.
  // A file that cannot take it (a read-only folder) stays in its journal mode.
  if (std::string mode = c->pragmaText("PRAGMA journal_mode=WAL"); mode != "wal" && mode != "memory")
    std::fprintf(stderr, "SQLite: %s stays in journal mode \"%s\"\n", path.c_str(), mode.c_str());
  return c;
}

std::string SQLiteConnection::pragmaText(const std::string& sql) {
  std::string text;
  if (auto cur = executeQuery(sql); cur && cur->next()) {
    os::Value v = cur->value(0);
    if (v.isString()) text = v.str();
  }
  for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string SQLiteConnection::journalMode() { return pragmaText("PRAGMA journal_mode"); }

SQLiteConnection::~SQLiteConnection() {
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
  if (db_) sqlite3_close_v2(db_);
}

void SQLiteConnection::release(const Prepared& p) {
  if (p.cached) {
    // Every use binds all of its values again, so the old ones are simply replaced
    // (their buffers are reused) rather than cleared here.
    sqlite3_reset(p.stmt);
    p.cached->inUse = false;
    return;
  }
  sqlite3_finalize(p.stmt);
}

void SQLiteConnection::logError(const char* what, const std::string& sql) const {
  std::fprintf(stderr, "SQLite %s error %d: %s (%s)\n", what, sqlite3_errcode(db_), sqlite3_errmsg(db_), sql.c_str());
}

SQLiteConnection::Prepared SQLiteConnection::prepare(const std::string& sql, std::size_t count, const ValueAt& at) {
  Prepared p;
  auto hit = cache_.find(sql);
  if (hit != cache_.end() && !hit->second.inUse) {
    p = {hit->second.stmt, &hit->second};
    hit->second.inUse = true;
    lru_.splice(lru_.begin(), lru_, hit->second.lru);
  } else {
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &p.stmt, nullptr) != SQLITE_OK) {
      logError("prepare", sql);
      return {};
    }
    if (hit == cache_.end()) {
      // Keep it for the next statement of the same text, dropping the least recently
      // used idle one when the cache is full.
      if (cache_.size() >= kStatementCacheSize) {
        for (auto it = lru_.rbegin(); it != lru_.rend(); ++it) {
          auto victim = cache_.find(*it);
          if (victim->second.inUse) continue;
          sqlite3_finalize(victim->second.stmt);
          lru_.erase(std::next(it).base());
          cache_.erase(victim);
          break;
        }
      }
      if (cache_.size() < kStatementCacheSize) {
        lru_.push_front(sql);
        auto& entry = cache_[sql];
        entry = {p.stmt, true, lru_.begin()};
        p.cached = &entry;
      }
    }
  }
  int expected = sqlite3_bind_parameter_count(p.stmt);
  if (static_cast<std::size_t>(expected) != count) {
    std::fprintf(stderr, "SQLite bind error: %d placeholders, %zu values (%s)\n", expected, count, sql.c_str());
    release(p);
    return {};
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!bindValue(p.stmt, static_cast<int>(i + 1), at(i))) {
      logError("bind", sql);
      release(p);
      return {};
    }
  }
  return p;
}

namespace {
const os::Value& noValue(std::size_t) {
  static const os::Value nil;
  return nil;
}
}  // namespace

bool SQLiteConnection::run(const Prepared& p, const std::string& sql) {
  if (!p.stmt) return false;
  int rc;
  while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) logError("step", sql);
  release(p);
  return ok;
}

bool SQLiteConnection::executeUpdate(const std::string& sql, const os::Value& params) {
  if (!params.isArray()) return run(prepare(sql, 0, noValue), sql);
  const std::vector<os::Value>& values = params.array().items();
  return run(prepare(sql, values.size(), [&](std::size_t i) -> const os::Value& { return values[i]; }), sql);
}

bool SQLiteConnection::executeUpdate(const std::string& sql, std::size_t count, const ValueAt& at) {
  return run(prepare(sql, count, at), sql);
}

std::unique_ptr<SQLiteCursor> SQLiteConnection::executeQuery(const std::string& sql, const os::Value& params) {
  Prepared p;
  if (params.isArray()) {
    const std::vector<os::Value>& values = params.array().items();
    p = prepare(sql, values.size(), [&](std::size_t i) -> const os::Value& { return values[i]; });
  } else {
    p = prepare(sql, 0, noValue);
  }
  if (!p.stmt) return nullptr;
  return std::unique_ptr<SQLiteCursor>(new SQLiteCursor(p.stmt, this, p.cached));
}

bool SQLiteConnection::beginTransaction() { return executeUpdate("BEGIN IMMEDIATE"); }
bool SQLiteConnection::commit() { return executeUpdate("COMMIT"); }
bool SQLiteConnection::rollback() { return executeUpdate("ROLLBACK"); }
bool SQLiteConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::string SQLiteConnection::lastErrorMessage() const { return sqlite3_errmsg(db_); }
int SQLiteConnection::lastErrorCode() const { return sqlite3_errcode(db_); }
