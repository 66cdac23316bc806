#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "framework/categories/KRArray.h"
#include "framework/storage/CoreStorage.h"
#include "tests/support/os/DevServerFixture.h"

namespace {

class CoreStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/msg.db";
    store_ = std::make_shared<CoreStorage>();
    ASSERT_TRUE(store_->openDataBase(path_));
  }
  // A table of three columns in this order: id (numeric), name (text), body (blob).
  void makeTable(const std::string& t = "msg") {
    ASSERT_TRUE(store_->createDataTable_fromTypeList(
        t, os::Dictionary{{"id", "numeric DEFAULT (0)"}, {"name", "text DEFAULT ('')"}, {"body", "blob"}}));
  }
  px::test::TempDir dir_;
  std::string path_;
  std::shared_ptr<CoreStorage> store_;
};

}  // namespace

TEST_F(CoreStorageTest, OpenCloseAndDescription) {
  EXPECT_EQ(store_->dataBaseFilePath().str(), path_);
  EXPECT_EQ(store_->connection()->journalMode(), "wal");  // writers never block readers
  EXPECT_NE(store_->description().find("> dataBaseFilePath = " + path_), std::string::npos);
  EXPECT_TRUE(CoreStorage::__forwarding_check());
  EXPECT_TRUE(store_->closeDataBase());
  EXPECT_FALSE(store_->closeDataBase());
  EXPECT_TRUE(store_->dataBaseFilePath().isNil());
  EXPECT_FALSE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 1}}));
  EXPECT_TRUE(store_->queryAllDataFromTable("msg").isNil());
  EXPECT_FALSE(std::make_shared<CoreStorage>()->closeDataBase());
  EXPECT_FALSE(store_->openDataBase(dir_.path() + "/no/such/folder/x.db"));
}

TEST_F(CoreStorageTest, ValuesRoundTripWithTheReadConversion) {
  makeTable();
  EXPECT_FALSE(store_->insertDataWithTable_columnData("msg", os::Dictionary{}));
  ASSERT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 1}, {"name", "甲"}, {"body", os::Bytes{1, 2}}}));
  ASSERT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 2.5}, {"name", os::Value::null()}, {"body", os::Bytes{}}}));
  ASSERT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", os::Date{100.5}}, {"name", os::Array{1, "a"}}, {"body", true}}));
  os::Value rows = store_->queryAllDataFromTable("msg");
  ASSERT_TRUE(rows.isArray());
  ASSERT_EQ(rows.array().size(), 3u);
  os::Dictionary r0 = rows.array()[0].dict(), r1 = rows.array()[1].dict(), r2 = rows.array()[2].dict();
  EXPECT_EQ(r0.get("id").kind(), os::Value::Kind::Int);
  EXPECT_EQ(r0.get("name").str(), "甲");
  EXPECT_EQ(r0.get("body").data(), (os::Bytes{1, 2}));
  EXPECT_EQ(r1.get("id").kind(), os::Value::Kind::Double);
  EXPECT_TRUE(r1.get("name").isNull());  // NULL is present as the platform null
  EXPECT_TRUE(r1.get("body").isNull());  // a zero-length blob reads as null
  EXPECT_DOUBLE_EQ(r2.get("id").toDouble(), 100.5);  // a date reads back as a double
  EXPECT_EQ(r2.get("name").str(), KRDescription(os::Array{1, "a"}));  // the indented text form
  EXPECT_EQ(r2.get("body").toInt(), 1);
  EXPECT_EQ(store_->rowsCountWithTable("msg"), 3u);
}

