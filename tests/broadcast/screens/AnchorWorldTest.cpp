// The devserver's anchor world as the broadcast screen meets it: a started live is a
// room of the world (listed first in the hot feed, entered like the others), only
// its anchor may stop, check or delete it, and a live started from a chat invites the
// partner.

#include "tests/broadcast/screens/LiveScreenFixture.h"

#include "app/net/Api.h"
#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"

namespace anchor_world_test {

using namespace px::test;

class AnchorWorldTest : public LiveScreenTest {
 protected:
  // A command as the signed-in user `uid` sends it.
  api::Reply call(const std::string& uid, const std::string& command, const os::Dictionary& params) {
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = std::stoll(uid);
    user->loginKey = "demo-login-key-" + uid;
    std::optional<api::Reply> reply;
    api::post(command, params, [&](const api::Reply& r) { reply = r; });
    EXPECT_TRUE(waitFor([&] { return reply.has_value(); }));
    return reply.value_or(api::Reply());
  }
  // A live of `uid` started with these extra start parameters; its id.
  std::int64_t started(const std::string& uid, os::Dictionary extra = {}) {
    auto address = call(uid, "live.pushAddress", {{"uid", uid}});
    EXPECT_TRUE(address.ok()) << address.msg;
    os::Dictionary start{{"uid", uid},
                         {"type", 1},
                         {"cid", address.dict.get("cid")},
                         {"streamName", address.dict.get("streamName")},
                         {"title", "测试"},
                         {"isPush", 1}};
    for (const auto& [k, v] : extra) start.set(k, v);
    EXPECT_TRUE(call(uid, "live.startStop", start).ok());
    return address.dict.get("lid").toInt();
  }
};

TEST_F(AnchorWorldTest, AStartedLiveIsARoomOfTheWorldUntilItsAnchorEndsIt) {
  auto lid = started("10001", {{"pwd", "88"}});
  auto hot = call("10003", "live.liveList", {{"uid", "10003"}, {"type", 1}, {"pageIndex", 1}});
  auto first = hot.dict.get("list").array()[0].dict();
  EXPECT_EQ(first.get("id").toInt(), lid);
  EXPECT_EQ(first.get("type").toInt(), 2);
  EXPECT_EQ(first.get("httpUrl").str(), server().baseURL() + "/live/a" + std::to_string(lid) + ".flv");
  EXPECT_FALSE(call("10003", "live.enterLeave", {{"uid", "10003"}, {"lid", lid}, {"type", 1}}).ok()) << "no password";
  auto entered = call("10003", "live.enterLeave", {{"uid", "10003"}, {"lid", lid}, {"type", 1}, {"pwd", "88"}});
  EXPECT_EQ(entered.dict.get("conversationId").str(), "room-" + std::to_string(lid));

  // Another user can neither end, check nor delete it; its anchor's check passes.
  EXPECT_FALSE(call("10003", "live.startStop", {{"uid", "10003"}, {"type", 2}, {"id", lid}}).ok());
  EXPECT_FALSE(call("10003", "live.startStop", {{"uid", "10001"}, {"type", 2}, {"id", lid}}).ok()) << "a borrowed uid";
  EXPECT_FALSE(call("10003", "live.isAuth", {{"uid", "10003"}, {"lid", lid}}).ok());
  EXPECT_TRUE(call("10001", "live.isAuth", {{"uid", "10001"}, {"lid", lid}}).ok());
  EXPECT_FALSE(call("10001", "live.deleteLive", {{"uid", "10001"}, {"lid", lid}}).ok()) << "still on";

  auto end = call("10001", "live.startStop", {{"uid", "10001"}, {"type", 2}, {"id", lid}});
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.dict.get("watchCount").toInt(), 1);
  EXPECT_TRUE(devserver::world::anchorLiveRooms(server().baseURL()).empty());
  auto mine = call("10001", "user.infoFree", {{"uid", "10001"}, {"tid", "10001"}, {"type", 2}, {"page", 1}});
  ASSERT_FALSE(mine.result.array().empty());
  EXPECT_EQ(mine.result.array()[0].dict().get("id").toInt(), lid);
  EXPECT_EQ(mine.result.array()[0].dict().get("status").toInt(), 0);
  EXPECT_FALSE(call("10003", "live.deleteLive", {{"uid", "10003"}, {"lid", lid}}).ok());
  EXPECT_TRUE(call("10001", "live.deleteLive", {{"uid", "10001"}, {"lid", lid}}).ok());
  mine = call("10001", "user.infoFree", {{"uid", "10001"}, {"tid", "10001"}, {"type", 2}, {"page", 1}});
  for (const auto& row : mine.result.array()) EXPECT_NE(row.dict().get("id").toInt(), lid);
}

}  // namespace anchor_world_test
