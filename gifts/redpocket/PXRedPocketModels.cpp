/*
 * Registers the fields of the three red pocket models by name and turns JSON values into models
 * through PXJSONModel. Text fields such as name carry the extra type name NSString, which counts
 * such as jewel do not. The names are plain strings, so renaming a C++ member does not change the
 * name it is registered under.
 */
#include "gifts/public/PXRedPocketModels.h"

#include "models/PXJSONModel.h"

// Feeds several cards: minHilt is the sending card's minimum, yesTop and userName make its line on
// yesterday's top sender, which the opening card shows too, jewelGet is the winner's amount and
// endSec the seconds shown on the losing card.
OS_REGISTER(PXLiveRedPocketModel) {
  c.property("minHilt", &PXLiveRedPocketModel::minHilt);
  c.property("yesTop", &PXLiveRedPocketModel::yesTop);
  c.property("userName", &PXLiveRedPocketModel::userName, "NSString");
  c.property("packetState", &PXLiveRedPocketModel::packetState);
  c.property("myBonus", &PXLiveRedPocketModel::myBonus);
  c.property("endSec", &PXLiveRedPocketModel::endSec);
  c.property("jewelGet", &PXLiveRedPocketModel::jewelGet);
}

OS_REGISTER(PXLivePocketModel) {
  c.property("id", &PXLivePocketModel::id);
  c.property("liveId", &PXLivePocketModel::liveId);
  c.property("uid", &PXLivePocketModel::uid, "NSString");
  c.property("name", &PXLivePocketModel::name, "NSString");
  c.property("head", &PXLivePocketModel::head, "NSString");
  c.property("body", &PXLivePocketModel::body, "NSString");
  c.property("tid", &PXLivePocketModel::tid);
  c.property("type", &PXLivePocketModel::type);
  c.property("state", &PXLivePocketModel::state, "NSString");
  c.property("jewel", &PXLivePocketModel::jewel);
  c.property("jewelRemain", &PXLivePocketModel::jewelRemain);
  c.property("num", &PXLivePocketModel::num);
  c.property("numRemain", &PXLivePocketModel::numRemain);
  c.property("timeStart", &PXLivePocketModel::timeStart);
  c.property("timeEnd", &PXLivePocketModel::timeEnd);
  c.property("supportUser", &PXLivePocketModel::supportUser, "NSString");
}

OS_REGISTER(PXLivePocketRecordModel) {
  c.property("packetId", &PXLivePocketRecordModel::packetId);
  // Registered without NSString, unlike the uid of PXLivePocketModel.
  c.property("uid", &PXLivePocketRecordModel::uid);
  c.property("name", &PXLivePocketRecordModel::name, "NSString");
  c.property("head", &PXLivePocketRecordModel::head, "NSString");
  c.property("level", &PXLivePocketRecordModel::level);
  c.property("body", &PXLivePocketRecordModel::body, "NSString");
  c.property("jewel", &PXLivePocketRecordModel::jewel);
  c.property("jewelMost", &PXLivePocketRecordModel::jewelMost);
  c.property("time", &PXLivePocketRecordModel::time, "NSString");
}

std::shared_ptr<PXLiveRedPocketModel> PXLiveRedPocketModel::modelWithReply(const os::Value& reply) {
  return PXJSONModel::modelWithJSON<PXLiveRedPocketModel>(reply);
}

std::shared_ptr<PXLivePocketModel> PXLivePocketModel::modelWithJSON(const os::Value& json) {
  return PXJSONModel::modelWithJSON<PXLivePocketModel>(json);
}

// Anything but an array gives an empty vector. Otherwise there is one entry per element in the
// same order, as the results are added without a filter.
std::vector<std::shared_ptr<PXLivePocketModel>> PXLivePocketModel::modelsWithArray(const os::Value& list) {
  std::vector<std::shared_ptr<PXLivePocketModel>> out;
  if (!list.isArray()) return out;
  for (const os::Value& v : list.array()) out.push_back(modelWithJSON(v));
  return out;
}

// Follows the same rules as the pocket version: a three-element array gives three entries, a value
// of another kind gives none.
std::vector<std::shared_ptr<PXLivePocketRecordModel>> PXLivePocketRecordModel::modelsWithArray(const os::Value& list) {
  std::vector<std::shared_ptr<PXLivePocketRecordModel>> out;
  if (!list.isArray()) return out;
  for (const os::Value& v : list.array()) out.push_back(PXJSONModel::modelWithJSON<PXLivePocketRecordModel>(v));
  return out;
}