TEST_F(CoreStorageTest, HostileValuesAreStoredAndReadBackUnchanged) {
  makeTable();
  const std::string evil = "x'); DROP TABLE msg; -- \"quoted\" ' \\ %@";
  ASSERT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 7}, {"name", evil}}));
  ASSERT_TRUE(store_->updateDataWithTable_indexName_indexData_columnData("msg", "name", evil, os::Dictionary{{"id", 8}}));
  EXPECT_TRUE(store_->existsDataTable("msg"));
  os::Value row = store_->queryDataWithTable_indexName_indexData("msg", "name", evil);
  ASSERT_TRUE(row.isDictionary());
  EXPECT_EQ(row.dict().get("name").str(), evil);
  EXPECT_EQ(row.dict().get("id").toInt(), 8);
  EXPECT_EQ(store_->rowsCountWithTable_indexName_indexData("msg", "name", evil), 1u);
  EXPECT_TRUE(store_->deleteDataWithTable_indexName_indexData("msg", "name", evil));
  EXPECT_EQ(store_->rowsCountWithTable("msg"), 0u);
}

TEST_F(CoreStorageTest, NamesThatAreNotIdentifiersAreRefusedBeforeAnyStatement) {
  makeTable();
  // Names that are not UTF-8 are refused too (SQLite would keep their bytes and
  // list them back as unreadable text): a stray byte, a cut-off sequence, an
  // overlong form, an encoded surrogate.
  const char* notUtf8[] = {"t\xFF", "\xE7\x94", "\xC0\xAF", "\xED\xA0\x80x"};
  for (const char* name : notUtf8) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    EXPECT_FALSE(store_->createDataTable_fromTypeList(name, os::Dictionary{{"a", "text"}}));
    EXPECT_FALSE(store_->createDataTable_fromTypeList("t4", os::Dictionary{{name, "text"}}));
    EXPECT_FALSE(store_->createDataTable_columnName("t4", {std::string(name) + " text"}));
    EXPECT_FALSE(store_->createDataTable_columnName("t4", {"\"" + std::string(name) + "\" text"}));
    EXPECT_FALSE(store_->addColumnWithTable_columnName("msg", std::string(name) + " text"));
    EXPECT_FALSE(store_->renameDataTable_to("msg", name));
    EXPECT_FALSE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{name, 1}}));
    EXPECT_FALSE(store_->renameColumnWithTable_oldName_newName("msg", "name", name));
  }
  EXPECT_FALSE(store_->existsDataTable("t4"));
  const char* bad[] = {"msg\"; DROP TABLE msg; --", "a'b", "", "x y", "t]", "a;b", "t\xFF"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(store_->insertDataWithTable_columnData(name, os::Dictionary{{"id", 1}}));
    EXPECT_FALSE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{name, 1}}));
    EXPECT_FALSE(store_->createDataTable_fromDemoData(name, os::Dictionary{{"a", 1}}));
    EXPECT_FALSE(store_->existsRowWithTable_indexName_indexData("msg", name, 1));
    EXPECT_FALSE(store_->removeDataTable(name));
    if (*name) {
      EXPECT_FALSE(store_->renameColumnWithTable_oldName_newName("msg", "name", name));
    }
  }
  EXPECT_FALSE(store_->addColumnWithTable_columnName("msg", "x text); DROP TABLE msg; --"));
  EXPECT_FALSE(store_->createDataTable_fromTypeList("t2", os::Dictionary{{"a", "text); DROP TABLE msg"}}));
  EXPECT_TRUE(store_->existsDataTable("msg"));
  EXPECT_TRUE(store_->addColumnWithTable_columnName("msg", "\"extra\" integer DEFAULT (0)"));
  EXPECT_TRUE(store_->createDataTable_columnName("t3", {"\"a\" text DEFAULT ('x, y')", "b numeric"}));
  EXPECT_TRUE(store_->createDataTable_fromDemoData("用户", os::Dictionary{{"名字", "x"}}));
  // Every table the file holds is listed by a readable name.
  for (auto& name : store_->queryAllTableNames().array()) EXPECT_TRUE(name.isString()) << name.description();
  EXPECT_EQ(store_->queryAllTableNames().array().size(), 3u);
}

