// The message models of the private chat and their JSON forms.
#include "app/base/ModelJSON.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "messaging/store/PXMessageState.h"
#include "messaging/public/PXPrivateLiveMessageModel.h"
#include "messaging/public/SimpleUserInfo.h"

using namespace modeljson;

// Registers each field by name for code that reaches it through the runtime. These names are
// separate from the JSON keys used by fromJSON and toJSON below: the field registered as "lid"
// travels as "id" in JSON, so renaming one side does not rename the other.
OS_REGISTER(PXPrivateLiveMessageModel) {
  c.property("content", &PXPrivateLiveMessageModel::content, "NSString", os::kStrong);
  c.property("picture", &PXPrivateLiveMessageModel::picture, "NSString", os::kStrong);
  c.property("target", &PXPrivateLiveMessageModel::target);
  c.property("title", &PXPrivateLiveMessageModel::title, "NSString", os::kStrong);
  c.property("lid", &PXPrivateLiveMessageModel::lid);
}

// The registered names differ from the hand-written JSON in one place: "msgId" here is "id" in
// updateFromJSON and toJSON. A new field has to be added here and in both of those methods to be
// reachable by property and also survive a JSON round trip.
OS_REGISTER(PXMessage) {
  c.property("databaseId", &PXMessage::databaseId);
  c.property("msgId", &PXMessage::msgId);
  c.property("uid", &PXMessage::uid, "NSString");
  c.property("name", &PXMessage::name, "NSString");
  c.property("head", &PXMessage::head, "NSString");
  c.property("tid", &PXMessage::tid, "NSString");
  c.property("body", &PXMessage::body, "NSString");
  c.property("type", &PXMessage::type);
  c.property("state", &PXMessage::state);
  c.property("mobileId", &PXMessage::mobileId, "NSString");
  c.property("time", &PXMessage::time, "NSString");
  c.property("timeHint", &PXMessage::timeHint);
  c.property("readState", &PXMessage::readState);
  c.property("gender", &PXMessage::gender);
  c.property("level", &PXMessage::level);
  c.property("relation", &PXMessage::relation);
  c.property("cellHeight", &PXMessage::cellHeight);
  c.property("bodySmall", &PXMessage::bodySmall, "NSString");
  c.property("roomId", &PXMessage::roomId);
  c.property("roomNum", &PXMessage::roomNum);
  // The class name has to be that of a registered class. PXJSONModel, for one, looks such names up
  // and skips a field whose class it cannot find.
  c.property("PrivateLiveMessage", &PXMessage::PrivateLiveMessage, "PXPrivateLiveMessageModel", os::kStrong);
  c.property("url", &PXMessage::url, "NSString", os::kStrong);
}

// Database rows are matched to these names without regard to case, so a column "unreadcount" fills
// unreadCount. Renaming a property here breaks its link to the column.
OS_REGISTER(PXMessageListModel) {
  c.property("msgId", &PXMessageListModel::msgId);
  c.property("uid", &PXMessageListModel::uid, "NSString");
  c.property("name", &PXMessageListModel::name, "NSString");
  c.property("head", &PXMessageListModel::head, "NSString");
  c.property("body", &PXMessageListModel::body, "NSString");
  c.property("time", &PXMessageListModel::time, "NSString");
  c.property("gender", &PXMessageListModel::gender);
  c.property("level", &PXMessageListModel::level);
  c.property("unreadCount", &PXMessageListModel::unreadCount);
  c.property("relation", &PXMessageListModel::relation);
}

OS_REGISTER(SimpleUserInfo) {
  c.property("uid", &SimpleUserInfo::uid, "NSString");
  c.property("head", &SimpleUserInfo::head, "NSString");
  c.property("headHD", &SimpleUserInfo::headHD, "NSString");
  c.property("name", &SimpleUserInfo::name, "NSString");
  c.property("gender", &SimpleUserInfo::gender);
  c.property("level", &SimpleUserInfo::level);
  c.property("relation", &SimpleUserInfo::relation);
}

// The property is registered as "msgId" although the JSON key is "id". PXJSONModel looks for the
// property name unless another key was set with setJSONKey_forProperty.
OS_REGISTER(PXMessageState) {
  c.property("msgId", &PXMessageState::msgId);
  c.property("type", &PXMessageState::type);
  c.property("state", &PXMessageState::state);
  c.property("mobileId", &PXMessageState::mobileId, "NSString");
}

// ---- PXPrivateLiveMessageModel ----

std::shared_ptr<PXPrivateLiveMessageModel> PXPrivateLiveMessageModel::fromJSON(const os::Value& object) {
  // Anything but a dictionary gives nullptr, so callers must check the result. An empty dictionary
  // still gives a model.
  if (!object.isDictionary()) return nullptr;
  auto m = std::make_shared<PXPrivateLiveMessageModel>();
  m->updateFromJSON(object.dict());
  return m;
}

