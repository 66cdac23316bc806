// The sample world's room traffic on a real broker: a viewer of one room hears a chat
// line, a gift and a red pocket from the room's server topic, each as the room reads
// it; the gift is paid and credited and the pocket can be grabbed, even when the
// sample users' purses were empty; the traffic runs on its own until stopped.
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Traffic.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace room_traffic_test {

namespace topics = os::im::topics;
namespace world = devserver::world;

const char* const kSpeakers[] = {"10002", "10003", "10004", "10006"};

struct TrafficWorld : px::test::RelayedDevServer {
  TrafficWorld() {
    started = relay.start();
    // The rooms of the lives with a password or a price are guarded, as in the world.
    world::linkMessagingRelay(*server, relay);
    world::linkGiftsRelay(*server, relay);
    world::linkPocketsRelay(*server, relay);
  }
  bool started = false;
};

os::Dictionary bodyOf(const px::test::RawConnection::Message& m) {
  auto envelope = os::json::parse(m.payload);
  if (!envelope.ok() || !envelope.value.isDictionary() || envelope.value.dict().get("type").toInt() != 30) return {};
  return envelope.value.dict().get("body").dict();
}

TEST(RoomTrafficTest, AViewerHearsAChatLineAGiftAndARedPocketItCanGrab) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  for (const char* uid : kSpeakers) world::walletOf(*w.server).setDiamonds(uid, 0);
  px::test::RawConnection viewer(w.broker.port(), world::kDemoUid, "10001:PHONE:t");
  ASSERT_TRUE(viewer.connected());
  ASSERT_EQ(viewer.subscribe(topics::roomFilter("room-1001")), 1);

  world::RoomTraffic traffic(*w.server, w.relay, world::TrafficOptions{.giftEvery = 1, .pocketEvery = 1});
  traffic.beat();
  auto stats = traffic.stats();
  // Every running room had its share, and nothing was refused.
  const std::size_t rooms = px::test::roomsOnTheAir(*w.server).size();
  EXPECT_GT(rooms, 4u);
  EXPECT_EQ(stats.chatLines, rooms);
  EXPECT_EQ(stats.gifts, rooms);
  EXPECT_EQ(stats.pockets, rooms);
  EXPECT_EQ(stats.refused, 0u);

  ASSERT_TRUE(viewer.waitForMessages(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more is on its way
  auto got = viewer.received();
  ASSERT_EQ(got.size(), 4u);
  os::Dictionary chat, gift, pocket, count;
  for (const auto& m : got) {
    EXPECT_EQ(m.topic, topics::roomFromServer("room-1001"));
    auto body = bodyOf(m);
    EXPECT_EQ(body.get("roomId").toInt(), 1001);
    switch (body.get("type").toInt()) {
      case 1: chat = body; break;
      case 10: gift = body; break;
      case 15: pocket = body; break;
      case 7: count = body; break;
      default: ADD_FAILURE() << m.payload;
    }
  }

  // The watcher count moved.
  EXPECT_GT(count.get("roomNum").toInt(), 0);

  // The chat line: a sample user's name, level and words.
  ASSERT_FALSE(chat.empty());
  EXPECT_NE(std::find(std::begin(kSpeakers), std::end(kSpeakers), chat.get("uid").plainText()), std::end(kSpeakers));
  EXPECT_FALSE(chat.get("name").plainText().empty());
  EXPECT_GT(chat.get("level").toInt(), 1);
  EXPECT_FALSE(chat.get("body").plainText().empty());
  EXPECT_EQ(chat.get("conversationId").plainText(), "room-1001");

  // The gift event: to the room's anchor, paid by the sender and credited.
  ASSERT_FALSE(gift.empty());
  auto event = os::json::parse(gift.get("body").plainText()).value.dict();
  EXPECT_EQ(event.get("fromUid").plainText(), gift.get("uid").plainText());
  EXPECT_EQ(event.get("toUid").plainText(), "20001");
  EXPECT_GT(event.get("price").toInt(), 0);
  EXPECT_NE(event.get("giftType").toInt(), 4);
  EXPECT_EQ(world::walletOf(*w.server).kernix("20001"), event.get("total").toInt());
  EXPECT_EQ(world::giftsOf(*w.server)->income("20001", 1001), event.get("price").toInt());

  // The red pocket is a real one: the viewer grabs a share of it.
  ASSERT_FALSE(pocket.empty());
  auto grab = px::test::callSignedIn(
      *w.server, world::kDemoUid, "live.packet",
      os::Dictionary{{"type", 4}, {"liveId", "1001"}, {"uid", world::kDemoUid}, {"packetId", pocket.get("body").plainText()}});
  EXPECT_EQ(grab.get("result").toInt(), 1) << os::json::write(os::Value(grab)).text;
  EXPECT_GT(grab.get("jewelGet").toInt(), 0);
}

// The traffic pays every gift and pocket with diamonds given for it: no sample
// user's balance moves, neither when the pockets are sent nor when what nobody
// grabbed comes back (to the traffic) after their lifetime; a viewer who grabs a
// share has it. A person signed in as a sample account keeps it to itself: the
// traffic sends nothing in that account's name.
TEST(RoomTrafficTest, BalancesStayAsTheirOwnersSeeThem) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  double t = 1.7e9;
  world::pocketsOf(*w.server)->setClock([&t] { return t; });
  world::Wallet& wallet = world::walletOf(*w.server);
  for (const char* uid : kSpeakers) wallet.setDiamonds(uid, 500);
  auto login = px::test::callDevServer(*w.server, "user.login", R"({"number":"13800000013","pwd":"123456"})");
  ASSERT_EQ(login.get("user").dict().get("uid").plainText(), "10004") << os::json::write(os::Value(login)).text;

  world::RoomTraffic traffic(*w.server, w.relay, world::TrafficOptions{.giftEvery = 1, .pocketEvery = 1});
  for (int i = 0; i < 5; ++i) traffic.beat();
  auto stats = traffic.stats();
  const std::size_t rooms = px::test::roomsOnTheAir(*w.server).size();
  EXPECT_EQ(stats.gifts, 5 * rooms);
  EXPECT_EQ(stats.pockets, 5 * rooms);
  EXPECT_EQ(stats.refused, 0u);
  for (const char* uid : kSpeakers) EXPECT_EQ(wallet.diamonds(uid), 500) << uid;

  // The demo user grabs a share of one pocket in room 1001; the rest time out.
  auto asDemo = [&](const os::Dictionary& p) { return px::test::callSignedIn(*w.server, world::kDemoUid, "live.packet", p); };
  ASSERT_TRUE(px::test::callSignedIn(*w.server, world::kDemoUid, "live.enterLeave", {{"type", 1}, {"lid", 1001}}).get("state").toBool());
  auto listed = asDemo({{"type", 5}, {"liveId", "1001"}, {"uid", world::kDemoUid}}).get("packets").array();
  ASSERT_EQ(listed.size(), 5u);
  const long long demoBefore = wallet.diamonds(world::kDemoUid);
  auto grab = asDemo({{"type", 4}, {"liveId", "1001"}, {"uid", world::kDemoUid}, {"packetId", listed[0].dict().get("id")}});
  ASSERT_EQ(grab.get("result").toInt(), 1) << os::json::write(os::Value(grab)).text;
  EXPECT_EQ(wallet.diamonds(world::kDemoUid), demoBefore + grab.get("jewelGet").toInt());
  long long room1001 = 0;
  for (const auto& k : listed) room1001 += k.dict().get("jewel").toInt();
  t += world::Pockets::kLifetime + 1;
  asDemo({{"type", 5}, {"liveId", "1001"}, {"uid", world::kDemoUid}});  // the pockets are looked at
  for (const char* uid : kSpeakers) EXPECT_EQ(wallet.diamonds(uid), 500) << uid;
  EXPECT_EQ(wallet.diamonds(world::kDemoUid), demoBefore + grab.get("jewelGet").toInt());
  EXPECT_GT(static_cast<long long>(traffic.stats().returned), room1001 - grab.get("jewelGet").toInt());
  EXPECT_EQ(wallet.diamondsSent("10004"), 0);
  long long othersSent = 0;
  for (const char* uid : {"10002", "10003", "10006"}) othersSent += wallet.diamondsSent(uid);
  EXPECT_GT(othersSent, 0);

  // Signed out, the account speaks and gives again.
  px::test::callDevServer(*w.server, "user.loginOut",
                          os::json::write(os::Value(os::Dictionary{{"uid", "10004"}, {"loginKey", login.get("loginKey")}})).text,
                          os::json::write(os::Value(os::Dictionary{{"uid", "10004"}, {"loginKey", login.get("loginKey")}})).text);
  ASSERT_TRUE(world::accountsOf(*w.server)->user("10004")->loginKeys.empty());
  for (int i = 0; i < 10 && wallet.diamondsSent("10004") == 0; ++i) traffic.beat();
  EXPECT_GT(wallet.diamondsSent("10004"), 0);
  EXPECT_EQ(wallet.diamonds("10004"), 500);
}

// The anchors' lives that are over had givers too: the ranking of the live on the air
// ("gift.giftTop" type 2) holds tonight's gifts only, the total (type 1) also the
// givers of the anchor's replay and of a sample user's own past live.
TEST(RoomTrafficTest, TheTotalRankingHoldsTheLivesThatAreOver) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  world::RoomTraffic traffic(*w.server, w.relay, world::TrafficOptions{.giftEvery = 1, .pocketEvery = 0});
  traffic.beat();
  auto top = [&](const std::string& uid, int type, long long lid) {
    return px::test::callDevServer(*w.server, "gift.giftTop",
                                   os::json::write(os::Value(os::Dictionary{{"uid", uid}, {"type", type}, {"pageIndex", 1}, {"id", lid}})).text);
  };
  auto total = top("20001", 1, 1001), tonight = top("20001", 2, 1001);
  EXPECT_GT(tonight.get("income").toInt(), 0);
  EXPECT_EQ(total.get("income").toInt(), tonight.get("income").toInt());
  EXPECT_GT(total.get("incomeAll").toInt(), tonight.get("income").toInt());
  EXPECT_GT(total.get("list").array().size(), 0u);
  EXPECT_NE(os::json::write(total.get("list")).text, os::json::write(tonight.get("list")).text);
  // The demo user's own past live: the givers its me tab names, 木子 first.
  auto own = top(world::kDemoUid, 1, 0);
  ASSERT_FALSE(own.get("list").array().empty()) << os::json::write(os::Value(own)).text;
  EXPECT_EQ(own.get("list").array()[0].dict().get("uid").plainText(), "10004");
  EXPECT_EQ(own.get("incomeAll").toInt(), 160 + 13 + 3);
}

