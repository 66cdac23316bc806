// An anchor's lives from the app are hers alone, and a live's end is told once: a start
// naming another anchor's unstarted stream puts nothing on the air, a live on the air
// cannot be deleted from under its room, one anchor's many push addresses never make
// another forget hers, and a second end of a live sends its room nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace anchor_lives_test {

namespace world = devserver::world;
using px::test::askSampleUser;

std::string text(const os::Dictionary& d) { return os::json::write(os::Value(d)).text; }

// The room lines of live `lid` a connection has heard, in order.
std::vector<os::Dictionary> roomLines(px::test::RawConnection& ear, long long lid) {
  std::vector<os::Dictionary> out;
  for (const auto& m : ear.received()) {
    auto envelope = os::json::parse(m.payload);
    if (!envelope.ok() || !envelope.value.isDictionary()) continue;
    auto body = envelope.value.dict().get("body").dict();
    if (body.get("roomId").toInt() == lid) out.push_back(body);
  }
  return out;
}

// Her end of a live, and again (an app that did not hear the answer, or many apps at
// once): each is answered, and the room hears the end once. The room's last line, sent
// after the ends by the same relay, says when all they sent has been heard.
TEST(AnchorLives, ALivesEndIsHeardOnce) {
  px::test::RelayedDevServer w;
  ASSERT_TRUE(w.relay.start()) << w.broker.log();
  auto& s = *w.server;
  world::linkSampleWorldRelay(s, w.relay);
  const std::string anchor = "10004", viewer = world::kDemoUid;
  auto address = askSampleUser(s, anchor, "live.pushAddress");
  const long long lid = address.get("lid").toInt();
  ASSERT_TRUE(askSampleUser(s, anchor, "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "一次"}})
                  .get("state")
                  .toBool());
  px::test::RawConnection ear(w.broker.port(), viewer, viewer + ":PHONE:t");
  ASSERT_TRUE(ear.connected());
  ASSERT_EQ(ear.subscribe(os::im::topics::roomFilter(world::roomConversationOf(lid))), 1);

  for (int end = 0; end < 5; ++end) {
    auto answer = askSampleUser(s, anchor, "live.startStop", {{"type", 2}, {"id", lid}});
    EXPECT_TRUE(answer.get("state").toBool()) << text(answer);
    EXPECT_EQ(answer.get("liveId").toInt(), lid);
  }
  world::publishRoomMessage(w.relay, world::roomConversationOf(lid), os::Dictionary{{"type", 1}, {"roomId", lid}, {"body", "最后"}});
  ASSERT_TRUE(ear.waitUntil([&] {
    auto lines = roomLines(ear, lid);
    return !lines.empty() && lines.back().get("body").plainText() == "最后";
  }));
  auto lines = roomLines(ear, lid);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const os::Dictionary& l) { return l.get("type").toInt() == 9; }), 1);
}

// Each anchor's lives are hers: another's start of her stream, a delete of her live on
// the air and another's push addresses leave her lives as they were.
TEST(AnchorLives, AnAnchorsLivesAreHersAlone) {
  px::test::LiveDevServer s;
  const std::string her = "10004", other = "10003";
  auto pushAddress = [&](const std::string& uid) { return askSampleUser(*s, uid, "live.pushAddress"); };
  auto start = [&](const std::string& uid, const os::Value& stream, const char* title, long long fee) {
    return askSampleUser(*s, uid, "live.startStop", {{"type", 1}, {"streamName", stream}, {"title", title}, {"fee", fee}});
  };

  {
    SCOPED_TRACE("another anchor's start naming her unstarted stream");
    auto hers = pushAddress(her);
    const long long lid = hers.get("lid").toInt();
    auto taken = start(other, hers.get("streamName"), "抢来的", 50);
    EXPECT_FALSE(taken.get("state").toBool()) << text(taken);
    EXPECT_EQ(taken.get("msg").plainText(), "直播地址已失效");
    EXPECT_FALSE(world::runningRoomOfLive(*s, lid).has_value()) << "her room on the air under his start";
    auto started = start(her, hers.get("streamName"), "我的", 0);
    ASSERT_TRUE(started.get("state").toBool()) << text(started);
    auto room = world::runningRoomOfLive(*s, lid);
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->room.anchor.uid, her);
    EXPECT_EQ(room->room.title, "我的");
    EXPECT_EQ(room->room.cost, 0);
    EXPECT_FALSE(askSampleUser(*s, other, "live.isAuth", {{"lid", lid}}).get("state").toBool());

    SCOPED_TRACE("a delete of her live on the air");
    auto deleted = askSampleUser(*s, her, "live.deleteLive", {{"lid", lid}});
    EXPECT_FALSE(deleted.get("state").toBool()) << text(deleted);
    EXPECT_EQ(deleted.get("msg").plainText(), "直播中，无法删除");
    EXPECT_TRUE(askSampleUser(*s, her, "live.isAuth", {{"lid", lid}}).get("state").toBool());
    auto entered = askSampleUser(*s, world::kDemoUid, "live.payInfo", {{"lid", lid}});
    EXPECT_TRUE(entered.get("status").toBool()) << text(entered);
    auto ended = askSampleUser(*s, her, "live.startStop", {{"type", 2}, {"id", lid}});
    EXPECT_TRUE(ended.get("state").toBool()) << text(ended);
    EXPECT_TRUE(askSampleUser(*s, her, "live.deleteLive", {{"lid", lid}}).get("state").toBool()) << "ended, it goes";
  }
  {
    SCOPED_TRACE("another anchor's many push addresses");
    auto hers = pushAddress(her);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pushAddress(other).get("state").toBool());
    auto started = start(her, hers.get("streamName"), "还在", 0);
    EXPECT_TRUE(started.get("state").toBool()) << text(started);
  }
}

}  // namespace anchor_lives_test