// A count that cannot be made is an error, not an empty table.
TEST_F(CoreStorageTest, CountsOfBrokenTablesReportTheirError) {
  makeTable();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", i}, {"name", "x"}}));
  ASSERT_TRUE(store_->executeUpdateWithSQL_params_block("create table gone (a text)", {}));
  ASSERT_TRUE(store_->executeUpdateWithSQL_params_block("create view lost as select * from gone", {}));
  ASSERT_TRUE(store_->executeUpdateWithSQL_params_block("drop table gone", {}));
  ASSERT_TRUE(store_->createDataTable_columnName("empty", {"a text"}));

  os::ErrorRef error;
  EXPECT_EQ(store_->rowsCountWithTable("msg", &error), 20u);
  EXPECT_FALSE(error);
  EXPECT_EQ(store_->rowsCountWithTable("empty", &error), 0u);
  EXPECT_FALSE(error) << "an empty table is no error";
  EXPECT_EQ(store_->rowsCountWithTable_indexName_indexData("msg", "id", 7, &error), 1u);
  EXPECT_FALSE(error);

  struct Case {
    const char* table;
    const char* index;  // nullptr: count the whole table
    const char* says;
  } cases[] = {
      {"nosuch", nullptr, "no such table"},
      {"lost", nullptr, "no such table"},       // a view over a dropped table
      {"nosuch", "id", "no such table"},
      {"msg\xFF", nullptr, "not an identifier"},
      {"msg", "i\"d", "not an identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " / " + (c.index ? c.index : "-"));
    error.reset();
    std::uint64_t n = c.index ? store_->rowsCountWithTable_indexName_indexData(c.table, c.index, 1, &error)
                              : store_->rowsCountWithTable(c.table, &error);
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message().find(c.says), std::string::npos) << error->message();
  }

  // A table whose pages were damaged on disk: the count fails while it runs.
  std::int64_t root = store_->queryWithSQL_params("select rootpage from sqlite_master where name = 'msg'", {})
                          .array().at(0).dict().get("rootpage").toInt();
  std::int64_t pageSize = store_->queryWithSQL_params("PRAGMA page_size", {}).array().at(0).dict().get("page_size").toInt();
  ASSERT_TRUE(store_->closeDataBase());  // the last connection folds the log back into the file
  {
    std::FILE* f = std::fopen(path_.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>((root - 1) * pageSize), SEEK_SET);
    const char junk[16] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
    std::fwrite(junk, 1, sizeof junk, f);
    std::fclose(f);
  }
  ASSERT_TRUE(store_->openDataBase(path_));
  error.reset();
  EXPECT_EQ(store_->rowsCountWithTable("msg", &error), 0u);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code & 0xFF, SQLITE_CORRUPT) << error->message();

  ASSERT_TRUE(store_->closeDataBase());
  EXPECT_EQ(store_->rowsCountWithTable("empty", &error), 0u);
  ASSERT_TRUE(error) << "no database is open";
}

TEST_F(CoreStorageTest, TablesFromSampleRowsAndTheirSchema) {
  ASSERT_TRUE(store_->createDataTable_fromDemoData("u", os::Dictionary{{"n", 1}, {"s", "x"}, {"z", os::Value::null()},
                                                                       {"d", os::Dictionary{}}, {"when", os::Date{1}}}));
  os::Value info = store_->getDataTableColumnInfo("u");
  ASSERT_TRUE(info.isDictionary());
  EXPECT_EQ(info.dict().keys(), (std::vector<os::Value>{"n", "s", "z", "d"}));  // the date is left out
  EXPECT_EQ(info.dict().get("n").str(), "numeric");
  EXPECT_EQ(info.dict().get("s").str(), "TEXT");  // SQLite reports standard names in upper case
  EXPECT_FALSE(store_->createDataTable_fromDemoData("v", os::Dictionary{{"w", os::Date{1}}}));
  EXPECT_FALSE(store_->createDataTable_fromTypeList("v", os::Dictionary{}));
  EXPECT_TRUE(store_->existsDataTable("u"));
  EXPECT_FALSE(store_->existsDataTable("U"));
  EXPECT_NE(store_->getDataTableCreateSQLCMD("u").str().find("CREATE TABLE \"u\""), std::string::npos);
  EXPECT_EQ(store_->queryAllTableNames().array().size(), 1u);
  EXPECT_TRUE(store_->renameDataTable_to("u", "u2"));
  EXPECT_TRUE(store_->existsDataTable("u2"));
  EXPECT_TRUE(store_->clearDataTable("u2"));
  EXPECT_TRUE(store_->queryAllDataFromTable("u2").isNil());  // empty table: nil, not an empty array
  EXPECT_TRUE(store_->removeDataTable("u2"));
  EXPECT_TRUE(store_->queryAllTableNames().isNil());
}

