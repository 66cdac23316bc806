/*
 * Drives the per-user message database through a real SQLite file in a sandbox. The fixture signs
 * in uid 1001 and works out the file's path without opening it, so a test can first plant a
 * folder, a damaged file or an old schema there and see what the first use makes of it. Calls go
 * through the manager, while exec and scalar reach the same file over separate connections and so
 * see what was committed. A restart makes the manager let go of its open file; the next call opens
 * the file of the user signed in by then.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/DevServerFixture.h"

namespace {

// True for a folder as well as a file, since only the success of stat counts.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class DatabaseTest : public ::testing::Test {
 protected:
  // The uid has to be set before a test first uses db, because the file opened is that of the
  // signed-in user. Nothing may open the file here: the migration and cannot-open tests put their
  // own content at path after this has run.
  void SetUp() override {
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    PXUserInfoManager::instance()->userInfo->uid = 1001;
    path = DatabaseManager::dataBaseFilePathForUid("1001");
    db = DatabaseManager::instance();
  }
  void TearDown() override { currentUserSession()->newUserSession(); }

  // Runs statements on the user's database file through a connection of its own.
  void exec(const std::string& sql) {
    sqlite3* handle = nullptr;
    // An ASSERT in a helper returns from the helper only, so the calling test runs on after a
    // failure here.
    ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &err);
    // SQLite allocates the error text, so it is copied and then released with sqlite3_free. The
    // result is asserted last, once the handle is closed, so a failing statement leaves no
    // connection open on the file.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
  }
  // Gives the first column of the first row as an integer. -1 stands for a statement that did not
  // prepare or gave no row; a NULL column reads as 0.
  std::int64_t scalar(const std::string& sql) {
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_stmt* st = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    // The statement goes before the connection, because sqlite3_close refuses to close while one
    // is unfinalized. Finalizing a null statement does nothing, so the failed-prepare path can
    // share this line.
    sqlite3_finalize(st);
    sqlite3_close(handle);
    return v;
  }

  // Returns a reference that outlives the call: the static list owns the message through a
  // shared_ptr, so the object stays put even when a later call makes the vector grow.
  static PXMessage& message(const std::string& uid, const std::string& tid, const std::string& body,
                            const std::string& mobileId = "") {
    static std::vector<std::shared_ptr<PXMessage>> keep;
    keep.push_back(std::make_shared<PXMessage>());
    PXMessage& m = *keep.back();
    m.uid = uid;
    m.tid = tid;
    m.body = body;
    m.type = 1;
    m.time = "2023-11-14 22:13:20";
    // Without an id the field is left as the model makes it, rather than set to an empty text.
    if (!mobileId.empty()) m.mobileId = mobileId;
    return m;
  }
  // Kept alive in the same way as the messages. The name follows from the uid, so uid "7" is named
  // "n7".
  static PXMessageListModel& row(const std::string& uid, std::int64_t unread,
                                 const std::string& time = "2023-11-14 22:13:20") {
    static std::vector<std::shared_ptr<PXMessageListModel>> keep;
    keep.push_back(std::make_shared<PXMessageListModel>());
    PXMessageListModel& r = *keep.back();
    r.uid = uid;
    r.name = "n" + uid;
    r.body = "b";
    r.time = time;
    r.unreadCount = unread;
    return r;
  }

  // Declared first and therefore destroyed last: db is released before the sandbox holding its
  // file goes.
  px::test::ScopedSandbox sandbox;
  std::string path;
  std::shared_ptr<DatabaseManager> db;
};

TEST_F(DatabaseTest, AFirstUseMakesTheUsersFileWithItsTablesAndIndexes) {
  EXPECT_EQ(path, os::Sandbox::documentsDirectory() + "/1001.sqlite");
  EXPECT_EQ(DatabaseManager::dataBaseFilePathForUid(""), "");
  ASSERT_TRUE(db->database());
  auto s = db->database();
  EXPECT_TRUE(s->existsDataTable("UserListTable"));
  EXPECT_TRUE(s->existsDataTable("message_table"));
  EXPECT_TRUE(s->existsDataTable("messageList_Table"));
  // The table of not-followed conversations is not part of a new file; it appears only after the
  // explicit call below.
  EXPECT_FALSE(s->existsDataTable("noAttentionMessageList_Table"));
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                   "('message_table_uid','message_table_tid','message_table_time','UserListTable_relation_time')"),
            4);
  db->addNoAttentionMessageListTable();
  EXPECT_TRUE(s->existsDataTable("noAttentionMessageList_Table"));
}

// A uid of 0 counts as nobody. Reads then answer 0 or an empty list, and an insert is dropped
// without an error.
TEST_F(DatabaseTest, NobodySignedInMeansNoFileAndEmptyAnswers) {
  PXUserInfoManager::instance()->userInfo->uid = 0;
  EXPECT_FALSE(db->database());
  EXPECT_EQ(db->queryUnreadMessageCount(), 0);
  EXPECT_TRUE(db->queryMesssageList(true).empty());
  db->insertMessage(message("1", "2", "x"));
  // This is the name an empty uid would give if it were simply joined into the path.
  EXPECT_FALSE(exists(os::Sandbox::documentsDirectory() + "/.sqlite"));
}

TEST_F(DatabaseTest, SumsTheNumericUnreadCountsOfTheConversationRows) {
  // This query also opens the file and makes the table, which the inserts below need.
  EXPECT_EQ(db->queryUnreadMessageCount(), 0);
  exec("insert into UserListTable (uid, unreadCount) values ('1', 3), ('2', 4.0), ('3', 2.7), ('4', NULL), "
       "('5', 'five'), ('6', X'01'), ('7', 0)");
  exec("insert into UserListTable (uid) values ('8')");  // the column's default 0
  // 3 + 4 + 2.7 comes to 9 with the fraction cut off. NULL, the text 'five' and the blob add
  // nothing, nor do the zero and the default.
  EXPECT_EQ(db->queryUnreadMessageCount(), 9);
}

TEST_F(DatabaseTest, EachUserHasItsOwnFileOpenedAfterARestart) {
  db->insertMessageList_isFriend(row("7", 6), true);
  EXPECT_EQ(db->queryUnreadMessageCount(), 6);
  PXUserInfoManager::instance()->userInfo->uid = 2002;
  EXPECT_EQ(db->queryUnreadMessageCount(), 6) << "the open file stays the first user's until restarted";
  // Changing the uid does not switch files by itself. After the restart the next query opens the
  // file of 2002, which has no rows yet, so the sum falls from 6 to 0.
  db->restartDatabase();
  EXPECT_EQ(db->queryUnreadMessageCount(), 0);
  EXPECT_TRUE(exists(DatabaseManager::dataBaseFilePathForUid("2002")));
}

TEST_F(DatabaseTest, ReadsWhileAnotherConnectionWritesTheFile) {
  db->insertMessageList_isFriend(row("1", 2), true);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  // Outside an explicit transaction the insert commits at once, so the manager's connection can
  // read it while the writer is still open: 2 + 10 = 12.
  ASSERT_EQ(sqlite3_exec(writer, "insert into UserListTable (uid, unreadCount) values ('2', 10)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(db->queryUnreadMessageCount(), 12);
  sqlite3_close(writer);
}

TEST_F(DatabaseTest, AFileThatCannotOpenIsNotKeptAndOpensOnTheNextUse) {
  std::filesystem::create_directories(path);  // a folder where the file should be
  EXPECT_FALSE(db->database());
  db->insertMessage(message("2", "1001", "lost"));
  EXPECT_EQ(db->queryUnreadMessageCount(), 0);
  // This removes a folder only when it is empty and throws otherwise, so the failed opens must
  // have left nothing inside.
  std::filesystem::remove(path);
  ASSERT_TRUE(db->database());
  db->insertMessage(message("2", "1001", "kept"));
  // One row, not two: the message inserted while the file could not open was dropped, not held
  // back for later.
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("2", 20, 0).size(), 1u);
}

TEST_F(DatabaseTest, ADamagedFileIsKeptAsideAndAFreshOneStarted) {
  // Opening for both reading and writing keeps the rest of the file; output alone would truncate
  // it and leave no database to damage.
  auto overwrite = [&](std::size_t at, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"file is not a database", [&] { std::ofstream(path, std::ios::binary) << std::string(8192, 'x'); }},
      {"database disk image is malformed",
       [&] {
         // The file must be a valid database first. Its 100-byte header then stays intact, so
         // SQLite still recognizes the format and fails on the page's content instead.
         exec("CREATE TABLE UserListTable (uid TEXT); INSERT INTO UserListTable VALUES ('1')");
         overwrite(100, std::string(400, '\xAA'));  // the schema's page, after the file header
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one path. The manager must let go of the file before it is deleted, and the
    // kept copy and log files of the previous case must go too, or they would be taken for this
    // case's results.
    db->restartDatabase();
    for (const char* suffix : {"", ".unreadable", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    c.damage();
    // Measured before the manager touches the file, to compare with the copy it sets aside.
    auto damagedSize = std::filesystem::file_size(path);

    ASSERT_TRUE(db->database());
    db->insertMessage(message("2", "1001", "after"));
    EXPECT_EQ(db->queryMesssageByUid_Limit_offset("2", 20, 0).size(), 1u);
    // The damaged file is kept for the user's sake, as it was.
    ASSERT_TRUE(exists(path + ".unreadable"));
    EXPECT_EQ(std::filesystem::file_size(path + ".unreadable"), damagedSize);
    // The next launch opens the fresh file as it is.
    db->restartDatabase();
    EXPECT_EQ(db->queryMesssageByUid_Limit_offset("2", 20, 0).size(), 1u);
    // The fresh file was not set aside in its turn.
    EXPECT_FALSE(exists(path + ".unreadable-2"));
  }
}

TEST_F(DatabaseTest, HistoryPagesNewestFirstInBothDirections) {
  // Odd numbers come from the partner and even ones go to the partner, so a page must match uid
  // and tid alike. The time is the same throughout and cannot decide the order; the row ids do.
  for (int i = 0; i < 25; ++i) db->insertMessage(message(i % 2 ? "2" : "1001", i % 2 ? "1001" : "2", std::to_string(i)));
  db->insertMessage(message("3", "1001", "other partner"));
  auto page = db->queryMesssageByUid_Limit_offset("2", 20, 0);
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(page[0]->body.str(), "24");
  // Of 0 to 24, the first page holds 24 down to 5. Offset 20 leaves the five from 4 to 0, and
  // offset 40 lies past the end.
  EXPECT_EQ(page[19]->body.str(), "5");
  EXPECT_GT(page[0]->databaseId, page[1]->databaseId);
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("2", 20, 20).size(), 5u);
  EXPECT_TRUE(db->queryMesssageByUid_Limit_offset("2", 20, 40).empty());
  // A plain text also comes back with an invitation object, although none was stored.
  ASSERT_TRUE(page[0]->PrivateLiveMessage);
}

TEST_F(DatabaseTest, StoresTextsWithQuotesAndTheInvitationUnchanged) {
  // Pasted into a statement, this text would end the literal or drop the table; it has to travel
  // as a value.
  PXMessage& m = message("2", "1001", "it's \"fine\"; DROP TABLE message_table;--");
  m.name = "O'Brien";
  m.type = 5;
  m.timeHint = true;
  m.readState = true;
  m.PrivateLiveMessage = std::make_shared<PXPrivateLiveMessageModel>();
  m.PrivateLiveMessage->content = "pw'1";
  m.PrivateLiveMessage->lid = 12;
  m.PrivateLiveMessage->target = 1;
  db->insertMessage(m);
  auto back = db->queryMesssageByUid_Limit_offset("2", 1, 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->body.str(), m.body.str());
  EXPECT_EQ(back[0]->name.str(), "O'Brien");
  EXPECT_EQ(back[0]->type, 5);
  EXPECT_TRUE(back[0]->timeHint);
  EXPECT_TRUE(back[0]->readState);
  EXPECT_EQ(back[0]->PrivateLiveMessage->content.str(), "pw'1");
  EXPECT_EQ(back[0]->PrivateLiveMessage->lid, 12);
  EXPECT_EQ(back[0]->PrivateLiveMessage->target, 1);
  EXPECT_EQ(back[0]->msgId, 0);

  PXMessageListModel& r = row("2", 1);
  r.name = "O'Brien";
  db->insertMessageList_isFriend(r, false);
  auto list = db->queryMesssageList(false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name.str(), "O'Brien");
}

TEST_F(DatabaseTest, SendStatesHeadsAndDeletesKeepToTheirRows) {
  db->insertMessage(message("1001", "2", "mine", "MOB1"));
  db->insertMessage(message("2", "1001", "theirs"));
  db->insertMessage(message("3", "1001", "someone else"));
  PXMessage& failed = message("1001", "2", "", "MOB1");
  failed.state = -1;
  // The row is found by its mobile id, so the empty body here does not matter.
  db->updateMessageSendState(failed);
  EXPECT_EQ(scalar("select state from message_table where mobileId = 'MOB1'"), -1);
  PXMessage& noId = message("1001", "2", "");
  noId.state = -1;
  db->updateMessageSendState(noId);  // must not touch the messages without a mobile id
  EXPECT_EQ(scalar("select count(*) from message_table where state = -1"), 1);

  EXPECT_TRUE(db->updateHead_uid("h2", "2"));
  // The result tells whether a row changed: the same head a second time gives false, as does an
  // unknown uid.
  EXPECT_FALSE(db->updateHead_uid("h2", "2"));
  EXPECT_FALSE(db->updateHead_uid("h", "nobody"));

  // Removes both directions of the conversation, the message sent to 2 and the one received from
  // 2, which leaves one of three.
  db->deleteMessageWithMessageUid("2");
  EXPECT_EQ(scalar("select count(*) from message_table"), 1);
  EXPECT_EQ(scalar("select count(*) from message_table where uid = '3'"), 1);
}

TEST_F(DatabaseTest, TheSystemAccountHeadsTheFollowedListOnly) {
  db->addNoAttentionMessageListTable();
  db->insertMessageList_isFriend(row("5", 1, "2023-11-14 10:00:00"), true);
  db->insertMessageList_isFriend(row("6", 2, "2023-11-14 12:00:00"), true);
  // Passed as not followed and with the oldest time, yet it is stored with relation 1 and listed
  // before the newer rows.
  db->insertMessageList_isFriend(row("10000", 3, "2023-11-13 09:00:00"), false);
  db->insertMessageList_isFriend(row("7", 4), false);
  auto followed = db->queryMesssageList(true);
  ASSERT_EQ(followed.size(), 3u);
  EXPECT_EQ(followed[0]->uid.str(), "10000");
  EXPECT_EQ(followed[1]->uid.str(), "6");  // newest first
  EXPECT_EQ(followed[2]->uid.str(), "5");
  EXPECT_EQ(scalar("select relation from UserListTable where uid = '10000'"), 1);
  auto notFollowed = db->queryMesssageList(false);
  ASSERT_EQ(notFollowed.size(), 1u);
  EXPECT_EQ(notFollowed[0]->uid.str(), "7");

  // Rewriting a row replaces its legacy copy; storing a new one does not.
  db->updateMessageListWithMessage_isFriend(row("5", 9), true);
  // SQLite compares table names without regard to ASCII case, so this is the messageList_Table of
  // the other tests.
  EXPECT_EQ(scalar("select count(*) from MessageList_Table where uid = '5'"), 1);
  EXPECT_EQ(scalar("select unreadCount from UserListTable where uid = '5'"), 9);
  PXMessageListModel& zero = row("5", 0);
  db->ignoreUnreadMessage_isFriend(zero, true);
  EXPECT_EQ(scalar("select unreadCount from MessageList_Table where uid = '5'"), 0);
  // Clearing the count of an unknown conversation must not create a row for it.
  db->ignoreUnreadMessage_isFriend(row("nobody", 0), true);
  EXPECT_EQ(scalar("select count(*) from UserListTable where uid = 'nobody'"), 0);
  db->deleteMessageList_isFriend(row("5", 0), true);
  EXPECT_EQ(scalar("select count(*) from UserListTable where uid = '5'"), 0);
  EXPECT_EQ(scalar("select count(*) from MessageList_Table where uid = '5'"), 0);
}

TEST_F(DatabaseTest, AnOldFileIsMigratedAndMovesKeepRowsWhoseIdsCollide) {
  // A file of an earlier version: the two list tables, the same row ids in both.
  std::filesystem::create_directories(os::Sandbox::documentsDirectory());
  // SQLite creates a missing file but not a missing folder, hence the line above. Uid 'a' is in
  // both tables with different counts, and message_table has only three columns, so opening must
  // cope with an incomplete one.
  exec("create table messageList_Table (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT, name TEXT, head TEXT, "
       "body TEXT, time TEXT, unreadCount INTEGER, gender INTEGER, level INTEGER);"
       "create table noAttentionMessageList_Table (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT, name TEXT, "
       "head TEXT, body TEXT, time TEXT, unreadCount INTEGER, gender INTEGER, level INTEGER);"
       "insert into messageList_Table (id, uid, name, unreadCount) values (1, 'a', 'followed a', 1), (2, 'b', 'b', 2);"
       "insert into noAttentionMessageList_Table (id, uid, name, unreadCount) values (1, 'a', 'stranger a', 5), "
       "(2, 'c', 'c', 3);"
       "create table message_table (id INTEGER PRIMARY KEY, uid TEXT, tid TEXT)");
  ASSERT_TRUE(db->database());
  EXPECT_EQ(scalar("select relation from UserListTable where uid = 'a'"), 1);
  // Where both tables hold a uid the followed row wins: 'a' keeps 1, not the stranger's 5. It is
  // counted once, so the total is 1 + 2 + 3.
  EXPECT_EQ(scalar("select unreadCount from UserListTable where uid = 'a'"), 1);
  EXPECT_EQ(scalar("select relation from UserListTable where uid = 'c'"), 0);
  EXPECT_EQ(db->queryUnreadMessageCount(), 1 + 2 + 3);

  // b (id 2 in the followed table) moves where c already holds id 2.
  db->moveFriendMessageListToNoAttentionMessageListWithUid(row("b", 0));
  EXPECT_EQ(scalar("select count(*) from noAttentionMessageList_Table where uid = 'b'"), 1);
  EXPECT_EQ(scalar("select count(*) from messageList_Table where uid = 'b'"), 0);
  EXPECT_EQ(scalar("select relation from UserListTable where uid = 'b'"), 0);
  // a is in both: the not-followed copy stays as it was, the followed one goes.
  db->moveFriendMessageListToNoAttentionMessageListWithUid(row("a", 0));
  EXPECT_EQ(scalar("select count(*) from noAttentionMessageList_Table where uid = 'a'"), 1);
  EXPECT_EQ(scalar("select count(*) from messageList_Table where uid = 'a'"), 0);
  // And back again.
  db->moveNoAttentionMessageListToFriendMessageListWithUid(row("c", 0));
  EXPECT_EQ(scalar("select count(*) from messageList_Table where uid = 'c'"), 1);
  EXPECT_EQ(scalar("select relation from UserListTable where uid = 'c'"), 1);
  // Does the reverse of the move above from a uid alone, without a list row.
  db->separateMessageListTableWithNoAttentionUid("c");
  EXPECT_EQ(scalar("select count(*) from noAttentionMessageList_Table where uid = 'c'"), 1);
  EXPECT_EQ(scalar("select relation from UserListTable where uid = 'c'"), 0);
}

TEST_F(DatabaseTest, RemovingAUsersDatabaseTakesItsLogFilesToo) {
  db->insertMessage(message("2", "1001", "x"));
  // The log file is there because the manager still has the database open in write-ahead mode; the
  // removal therefore happens under a live connection.
  EXPECT_TRUE(exists(path + "-wal"));
  DatabaseManager::removeDatabaseFilesForUid("1001");
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + "-wal"));
  EXPECT_FALSE(exists(path + "-shm"));
  // The manager let go of it and makes a new one on the next use.
  EXPECT_TRUE(db->queryMesssageByUid_Limit_offset("2", 20, 0).empty());
  EXPECT_TRUE(exists(path));
}

}  // namespace
