/*
 * Keeps rows in an SQLite database, building SQL from table names and dictionaries and turning
 * result rows back into dictionaries. Names become part of the statement text, so they go through
 * the identifier check and are quoted, while row values are bound as parameters. Statements mostly
 * run through the two block methods, which call their block even when no database is open; inserts
 * and the transaction steps of a column rebuild talk to the connection directly. A database has to
 * be opened first, otherwise updates give false and queries give nil or 0. The object also keeps
 * the text of recent insert statements, which a change of database does not invalidate.
 */
#include "framework/storage/CoreStorage.h"

#include <sqlite3.h>

#include <cstdio>

#include "framework/runtime/KRShareClass.h"
#include "os/core/Text.h"

OS_REGISTER(CoreStorage) {
  c.computed("dataBaseFilePath", "T@\"NSString\",R,N", [](const CoreStorage& s) { return s.dataBaseFilePath(); });
}

namespace {

// Bytes from 0x80 up are let through so that names in other scripts, which are multi-byte in
// UTF-8, pass. The parameter is unsigned because std::isalnum is undefined for negative values.
bool isIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Type words, parentheses, numbers, signs and single-quoted literals (no quote
// inside), with no statement separator or comment.
bool isSafeClauseText(const std::string& s) {
  int depth = 0;
  bool inQuote = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Inside a literal any character passes, so a semicolon or two dashes there do not count. A
    // doubled quote closes the literal and opens it again, so 'it''s' is accepted.
    if (inQuote) {
      if (c == '\'') inQuote = false;
      continue;
    }
    if (c == '\'') { inQuote = true; continue; }
    if (c == '(') { ++depth; continue; }
    // The depth is tested at once because ")(" ends at depth 0 and would pass the final test.
    if (c == ')') { if (--depth < 0) return false; continue; }
    // One minus is needed for values such as DEFAULT (-1); two start an SQL comment, which would
    // hide the rest of the statement.
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') return false;
    if (std::isalnum(c) || c == '_' || c == ' ' || c == '\t' || c == ',' || c == '.' || c == '+' || c == '-') continue;
    return false;
  }
  // Empty text passes too, which is how a column without a type is accepted.
  return !inQuote && depth == 0;
}

os::Value params(std::initializer_list<os::Value> values) { return os::Array(values); }

// The type text the rebuild gives each declared type.
// SQLite (3.37 on) reports the standard type names INTEGER, TEXT and BLOB in upper
// case whatever case they were declared in; those are read as the lower-case words.
std::string typeTextForDeclared(std::string declared) {
  // Only these exact spellings are folded. Another one, such as "Text", matches none of the words
  // below and is returned unchanged, without a default.
  if (declared == "TEXT" || declared == "INTEGER" || declared == "BLOB")
    for (auto& c : declared) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (declared == "text") return "text DEFAULT ('')";
  if (declared == "float") return "float DEFAULT (0.0)";
  if (declared == "numeric") return "numeric DEFAULT (0)";
  if (declared == "bit") return "bit DEFAULT (0)";
  if (declared == "integer") return "integer DEFAULT (0)";
  // A blob gets no default, so a column left out of an insert holds null, whereas the text and
  // number types above get '' or zero.
  if (declared == "blob" || declared == "null") return "blob";
  if (declared == "decimal") return "decimal DEFAULT (0)";
  return declared;
}

void logRefused(const char* what, const std::string& name) {
  std::fprintf(stderr, "CoreStorage: refused %s \"%s\": not an identifier\n", what, name.c_str());
}

}  // namespace

bool CoreStorage::isValidIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!isIdentChar(c)) return false;
  // SQLite keeps a name's bytes as they are; one that is not UTF-8 would come back
  // from the schema as text nobody can read (a table listed as null).
  return os::text::isValidUtf8(name);
}

// Nothing is escaped here: a valid identifier cannot hold a double quote. Callers must therefore
// run isValidIdentifier first. Quoting also lets a name be an SQL keyword or begin with a digit.
std::string CoreStorage::quoteIdentifier(const std::string& name) { return "\"" + name + "\""; }

bool CoreStorage::isValidTypeText(const std::string& typeText) { return isSafeClauseText(typeText); }