TEST_F(CoreStorageTest, UpdateChangesEveryMatchingRowAndQueryGivesTheFirst) {
  makeTable();
  for (int i = 0; i < 3; ++i) store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", i}, {"name", "same"}});
  EXPECT_TRUE(store_->updateDataWithTable_indexName_indexData_columnData("msg", "name", "same", os::Dictionary{{"body", os::Bytes{9}}}));
  EXPECT_EQ(store_->queryWithSQL_params("select * from msg where body = ?", os::Array{os::Bytes{9}}).array().size(), 3u);
  EXPECT_EQ(store_->queryDataWithTable_indexName_indexData("msg", "name", "same").dict().get("id").toInt(), 0);
  EXPECT_FALSE(store_->updateDataWithTable_indexName_indexData_columnData("msg", "name", "same", os::Dictionary{}));
  EXPECT_FALSE(store_->updateDataWithTable_indexName_indexData_columnData("msg", "name", os::Value(), os::Dictionary{{"id", 1}}));
  // An unknown index column is a string literal to SQLite: it matches nothing.
  EXPECT_EQ(store_->rowsCountWithTable_indexName_indexData("msg", "nosuch", "same"), 0u);
  EXPECT_TRUE(store_->removeRowWithTable_indexName_indexData("msg", "id", 1));
  EXPECT_EQ(store_->rowsCountWithTable("msg"), 2u);
}

TEST_F(CoreStorageTest, BatchInsertRunsEachRowAsAStatementOfItsOwnInOrder) {
  makeTable();
  // A row naming a missing column and an empty row fail alone; the rows around them stay.
  os::Array rows{os::Dictionary{{"id", 1}, {"name", "a"}}, os::Dictionary{{"id", 2}, {"extra", 1}},
                 os::Dictionary{}, os::Dictionary{{"name", "c"}, {"id", 3}}, os::Dictionary{{"id", 4}}};
  EXPECT_EQ(store_->batchInsertWithTable_columnData("msg", rows), 3u);
  os::Value all = store_->queryAllDataFromTable("msg");
  ASSERT_EQ(all.array().size(), 3u);
  EXPECT_EQ(all.array()[0].dict().get("id").toInt(), 1);
  EXPECT_EQ(all.array()[1].dict().get("name").str(), "c");
  EXPECT_EQ(all.array()[2].dict().get("id").toInt(), 4);
  EXPECT_EQ(store_->batchInsertWithTable_columnData("nosuch", rows), 0u);
  EXPECT_EQ(store_->batchInsertWithTable_columnData("msg", os::Array{}), 0u);
}

TEST_F(CoreStorageTest, AutoUpdateDropsUnknownKeysAndInsertsOrUpdates) {
  makeTable();
  os::Dictionary row{{"id", 5}, {"name", "a"}, {"Name", "wrong case"}, {"extra", 1}};
  EXPECT_EQ(store_->removeInvalidKeyWithTable_data("msg", row).keys(), (std::vector<os::Value>{"id", "name"}));
  EXPECT_TRUE(store_->autoUpdateWithTable_columnData_indexName_indexData("msg", row, "id", 5));
  row.set("name", "b");
  EXPECT_TRUE(store_->autoUpdateWithTable_columnData_indexName_indexData("msg", row, "id", 5));
  EXPECT_EQ(store_->rowsCountWithTable("msg"), 1u);
  EXPECT_EQ(store_->queryDataWithTable_indexName_indexData("msg", "id", 5).dict().get("name").str(), "b");
  EXPECT_FALSE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 1}, {"extra", 1}}));  // whole insert fails
}

