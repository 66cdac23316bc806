/*
 * Keeps the private messages and conversation lists of the signed-in user in one SQLite file per
 * user. Storage opens lazily: database() picks the file from the current uid, sets a damaged one
 * aside, brings tables and indexes up to date and caches the handle, and the methods below start
 * from it and return quietly with nothing when it is null. Messages live in message_table; each
 * partner has one row in UserListTable, whose "relation" column says which of the two lists it
 * belongs to. The two older list tables are still written alongside where they exist, so a change
 * to a conversation row usually has two halves. restartDatabase() drops the handle, and the next
 * use opens the file anew.
 */
#include "messaging/public/DatabaseManager.h"

#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "app/base/ModelJSON.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "os/core/Log.h"
#include "os/system/Sandbox.h"

OS_REGISTER(BaseStorage) {}
OS_REGISTER(DatabaseManager) {}

namespace {

// The reserved columns partly hold the invitation: M_reserved1 its content, 2 its picture, 3 its
// title, 10 its target and 11 its live id. insertMessage and the history query both rely on this
// assignment, so a new use must take another column. AUTOINCREMENT makes ids grow with storing
// order, which is what the history page sorts by.
const char* kCreateMessageTable =
    "CREATE TABLE IF NOT EXISTS \"message_table\" ("
    "\"id\" INTEGER DEFAULT 0 PRIMARY KEY AUTOINCREMENT, \"uid\" TEXT DEFAULT '', \"name\" TEXT DEFAULT '', "
    "\"head\" TEXT DEFAULT '', \"tid\" TEXT DEFAULT '', \"body\" TEXT DEFAULT '', \"bodySmall\" TEXT DEFAULT '', "
    "\"type\" INTEGER DEFAULT 0, \"state\" INTEGER DEFAULT 0, \"mobileId\" TEXT DEFAULT '', \"time\" TEXT DEFAULT '', "
    "\"timeHint\" INTEGER DEFAULT 0, \"readState\" INTEGER DEFAULT 0, \"gender\" INTEGER DEFAULT 0, "
    "\"level\" INTEGER DEFAULT 0, \"M_reserved1\" TEXT DEFAULT '', \"M_reserved2\" TEXT DEFAULT '', "
    "\"M_reserved3\" TEXT DEFAULT '', \"M_reserved4\" TEXT DEFAULT '', \"M_reserved5\" TEXT DEFAULT '', "
    "\"M_reserved6\" TEXT DEFAULT '', \"M_reserved7\" TEXT DEFAULT '', \"M_reserved8\" TEXT DEFAULT '', "
    "\"M_reserved9\" TEXT DEFAULT '', \"M_reserved10\" INTEGER DEFAULT 0, \"M_reserved11\" INTEGER DEFAULT 0, "
    "\"M_reserved12\" INTEGER DEFAULT 0, \"M_reserved13\" INTEGER DEFAULT 0, \"M_reserved14\" INTEGER DEFAULT 0, "
    "\"M_reserved15\" INTEGER DEFAULT 0)";

// The two list tables of earlier versions share their columns.
std::string createLegacyListTable(const char* name) {
  // A table name cannot be bound as a statement parameter, so it is joined into the text; pass a
  // fixed name, not input. Unlike UserListTable, these tables have no "relation" column (the table
  // itself says which list a row is in) and "uid" is not unique, so a partner can have several
  // rows here.
  return std::string("CREATE TABLE IF NOT EXISTS \"") + name +
         "\" (\"id\" INTEGER DEFAULT 0 PRIMARY KEY AUTOINCREMENT, \"uid\" TEXT DEFAULT '', \"name\" TEXT DEFAULT '', "
         "\"head\" TEXT DEFAULT '', \"body\" TEXT DEFAULT '', \"time\" TEXT DEFAULT '', \"unreadCount\" INTEGER "
         "DEFAULT 0, \"gender\" INTEGER DEFAULT 0, \"level\" INTEGER DEFAULT 0, \"reserved1\" TEXT DEFAULT '', "
         "\"reserved2\" TEXT DEFAULT '', \"reserved3\" TEXT DEFAULT '', \"reserved4\" TEXT DEFAULT '', "
         "\"reserved5\" TEXT DEFAULT '', \"reserved6\" TEXT DEFAULT '', \"reserved7\" TEXT DEFAULT '', "
         "\"reserved8\" INTEGER DEFAULT 0, \"reserved9\" INTEGER DEFAULT 0, \"reserved10\" INTEGER DEFAULT 0, "
         "\"reserved11\" INTEGER DEFAULT 0, \"reserved12\" INTEGER DEFAULT 0, \"reserved13\" INTEGER DEFAULT 0, "
         "\"reserved14\" INTEGER DEFAULT 0, \"reserved15\" INTEGER DEFAULT 0)";
}

// Without IF NOT EXISTS, so it is run after hasTable has found the table missing. The UNIQUE "uid"
// keeps one row per partner, and "relation" (1 followed, 0 not) takes the place of the two
// separate list tables.
const char* kCreateUserListTable =
    "CREATE TABLE \"UserListTable\" ("
    "\"id\" INTEGER DEFAULT 0 PRIMARY KEY AUTOINCREMENT, \"uid\" TEXT DEFAULT '' UNIQUE, \"name\" TEXT DEFAULT '', "
    "\"head\" TEXT DEFAULT '', \"body\" TEXT DEFAULT '', \"time\" timestamp DEFAULT 'yyyy-mm-dd hh:mm:ss', "
    "\"unreadCount\" INTEGER DEFAULT 0, \"gender\" INTEGER DEFAULT 0, \"level\" INTEGER DEFAULT 0, "
    "\"relation\" INTEGER DEFAULT 0, \"reserved1\" TEXT DEFAULT '', \"reserved2\" TEXT DEFAULT '', "
    "\"reserved3\" TEXT DEFAULT '', \"reserved4\" TEXT DEFAULT '', \"reserved5\" TEXT DEFAULT '', "
    "\"reserved6\" TEXT DEFAULT '', \"reserved7\" TEXT DEFAULT '', \"reserved8\" INTEGER DEFAULT 0, "
    "\"reserved9\" INTEGER DEFAULT 0, \"reserved10\" INTEGER DEFAULT 0, \"reserved11\" INTEGER DEFAULT 0, "
    "\"reserved12\" INTEGER DEFAULT 0, \"reserved13\" INTEGER DEFAULT 0, \"reserved14\" INTEGER DEFAULT 0, "
    "\"reserved15\" INTEGER DEFAULT 0)";

// One chat's page: the partner's messages and those sent to the partner, newest stored
// first. Each side is read backwards along its (partner, id) index only as far as the
// page reaches, so a page costs the same however long the chat.
const char* kHistoryPageSQL =
    "SELECT \"id\", \"uid\", \"name\", \"head\", \"tid\", \"body\", \"bodySmall\", \"type\", \"state\", "
    "\"mobileId\", \"time\", \"timeHint\", \"readState\", \"gender\", \"level\", \"M_reserved1\", \"M_reserved2\", "
    "\"M_reserved3\", \"M_reserved10\", \"M_reserved11\" FROM \"message_table\" WHERE \"id\" IN ("
    "SELECT \"id\" FROM (SELECT \"id\" FROM \"message_table\" WHERE \"uid\" = ? ORDER BY \"id\" DESC LIMIT ?) "
    "UNION SELECT \"id\" FROM (SELECT \"id\" FROM \"message_table\" WHERE \"tid\" = ? ORDER BY \"id\" DESC LIMIT ?)) "
    "ORDER BY \"id\" DESC LIMIT ? OFFSET ?";

// Times compare as text, which gives the right order because "yyyy-MM-dd HH:mm:ss" has fixed
// widths with the largest unit first. queryMesssageList reads these columns by position, so a
// change of their order must be made in both places.
const char* kConversationListSQL =
    "SELECT \"uid\", \"name\", \"head\", \"body\", \"time\", \"unreadCount\", \"gender\", \"level\" "
    "FROM \"UserListTable\" WHERE \"relation\" = ? ORDER BY \"time\" DESC";

// An absent text is stored as the empty text.
os::Value stored(const os::Value& text) { return text.isString() ? text : os::Value(""); }

// A stored column as a text (absent for NULL or a non-text).
os::Value textColumn(const os::Dictionary& row, const char* name) {
  // An integer comes out as its digits, so a uid held as the number 10000 still compares equal to
  // the text "10000".
  os::Value v = row.get(name);
  if (v.isString()) return v;
  if (v.kind() == os::Value::Kind::Int) return os::Value(std::to_string(v.toInt()));
  return {};
}

// A read row's column as a text, taken out of the row (each is read once).
os::Value asText(os::Value&& v) {
  if (v.isString()) return std::move(v);
  if (v.kind() == os::Value::Kind::Int) return os::Value(std::to_string(v.toInt()));
  return {};
}

// Gives 0 for null and for the kinds not listed, so a NULL column reads like its default.
std::int64_t asInt(const os::Value& v) {
  auto k = v.kind();
  if (k == os::Value::Kind::Int || k == os::Value::Kind::UInt || k == os::Value::Kind::Double) return v.toInt();
  if (v.isString()) return v.toInt();
  return 0;
}

// The rule of asInt for a row read by column name.
std::int64_t intColumn(const os::Dictionary& row, const char* name) {
  os::Value v = row.get(name);
  auto k = v.kind();
  if (k == os::Value::Kind::Int || k == os::Value::Kind::UInt || k == os::Value::Kind::Double) return v.toInt();
  if (v.isString()) return v.toInt();
  return 0;
}

// Table names compare without regard to case ("messageList_Table" is created,
// "MessageList_Table" used everywhere else).
bool hasTable(BaseStorage& db, const char* name) {
  // Stays false when the query could not be run, so an unreadable schema looks the same as a
  // missing table.
  bool found = false;
  db.executeQueryWithSQL_params_block(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", os::Array{name},
      [&](SQLiteConnection*, SQLiteCursor* c) { found = c && c->next() && c->value(0).toInt() > 0; });
  return found;
}

// The file is not a database, or its schema cannot be read ("file is not a
// database", "database disk image is malformed").
bool isDamaged(BaseStorage& db) {
  // SQLite may open a file without reading it, so a file that is no database shows itself at the
  // first real read; this query forces that read. A missing connection is not counted as damage.
  auto* c = db.connection();
  if (!c) return false;
  auto cursor = c->executeQuery("SELECT count(*) FROM sqlite_master");
  bool read = cursor && !cursor->failed() && cursor->next();
  if (read) return false;
  // The low byte is SQLite's primary code, so extended codes count too: 267 (SQLITE_CORRUPT_VTAB)
  // & 0xff gives 11, SQLITE_CORRUPT. Other failures, such as a locked file, return false and so do
  // not get the user's file moved aside.
  int code = c->lastErrorCode() & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}


}  // namespace