TEST(RoomTrafficTest, RunsOnItsOwnUntilStopped) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  px::test::RawConnection viewer(w.broker.port(), world::kDemoUid, "10001:PHONE:t");
  ASSERT_EQ(viewer.subscribe(topics::roomFilter("room-1002")), 1);
  world::RoomTraffic traffic(*w.server, w.relay, world::TrafficOptions{.interval = 0.05, .giftEvery = 0, .pocketEvery = 0});
  traffic.start();
  ASSERT_TRUE(viewer.waitForMessages(6));  // three beats: a line and a count each
  traffic.stop();
  // A line and the watcher count in each of the four running rooms on every beat.
  EXPECT_GE(traffic.stats().chatLines, 12u);
  for (const auto& m : viewer.received()) {
    long long type = bodyOf(m).get("type").toInt();
    EXPECT_TRUE(type == 1 || type == 7 || type == 8) << m.payload;
  }
}

// The server's own messages come in turn: every kind reaches where it belongs, and
// the ban only the banned sample account.
TEST(RoomTrafficTest, ServerNoticesComeInTurn) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  // The demo user follows the running anchors, so their lives are news to it, and
  // hears every running room.
  auto rooms = px::test::roomsOnTheAir(*w.server);
  for (const auto& r : rooms) world::accountsOf(*w.server)->follow(world::kDemoUid, r.room.anchor.uid);
  px::test::RawConnection demo(w.broker.port(), world::kDemoUid, "10001:PHONE:t");
  px::test::RawConnection banned(w.broker.port(), "10005", "10005:PHONE:t");
  ASSERT_TRUE(demo.connected() && banned.connected());
  ASSERT_EQ(demo.subscribe(topics::inboxFilter(world::kDemoUid)), 1);
  for (const auto& r : rooms) ASSERT_EQ(demo.subscribe(topics::roomFilter(r.room.conversationId)), 1);
  ASSERT_EQ(banned.subscribe(topics::inboxFilter("10005")), 1);

  world::RoomTraffic traffic(*w.server, w.relay,
                             world::TrafficOptions{.giftEvery = 0, .pocketEvery = 0, .noticeEvery = 1});
  for (int i = 0; i < 7; ++i) traffic.beat();
  EXPECT_EQ(traffic.stats().notices, 7u);
  ASSERT_TRUE(banned.waitForMessages(1));
  auto ban = os::json::parse(banned.received()[0].payload).value.dict();
  EXPECT_EQ(ban.get("type").toInt(), 120);

  // Envelope types, and room message types inside type 30, the demo user heard.
  std::set<long long> heard;
  demo.readUntil([&](const px::test::RawConnection::Message& m) {
    auto envelope = os::json::parse(m.payload).value.dict();
    long long type = envelope.get("type").toInt();
    heard.insert(type == 30 ? 1000 + envelope.get("body").dict().get("type").toInt() : type);
    return heard.size() >= 9;
  });
  for (long long type : {50LL, 55LL, 58LL, 59LL, 1001LL, 1007LL, 1008LL, 1012LL, 1014LL}) EXPECT_TRUE(heard.count(type)) << type;
  EXPECT_FALSE(heard.count(120));
}