TEST_F(CoreStorageTest, ColumnDetailsCarryTypeLengthAndDefaults) {
  makeTable();
  store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 123}, {"name", os::Value::null()}, {"body", os::Value::null()}});
  os::Value details = store_->queryColumnDetailWithTable_indexName_indexData("msg", "id", 123);
  ASSERT_TRUE(details.isArray());
  ASSERT_EQ(details.array().size(), 3u);
  auto id = details.array()[0].as<KRDBModel>();
  auto name = details.array()[1].as<KRDBModel>();
  EXPECT_EQ(id->name.str(), "id");
  EXPECT_EQ(id->type, 1);
  EXPECT_EQ(id->length, 3u);
  EXPECT_EQ(name->type, 5);
  EXPECT_TRUE(name->data.isNull());
  // Inserting the details again makes the same row.
  EXPECT_TRUE(store_->insertDataWithTable_columnDetailData("msg", details.array()));
  EXPECT_EQ(store_->rowsCountWithTable_indexName_indexData("msg", "id", 123), 2u);
  EXPECT_EQ(store_->queryAllColumnDetailFromTable("msg").array().size(), 2u);
}

TEST_F(CoreStorageTest, CursorConversions) {
  makeTable();
  store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 1}, {"name", "n"}});
  store_->executeQueryWithSQL_params_block("select id AS ID, name, name AS NAME from msg", {}, [](SQLiteConnection* c, SQLiteCursor* cur) {
    ASSERT_NE(c, nullptr);
    ASSERT_NE(cur, nullptr);
    ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->toDictionary().keys(), (std::vector<os::Value>{"id", "name"}));
    EXPECT_EQ(cur->toDictionaryEx().keys(), (std::vector<os::Value>{"ID", "name", "NAME"}));
    EXPECT_EQ(cur->columnNameToIndexMapEx().get("NAME").toInt(), 2);
  });
  bool called = false;
  store_->executeQueryWithSQL_params_block("select * from nosuch", {}, [&](SQLiteConnection*, SQLiteCursor* cur) {
    called = true;
    EXPECT_EQ(cur, nullptr);
  });
  EXPECT_TRUE(called);
  // Parameter count must match the placeholders.
  EXPECT_FALSE(store_->executeUpdateWithSQL_params_block("insert into msg (id) values(?)", os::Array{1, 2}));
  bool flag = true;
  store_->executeUpdateWithSQL_params_block("insert into msg (id) values(?)", os::Array{3}, [&](SQLiteConnection*, bool ok) { flag = ok; });
  EXPECT_TRUE(flag);
}

TEST_F(CoreStorageTest, TextThatIsNotUtf8ReadsAsNull) {
  makeTable();
  store_->executeUpdateWithSQL_params_block("insert into msg (id, name) values(1, CAST(X'FF00FE' AS TEXT))", {});
  EXPECT_TRUE(store_->queryDataWithTable_indexName_indexData("msg", "id", 1).dict().get("name").isNull());
}

