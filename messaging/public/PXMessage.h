#pragma once
// PXMessage — a private message: the body of every private and system realtime
// message, and one row of the message table. Its JSON member "id" is `msgId`; the
// invitation details travel as the nested object "PrivateLiveMessage".
//
// Send states: 0 sending, 1 sent, -1 failed. `mobileId` (32 hex digits, made by the
// sending phone) finds a sent message again.

#include <cstdint>
#include <memory>

#include "app/base/BaseModel.h"
#include "messaging/public/PXPrivateLiveMessageModel.h"

class PXMessage : public BaseModel {
  OS_CLASS(PXMessage, BaseModel)
 public:
  std::uint64_t databaseId = 0;  // row id in the message table
  std::int64_t msgId = 0;        // JSON "id"
  os::Value uid;                 // sender ("10000": the system account)
  os::Value name;
  os::Value head;
  os::Value tid;                 // receiver
  os::Value body;
  std::int32_t type = 0;         // 1 text, 2 picture, 5 invitation, 50 system, 59 notice
  std::int32_t state = 0;        // 0 sending, 1 sent, -1 failed
  os::Value mobileId;
  os::Value time;                // "yyyy-MM-dd HH:mm:ss"
  bool timeHint = false;         // a time line shows above the message
  bool readState = false;        // shown in the open chat when it arrived
  std::int64_t gender = 0;
  std::int64_t level = 0;
  std::int64_t relation = 0;     // the sender follows the receiver (non-zero)
  double cellHeight = 0;
  os::Value bodySmall;           // picture thumbnail
  std::int64_t roomId = 0;
  std::int64_t roomNum = 0;
  std::shared_ptr<PXPrivateLiveMessageModel> PrivateLiveMessage;
  os::Value url;

  static std::shared_ptr<PXMessage> fromJSON(const os::Value& object);
  void updateFromJSON(const os::Dictionary& object);
  // Every field that has a reader and a writer (absent texts and invitation left out).
  os::Dictionary toJSON() const;
};
