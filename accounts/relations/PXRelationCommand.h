#pragma once
// PXRelationCommand — the two commands behind every relation between two users and
// the two notifications that tell other screens a follow changed:
//
//   "mobile.relationsHandle": {"uid", "tid", "loginKey", "type"}  1 follow, 2 unfollow,
//        3 block, 4 unblock; type 5 follows every id of "tids" instead of "tid".
//   "mobile.getRelations":    {"uid", "searchUid", "loginKey", "type", "pageIndex"}
//        1 follows, 2 fans, 3 blacklist of searchUid ("result": rows; type 1 may
//        bring "recommendList" instead); 4 and 5 are the messaging's queries.
//
//   "attentionCountDidChangeNotification" {"attentionCountDidChangeKey": +1 or -1}
//   "NotificationRelationChange" {"NotificationRelationChangeKey": 1 followed / 0 not,
//                                 "NotificationRelationChangeWithUidKey": the other id}
//
// The ids and the login key are read from the signed-in user when the request is
// built. Notifications are posted on the main thread with the payload as object.

#include <cstdint>
#include <string>

#include "os/core/Value.h"

struct PXRelationCommand {
  enum Handle : int { kFollow = 1, kUnfollow = 2, kBlock = 3, kUnblock = 4, kFollowMany = 5 };
  enum List : int { kFollows = 1, kFans = 2, kBlacklist = 3 };

  static constexpr const char* kHandleCommand = "mobile.relationsHandle";
  static constexpr const char* kListCommand = "mobile.getRelations";

  static constexpr const char* kAttentionCountDidChangeNotification = "attentionCountDidChangeNotification";
  static constexpr const char* kAttentionCountDidChangeKey = "attentionCountDidChangeKey";
  static constexpr const char* kRelationChangeNotification = "NotificationRelationChange";
  static constexpr const char* kRelationChangeKey = "NotificationRelationChangeKey";
  static constexpr const char* kRelationChangeWithUidKey = "NotificationRelationChangeWithUidKey";

  // {"uid", "tid", "loginKey", "type"}.
  static os::Dictionary handleParams(int type, const std::string& tid);
  // {"uid", "searchUid", "loginKey", "type", "pageIndex"}.
  static os::Dictionary listParams(int type, const std::string& searchUid, std::int64_t pageIndex);

  static void postAttentionCountChange(int delta);
  static void postRelationChange(bool followed, const std::string& tid);
};