TEST_F(CoreStorageTest, RowsHoldTextsOfTheirOwnInTheirColumns) {
  // Texts around a text that is not UTF-8 and a number, equal texts in one row, and
  // the same keys in two rows: every text in its column and each one its own.
  ASSERT_TRUE(store_->createDataTable_columnName("t", {"a text", "b text", "c integer", "d text"}));
  store_->executeUpdateWithSQL_params_block(
      "insert into t (a, b, c, d) values('same', CAST(X'FF00FE' AS TEXT), 7, 'same'), ('x', 'a text past the short-text size', 8, NULL)", {});
  os::Value rows = store_->queryAllDataFromTable("t");
  ASSERT_EQ(rows.array().size(), 2u);
  os::Dictionary r0 = rows.array()[0].dict(), r1 = rows.array()[1].dict();
  EXPECT_EQ(r0.keys(), (std::vector<os::Value>{"a", "b", "c", "d"}));
  EXPECT_EQ(r0.get("a").str(), "same");
  EXPECT_TRUE(r0.get("b").isNull());
  EXPECT_EQ(r0.get("c").kind(), os::Value::Kind::Int);
  EXPECT_EQ(r0.get("d").str(), "same");
  EXPECT_NE(&r0.get("a").str(), &r0.get("d").str());
  // Texts are checked as UTF-8 when read, so writers may take them as they are.
  EXPECT_TRUE(r0.get("a").isCheckedUtf8() && r1.get("b").isCheckedUtf8());
  // Each row is its own to a caller: changing one row, or a copy of it, leaves the
  // other as it was read.
  os::Dictionary copy0 = r0.copy();
  copy0.set("a", "changed in the copy");
  r0.set("b", "changed in the row");
  r0.remove("d");
  EXPECT_EQ(r1.keys(), (std::vector<os::Value>{"a", "b", "c", "d"}));
  EXPECT_EQ(r1.get("a").str(), "x");
  EXPECT_EQ(r1.get("b").str(), "a text past the short-text size");
  EXPECT_EQ(r0.get("a").str(), "same");
  EXPECT_TRUE(r1.get("d").isNull());
  os::Value kept = r1.get("b");
  os::Dictionary alone = r1;
  rows = os::Value();
  r0 = r1 = copy0 = os::Dictionary();
  EXPECT_EQ(kept.str(), "a text past the short-text size");
  // A row kept alone keeps its keys and values after the others and the result are
  // gone, also while later results come and go.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store_->queryAllDataFromTable("t").array().size(), 2u);
  EXPECT_EQ(alone.keys(), (std::vector<os::Value>{"a", "b", "c", "d"}));
  EXPECT_EQ(alone.get("a").str(), "x");
  EXPECT_EQ(alone.get("c").toInt(), 8);
  EXPECT_TRUE(alone.get("d").isNull());
}

TEST_F(CoreStorageTest, RowKeysAreTheResultsColumnsInOrderEachOnce) {
  ASSERT_TRUE(store_->createDataTable_columnName("t", {"a text", "b integer", "c text"}));
  store_->executeUpdateWithSQL_params_block("insert into t (a, b, c) values('A', 2, 'C'), ('a2', 3, 'c2')", {});
  std::string wide = "select ";
  for (int i = 0; i < 20; ++i) wide += (i ? ", " : "") + std::to_string(i) + " AS k" + std::to_string(i);
  struct Case {
    std::string sql;
    std::vector<os::Value> keys;
    std::vector<os::Value> firstRow;
  };
  std::vector<os::Value> wideKeys, wideValues;
  for (int i = 0; i < 20; ++i) {
    wideKeys.emplace_back("k" + std::to_string(i));
    wideValues.emplace_back(i);
  }
  const std::vector<Case> cases = {
      {"select * from t", {"a", "b", "c"}, {"A", 2, "C"}},
      // A repeated name keeps its first place and the value of its last column.
      {"select a, b, c AS a from t", {"a", "b"}, {"C", 2}},
      {"select b AS x, b AS x, a AS x from t", {"x"}, {"A"}},
      // Names that differ only in case are keys of their own, all with the last one's value.
      {"select a AS n, b AS N, c from t", {"n", "N", "c"}, {2, 2, "C"}},
      {"select c AS Q, b, a AS q, b AS Q from t", {"Q", "b", "q"}, {2, 2, 2}},
      // Past the size where a dictionary indexes its keys.
      {wide, wideKeys, wideValues},
  };
  for (const auto& c : cases) {
    os::Value rows = store_->queryWithSQL_params(c.sql, {});
    ASSERT_TRUE(rows.isArray()) << c.sql;
    os::Dictionary first = rows.array()[0].dict();
    EXPECT_EQ(first.keys(), c.keys) << c.sql;
    EXPECT_EQ(first.values(), c.firstRow) << c.sql;
    for (std::size_t k = 0; k < c.keys.size(); ++k) EXPECT_EQ(first.get(c.keys[k]), c.firstRow[k]) << c.sql;
    // A row takes new keys and loses old ones like any dictionary.
    first.set("added", 1);
    first.remove(c.keys[0]);
    EXPECT_EQ(first.get("added").toInt(), 1) << c.sql;
    EXPECT_TRUE(first.get(c.keys[0]).isNil()) << c.sql;
    EXPECT_EQ(first.size(), c.keys.size()) << c.sql;
  }
}

