#include "messaging/DatabaseManager.h"

#include <sqlite3.h>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "os/system/Sandbox.h"

OS_REGISTER(DatabaseManager) {}

std::shared_ptr<DatabaseManager> DatabaseManager::instance() {
  auto session = currentUserSession();
  return session ? session->dbMgr() : nullptr;
}

std::string DatabaseManager::dataBaseFilePathForUid(const std::string& uid) {
  if (uid.empty()) return {};
  return os::Sandbox::documentsDirectory() + "/" + uid + ".sqlite";
}

std::int64_t DatabaseManager::queryUnreadMessageCount() {
  auto user = PXUserInfoManager::instance();
  std::string path = dataBaseFilePathForUid(user ? user->uid() : std::string());
  if (path.empty()) return 0;

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return 0;
  }
  // The messaging code may be writing through its own connection meanwhile.
  sqlite3_busy_timeout(db, 2000);
  // Counts stored as integers or reals add up; anything else adds nothing. A real
  // adds its whole part, as reading the row's number as an integer would.
  static const char* kSQL =
      "SELECT COALESCE(SUM(CASE WHEN typeof(\"unreadCount\") IN ('integer', 'real') "
      "THEN CAST(\"unreadCount\" AS INTEGER) ELSE 0 END), 0) FROM \"UserListTable\"";
  std::int64_t total = 0;
  sqlite3_stmt* st = nullptr;
  // A table without the column, or no table at all, fails to prepare: nothing unread.
  if (sqlite3_prepare_v2(db, kSQL, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    total = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return total;
}
