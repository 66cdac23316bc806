#pragma once
// DatabaseManager — the signed-in user's message database: the file
// Documents/<uid>.sqlite, one per user, holding the conversation table
// "UserListTable" among others.

#include <cstdint>
#include <memory>
#include <string>

#include "os/core/Object.h"

class DatabaseManager : public os::Object {
  OS_CLASS(DatabaseManager, os::Object)
 public:
  static constexpr const char* kUserListTable = "UserListTable";

  // The current session's message database manager (created on first use); null
  // before the session exists.
  static std::shared_ptr<DatabaseManager> instance();

  // The database file of a user: <Documents>/<uid>.sqlite. Empty for an empty uid
  // (no user, no database).
  static std::string dataBaseFilePathForUid(const std::string& uid);

  // The sum of "unreadCount" over every row of "UserListTable" in the signed-in
  // user's database. Only values stored as numbers count (a real is taken without
  // its fraction); a NULL, a text, a missing column, a missing table or a missing
  // file add nothing. Reads only: the file is opened read-only and never created.
  std::int64_t queryUnreadMessageCount();
};
