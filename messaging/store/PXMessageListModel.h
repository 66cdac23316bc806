#pragma once
// PXMessageListModel — one conversation row ("UserListTable"), one per chat partner;
// filled from database rows by KRModel::modelWithDictionary (names without case).

#include <cstdint>
#include <memory>

#include "framework/model/KRModel.h"

class PXMessage;

class PXMessageListModel : public KRModel {
  OS_CLASS(PXMessageListModel, KRModel)
 public:
  std::int64_t msgId = 0;
  os::Value uid;
  os::Value name;
  os::Value head;
  os::Value body;   // list text: the body, "[图片]" or "[私密播]"
  os::Value time;
  std::int64_t gender = 0;
  std::int64_t level = 0;
  std::int64_t unreadCount = 0;
  std::int64_t relation = 0;  // 1 followed list, 0 not-followed list

  // Copies msgId, uid, body, time, name, head, level, gender and relation (the body
  // unchanged; callers set the list texts of pictures and invitations).
  void updateWithOtherMessage(const PXMessage& message);
  // Copies msgId, uid, name, head, body, time, unreadCount, gender and level.
  void updateWithMessageListModel(const PXMessageListModel& other);
};