// The notice that a live is on the air ("主播正在直播中，快去看看吧") names a live of
// someone else: the demo user on the air in his own live is never told to go and
// look at it.
TEST(RoomTrafficTest, TheNoticeOfALiveOnTheAirNeverNamesTheDemoUsersOwn) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  auto accounts = world::accountsOf(*w.server);
  world::SampleAccount demo = *accounts->user(world::kDemoUid);
  constexpr long long kOwnLive = 5009;
  demo.withLive({.id = kOwnLive, .title = "我的直播", .startTime = "2023-11-14 20:00:00", .type = 1, .status = 1, .watchCount = 3});
  accounts->addUser(demo);
  const auto rooms = px::test::roomsOnTheAir(*w.server);
  ASSERT_TRUE(std::any_of(rooms.begin(), rooms.end(), [&](const world::SampleLiveRoom& r) {
    return r.live.id == kOwnLive && r.room.anchor.uid == world::kDemoUid;
  })) << "his own live is a room on the air";
  px::test::RawConnection inbox(w.broker.port(), world::kDemoUid, "10001:PHONE:t");
  ASSERT_TRUE(inbox.connected());
  ASSERT_EQ(inbox.subscribe(topics::inboxFilter(world::kDemoUid)), 1);

  // Every seventh notice is that one: four for each room on the air, so that each
  // room would be named by some.
  const std::size_t expected = 4 * rooms.size();
  world::RoomTraffic traffic(*w.server, w.relay,
                             world::TrafficOptions{.giftEvery = 0, .pocketEvery = 0, .noticeEvery = 1});
  for (std::size_t i = 0; i < 7 * expected; ++i) traffic.beat();
  // The notices come one by one among the others the inbox hears.
  std::vector<long long> named;
  inbox.readUntil([&](const px::test::RawConnection::Message& m) {
    auto envelope = os::json::parse(m.payload).value.dict();
    if (envelope.get("type").toInt() != 59) return false;
    auto notice = envelope.get("body").dict();
    EXPECT_EQ(notice.get("body").plainText(), "主播正在直播中，快去看看吧");
    named.push_back(notice.get("roomId").toInt());
    return named.size() >= expected;
  }, 120);
  ASSERT_EQ(named.size(), expected);
  std::set<long long> others;
  for (long long lid : named) {
    EXPECT_NE(lid, kOwnLive) << "told to go and look at his own live";
    auto room = std::find_if(rooms.begin(), rooms.end(), [&](const world::SampleLiveRoom& r) { return r.live.id == lid; });
    ASSERT_NE(room, rooms.end()) << lid << " is no room on the air";
    others.insert(lid);
  }
  EXPECT_GT(others.size(), rooms.size() / 2) << "the notices name the rooms on the air, in turn";
}