// Splits the definition into its name, bare or in one of SQLite's four quoting styles, and the
// clause text after it, and checks each by its own rule. For "age" integer DEFAULT (0), with the
// quotes, the name is age and the clause starts at index 5, just after the closing quote.
bool CoreStorage::isValidColumnDefinition(const std::string& def) {
  std::size_t b = def.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  std::size_t nameEnd;
  if (def[b] == '"' || def[b] == '\'' || def[b] == '[' || def[b] == '`') {
    char close = def[b] == '[' ? ']' : def[b];
    nameEnd = def.find(close, b + 1);
    if (nameEnd == std::string::npos || !isValidIdentifier(def.substr(b + 1, nameEnd - b - 1))) return false;
    // The closing quote has to be stepped over, or the clause check would refuse it or, for a
    // single quote, take it as the start of a literal.
    ++nameEnd;
  } else {
    nameEnd = b;
    while (nameEnd < def.size() && isIdentChar(static_cast<unsigned char>(def[nameEnd]))) ++nameEnd;
    // A definition that starts with some other character, such as a parenthesis, yields an empty
    // name here and is refused.
    if (!isValidIdentifier(def.substr(b, nameEnd - b))) return false;
  }
  return isSafeClauseText(def.substr(nameEnd));
}

CoreStorage::~CoreStorage() { closeDataBase(); }

bool CoreStorage::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }

bool CoreStorage::openDataBase(const std::string& path) {
  auto c = SQLiteConnection::open(path);
  if (!c) return false;
  // The previous connection is given up only once the new one has opened, so a failed open leaves
  // the old database and its path in use.
  connection_ = std::move(c);
  path_ = path;
  return true;
}

bool CoreStorage::closeDataBase() {
  if (!connection_) return false;
  connection_.reset();
  path_.clear();
  return true;
}

os::Value CoreStorage::dataBaseFilePath() const { return connection_ ? os::Value(path_) : os::Value(); }

std::string CoreStorage::description() const {
  return "<" + className() + ": " + addressString() + "> dataBaseFilePath = " + dataBaseFilePath().description();
}

// The block runs once in either case. Without an open database it gets a null connection and
// false, so it must test the pointer before using it.
bool CoreStorage::executeUpdateWithSQL_params_block(const std::string& sql, const os::Value& p, const UpdateBlock& block) {
  bool ok = connection_ && connection_->executeUpdate(sql, p);
  if (block) block(connection_.get(), ok);
  return ok;
}

// The block runs once even if there is no connection or no cursor, and must test both pointers.
// The cursor is owned here, so the block must copy out what it needs and not keep the pointer.
void CoreStorage::executeQueryWithSQL_params_block(const std::string& sql, const os::Value& p, const QueryBlock& block) {
  std::unique_ptr<SQLiteCursor> cursor = connection_ ? connection_->executeQuery(sql, p) : nullptr;
  if (block) block(connection_.get(), cursor.get());
  // The cursor closes as soon as the callback returns.
}

// --- tables ----------------------------------------------------------------

os::Value CoreStorage::queryAllTableNames() {
  os::Value out;
  executeQueryWithSQL_params_block("SELECT name FROM sqlite_master WHERE type='table'", {}, [&](SQLiteConnection*, SQLiteCursor* c) {
    if (!c) return;
    os::Array names;
    while (c->next()) names.push_back(c->value(0));
    // With no tables the result stays nil; callers do not get an empty array.
    if (!names.empty()) out = names;
  });
  return out;
}

// The name is bound as a value here, so it needs no identifier check. The comparison is
// case-sensitive, so the name must be spelled as it is stored. A failed query counts as 0 and
// reads as "does not exist".
bool CoreStorage::existsDataTable(const std::string& table) {
  return countQuery("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=? LIMIT 1", params({table}), nullptr) != 0;
}

// Derives each column's type from the kind of its sample value: {"age": 3, "name": "x"} gives age
// numeric DEFAULT (0) and name text DEFAULT (''). A value of a kind not listed gets no column, and
// if none is left nothing is created.
bool CoreStorage::createDataTable_fromDemoData(const std::string& table, const os::Dictionary& demo) {
  os::Dictionary types;
  for (auto& [k, v] : demo) {
    if (v.isNumber()) types.set(k, "numeric DEFAULT (0)");
    else if (v.isNull()) types.set(k, "blob");
    else if (v.isString()) types.set(k, "text DEFAULT ('')");
    else if (v.isData() || v.isDictionary() || v.isArray()) types.set(k, "blob");
  }
  if (types.empty()) return false;
  return createDataTable_fromTypeList(table, types);
}

