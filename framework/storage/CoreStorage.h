#pragma once
// CoreStorage — rows of dictionaries in an SQLite database file.
//
// A row is a dictionary from column name to value. Tables are made from a sample
// row, a type list or written-out column definitions; rows are inserted, updated,
// read and deleted by one index column and the value it must equal. Everything runs
// at once on the caller's thread; one storage object is used by one thread at a time.
//
// Safety: values are always bound as parameters. Table and column names must be
// identifiers (letters, digits, "_", or any non-ASCII character, the whole name
// valid UTF-8) and are written double-quoted; a name that is not is refused before
// any statement (the operation fails). Column definitions and type texts given as text are checked the same way
// (a name, then type words, parentheses, numbers and simple quoted defaults).
// A table rebuild (removing or renaming a column) runs in one transaction: it
// either completes or leaves the table as it was.
//
// Counts: a count that could not be made (no database, a refused name, a failed
// statement) reads 0 like an empty table, so the two count operations also hand the
// failure to a caller that asks for it (`error`, left empty on success).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/storage/KRDBModel.h"
#include "framework/storage/SQLiteConnection.h"
#include "os/core/Object.h"

class CoreStorage : public os::Object {
  OS_CLASS(CoreStorage, os::Object)
 public:
  using UpdateBlock = std::function<void(SQLiteConnection* connection, bool success)>;
  using QueryBlock = std::function<void(SQLiteConnection* connection, SQLiteCursor* cursor)>;

  CoreStorage() = default;
  ~CoreStorage() override;

  static bool __forwarding_check();

  // Connection and raw statements.
  bool openDataBase(const std::string& path);
  bool closeDataBase();
  bool executeUpdateWithSQL_params_block(const std::string& sql, const os::Value& params, const UpdateBlock& block = nullptr);
  void executeQueryWithSQL_params_block(const std::string& sql, const os::Value& params, const QueryBlock& block);
  // Nil while no database is open.
  os::Value dataBaseFilePath() const;
  SQLiteConnection* connection() const { return connection_.get(); }
  std::string description() const override;

  // Tables.
  os::Value queryAllTableNames();
  bool existsDataTable(const std::string& table);
  bool createDataTable_fromDemoData(const std::string& table, const os::Dictionary& demo);
  bool createDataTable_fromTypeList(const std::string& table, const os::Dictionary& typeList);
  bool createDataTable_columnName(const std::string& table, const std::vector<std::string>& definitions);
  bool removeDataTable(const std::string& table);
  bool clearDataTable(const std::string& table);
  bool renameDataTable_to(const std::string& oldName, const std::string& newName);
  os::Value getDataTableCreateSQLCMD(const std::string& table);
  os::Value getDataTableColumnInfo(const std::string& table);
  bool addColumnWithTable_columnName(const std::string& table, const std::string& definition);
  bool removeColumnWithTable_columnName(const std::string& table, const std::string& column);
  bool renameColumnWithTable_oldName_newName(const std::string& table, const std::string& oldName, const std::string& newName);

  // Rows.
  bool insertDataWithTable_columnData(const std::string& table, const os::Dictionary& row);
  // insertDataWithTable_columnData for each row in order, each a statement of its own
  // (a refused row leaves the others in); the number of rows inserted.
  std::size_t batchInsertWithTable_columnData(const std::string& table, const os::Array& rows);
  bool insertDataWithTable_columnDetailData(const std::string& table, const os::Array& details);
  bool updateDataWithTable_indexName_indexData_columnData(const std::string& table, const std::string& indexName,
                                                          const os::Value& indexData, const os::Dictionary& row);
  bool autoUpdateWithTable_columnData_indexName_indexData(const std::string& table, const os::Dictionary& row,
                                                          const std::string& indexName, const os::Value& indexData);
  os::Dictionary removeInvalidKeyWithTable_data(const std::string& table, const os::Dictionary& row);
  bool existsRowWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData);
  std::uint64_t rowsCountWithTable(const std::string& table, os::ErrorRef* error = nullptr);
  std::uint64_t rowsCountWithTable_indexName_indexData(const std::string& table, const std::string& indexName,
                                                       const os::Value& indexData, os::ErrorRef* error = nullptr);
  os::Value queryDataWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData);
  os::Value queryColumnDetailWithTable_indexName_indexData(const std::string& table, const std::string& indexName,
                                                           const os::Value& indexData);
  os::Value queryAllDataFromTable(const std::string& table);
  os::Value queryAllColumnDetailFromTable(const std::string& table);
  os::Value queryWithSQL_params(const std::string& sql, const os::Value& params);
  os::Value queryDetailWithSQL_params(const std::string& sql, const os::Value& params);
  bool deleteDataWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData);
  bool removeRowWithTable_indexName_indexData(const std::string& table, const std::string& indexName, const os::Value& indexData);

  // Name checks (exposed for tests and callers that build their own statements).
  static bool isValidIdentifier(const std::string& name);
  static std::string quoteIdentifier(const std::string& name);  // "name"
  static bool isValidTypeText(const std::string& typeText);
  static bool isValidColumnDefinition(const std::string& definition);

 private:
  // The first column of the first row; an error when the statement could not run.
  std::uint64_t countQuery(const std::string& sql, const os::Value& params, os::ErrorRef* error);
  os::ErrorRef refusedName(const char* what, const std::string& name) const;
  os::Value rowsQuery(const std::string& sql, const os::Value& params, bool details, bool firstOnly);

  // The insert statement for a table and the row's columns in order, made (and the
  // names checked) once per such list; null when a name is refused.
  const std::string* insertStatementFor(const std::string& table, const os::Dictionary& row);

  std::unique_ptr<SQLiteConnection> connection_;
  std::string path_;
  static constexpr std::size_t kInsertStatementsKept = 64;
  std::unordered_map<std::string, std::string> insertStatements_;
  std::string insertKey_;
};