// The live that ends: a moment after its first viewer joins the room, the room
// hears the end as an anchor's stop sends it (room message 9 with the live's
// counts), once; the next entry finds the live running again and it does not end a
// second time.
TEST(RoomTrafficTest, TheLiveThatEndsEndsOnceAfterItsFirstViewerJoins) {
  TrafficWorld w;
  ASSERT_TRUE(w.started) << w.broker.log();
  px::test::RawConnection viewer(w.broker.port(), world::kDemoUid, "10001:PHONE:t");
  ASSERT_EQ(viewer.subscribe(topics::roomFilter("room-1001")), 1);
  world::RoomTraffic traffic(*w.server, w.relay,
                             world::TrafficOptions{.liveEnds = 1001, .liveEndsAfter = 0});
  auto enter = [&](long long lid) {
    return px::test::callSignedIn(*w.server, world::kDemoUid, "live.enterLeave",
                                  {{"type", 1}, {"lid", lid}, {"pwd", world::kSamplePassword}})
        .get("state")
        .toBool();
  };
  auto join = [&](const std::string& room) {
    return px::test::callSignedIn(*w.server, world::kDemoUid, "im.getChatSign",
                                  {{"type", 2},
                                   {"uid", world::kDemoUid},
                                   {"self_id", world::kDemoUid},
                                   {"conv_id", room},
                                   {"client_id", world::kDemoUid},
                                   {"action", imsign::kJoinAction}})
        .get("state")
        .toBool();
  };
  EXPECT_FALSE(traffic.endLiveWhenDue());  // nobody has entered yet
  ASSERT_TRUE(enter(1002));
  ASSERT_TRUE(join("room-1002"));
  EXPECT_FALSE(traffic.endLiveWhenDue());  // another live's entry
  ASSERT_TRUE(enter(1001));
  // Entered but not yet in the room: its end would go unheard.
  EXPECT_FALSE(traffic.endLiveWhenDue());
  ASSERT_TRUE(join("room-1001"));
  EXPECT_TRUE(traffic.endLiveWhenDue());
  ASSERT_TRUE(viewer.waitForMessages(1));
  auto end = bodyOf(viewer.received()[0]);
  EXPECT_EQ(end.get("type").toInt(), 9);
  EXPECT_EQ(end.get("roomId").toInt(), 1001);
  auto counts = os::json::parse(end.get("body").str()).value.dict();
  for (const char* key : {"watchCount", "income", "timeLong"}) EXPECT_TRUE(counts.contains(key)) << key;

  ASSERT_TRUE(enter(1001));
  EXPECT_FALSE(traffic.endLiveWhenDue());
}

}  // namespace room_traffic_test