bool CoreStorage::createDataTable_fromTypeList(const std::string& table, const os::Dictionary& typeList) {
  if (typeList.empty()) return false;
  std::string columns;
  for (auto& [k, v] : typeList) {
    const std::string& name = k.str();
    // The comma operator logs the refusal and then makes false the returned value; the other
    // refusals use the same form.
    if (!isValidIdentifier(name)) return logRefused("column", name), false;
    if (!isValidTypeText(v.description())) return logRefused("type of column", name), false;
    columns += (columns.empty() ? "" : ", ") + quoteIdentifier(name) + " " + v.description();
  }
  // The columns go over as one joined text, which the callee splits at its top-level commas again.
  return createDataTable_columnName(table, {columns});
}

bool CoreStorage::createDataTable_columnName(const std::string& table, const std::vector<std::string>& definitions) {
  if (definitions.empty()) return false;
  if (!isValidIdentifier(table)) return logRefused("table", table), false;
  std::string sql = "create table " + quoteIdentifier(table) + " (";
  bool first = true;
  for (auto& d : definitions) {
    // One text may hold several definitions separated by commas.
    std::size_t start = 0;
    int depth = 0;
    bool quote = false;
    for (std::size_t i = 0; i <= d.size(); ++i) {
      // Past the end a comma is supplied, because the last definition has none after it. "a
      // integer, b decimal(4,2)" is split into "a integer" and " b decimal(4,2)": the comma
      // between 4 and 2 lies at depth 1 and does not split. The leading space is skipped by
      // isValidColumnDefinition.
      char c = i < d.size() ? d[i] : ',';
      if (c == '\'' ) quote = !quote;
      else if (!quote && c == '(') ++depth;
      else if (!quote && c == ')') --depth;
      if (c == ',' && !quote && depth == 0) {
        if (!isValidColumnDefinition(d.substr(start, i - start))) return logRefused("column definition", d), false;
        start = i + 1;
      }
    }
    sql += (first ? "" : ", ") + d;
    first = false;
  }
  sql += ")";
  return executeUpdateWithSQL_params_block(sql, {});
}

bool CoreStorage::removeDataTable(const std::string& table) {
  // SQLite can bind values but not names, so the table name has to be written into the statement
  // and is checked before that.
  if (!isValidIdentifier(table)) return logRefused("table", table), false;
  return executeUpdateWithSQL_params_block("drop table " + quoteIdentifier(table), {});
}

bool CoreStorage::clearDataTable(const std::string& table) {
  if (!isValidIdentifier(table)) return logRefused("table", table), false;
  return executeUpdateWithSQL_params_block("delete from " + quoteIdentifier(table), {});
}

bool CoreStorage::renameDataTable_to(const std::string& oldName, const std::string& newName) {
  if (!isValidIdentifier(oldName)) return logRefused("table", oldName), false;
  if (!isValidIdentifier(newName)) return logRefused("table", newName), false;
  return executeUpdateWithSQL_params_block("ALTER TABLE " + quoteIdentifier(oldName) + " RENAME TO " + quoteIdentifier(newName), {});
}

// Gives the stored CREATE text, or nil when no row matches or its sql column holds no text.
os::Value CoreStorage::getDataTableCreateSQLCMD(const std::string& table) {
  os::Value out;
  executeQueryWithSQL_params_block("select * from sqlite_master where tbl_name = ? LIMIT 1", params({table}),
                                   [&](SQLiteConnection*, SQLiteCursor* c) {
                                     if (c && c->next()) {
                                       os::Value sql = c->toDictionaryEx().get("sql");
                                       if (sql.isString()) out = sql;
                                     }
                                   });
  return out;
}

os::Value CoreStorage::getDataTableColumnInfo(const std::string& table) {
  if (!isValidIdentifier(table)) return logRefused("table", table), os::Value();
  os::Value out;
  executeQueryWithSQL_params_block("PRAGMA table_info(" + quoteIdentifier(table) + ")", {}, [&](SQLiteConnection*, SQLiteCursor* c) {
    if (!c) return;
    os::Dictionary info;
    while (c->next()) {
      os::Dictionary row = c->toDictionaryEx();
      info.set(row.get("name"), row.get("type"));
    }
    if (!info.empty()) out = info;
  });
  return out;
}

