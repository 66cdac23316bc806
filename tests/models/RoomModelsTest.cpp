// The room's models as the replies fill them: names matched exactly, conversions,
// nested models, the list entry's "id" and its play address, and fills that keep what
// a reply does not mention.

#include <gtest/gtest.h>

#include "os/core/Json.h"
#include "models/PXAdScrollModel.h"
#include "models/PXAdminModel.h"
#include "models/PXJSONModel.h"
#include "models/PXLiveModel.h"
#include "models/PXLiveRoomModel.h"

namespace room_models_test {

namespace {

os::Value json(const std::string& text) {
  auto r = os::json::parse(text);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value;
}

TEST(RoomModels, AWholeEntryReplyFillsTheRoomWithItsNestedModels) {
  auto room = PXJSONModel::modelWithJSON<PXLiveRoomModel>(json(R"({
    "state": true, "msg": "ok", "title": "夜聊", "liveId": 9, "income": "120", "num": 33, "status": "1",
    "streamName": "s9", "url": "rtmp://pull.pexora.app/live/s9", "type": 2, "cost": 10, "hasPwd": true,
    "pwd": 1234, "timeLong": 3600, "admin": 1, "black": "3", "forbid": false, "watchers": [{"uid": 1}],
    "conversationId": "room-9", "likeZipUrl": "http://x/like.zip",
    "anchor": {"uid": 10002, "name": "主播", "head": "h", "headHD": "hd", "level": "31", "city": "杭州", "focus": 1},
    "liveBanner": {"name": "活动", "bannerType": 1, "linkUrl": "http://x", "id": 5, "shareCode": "S"},
    "elfInfoModel": {"result": 2, "petImages": "http://x/pet.zip"},
    "Title": "not mine", "unknown": 1})"));
  EXPECT_EQ(room->title.str(), "夜聊");
  EXPECT_EQ(room->liveId, 9);
  EXPECT_EQ(room->income, 120);  // numbers given as text are read
  EXPECT_TRUE(room->status);
  EXPECT_EQ(room->type, 2);
  EXPECT_EQ(room->pwd.str(), "1234");  // texts given as numbers become text
  EXPECT_EQ(room->black, 3);
  EXPECT_TRUE(room->isBlockedByAnchor());
  EXPECT_EQ(room->watchers.array().size(), 1u);
  EXPECT_EQ(room->msg.str(), "ok");
  ASSERT_TRUE(room->anchor);
  EXPECT_EQ(room->anchor->uid.str(), "10002");
  EXPECT_EQ(room->anchor->level, 31);
  EXPECT_TRUE(room->anchor->focus);
  ASSERT_TRUE(room->liveBanner);
  EXPECT_EQ(room->liveBanner->bannerType, 1);
  EXPECT_EQ(room->liveBanner->shareCode.str(), "S");
  EXPECT_EQ(room->elfInfoModel.dict().get("result").toInt(), 2);  // kept for the elves area

  // Written back: flags as flags, numbers as numbers, nested models as objects.
  os::Dictionary out = PXJSONModel::JSONObject(*room);
  EXPECT_TRUE(out.get("status").kind() == os::Value::Kind::Bool);
  EXPECT_EQ(out.get("anchor").dict().get("uid").str(), "10002");
  EXPECT_EQ(out.get("cost").toInt(), 10);
  auto again = PXJSONModel::modelWithJSON<PXLiveRoomModel>(out);
  EXPECT_EQ(PXJSONModel::JSONObject(*again).size(), out.size());
}

TEST(RoomModels, AFillKeepsWhatTheReplyLacksAndNullEmptiesAField) {
  auto room = std::make_shared<PXLiveRoomModel>();
  room->url = "rtmp://a/live/1";
  room->liveId = 1;
  room->type = 1;
  room->anchor = std::make_shared<PXAnchor>();
  room->anchor->name = "local";
  PXJSONModel::fill(*room, json(R"({"status": true, "conversationId": "c1", "liveId": 99})"));
  EXPECT_EQ(room->url.str(), "rtmp://a/live/1");  // no "url": kept
  EXPECT_EQ(room->anchor->name.str(), "local");
  EXPECT_EQ(room->liveId, 99);
  EXPECT_EQ(room->conversationId.str(), "c1");
  PXJSONModel::fill(*room, json(R"({"url": null, "anchor": null, "type": null})"));
  EXPECT_TRUE(room->url.isNil());
  EXPECT_FALSE(room->anchor);
  EXPECT_EQ(room->type, 0);
  // Values of a kind the field cannot take change nothing; neither does a non-object.
  PXJSONModel::fill(*room, json(R"({"title": {"a": 1}, "anchor": "x", "watchers": 3})"));
  EXPECT_TRUE(room->title.isNil());
  EXPECT_FALSE(room->anchor);
  PXJSONModel::fill(*room, json(R"([1, 2])"));
  EXPECT_EQ(room->liveId, 99);
}

TEST(RoomModels, AListEntryTakesItsIdAndPlaysTheHttpFlvAddressFirst) {
  auto live = PXJSONModel::modelWithJSON<PXLiveModel>(
      json(R"({"id": 42, "liveId": 7, "url": "rtmp://u", "httpUrl": "http://u.flv", "StreamUrl": "x", "pwd": 1})"));
  EXPECT_EQ(live->liveId, 42);  // "id" fills it; "liveId" means nothing in a list entry
  EXPECT_EQ(live->StreamUrl().str(), "http://u.flv");
  EXPECT_EQ(live->pwd, 1);
  auto noHttp = PXJSONModel::modelWithJSON<PXLiveModel>(json(R"({"id": 1, "url": "rtmp://u", "StreamUrl": "x"})"));
  EXPECT_EQ(noHttp->StreamUrl().str(), "rtmp://u");
  EXPECT_EQ(noHttp->valueForKey("StreamUrl").str(), "rtmp://u");
  EXPECT_EQ(PXJSONModel::JSONObject(*live).get("id").toInt(), 42);
  EXPECT_FALSE(PXJSONModel::JSONObject(*live).contains("liveId"));
}

TEST(RoomModels, BlacklistAndGenderReadings) {
  struct {
    int black;
    bool blocked;
  } blacks[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
  for (auto c : blacks) {
    PXLiveRoomModel room;
    room.black = c.black;
    EXPECT_EQ(room.isBlockedByAnchor(), c.blocked) << c.black;
  }
  for (int g : {0, 1, 2}) {
    auto admin = PXJSONModel::modelWithJSON<PXAdminModel>(os::Dictionary{{"gender", g}, {"uid", 5}});
    EXPECT_EQ(admin->isMale(), g == 1) << g;
    EXPECT_EQ(admin->uid.str(), "5");
  }
}

}  // namespace

}  // namespace room_models_test