void PXPrivateLiveMessageModel::updateFromJSON(const os::Dictionary& d) {
  readTextInto(d, "content", &content);
  readTextInto(d, "picture", &picture);
  readIntInto(d, "target", &target);
  readTextInto(d, "title", &title);
  // The JSON key is "id" but the field is lid; toJSON writes the same key back.
  readIntInto(d, "id", &lid);
}

os::Dictionary PXPrivateLiveMessageModel::toJSON() const {
  os::Dictionary d;
  writeText(d, "content", content);
  writeText(d, "picture", picture);
  d.set("target", static_cast<long long>(target));
  writeText(d, "title", title);
  d.set("id", static_cast<long long>(lid));
  return d;
}

// ---- PXMessage ----

std::shared_ptr<PXMessage> PXMessage::fromJSON(const os::Value& object) {
  if (!object.isDictionary()) return nullptr;
  auto m = std::make_shared<PXMessage>();
  m->updateFromJSON(object.dict());
  return m;
}

// Works on a message that may already hold values, and fromJSON runs it on a new one. The keys
// must stay in step with those written by toJSON.
void PXMessage::updateFromJSON(const os::Dictionary& d) {
  readIntInto(d, "databaseId", &databaseId);
  // "id" fills msgId, while databaseId has its own key above; the two numbers are independent.
  readIntInto(d, "id", &msgId);
  readTextInto(d, "uid", &uid);
  readTextInto(d, "name", &name);
  readTextInto(d, "head", &head);
  readTextInto(d, "tid", &tid);
  readTextInto(d, "body", &body);
  readIntInto(d, "type", &type);
  readIntInto(d, "state", &state);
  readTextInto(d, "mobileId", &mobileId);
  readTextInto(d, "time", &time);
  readFlagInto(d, "timeHint", &timeHint);
  readFlagInto(d, "readState", &readState);
  readIntInto(d, "gender", &gender);
  readIntInto(d, "level", &level);
  readIntInto(d, "relation", &relation);
  readDoubleInto(d, "cellHeight", &cellHeight);
  readTextInto(d, "bodySmall", &bodySmall);
  readIntInto(d, "roomId", &roomId);
  readIntInto(d, "roomNum", &roomNum);
  os::Value invitation = d.get("PrivateLiveMessage");
  if (invitation.isDictionary()) {
    // An invitation already present is updated in place, so everyone sharing that object sees the
    // change. A missing or non-dictionary value leaves the present one as it is.
    if (!PrivateLiveMessage) PrivateLiveMessage = std::make_shared<PXPrivateLiveMessageModel>();
    PrivateLiveMessage->updateFromJSON(invitation.dict());
  }
  readTextInto(d, "url", &url);
}

os::Dictionary PXMessage::toJSON() const {
  os::Dictionary d;
  // Cast to unsigned, unlike the other numbers, so the upper half of the 64-bit range is not
  // written as negative.
  d.set("databaseId", static_cast<unsigned long long>(databaseId));
  d.set("id", static_cast<long long>(msgId));
  writeText(d, "uid", uid);
  writeText(d, "name", name);
  writeText(d, "head", head);
  writeText(d, "tid", tid);
  writeText(d, "body", body);
  d.set("type", static_cast<int>(type));
  d.set("state", static_cast<int>(state));
  writeText(d, "mobileId", mobileId);
  writeText(d, "time", time);
  d.set("timeHint", timeHint);
  d.set("readState", readState);
  d.set("gender", static_cast<long long>(gender));
  d.set("level", static_cast<long long>(level));
  d.set("relation", static_cast<long long>(relation));
  d.set("cellHeight", cellHeight);
  writeText(d, "bodySmall", bodySmall);
  d.set("roomId", static_cast<long long>(roomId));
  d.set("roomNum", static_cast<long long>(roomNum));
  // Without an invitation the key is left out rather than written as null. Feeding this dictionary
  // to updateFromJSON of a message that has an invitation therefore does not remove it.
  if (PrivateLiveMessage) d.set("PrivateLiveMessage", PrivateLiveMessage->toJSON());
  writeText(d, "url", url);
  return d;
}

// ---- PXMessageListModel ----

void PXMessageListModel::updateWithOtherMessage(const PXMessage& m) {
  msgId = m.msgId;
  uid = m.uid;
  body = m.body;
  time = m.time;
  name = m.name;
  head = m.head;
  level = m.level;
  gender = m.gender;
  relation = m.relation;
}

// relation is not copied, so a row with relation 1 updated from one with 0 stays in the followed
// list. unreadCount is replaced, not added: 2 updated from 5 becomes 5.
void PXMessageListModel::updateWithMessageListModel(const PXMessageListModel& o) {
  msgId = o.msgId;
  uid = o.uid;
  name = o.name;
  head = o.head;
  body = o.body;
  time = o.time;
  unreadCount = o.unreadCount;
  gender = o.gender;
  level = o.level;
}

// ---- PXMessageState ----

PXMessageState& PXMessageState::setModelWithMessage(const PXMessage& m) {
  msgId = m.msgId;
  type = m.type;
  mobileId = m.mobileId;
  return *this;
}