bool CoreStorage::addColumnWithTable_columnName(const std::string& table, const std::string& definition) {
  if (!isValidIdentifier(table)) return logRefused("table", table), false;
  if (!isValidColumnDefinition(definition)) return logRefused("column definition", definition), false;
  return executeUpdateWithSQL_params_block("ALTER TABLE " + quoteIdentifier(table) + " ADD COLUMN " + definition, {});
}

bool CoreStorage::removeColumnWithTable_columnName(const std::string& table, const std::string& column) {
  // An empty new name tells the rebuild to drop the column.
  return renameColumnWithTable_oldName_newName(table, column, "");
}

// Changes a column by reading the whole table into memory, dropping it, creating it again with the
// new column list and inserting the rows one by one. The cost therefore grows with the table, and
// the order matters: rows and column types must be read before the drop.
bool CoreStorage::renameColumnWithTable_oldName_newName(const std::string& table, const std::string& oldName,
                                                        const std::string& newName) {
  if (!connection_ || !isValidIdentifier(table)) return false;
  if (!newName.empty() && !isValidIdentifier(newName)) return logRefused("column", newName), false;
  // The whole rebuild is one transaction: a failed or interrupted rebuild leaves the
  // table as it was. It takes the write lock at once (so the busy wait applies, not
  // a lock upgrade that fails at the drop), or nests as a savepoint inside a
  // caller's transaction.
  bool nested = connection_->inTransaction();
  if (!connection_->executeUpdate(nested ? "SAVEPOINT CoreStorageRebuild" : "BEGIN IMMEDIATE")) return false;
  // Undoes the work and gives false, so that each failing step can return it. ROLLBACK TO undoes
  // the changes but leaves the savepoint open, hence the RELEASE after it; the caller's own
  // transaction goes on.
  auto abandon = [&] {
    if (nested) {
      connection_->executeUpdate("ROLLBACK TO CoreStorageRebuild");
      connection_->executeUpdate("RELEASE CoreStorageRebuild");
    } else {
      connection_->executeUpdate("ROLLBACK");
    }
    return false;
  };
  if (!existsDataTable(table)) return abandon();
  os::Value rows = queryAllDataFromTable(table);
  os::Value infoValue = getDataTableColumnInfo(table);
  if (!infoValue.isDictionary() || infoValue.dict().empty()) return abandon();
  os::Dictionary info = infoValue.dict().copy();
  os::Value declared = info.get(oldName);
  // The declared type moves to the new name: with {"id": "integer", "nm": "text"}, renaming nm to
  // title leaves id and title, and an empty new name leaves id alone.
  if (!declared.isNil()) {
    info.remove(oldName);
    if (!newName.empty()) info.set(newName, declared);
  }
  // A table cannot be left without columns: refuse before anything is dropped.
  if (info.empty()) return abandon();
  os::Dictionary types;
  // The declared type carries no default, so the default is put back from the type: "integer"
  // becomes "integer DEFAULT (0)".
  for (auto& [name, type] : info) types.set(name, typeTextForDeclared(type.str()));
  if (!removeDataTable(table) || !createDataTable_fromTypeList(table, types)) return abandon();
  for (auto& r : rows.array()) {
    os::Dictionary row = r.dict().copy();
    // The value is fetched before its key is removed, so that it can be set again under the new
    // name.
    os::Value v = row.get(oldName);
    if (row.contains(oldName)) {
      row.remove(oldName);
      if (!newName.empty()) row.set(newName, v);
    }
    // insertDataWithTable_columnData gives false for an empty row, which would abandon the whole
    // rebuild.
    if (row.empty()) continue;
    if (!insertDataWithTable_columnData(table, row)) return abandon();
  }
  // A COMMIT can fail and leave the transaction open, for instance while another connection is
  // reading, so this failure is rolled back as well.
  if (!connection_->executeUpdate(nested ? "RELEASE CoreStorageRebuild" : "COMMIT")) return abandon();
  return true;
}

// --- rows ------------------------------------------------------------------