// Looked up in the current session at each call; null without a session, so callers must check
// before use.
std::shared_ptr<DatabaseManager> DatabaseManager::instance() {
  auto session = currentUserSession();
  return session ? session->dbMgr() : nullptr;
}

// The uid becomes the file name, which keeps the users of one device apart: uid "123" gives
// "123.sqlite" in the documents directory. An empty uid gives an empty path, which
// removeDatabaseFilesForUid takes as nothing to do.
std::string DatabaseManager::dataBaseFilePathForUid(const std::string& uid) {
  if (uid.empty()) return {};
  return os::Sandbox::documentsDirectory() + "/" + uid + ".sqlite";
}

void DatabaseManager::removeDatabaseFilesForUid(const std::string& uid) {
  std::string path = dataBaseFilePathForUid(uid);
  if (path.empty()) return;
  // When the file to be removed is the one now open, it is closed first; otherwise the connection
  // would go on working on a file that no longer has a name. Another user's open database is left
  // alone.
  if (auto session = currentUserSession()) {
    auto manager = session->dbMgr();
    if (manager->database_ && manager->database_->dataBaseFilePath().str() == path) manager->restartDatabase();
  }
  // The side files go with the main one: a leftover "-wal" or "-journal" could be taken as
  // belonging to a new database of the same name. The error code overload keeps an absent file
  // from throwing.
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

// Closes explicitly because database() gives out shared pointers: dropping this one need not be
// the last release.
DatabaseManager::~DatabaseManager() {
  if (database_) database_->closeDataBase();
}

// A cached storage is returned without looking at the uid again, so restartDatabase() must run
// before this manager can serve another user's file. Null means nobody is signed in or the file
// could not be opened.
std::shared_ptr<BaseStorage> DatabaseManager::database() {
  while (!database_ && busy_.load()) std::this_thread::sleep_for(std::chrono::microseconds(3));
  // Each return below sets the flag back to 0. A new way out must do so too, or the next call that
  // finds no cached storage waits in the loop above without end.
  busy_ = 1;
  if (database_) {
    busy_ = 0;
    return database_;
  }
  std::string uid = PXUserInfoManager::currentUid();
  if (uid.empty()) {
    busy_ = 0;
    return nullptr;
  }
  std::string path = dataBaseFilePathForUid(uid);
  std::error_code ec;
  // Asked before opening, since opening can create the file. The answer decides below whether
  // createTable runs.
  bool existed = std::filesystem::exists(path, ec);
  auto storage = std::make_shared<BaseStorage>();
  bool opened = storage->openDataBase(path);
  if (opened && isDamaged(*storage)) {
    // Every statement would fail on this file at every launch: it is kept aside for
    // the user's sake and a fresh one started.
    storage->closeDataBase();
    // The "-wal" file may hold committed changes that are not yet in the main file, so the side
    // files move along with it. An empty result means the move failed.
    std::string aside = os::Sandbox::moveAside(path, {"-wal", "-shm", "-journal"});
    os::log("message database: the file is damaged; " + (aside.empty() ? std::string("it could not be moved aside")
                                                                          : "kept as " + aside));
    // The replacement file starts empty, so it needs its tables as a first-time file does.
    existed = false;
    // Opened again only after a successful move; otherwise the same damaged file would be met at
    // this path.
    opened = !aside.empty() && storage->openDataBase(path);
  }
  if (!opened) {
    // Not kept: a storage that failed to open would make every later statement fail
    // quietly for the rest of the session. The next use tries again.
    os::log("message database: cannot open the database of the signed-in user");
    busy_ = 0;
    return nullptr;
  }
  // Cached before the table work below: upgradeDatabase0 and createTable fall back on database()
  // when this is empty, and that nested call would wait on the busy flag set above.
  database_ = storage;
  // For a new file the upgrade creates UserListTable and finds no older lists to copy; createTable
  // then adds the message table. An existing file without UserListTable gets it filled from its
  // older lists. Indexes come last because they need their tables.
  if (!hasTable(*storage, kUserListTable)) upgradeDatabase0();
  if (!existed) createTable();
  createIndexes();
  busy_ = 0;
  return database_;
}

// Anyone still holding the old storage pointer is left with a closed one, so fetch it from
// database() for each piece of work instead of keeping it.
void DatabaseManager::restartDatabase() {
  if (!database_) return;
  database_->closeDataBase();
  database_.reset();
}

// Both statements leave an existing table and its rows as they are, so a repeated call does no
// harm to data. UserListTable is not made here but in upgradeDatabase0.
void DatabaseManager::createTable() {
  auto db = database_ ? database_ : database();
  if (!db) return;
  db->executeUpdateWithSQL_params_block(kCreateMessageTable, {});
  db->executeUpdateWithSQL_params_block(createLegacyListTable("messageList_Table"), {});
}

// createTable leaves this older list out. Until it exists, storeConversationRow skips the second
// write for partners who are not followed.
void DatabaseManager::addNoAttentionMessageListTable() {
  auto db = database_ ? database_ : database();
  if (!db) return;
  db->executeUpdateWithSQL_params_block(createLegacyListTable(kNoAttentionMessageListTable), {});
}

// Runs inside database() while the busy flag is set, so it uses the cached handle directly. IF NOT
// EXISTS lets it run at each opening, which also gives older files the indexes they lack.
void DatabaseManager::createIndexes() {
  auto db = database_;
  if (!db) return;
  if (hasTable(*db, kMessageTable)) {
    // The (uid, id) and (tid, id) pairs serve the two halves of the history page: equality on the
    // partner, then ids read backwards. The mobileId index below serves updateMessageSendState.
    db->executeUpdateWithSQL_params_block(
        "CREATE INDEX IF NOT EXISTS \"message_table_uid\" ON \"message_table\" (\"uid\", \"id\")", {});
    db->executeUpdateWithSQL_params_block(
        "CREATE INDEX IF NOT EXISTS \"message_table_tid\" ON \"message_table\" (\"tid\", \"id\")", {});
    db->executeUpdateWithSQL_params_block(
        "CREATE INDEX IF NOT EXISTS \"message_table_time\" ON \"message_table\" (\"time\")", {});
    db->executeUpdateWithSQL_params_block(
        "CREATE INDEX IF NOT EXISTS \"message_table_mobileId\" ON \"message_table\" (\"mobileId\")", {});
  }
  if (hasTable(*db, kUserListTable))
    db->executeUpdateWithSQL_params_block(
        "CREATE INDEX IF NOT EXISTS \"UserListTable_relation_time\" ON \"UserListTable\" (\"relation\", \"time\")", {});
}

// Builds UserListTable and fills it from whichever older lists exist; those are read but not
// changed or dropped.
void DatabaseManager::upgradeDatabase0() {
  auto db = database_ ? database_ : database();
  if (!db) return;
  db->executeUpdateWithSQL_params_block(kCreateUserListTable, {});
  // Not-followed rows first, then followed ones: a partner in both lists ends up
  // followed, with the followed row's values. The old row ids stay behind: the new
  // table numbers its rows itself.
  for (auto [table, relation] : {std::pair{kNoAttentionMessageListTable, 0}, std::pair{kMessageListTable, 1}}) {
    if (!hasTable(*db, table)) continue;
    os::Value rows = db->queryAllDataFromTable(table);
    if (!rows.isArray()) continue;
    for (const os::Value& r : rows.array()) {
      if (!r.isDictionary()) continue;
      // Copied before editing, so the query's result stays as it was read.
      os::Dictionary row = r.dict().copy();
      row.remove("id");
      row.set("relation", relation);
      // Keyed by uid: a partner "7" in both lists is first stored with relation 0, and the second
      // pass then writes relation 1 and the followed row's values over it.
      db->autoUpdateWithTable_columnData_indexName_indexData(kUserListTable, row, "uid", row.get("uid"));
    }
  }
}

// ---- messages ----

void DatabaseManager::insertMessage(const PXMessage& m) {
  auto db = database();
  if (!db) return;
  // Null for a message without an invitation; its five columns then get empty texts and zeros.
  const PXPrivateLiveMessageModel* invitation = m.PrivateLiveMessage.get();
  // The 19 values must stay in the order of the column list in the statement below. The row id is
  // left out because SQLite assigns it, so databaseId of the message passed in is not updated.
  // roomId, roomNum, relation and url are not stored and read back as their defaults.
  os::Array values{stored(m.uid),
                   stored(m.name),
                   stored(m.head),
                   stored(m.tid),
                   stored(m.body),
                   stored(m.bodySmall),
                   m.type,
                   m.state,
                   stored(m.mobileId),
                   stored(m.time),
                   m.timeHint ? 1 : 0,
                   m.readState ? 1 : 0,
                   static_cast<long long>(m.gender),
                   static_cast<long long>(m.level),
                   invitation ? stored(invitation->content) : os::Value(""),
                   invitation ? stored(invitation->picture) : os::Value(""),
                   invitation ? stored(invitation->title) : os::Value(""),
                   invitation ? static_cast<long long>(invitation->target) : 0LL,
                   invitation ? static_cast<long long>(invitation->lid) : 0LL};
  // No column but the id is unique, so storing the same message twice makes two rows.
  db->executeUpdateWithSQL_params_block(
      "INSERT INTO \"message_table\" (\"uid\", \"name\", \"head\", \"tid\", \"body\", \"bodySmall\", \"type\", "
      "\"state\", \"mobileId\", \"time\", \"timeHint\", \"readState\", \"gender\", \"level\", \"M_reserved1\", "
      "\"M_reserved2\", \"M_reserved3\", \"M_reserved10\", \"M_reserved11\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?)",
      values);
}

std::vector<std::shared_ptr<PXMessage>> DatabaseManager::queryMesssageByUid_Limit_offset(const std::string& uid,
                                                                                        std::int64_t limit,
                                                                                        std::int64_t offset) {
  std::vector<std::shared_ptr<PXMessage>> out;
  auto db = database();
  if (!db) return out;
  // Without this a negative offset would shrink the window below: limit 20 with offset -5 would
  // read 15 rows per direction and could cut the page short.
  if (offset < 0) offset = 0;
  // Each direction of the chat needs at most offset + limit of its newest rows.
  std::int64_t window = limit < 0 ? -1 : offset + limit;
  // With limit 20 and offset 40 the window is 60: up to 60 ids sent by the partner and 60 sent to
  // the partner are merged, the newest 40 skipped and the next 20 returned. The newest 60 overall
  // cannot lie outside those two sets. A negative limit gives a window of -1, which SQLite reads
  // as no limit.
  db->executeQueryWithSQL_params_block(
      kHistoryPageSQL,
      os::Array{uid, static_cast<long long>(window), uid, static_cast<long long>(window), static_cast<long long>(limit),
                static_cast<long long>(offset)},
      [&](SQLiteConnection*, SQLiteCursor* c) {
        if (!c) return;
        std::vector<os::Value> row;
        while (c->next()) {
          // Columns in the statement's order.
          c->readRow(row);
          // Moves the value out of the row, so each text column may be taken once per row; the
          // index is the column's place in kHistoryPageSQL.
          auto text = [&](int i) { return asText(std::move(row[static_cast<std::size_t>(i)])); };
          auto number = [&](int i) { return asInt(row[static_cast<std::size_t>(i)]); };
          auto m = std::make_shared<PXMessage>();
          m->databaseId = static_cast<std::uint64_t>(number(0));
          m->uid = text(1);
          m->name = text(2);
          m->head = text(3);
          m->tid = text(4);
          m->body = text(5);
          m->bodySmall = text(6);
          m->type = static_cast<std::int32_t>(number(7));
          m->state = static_cast<std::int32_t>(number(8));
          m->mobileId = text(9);
          m->time = text(10);
          m->timeHint = number(11) != 0;
          m->readState = number(12) != 0;
          m->gender = number(13);
          m->level = number(14);
          // Made for each row, whatever its type. A message read from storage therefore has a
          // non-null invitation even when it was stored without one, so tell invitations by
          // `type`, not by this pointer.
          auto invitation = std::make_shared<PXPrivateLiveMessageModel>();
          invitation->content = text(15);
          invitation->picture = text(16);
          invitation->title = text(17);
          invitation->target = number(18);
          invitation->lid = number(19);
          m->PrivateLiveMessage = invitation;
          out.push_back(std::move(m));
        }
      });
  return out;
}

void DatabaseManager::updateMessageSendState(const PXMessage& m) {
  // Without a mobile id the statement would match every message that has none.
  if (!m.mobileId.isString() || m.mobileId.str().empty()) return;
  auto db = database();
  if (!db) return;
  // insertMessage returns no row id, so the mobile id links the outcome of a send to its stored
  // row. If the message has not been stored yet, nothing matches and the state is not kept: insert
  // first, then update.
  db->executeUpdateWithSQL_params_block("UPDATE \"message_table\" SET \"state\" = ? WHERE \"mobileId\" = ?",
                                        os::Array{m.state, m.mobileId});
}

// Removes both directions of one chat, which takes two statements because the partner is the
// receiver in one and the sender in the other. The conversation row stays;
// deleteMessageList_isFriend removes that.
void DatabaseManager::deleteMessageWithMessageUid(const std::string& uid) {
  auto db = database();
  if (!db) return;
  db->executeUpdateWithSQL_params_block("DELETE FROM \"message_table\" WHERE \"tid\" = ? AND \"uid\" = ?",
                                        os::Array{uid, PXUserInfoManager::currentUid()});
  db->executeUpdateWithSQL_params_block("DELETE FROM \"message_table\" WHERE \"uid\" = ?", os::Array{uid});
}

// Returns true when a stored message of this sender had another avatar, which tells the caller
// that something was out of date. False covers an unchanged avatar, no messages from the sender
// and no database.
bool DatabaseManager::updateHead_uid(const std::string& head, const std::string& uid) {
  auto db = database();
  if (!db) return false;
  bool differs = false;
  db->executeQueryWithSQL_params_block("SELECT \"head\" FROM \"message_table\" WHERE \"uid\" = ?", os::Array{uid},
                                       [&](SQLiteConnection*, SQLiteCursor* c) {
                                         if (!c) return;
                                         // Stops at the first differing row, since one is enough
                                         // to call for the update of them all.
                                         while (!differs && c->next()) {
                                           os::Value h = c->value(0);
                                           // A NULL or non-text avatar counts as different and so
                                           // gets replaced.
                                           differs = !h.isString() || h.str() != head;
                                         }
                                       });
  if (!differs) return false;
  db->executeUpdateWithSQL_params_block("UPDATE \"message_table\" SET \"head\" = ? WHERE \"uid\" = ?",
                                        os::Array{head, uid});
  return true;
}

// Moves one sender's messages from one read state to the other: readState true with whereState
// false marks the unread ones read. Rows already in another state than whereState are not touched.
void DatabaseManager::updateMessageReadState_uid_whereState(bool readState, const std::string& uid, bool whereState) {
  auto db = database();
  if (!db) return;
  db->executeUpdateWithSQL_params_block(
      "UPDATE \"message_table\" SET \"readState\" = ? WHERE \"uid\" = ? AND \"readState\" = ?",
      os::Array{readState ? 1 : 0, uid, whereState ? 1 : 0});
}

// ---- conversation rows ----

os::Value DatabaseManager::conversationRowForUid(const std::string& uid) {
  auto db = database();
  if (!db) return {};
  // Stays null when the partner has no row, so callers test isDictionary() before reading columns.
  os::Value out;
  db->executeQueryWithSQL_params_block("SELECT * FROM \"UserListTable\" WHERE \"uid\" = ? LIMIT 1", os::Array{uid},
                                       [&](SQLiteConnection*, SQLiteCursor* c) {
                                         if (c && c->next()) out = c->toDictionaryEx();
                                       });
  return out;
}

// Writes the row to UserListTable and then to the older list that matches isFriend. The stored
// relation comes from isFriend, not from row.relation.
void DatabaseManager::storeConversationRow(const PXMessageListModel& row, bool isFriend, bool replaceLegacy) {
  auto db = database();
  if (!db) return;
  os::Dictionary values;
  values.set("relation", isFriend ? 1 : 0);
  // An absent text is left out of the values, so updating a partner's row keeps the stored name,
  // avatar or text instead of blanking it. The counters below have no absent state and are written
  // as they stand, so the caller must supply the full unread count.
  auto text = [&](const char* key, const os::Value& v) {
    if (v.isString()) values.set(key, v);
  };
  text("uid", row.uid);
  text("name", row.name);
  text("head", row.head);
  text("body", row.body);
  text("time", row.time);
  values.set("unreadCount", static_cast<long long>(row.unreadCount));
  values.set("gender", static_cast<long long>(row.gender));
  values.set("level", static_cast<long long>(row.level));
  db->autoUpdateWithTable_columnData_indexName_indexData(kUserListTable, values, "uid", row.uid);

  const char* legacy = isFriend ? kMessageListTable : kNoAttentionMessageListTable;
  if (!hasTable(*db, legacy)) return;
  // The older table does not enforce one row per uid, so a plain insert would add a second row for
  // the partner; deleting first leaves just the new one.
  if (replaceLegacy) db->deleteDataWithTable_indexName_indexData(legacy, "uid", stored(row.uid));
  // The older tables lack this column, and an insert naming it would fail.
  values.remove("relation");
  db->insertDataWithTable_columnData(legacy, values);
}

// Differs from the update below in the older table alone, where it adds a row without removing
// earlier ones; in UserListTable both store the row under its uid.
void DatabaseManager::insertMessageList_isFriend(const PXMessageListModel& row, bool isFriend) {
  storeConversationRow(row, isFriend, false);
}

void DatabaseManager::updateMessageListWithMessage_isFriend(const PXMessageListModel& row, bool isFriend) {
  storeConversationRow(row, isFriend, true);
}

// Stores the row's own unread count instead of forcing zero: set row.unreadCount to 0 before the
// call to clear it. It also files the partner under the list named by isFriend.
void DatabaseManager::ignoreUnreadMessage_isFriend(const PXMessageListModel& row, bool isFriend) {
  auto db = database();
  if (!db) return;
  db->executeUpdateWithSQL_params_block(
      "UPDATE \"UserListTable\" SET \"relation\" = ?, \"unreadCount\" = ? WHERE \"uid\" = ?",
      os::Array{isFriend ? 1 : 0, static_cast<long long>(row.unreadCount), stored(row.uid)});
  const char* legacy = isFriend ? kMessageListTable : kNoAttentionMessageListTable;
  if (hasTable(*db, legacy))
    db->executeUpdateWithSQL_params_block(std::string("UPDATE \"") + legacy + "\" SET \"unreadCount\" = ? WHERE \"uid\" = ?",
                                          os::Array{static_cast<long long>(row.unreadCount), stored(row.uid)});
}

// Returns one list, newest first. The system account is handled apart: it heads the followed list
// and is left out of the other.
std::vector<std::shared_ptr<PXMessageListModel>> DatabaseManager::queryMesssageList(bool isFriend) {
  std::vector<std::shared_ptr<PXMessageListModel>> out;
  auto db = database();
  if (!db) return out;
  // Used for the system row, which arrives as a dictionary with column names; the loop below reads
  // its rows by position.
  auto model = [&](const os::Dictionary& row) {
    auto m = std::make_shared<PXMessageListModel>();
    m->uid = textColumn(row, "uid");
    m->name = textColumn(row, "name");
    m->head = textColumn(row, "head");
    m->body = textColumn(row, "body");
    m->time = textColumn(row, "time");
    m->unreadCount = intColumn(row, "unreadCount");
    m->gender = intColumn(row, "gender");
    m->level = intColumn(row, "level");
    m->relation = isFriend ? 1 : 0;
    return m;
  };
  db->executeQueryWithSQL_params_block(
      kConversationListSQL, os::Array{isFriend ? 1 : 0},
      [&](SQLiteConnection*, SQLiteCursor* c) {
        if (!c) return;
        std::vector<os::Value> row;
        while (c->next()) {
          c->readRow(row);
          os::Value uid = asText(std::move(row[0]));
          // Skipped for both lists, since the followed list adds this row itself below and would
          // otherwise show it twice.
          if (uid.isString() && uid.str() == kSystemUid) continue;
          auto m = std::make_shared<PXMessageListModel>();
          m->uid = uid;
          m->name = asText(std::move(row[1]));
          m->head = asText(std::move(row[2]));
          m->body = asText(std::move(row[3]));
          m->time = asText(std::move(row[4]));
          m->unreadCount = asInt(row[5]);
          m->gender = asInt(row[6]);
          m->level = asInt(row[7]);
          m->relation = isFriend ? 1 : 0;
          out.push_back(std::move(m));
        }
      });
  if (isFriend) {
    // Fetched by uid, so it is found whatever relation it was stored with.
    os::Value system = conversationRowForUid(kSystemUid);
    if (system.isDictionary()) {
      // This read also writes: the stored relation is brought to 1 to agree with the list the row
      // is shown in.
      db->executeUpdateWithSQL_params_block("UPDATE \"UserListTable\" SET \"relation\" = 1 WHERE \"uid\" = ?",
                                            os::Array{kSystemUid});
      out.insert(out.begin(), model(system.dict()));
    }
  }
  return out;
}

// Removes the conversation's rows but not its messages; deleteMessageWithMessageUid does that. Of
// the older tables, the one chosen by isFriend is cleared.
void DatabaseManager::deleteMessageList_isFriend(const PXMessageListModel& row, bool isFriend) {
  auto db = database();
  if (!db) return;
  db->deleteDataWithTable_indexName_indexData(kUserListTable, "uid", stored(row.uid));
  const char* legacy = isFriend ? kMessageListTable : kNoAttentionMessageListTable;
  if (hasTable(*db, legacy)) db->deleteDataWithTable_indexName_indexData(legacy, "uid", stored(row.uid));
}

std::int64_t DatabaseManager::queryUnreadMessageCount() {
  auto db = database();
  if (!db) return 0;
  // Covers both lists and the system account. Stored counts of 2, 1.9 and 'x' give 2 + 1 + 0 = 3.
  // SUM over an empty table is NULL, which COALESCE turns into 0.
  std::int64_t total = 0;
  // Counts stored as integers or reals add up (a real without its fraction); anything
  // else adds nothing.
  db->executeQueryWithSQL_params_block(
      "SELECT COALESCE(SUM(CASE WHEN typeof(\"unreadCount\") IN ('integer', 'real') THEN CAST(\"unreadCount\" AS "
      "INTEGER) ELSE 0 END), 0) FROM \"UserListTable\"",
      {}, [&](SQLiteConnection*, SQLiteCursor* c) {
        if (c && c->next()) total = c->value(0).toInt();
      });
  return total;
}

// ---- moving partners between the lists ----

void DatabaseManager::moveRow(const std::string& uid, const char* source, const char* target, int relation,
                              bool onlyWhenMissing) {
  auto db = database();
  if (!db) return;
  // A partner already in UserListTable changes lists by its relation alone; its text, time and
  // unread count stay.
  if (db->existsRowWithTable_indexName_indexData(kUserListTable, "uid", uid)) {
    db->executeUpdateWithSQL_params_block("UPDATE \"UserListTable\" SET \"relation\" = ? WHERE \"uid\" = ?",
                                          os::Array{relation, uid});
  } else {
    // Otherwise the row is rebuilt from the older source table. If that has none either,
    // UserListTable gets no row for this partner.
    os::Value row = hasTable(*db, source) ? db->queryDataWithTable_indexName_indexData(source, "uid", uid)
                                                : os::Value();
    if (row.isDictionary()) {
      os::Dictionary values = row.dict().copy();
      values.remove("id");
      values.set("relation", relation);
      db->autoUpdateWithTable_columnData_indexName_indexData(kUserListTable, values, "uid", uid);
    }
  }
  // From here on the older tables are dealt with; without the source there is nothing to move.
  if (!hasTable(*db, source)) return;
  // The old rows move without their row ids (the target numbers its rows itself); the
  // source keeps its rows unless every copy went in.
  bool copied = true;
  // With onlyWhenMissing set, a target that already has the partner keeps its own rows: nothing is
  // copied, `copied` stays true, and the source rows are deleted below.
  if (!onlyWhenMissing || !db->existsRowWithTable_indexName_indexData(target, "uid", uid)) {
    os::Value rows;
    // Reads all the partner's rows, as uid is not unique in the older tables.
    db->executeQueryWithSQL_params_block(std::string("SELECT * FROM \"") + source + "\" WHERE \"uid\" = ?",
                                         os::Array{uid}, [&](SQLiteConnection*, SQLiteCursor* c) {
                                           if (!c) return;
                                           os::Array list;
                                           while (c->next()) list.push_back(c->toDictionaryEx());
                                           rows = list;
                                         });
    if (rows.isArray())
      for (const os::Value& r : rows.array()) {
        os::Dictionary values = r.dict().copy();
        values.remove("id");
        // The insert stands first so that it runs even after an earlier failure. With three rows
        // and the second failing, `copied` goes true, false, false, and the source keeps all
        // three.
        copied = db->insertDataWithTable_columnData(target, values) && copied;
      }
  }
  if (copied) db->deleteDataWithTable_indexName_indexData(source, "uid", uid);
}

// For a partner no longer followed: relation becomes 0, and a row already in the not-followed
// table wins over the one moved.
void DatabaseManager::moveFriendMessageListToNoAttentionMessageListWithUid(const PXMessageListModel& row) {
  moveRow(modeljson::textOf(row.uid), kMessageListTable, kNoAttentionMessageListTable, 0, true);
}

// The opposite move, for a partner now followed: relation becomes 1.
void DatabaseManager::moveNoAttentionMessageListToFriendMessageListWithUid(const PXMessageListModel& row) {
  moveRow(modeljson::textOf(row.uid), kNoAttentionMessageListTable, kMessageListTable, 1, true);
}

// Goes the same way as the move to the not-followed list but passes false, so the source rows are
// added to the target even when it already has rows for this uid.
void DatabaseManager::separateMessageListTableWithNoAttentionUid(const std::string& uid) {
  moveRow(uid, kMessageListTable, kNoAttentionMessageListTable, 0, false);
}
