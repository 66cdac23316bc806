#pragma once
// The three models of the red-pocket replies ("live.packet"), filled by property name
// from a reply's JSON (room/PXJSONModel.h):
//
//   PXLiveRedPocketModel     the room's dispatch terms and the outcome of a state query
//                            or a grab (the whole reply of types 1, 3 and 4)
//   PXLivePocketModel        one red pocket ("packet" of types 3 and 4, each element
//                            of "packets" of type 5)
//   PXLivePocketRecordModel  one grab of a red pocket (each element of "packetRecords")
//
// JSON keys are the property names exactly ("id" included). Integers are signed
// 32-bit and take a number or a numeric text; a missing key leaves 0. Texts stay
// empty when their key is missing. Fields no screen reads are kept all the same.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"

class PXLiveRedPocketModel : public os::Object {
  OS_CLASS(PXLiveRedPocketModel, os::Object)
 public:
  std::int32_t minHilt = 0;   // the least a new red pocket of this room may hold
  std::int32_t yesTop = 0;    // diamonds of yesterday's largest red pocket
  os::Value userName;         // its sender
  std::int32_t packetState = 0;  // state of the asked red pocket (1 open, 2 gone, 3 timed out, 4 grabbed before)
  std::int32_t myBonus = 0;   // what this user grabbed from it before
  std::int32_t endSec = 0;    // seconds in which it was emptied
  std::int32_t jewelGet = 0;  // what this user has just grabbed

  static std::shared_ptr<PXLiveRedPocketModel> modelWithReply(const os::Value& reply);
};

class PXLivePocketModel : public os::Object {
  OS_CLASS(PXLivePocketModel, os::Object)
 public:
  std::int32_t id = 0;
  std::int32_t liveId = 0;
  os::Value uid;
  os::Value name;  // the sender
  os::Value head;  // the sender's picture address
  os::Value body;
  std::int32_t tid = 0;
  std::int32_t type = 0;
  os::Value state;
  std::int32_t jewel = 0;
  std::int32_t jewelRemain = 0;
  std::int32_t num = 0;
  std::int32_t numRemain = 0;
  std::int32_t timeStart = 0;
  std::int32_t timeEnd = 0;
  os::Value supportUser;

  static std::shared_ptr<PXLivePocketModel> modelWithJSON(const os::Value& json);
  // One model per element of `list` in order; none when it is not an array.
  static std::vector<std::shared_ptr<PXLivePocketModel>> modelsWithArray(const os::Value& list);
  // `id` as decimal text: how the room's list keeps it.
  std::string idText() const { return std::to_string(id); }
};

class PXLivePocketRecordModel : public os::Object {
  OS_CLASS(PXLivePocketRecordModel, os::Object)
 public:
  std::int32_t packetId = 0;
  std::int32_t uid = 0;
  os::Value name;  // who grabbed
  os::Value head;
  std::int32_t level = 0;
  os::Value body;
  std::int32_t jewel = 0;  // what was grabbed
  std::int32_t jewelMost = 0;
  os::Value time;

  // One model per element of `list` in order; none when it is not an array.
  static std::vector<std::shared_ptr<PXLivePocketRecordModel>> modelsWithArray(const os::Value& list);
};