const std::string* CoreStorage::insertStatementFor(const std::string& table, const os::Dictionary& row) {
  // The key: each name with its length in front, so no two lists of names (valid or
  // not) share one.
  std::string& key = insertKey_;
  key.clear();
  auto addName = [&](const std::string& name) {
    // Without the lengths, the names "ab", "c" and "a", "bc" would both give "abc" and share a
    // statement.
    std::uint32_t n = static_cast<std::uint32_t>(name.size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key += name;
  };
  addName(table);
  // The row's own order goes into the key, so the same columns in another order get a separate
  // statement. This is needed because values are bound by position.
  for (auto& [k, v] : row) addName(k.str());
  // The pointer leads into the cache and is good only until the cache is next cleared, so it must
  // be used before another call. The key buffer and the cache are changed without a lock, so calls
  // on one object must not overlap.
  if (auto hit = insertStatements_.find(key); hit != insertStatements_.end()) return &hit->second;
  // Names are checked once, when a table and column list is first seen.
  if (!isValidIdentifier(table)) return logRefused("table", table), nullptr;
  std::string columns, marks;
  for (auto& [k, v] : row) {
    if (!isValidIdentifier(k.str())) return logRefused("column", k.str()), nullptr;
    columns += (columns.empty() ? "" : ", ") + quoteIdentifier(k.str());
    marks += marks.empty() ? "?" : ", ?";
  }
  // At the limit the whole cache is dropped. This comes before the new entry is added, so the
  // pointer returned below stays valid.
  if (insertStatements_.size() >= kInsertStatementsKept) insertStatements_.clear();
  // Table t with columns a and b gives: insert into "t" ("a", "b") values(?, ?).
  return &insertStatements_.emplace(key, "insert into " + quoteIdentifier(table) + " (" + columns + ") values(" + marks + ")")
              .first->second;
}

bool CoreStorage::insertDataWithTable_columnData(const std::string& table, const os::Dictionary& row) {
  if (row.empty()) return false;
  const std::string* sql = insertStatementFor(table, row);
  if (!sql || !connection_) return false;
  const auto& entries = row.entries();
  // The i-th mark gets the i-th entry's value, so entries() must keep the order in which
  // insertStatementFor walked the row. The callback hands out references, which avoids building a
  // parameter array.
  return connection_->executeUpdate(*sql, entries.size(), [&](std::size_t i) -> const os::Value& { return entries[i].second; });
}

// A row that is no dictionary or fails to insert is skipped and the rest go on, so compare the
// result with the number of rows. No transaction is opened here: a caller who wants all or nothing
// must open one.
std::size_t CoreStorage::batchInsertWithTable_columnData(const std::string& table, const os::Array& rows) {
  std::size_t inserted = 0;
  for (const auto& row : rows)
    if (row.isDictionary() && insertDataWithTable_columnData(table, row.dict())) ++inserted;
  return inserted;
}

bool CoreStorage::insertDataWithTable_columnDetailData(const std::string& table, const os::Array& details) {
  os::Dictionary row;
  for (auto& d : details) {
    auto m = d.as<KRDBModel>();
    if (!m) continue;
    // A nil value is replaced by the null object before it goes into the row. Details that are not
    // a KRDBModel were passed over above.
    row.set(m->name, m->data.isNil() ? os::Value::null() : m->data);
  }
  return insertDataWithTable_columnData(table, row);
}

bool CoreStorage::updateDataWithTable_indexName_indexData_columnData(const std::string& table, const std::string& indexName,
                                                                     const os::Value& indexData, const os::Dictionary& row) {
  // No SET part without a row, and no WHERE value without an index value: nothing runs.
  if (row.empty() || indexData.isNil()) return false;
  if (!isValidIdentifier(table)) return logRefused("table", table), false;
  if (!isValidIdentifier(indexName)) return logRefused("column", indexName), false;
  std::string sets;
  os::Array values;
  for (auto& [k, v] : row) {
    if (!isValidIdentifier(k.str())) return logRefused("column", k.str()), false;
    sets += (sets.empty() ? "" : ", ") + quoteIdentifier(k.str()) + " = ?";
    values.push_back(v);
  }
  // The index value must come last, since its mark follows those of the SET part. Row {"age": 4}
  // with index id = 7 gives UPDATE "t" SET "age" = ? WHERE "id" = ? and the values 4, 7. Every row
  // that matches is changed.
  values.push_back(indexData);
  return executeUpdateWithSQL_params_block("UPDATE " + quoteIdentifier(table) + " SET " + sets + " WHERE " + quoteIdentifier(indexName) + " = ?", values);
}

bool CoreStorage::autoUpdateWithTable_columnData_indexName_indexData(const std::string& table, const os::Dictionary& row,
                                                                     const std::string& indexName, const os::Value& indexData) {
  // Keys with no column in the table are dropped first, as one unknown column would make the whole
  // statement fail.
  os::Dictionary cut = removeInvalidKeyWithTable_data(table, row);
  if (indexData.isNil()) return insertDataWithTable_columnData(table, cut);
  // A test that could not be made is no answer: inserting then could duplicate a row
  // that exists, so nothing is written.
  os::ErrorRef error;
  std::uint64_t n = isValidIdentifier(table) && isValidIdentifier(indexName)
                        ? countQuery("SELECT count(*) FROM " + quoteIdentifier(table) + " WHERE " + quoteIdentifier(indexName) + " = ? LIMIT 1",
                                     params({indexData}), &error)
                        : 0;
  if (error) return false;
  if (n != 0) return updateDataWithTable_indexName_indexData_columnData(table, indexName, indexData, cut);
  // The index value served only for the search; the new row holds it only if the row data contains
  // it, and otherwise the next call will not find this row.
  return insertDataWithTable_columnData(table, cut);
}

// For a table with the columns id and name, {"id": 1, "x": 2} is cut to {"id": 1}. The result can
// be empty, and the insert and update methods then give false.
os::Dictionary CoreStorage::removeInvalidKeyWithTable_data(const std::string& table, const os::Dictionary& row) {
  os::Dictionary out;
  os::Value info = getDataTableColumnInfo(table);
  for (auto& [name, type] : info.dict())
    if (row.contains(name)) out.set(name, row.get(name));
  return out;
}

// A failed count also gives false here. Use rowsCountWithTable_indexName_indexData with an error
// where the two cases must be told apart.
bool CoreStorage::existsRowWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData) {
  if (indexData.isNil()) return false;
  if (!isValidIdentifier(table) || !isValidIdentifier(indexName)) return false;
  return countQuery("SELECT count(*) FROM " + quoteIdentifier(table) + " WHERE " + quoteIdentifier(indexName) + " = ? LIMIT 1",
                    params({indexData}), nullptr) != 0;
}