TEST_F(CoreStorageTest, RebuildRenamesAndRemovesColumnsKeepingEveryRow) {
  ASSERT_TRUE(store_->createDataTable_columnName("t", {"a text", "b integer", "c FLOAT"}));
  for (int i = 0; i < 50; ++i) store_->insertDataWithTable_columnData("t", os::Dictionary{{"a", "r" + std::to_string(i)}, {"b", i}, {"c", 0.5}});
  ASSERT_TRUE(store_->renameColumnWithTable_oldName_newName("t", "b", "bb"));
  os::Value info = store_->getDataTableColumnInfo("t");
  EXPECT_EQ(info.dict().keys(), (std::vector<os::Value>{"a", "c", "bb"}));
  EXPECT_EQ(info.dict().get("c").str(), "FLOAT");  // other spellings stay as declared
  EXPECT_EQ(store_->rowsCountWithTable("t"), 50u);
  EXPECT_EQ(store_->queryDataWithTable_indexName_indexData("t", "a", "r7").dict().get("bb").toInt(), 7);
  EXPECT_NE(store_->getDataTableCreateSQLCMD("t").str().find("integer DEFAULT (0)"), std::string::npos);

  ASSERT_TRUE(store_->removeColumnWithTable_columnName("t", "c"));
  EXPECT_EQ(store_->getDataTableColumnInfo("t").dict().keys(), (std::vector<os::Value>{"a", "bb"}));
  EXPECT_EQ(store_->rowsCountWithTable("t"), 50u);
  // An old name that is no column still rebuilds; a missing table does not.
  EXPECT_TRUE(store_->renameColumnWithTable_oldName_newName("t", "nosuch", "x"));
  EXPECT_FALSE(store_->renameColumnWithTable_oldName_newName("nosuch", "a", "x"));
}

TEST_F(CoreStorageTest, FailedRebuildLeavesTheTableAsItWas) {
  ASSERT_TRUE(store_->createDataTable_columnName("one", {"only text"}));
  store_->insertDataWithTable_columnData("one", os::Dictionary{{"only", "keep"}});
  // Removing the only column is refused before anything is dropped.
  EXPECT_FALSE(store_->removeColumnWithTable_columnName("one", "only"));
  EXPECT_EQ(store_->rowsCountWithTable("one"), 1u);

  // A row that cannot be inserted again (UNIQUE lost in the rebuild is fine; here a
  // CHECK on the target type fails) rolls the whole rebuild back.
  ASSERT_TRUE(store_->createDataTable_columnName("t", {"a text", "b text"}));
  for (int i = 0; i < 5; ++i) store_->insertDataWithTable_columnData("t", os::Dictionary{{"a", std::to_string(i)}, {"b", "x"}});
  // Another connection holds the write lock: the rebuild cannot start, and times out.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(store_->renameColumnWithTable_oldName_newName("t", "b", "c"));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(1500));  // the 2 s busy wait
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(store_->getDataTableColumnInfo("t").dict().keys(), (std::vector<os::Value>{"a", "b"}));
  EXPECT_EQ(store_->rowsCountWithTable("t"), 5u);
}

TEST_F(CoreStorageTest, RebuildInsideACallersTransactionNests) {
  ASSERT_TRUE(store_->createDataTable_columnName("t", {"a text", "b text"}));
  store_->insertDataWithTable_columnData("t", os::Dictionary{{"a", "1"}, {"b", "2"}});
  ASSERT_TRUE(store_->connection()->beginTransaction());
  EXPECT_TRUE(store_->renameColumnWithTable_oldName_newName("t", "b", "c"));
  ASSERT_TRUE(store_->connection()->rollback());
  EXPECT_EQ(store_->getDataTableColumnInfo("t").dict().keys(), (std::vector<os::Value>{"a", "b"}));
}

