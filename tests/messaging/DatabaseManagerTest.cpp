#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/DatabaseManager.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/DevServerFixture.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class UnreadCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    PXUserInfoManager::instance()->userInfo->uid = 1001;
    path = DatabaseManager::dataBaseFilePathForUid("1001");
  }
  void TearDown() override { currentUserSession()->newUserSession(); }

  // Runs statements on the user's database file through a connection of its own.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
  }

  px::test::ScopedSandbox sandbox;
  std::string path;
};

TEST_F(UnreadCountTest, TheFileIsNamedByTheUserInDocuments) {
  EXPECT_EQ(path, os::Sandbox::documentsDirectory() + "/1001.sqlite");
  EXPECT_EQ(DatabaseManager::dataBaseFilePathForUid(""), "");
}

TEST_F(UnreadCountTest, SumsTheNumericUnreadCountsOfTheConversationTable) {
  // The conversation table as the messaging code makes it from a sample row.
  exec("create table 'UserListTable' (\"uid\" numeric DEFAULT (0), \"unreadCount\" numeric DEFAULT (0), "
       "\"lastMsg\" text DEFAULT (''))");
  exec("insert into 'UserListTable' ('uid', 'unreadCount', 'lastMsg') values (1, 3, 'a'), (2, 4.0, 'b'), "
       "(3, 2.7, 'c'), (4, NULL, 'd'), (5, 'five', 'e'), (6, X'01', 'f'), (7, 0, 'g')");
  exec("insert into 'UserListTable' ('uid', 'lastMsg') values (8, 'h')");  // the column's default 0
  // Another table's counts are not conversations.
  exec("create table 'Other' (\"unreadCount\" numeric); insert into 'Other' values (100)");
  // 3 + 4 + 2 (a real counts without its fraction); NULL, text and data add nothing.
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 9);
}

TEST_F(UnreadCountTest, NothingUnreadWithoutRowsTableColumnOrFile) {
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);
  EXPECT_FALSE(exists(path)) << "reading must not create the database";

  exec("create table 'Other' (\"x\" integer)");
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);

  exec("create table 'UserListTable' (\"unreadCount\" numeric DEFAULT (0))");
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);

  exec("drop table 'UserListTable'; create table 'UserListTable' (\"uid\" numeric); insert into 'UserListTable' values (5)");
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);
}

TEST_F(UnreadCountTest, EachUserHasItsOwnDatabase) {
  exec("create table 'UserListTable' (\"unreadCount\" numeric); insert into 'UserListTable' values (6)");
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 6);
  PXUserInfoManager::instance()->userInfo->uid = 2002;
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);
  PXUserInfoManager::instance()->userInfo->uid = 0;  // nobody signed in
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);
}

TEST_F(UnreadCountTest, ReadsWhileAnotherConnectionHoldsTheFileOpen) {
  exec("create table 'UserListTable' (\"unreadCount\" numeric); insert into 'UserListTable' values (2), (3)");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "insert into 'UserListTable' values (10)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 15);
  sqlite3_close(writer);
}

}  // namespace