std::uint64_t CoreStorage::rowsCountWithTable(const std::string& table, os::ErrorRef* error) {
  // Cleared first, so an error left from an earlier call is not taken for this one's. A result of
  // 0 means an empty table only if no error is set.
  if (error) error->reset();
  if (!isValidIdentifier(table)) {
    if (error) *error = refusedName("table", table);
    return 0;
  }
  return countQuery("SELECT count(*) FROM " + quoteIdentifier(table), {}, error);
}

std::uint64_t CoreStorage::rowsCountWithTable_indexName_indexData(const std::string& table, const std::string& indexName,
                                                                  const os::Value& indexData, os::ErrorRef* error) {
  if (error) error->reset();
  for (const std::string* name : {&table, &indexName})
    if (!isValidIdentifier(*name)) {
      // Comparing addresses tells which name was refused, even when both texts are equal.
      if (error) *error = refusedName(name == &table ? "table" : "column", *name);
      return 0;
    }
  // In SQL a comparison with NULL is never true, so such a count would be 0 for any table; it is
  // reported as an error.
  if (indexData.isNil()) {
    if (error) *error = os::makeError("CoreStorage: no index value to count by", SQLITE_MISUSE);
    return 0;
  }
  return countQuery("SELECT count(*) FROM " + quoteIdentifier(table) + " WHERE " + quoteIdentifier(indexName) + " = ?",
                    params({indexData}), error);
}

// Without an ORDER BY, which of several matching rows comes back is up to SQLite. No match, a
// refused name and a failed query all give nil.
os::Value CoreStorage::queryDataWithTable_indexName_indexData(const std::string& table, const std::string& indexName,
                                                              const os::Value& indexData) {
  if (indexData.isNil() || !isValidIdentifier(table) || !isValidIdentifier(indexName)) return {};
  os::Value rows = rowsQuery("select * from " + quoteIdentifier(table) + " where " + quoteIdentifier(indexName) + " = ? LIMIT 1",
                             params({indexData}), false, true);
  return rows.isArray() ? rows.array().at(0) : os::Value();
}

