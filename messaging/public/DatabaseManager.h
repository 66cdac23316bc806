#pragma once
// DatabaseManager — the signed-in user's message database, Documents/<uid>.sqlite:
// every private message sent or received ("message_table"), one conversation row per
// chat partner with its unread count and its list ("UserListTable", 1 followed, 0 not
// followed), and the two list tables of earlier versions ("messageList_Table",
// "noAttentionMessageList_Table"), still written alongside and migrated on opening.
// Table and column names are the stored format and never change.
//
// The file opens on first use for the uid then signed in, and closes with
// restartDatabase() (logout) or with the manager. A file that cannot be opened is
// reported to the log and opened again at the next use. A damaged file (not a
// database, or a schema that cannot be read) is moved aside, kept as
// "<uid>.sqlite.unreadable", and a fresh one started. Every value is bound.
//
// Used on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/dispatch/MsgDispatcher.h"
#include "framework/storage/CoreStorage.h"
#include "os/core/Object.h"

class PXMessage;
class PXMessageListModel;

// The message database's storage: CoreStorage with the message-centre receiver hook
// (which does nothing; nothing registers it).
class BaseStorage : public CoreStorage, public MsgDispatcherDelegate {
  OS_CLASS(BaseStorage, CoreStorage)
 public:
  void didReceivedMessage_msgDispatcher_userParam(const os::Value&, MsgDispatcher*, const os::Value&) override {}
};

class DatabaseManager : public os::Object {
  OS_CLASS(DatabaseManager, os::Object)
 public:
  static constexpr const char* kMessageTable = "message_table";
  static constexpr const char* kUserListTable = "UserListTable";
  static constexpr const char* kMessageListTable = "MessageList_Table";
  static constexpr const char* kNoAttentionMessageListTable = "noAttentionMessageList_Table";
  static constexpr const char* kSystemUid = "10000";

  // The current session's manager (made on first use); null before the session.
  static std::shared_ptr<DatabaseManager> instance();

  // <Documents>/<uid>.sqlite; "" for an empty uid.
  static std::string dataBaseFilePathForUid(const std::string& uid);
  // Deletes a user's database with its write-ahead log and shared-memory files (the
  // session's manager lets go of the file first when it has it open).
  static void removeDatabaseFilesForUid(const std::string& uid);

  DatabaseManager() = default;
  ~DatabaseManager() override;

  // The open storage, opening it first; null without a signed-in uid or when the file
  // cannot be opened.
  std::shared_ptr<BaseStorage> database();
  void setDatabase(std::shared_ptr<BaseStorage> storage) { database_ = std::move(storage); }
  // Closes and forgets an open file; the next use opens the file of the user then
  // signed in.
  void restartDatabase();

  void createTable();
  void upgradeDatabase0();
  void addNoAttentionMessageListTable();

  void insertMessage(const PXMessage& message);
  // The chat with `uid` (its messages and those sent to it), newest stored first.
  std::vector<std::shared_ptr<PXMessage>> queryMesssageByUid_Limit_offset(const std::string& uid, std::int64_t limit,
                                                                         std::int64_t offset);
  void updateMessageSendState(const PXMessage& message);
  void deleteMessageWithMessageUid(const std::string& uid);
  bool updateHead_uid(const std::string& head, const std::string& uid);
  void updateMessageReadState_uid_whereState(bool readState, const std::string& uid, bool whereState);

  void insertMessageList_isFriend(const PXMessageListModel& row, bool isFriend);
  void updateMessageListWithMessage_isFriend(const PXMessageListModel& row, bool isFriend);
  void ignoreUnreadMessage_isFriend(const PXMessageListModel& row, bool isFriend);
  std::vector<std::shared_ptr<PXMessageListModel>> queryMesssageList(bool isFriend);
  void deleteMessageList_isFriend(const PXMessageListModel& row, bool isFriend);
  // The sum of "unreadCount" over the conversation rows (values that are not numbers
  // count 0).
  std::int64_t queryUnreadMessageCount();

  void moveFriendMessageListToNoAttentionMessageListWithUid(const PXMessageListModel& row);
  void moveNoAttentionMessageListToFriendMessageListWithUid(const PXMessageListModel& row);
  void separateMessageListTableWithNoAttentionUid(const std::string& uid);

  // The first row of "UserListTable" with the uid (column names as stored); nil when none.
  os::Value conversationRowForUid(const std::string& uid);

 private:
  // Creates the indexes that keep the history page and the list fast.
  void createIndexes();
  void storeConversationRow(const PXMessageListModel& row, bool isFriend, bool replaceLegacy);
  void moveRow(const std::string& uid, const char* source, const char* target, int relation, bool onlyWhenMissing);

  std::shared_ptr<BaseStorage> database_;
  std::atomic<std::uint64_t> busy_{0};
};
