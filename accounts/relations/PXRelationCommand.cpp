/*
 * Builds the request dictionaries for relation changes and relation lists, and posts the
 * notifications that follow a change. The builders read the signed-in user at each call, so a
 * dictionary should be built just before it is sent.
 */
#include "accounts/relations/PXRelationCommand.h"

#include "app/session/PXUserInfoManager.h"
#include "os/system/NotificationCenter.h"

namespace {
// Without a user manager the key is an empty string, so the request still carries "loginKey".
std::string signedInKey() {
  auto user = PXUserInfoManager::instance();
  return user ? user->loginKey : std::string();
}
}  // namespace

os::Dictionary PXRelationCommand::handleParams(int type, const std::string& tid) {
  return os::Dictionary{
      {"uid", PXUserInfoManager::currentUid()}, {"tid", tid}, {"loginKey", signedInKey()}, {"type", type}};
}

os::Dictionary PXRelationCommand::listParams(int type, const std::string& searchUid, std::int64_t pageIndex) {
  return os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                        {"searchUid", searchUid},
                        {"loginKey", signedInKey()},
                        {"type", type},
                        {"pageIndex", pageIndex}};
}

void PXRelationCommand::postAttentionCountChange(int delta) {
  os::NotificationCenter::defaultCenter().postNotificationName(
      kAttentionCountDidChangeNotification, os::Dictionary{{kAttentionCountDidChangeKey, delta}});
}

// The flag travels as the number 1 or 0, which observers must read as an integer.
void PXRelationCommand::postRelationChange(bool followed, const std::string& tid) {
  os::NotificationCenter::defaultCenter().postNotificationName(
      kRelationChangeNotification,
      os::Dictionary{{kRelationChangeKey, followed ? 1 : 0}, {kRelationChangeWithUidKey, tid}});
}