os::Value CoreStorage::queryColumnDetailWithTable_indexName_indexData(const std::string& table, const std::string& indexName,
                                                                      const os::Value& indexData) {
  if (indexData.isNil() || !isValidIdentifier(table) || !isValidIdentifier(indexName)) return {};
  os::Value rows = rowsQuery("select * from " + quoteIdentifier(table) + " where " + quoteIdentifier(indexName) + " = ? LIMIT 1",
                             params({indexData}), true, true);
  return rows.isArray() ? rows.array().at(0) : os::Value();
}

os::Value CoreStorage::queryAllDataFromTable(const std::string& table) {
  if (!isValidIdentifier(table)) return {};
  return rowsQuery("select * from " + quoteIdentifier(table), {}, false, false);
}

os::Value CoreStorage::queryAllColumnDetailFromTable(const std::string& table) {
  if (!isValidIdentifier(table)) return {};
  return rowsQuery("select * from " + quoteIdentifier(table), {}, true, false);
}

// The statement runs as the caller wrote it, with no check of names, so values belong in p and not
// in the text.
os::Value CoreStorage::queryWithSQL_params(const std::string& sql, const os::Value& p) { return rowsQuery(sql, p, false, false); }
os::Value CoreStorage::queryDetailWithSQL_params(const std::string& sql, const os::Value& p) { return rowsQuery(sql, p, true, false); }

// Deletes every row that matches, not just the first. A nil index value is refused before any
// statement is built.
bool CoreStorage::deleteDataWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData) {
  if (indexData.isNil() || !isValidIdentifier(table) || !isValidIdentifier(indexName)) return false;
  return executeUpdateWithSQL_params_block("delete from " + quoteIdentifier(table) + " where " + quoteIdentifier(indexName) + " = ?", params({indexData}));
}

// Does the same as deleteDataWithTable_indexName_indexData, with the SQL only in other letter
// case, so a change to one belongs in both.
bool CoreStorage::removeRowWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData) {
  if (indexData.isNil() || !isValidIdentifier(table) || !isValidIdentifier(indexName)) return false;
  return executeUpdateWithSQL_params_block("DELETE FROM " + quoteIdentifier(table) + " WHERE " + quoteIdentifier(indexName) + " = ?", params({indexData}));
}

// Reads the first column of the first row. On failure it gives 0, so a caller that passes no error
// cannot tell a failure from a true count of 0.
std::uint64_t CoreStorage::countQuery(const std::string& sql, const os::Value& p, os::ErrorRef* error) {
  std::uint64_t n = 0;
  os::ErrorRef failure;
  executeQueryWithSQL_params_block(sql, p, [&](SQLiteConnection* db, SQLiteCursor* c) {
    if (c && c->next()) {
      n = static_cast<std::uint64_t>(c->value(0).toInt());
      return;
    }
    // A count always has a row: no row means the statement failed.
    if (!db) failure = os::makeError("CoreStorage: no database is open", SQLITE_MISUSE);
    else if (!c || c->failed()) failure = os::makeError(db->lastErrorMessage(), db->lastErrorCode());
    else failure = os::makeError("CoreStorage: the count gave no row", SQLITE_ERROR);
  });
  // Written on success as well, where failure is unset and so clears the caller's variable.
  if (error) *error = failure;
  return n;
}

os::ErrorRef CoreStorage::refusedName(const char* what, const std::string& name) const {
  // The refused name goes to the log only; the error's message says just whether it was a table or
  // a column.
  logRefused(what, name);
  return os::makeError(std::string("CoreStorage: refused ") + what + " name: not an identifier", SQLITE_MISUSE);
}

os::Value CoreStorage::rowsQuery(const std::string& sql, const os::Value& p, bool details, bool firstOnly) {
  os::Value out;
  executeQueryWithSQL_params_block(sql, p, [&](SQLiteConnection*, SQLiteCursor* c) {
    if (!c || !c->next()) return;  // no first row: nil, never an empty array
    os::Array rows;
    // The test above has already moved the cursor to the first row, so the loop stores that row
    // before it asks for the next; calling next() first would lose it.
    do {
      rows.push_back(details ? os::Value(c->toColumnDetails()) : os::Value(c->toDictionaryEx()));
      if (firstOnly) break;
    } while (c->next());
    out = rows;
  });
  return out;
}