TEST_F(CoreStorageTest, AWriterWaitsForAnotherConnectionsLock) {
  makeTable();
  auto second = std::make_shared<CoreStorage>();
  ASSERT_TRUE(second->openDataBase(path_));
  std::promise<void> locked;
  std::atomic<bool> committing{false};
  std::thread holder([&] {
    ASSERT_TRUE(second->connection()->beginTransaction());
    second->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 1}});
    locked.set_value();
    // Holds the write lock for a while, as a long write would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    committing = true;
    second->connection()->commit();
  });
  locked.get_future().wait();
  // The insert lands, and only once the other connection let its lock go: it waited
  // for it rather than failing or writing past it.
  EXPECT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 2}}));
  EXPECT_TRUE(committing);
  holder.join();
  EXPECT_EQ(store_->rowsCountWithTable("msg"), 2u);
}

TEST_F(CoreStorageTest, ReusedStatementsStayCorrectAcrossNestingAndSchemaChanges) {
  makeTable();
  for (int i = 0; i < 3; ++i) store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", i}, {"name", "n" + std::to_string(i)}});
  // The same query nested inside its own cursor gets a statement of its own.
  int outer = 0;
  store_->executeQueryWithSQL_params_block("select * from msg", {}, [&](SQLiteConnection*, SQLiteCursor* c) {
    while (c->next()) {
      ++outer;
      EXPECT_EQ(store_->queryAllDataFromTable("msg").array().size(), 3u);
    }
  });
  EXPECT_EQ(outer, 3);
  // A cached insert keeps working after the table is rebuilt with another layout.
  ASSERT_TRUE(store_->renameColumnWithTable_oldName_newName("msg", "body", "payload"));
  EXPECT_TRUE(store_->insertDataWithTable_columnData("msg", os::Dictionary{{"id", 9}, {"name", "n9"}}));
  EXPECT_EQ(store_->rowsCountWithTable("msg"), 4u);
  // More distinct statements than the cache holds.
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(store_->queryWithSQL_params("select id, " + std::to_string(i) + " AS k from msg where id = ?", os::Array{9})
                  .array().at(0).dict().get("k").toInt(), i);
}

// Eight writers, each on its own connection to one file. One of them keeps the
// write lock nearly all the time for longer than the busy wait, committing a short
// transaction every 0.1 s; the other seven keep inserting meanwhile. However long a
// writer has to wait its turn while another is making progress, its insert lands.
TEST_F(CoreStorageTest, EightWritersOnOneFileLoseNothing) {
  makeTable();
  constexpr int kWriters = 8, kRows = 20, kLongTurns = 24;
  std::atomic<int> failed{0};
  std::promise<void> started;
  std::thread longWriter([&] {
    auto s = std::make_shared<CoreStorage>();
    ASSERT_TRUE(s->openDataBase(path_));
    for (int turn = 0; turn < kLongTurns; ++turn) {
      if (!s->connection()->beginTransaction()) {
        ++failed;
        continue;
      }
      if (!s->insertDataWithTable_columnData("msg", os::Dictionary{{"id", turn}, {"name", "long"}})) ++failed;
      if (turn == 0) started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow write in progress
      if (!s->connection()->commit()) ++failed;
    }
  });
  started.get_future().wait();
  std::vector<std::thread> writers;
  for (int w = 1; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      auto s = std::make_shared<CoreStorage>();
      if (!s->openDataBase(path_)) return void(failed += kRows);
      for (int i = 0; i < kRows; ++i)
        if (!s->insertDataWithTable_columnData("msg", os::Dictionary{{"id", w * 1000 + i}, {"name", "w" + std::to_string(w)}}))
          ++failed;
    });
  for (auto& t : writers) t.join();
  longWriter.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(store_->rowsCountWithTable("msg"), std::uint64_t(kLongTurns + (kWriters - 1) * kRows));
}
