// A live answers as its room shows, wherever the world speaks of it: the watcher
// count of the entry, the lists and the end is who is in the room (the room's listed
// crowd and the people who entered and have neither left nor stopped answering); an
// anchor's own live shows her own picture and her people; every room's strip is its
// people crowned by its ranking, never its anchor; the Kernix figures of the room
// counter, the end, the card and the home page agree; the anchor is shown followed to
// whoever follows her; the newest lives' crowds move, within a bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"

namespace room_counts_world_test {

namespace world = devserver::world;

using px::test::askSampleUser;

os::Dictionary enter(devserver::DevServer& server, const std::string& uid, long long lid) {
  return askSampleUser(server, uid, "live.enterLeave", {{"type", 1}, {"lid", lid}});
}

// The hot feed's entry of a live.
os::Dictionary listed(devserver::DevServer& server, long long lid) {
  for (long long page = 1; page < 5; ++page)
    for (const auto& e : askSampleUser(server, "10003", "live.liveList", {{"type", 1}, {"pageIndex", page}}).get("list").array())
      if (e.dict().get("id").toInt() == lid) return e.dict();
  return {};
}

TEST(RoomCountsWorld, AnAnchorsOwnLiveShowsHerPictureHerPeopleAndHerIncome) {
  px::test::LiveDevServer s;
  // The demo user follows 小青, who goes live from the app.
  const std::string anchor = "10002", follower = world::kDemoUid, other = "10006";
  const std::string face = s->baseURL() + "/faces/" + anchor + ".png";
  auto followed = askSampleUser(*s, follower, "mobile.relationsHandle", {{"type", 1}, {"tid", anchor}});
  ASSERT_TRUE(followed.get("state").toBool()) << os::json::write(os::Value(followed)).text;

  // Her counter of a new live starts from nothing, not from what she earned before.
  world::walletOf(*s).setKernix(anchor, 8800);
  auto address = askSampleUser(*s, anchor, "live.pushAddress");
  EXPECT_EQ(address.get("total").toInt(), 0);
  long long lid = address.get("lid").toInt();
  ASSERT_TRUE(askSampleUser(*s, anchor, "live.startStop",
                  {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "测试"}})
                  .get("state")
                  .toBool());

  // The hot feed: her face, her picture as the cover, nobody watching yet.
  auto card = listed(*s, lid);
  EXPECT_EQ(card.get("head").plainText(), face);
  EXPECT_EQ(card.get("cover").plainText(), face);
  EXPECT_EQ(card.get("watchCount").toInt(), 0);

  // Each entry counts one more; the anchor is followed by her follower only.
  struct Entry {
    const std::string& uid;
    long long num;
    bool focus;
  } entries[] = {{follower, 1, true}, {other, 2, false}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.uid);
    auto room = enter(*s, e.uid, lid);
    ASSERT_TRUE(room.get("state").toBool());
    EXPECT_EQ(room.get("num").toInt(), e.num);
    EXPECT_EQ(room.get("anchor").dict().get("head").plainText(), face);
    EXPECT_EQ(room.get("anchor").dict().get("focus").toBool(), e.focus);
  }
  EXPECT_EQ(listed(*s, lid).get("watchCount").toInt(), 2);

  // A gift of the second viewer: the room's counter, its givers, her card and her
  // home page all know it.
  ASSERT_TRUE(askSampleUser(*s, other, "gift.sendGift",
                  {{"fromUid", other}, {"toUid", anchor}, {"lid", lid}, {"giftCode", 5}, {"giftNum", 3}, {"flag", 0}})
                  .get("state")
                  .toBool());
  const long long income = 60;
  EXPECT_EQ(askSampleUser(*s, follower, "gift.giftTop", {{"uid", anchor}, {"type", 3}, {"pageIndex", 1}, {"id", lid}})
                .get("incomeAll")
                .toInt(),
            income);
  auto cardOfHer = askSampleUser(*s, follower, "user.infoFree", {{"type", 3}, {"tid", anchor}, {"anchorId", anchor}, {"liveId", lid}});
  EXPECT_GE(cardOfHer.get("userValue").dict().get("scoreReceive").toInt(), income);
  auto home = askSampleUser(*s, follower, "user.info", {{"tid", anchor}});
  EXPECT_EQ(home.get("liveType").toInt(), 1);
  EXPECT_EQ(home.get("user").dict().get("live").toInt(), lid);
  ASSERT_FALSE(home.get("giftTop").array().empty());
  EXPECT_EQ(home.get("giftTop").array()[0].dict().get("uid").plainText(), other);
  EXPECT_EQ(home.get("giftTop").array()[0].dict().get("value").toInt(), income);

  // The strip: the live's giver first, then her other people; the giver, who is in
  // the room too, is not listed a second time among them.
  auto strip = askSampleUser(*s, follower, "live.watchers", {{"lid", lid}, {"pageIndex", 1}});
  ASSERT_EQ(strip.get("userGifts").array().size(), 1u);
  EXPECT_EQ(strip.get("userGifts").array()[0].dict().get("uid").plainText(), other);
  EXPECT_EQ(strip.get("userGifts").array()[0].dict().get("value").toInt(), 1);
  ASSERT_EQ(strip.get("watchers").array().size(), 1u);
  EXPECT_EQ(strip.get("watchers").array()[0].dict().get("uid").plainText(), follower);

  // One leaves: one fewer in the room and its lists.
  ASSERT_TRUE(askSampleUser(*s, other, "live.enterLeave", {{"type", 2}, {"lid", lid}}).get("state").toBool());
  EXPECT_EQ(listed(*s, lid).get("watchCount").toInt(), 1);
  EXPECT_EQ(askSampleUser(*s, follower, "live.watchers", {{"lid", lid}, {"pageIndex", 1}}).get("watchers").array().size(), 1u);

  // The end: everybody who watched, and what the counter showed.
  auto end = askSampleUser(*s, anchor, "live.startStop", {{"type", 2}, {"id", lid}});
  EXPECT_EQ(end.get("watchCount").toInt(), 2);
  EXPECT_EQ(end.get("income").toInt(), income);
}

TEST(RoomCountsWorld, ASampleRoomCountsItsCrowdAndWhoIsInIt) {
  px::test::LiveDevServer s;
  const long long crowd = listed(*s, 1001).get("watchCount").toInt();
  ASSERT_GT(crowd, 0);
  auto room = enter(*s, "10002", 1001);
  EXPECT_EQ(room.get("num").toInt(), crowd + 1);
  EXPECT_FALSE(room.get("anchor").dict().get("focus").toBool());
  EXPECT_EQ(listed(*s, 1001).get("watchCount").toInt(), crowd + 1);
  EXPECT_EQ(askSampleUser(*s, "10002", "live.payInfo", {{"lid", 1001}}).get("num").toInt(), crowd + 1);

  // A follower's entry shows the anchor followed.
  ASSERT_TRUE(askSampleUser(*s, world::kDemoUid, "mobile.relationsHandle", {{"type", 1}, {"tid", "20001"}}).get("state").toBool());
  room = enter(*s, world::kDemoUid, 1001);
  EXPECT_TRUE(room.get("anchor").dict().get("focus").toBool());
  EXPECT_EQ(room.get("num").toInt(), crowd + 2);

  // Entering again counts nobody twice; leaving counts one fewer.
  EXPECT_EQ(enter(*s, world::kDemoUid, 1001).get("num").toInt(), crowd + 2);
  askSampleUser(*s, "10002", "live.enterLeave", {{"type", 2}, {"lid", 1001}});
  EXPECT_EQ(listed(*s, 1001).get("watchCount").toInt(), crowd + 1);
}

// Every list the world sends counts a running live as its room does: a viewer who
// entered is in the list's "watchCount" as in the entry's "num", and the newest
// counters' moving crowd is the room's crowd too.
TEST(RoomCountsWorld, EveryListCountsALiveAsItsRoomDoes) {
  px::test::LiveDevServer s;
  world::setRoomClock(*s, [] { return 0.0; });  // the crowds stand still while the lists are compared
  const std::string viewer = world::kDemoUid, anchor = "10002";
  ASSERT_TRUE(askSampleUser(*s, viewer, "mobile.relationsHandle", {{"type", 1}, {"tid", "20006"}}).get("state").toBool());
  auto address = askSampleUser(*s, anchor, "live.pushAddress");
  const long long own = address.get("lid").toInt();
  ASSERT_TRUE(askSampleUser(*s, anchor, "live.startStop",
                  {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "测试"}})
                  .get("state")
                  .toBool());

  auto find = [](const os::Value& list, const char* key, long long lid) -> os::Value {
    for (const auto& e : list.array())
      if (e.dict().get(key).toInt() == lid) return e.dict().get("watchCount");
    return {};
  };
  using Count = std::function<os::Value(long long lid)>;
  struct Case {
    const char* list;
    long long lid;
    Count count;
  } cases[] = {
      {"hot", 101, [&](long long lid) { return listed(*s, lid).get("watchCount"); }},
      {"followed", 101,
       [&](long long lid) {
         return find(askSampleUser(*s, viewer, "live.liveList", {{"type", 3}, {"pageIndex", 1}}).get("list"), "id", lid);
       }},
      {"newest", 203,
       [&](long long lid) { return find(askSampleUser(*s, viewer, "live.newList", {{"pageIndex", 1}}).get("list"), "id", lid); }},
      {"newest counters", 203,
       [&](long long lid) {
         return find(askSampleUser(*s, viewer, "live.refresh", {{"lids", std::to_string(lid)}}).get("list"), "lid", lid);
       }},
      {"her lives", own,
       [&](long long lid) {
         return find(askSampleUser(*s, viewer, "user.infoFree", {{"type", 2}, {"tid", anchor}, {"page", 1}}).get("result"),
                     "id", lid);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    ASSERT_TRUE(enter(*s, viewer, c.lid).get("state").toBool());
    os::Value listedCount = c.count(c.lid);
    ASSERT_TRUE(listedCount.isNumber());
    // Entering again counts nobody twice: its "num" is the room's count now.
    EXPECT_EQ(listedCount.toInt(), enter(*s, viewer, c.lid).get("num").toInt());
  }
}

// The uids of a list of people ("watchers", "userGifts", a ranking's "list").
std::vector<std::string> uidsOf(const os::Value& list) {
  std::vector<std::string> out;
  for (const auto& e : list.array()) out.push_back(e.dict().get("uid").plainText());
  return out;
}

bool holds(const std::vector<std::string>& uids, const std::string& uid) {
  return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

// A sample room and 小青's usual live: the strip crowns the live's givers as its
// ranking orders them and shows who is in it, never the anchor, who is no viewer of her
// own live even when she enters it.
TEST(RoomCountsWorld, EveryRoomsStripIsItsPeopleCrownedByItsRanking) {
  px::test::LiveDevServer s;
  struct Case {
    long long lid;
    const char* anchor;
  } cases[] = {{1001, "20001"}, {5001, "10002"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lid);
    auto strip = [&] { return askSampleUser(*s, "10004", "live.watchers", {{"lid", c.lid}, {"pageIndex", 1}}); };
    EXPECT_TRUE(strip().get("userGifts").array().empty()) << "nobody gave in this live yet";
    const long long before = askSampleUser(*s, "10004", "live.payInfo", {{"lid", c.lid}}).get("num").toInt();
    ASSERT_TRUE(enter(*s, c.anchor, c.lid).get("state").toBool());
    EXPECT_EQ(askSampleUser(*s, "10004", "live.payInfo", {{"lid", c.lid}}).get("num").toInt(), before)
        << "the anchor counts among her own viewers";
    ASSERT_TRUE(enter(*s, "10004", c.lid).get("state").toBool());
    // 阿杰 gives most, 谨慎的人 less; the anchor stands in her own ranking above both
    // (as a contribution the world seeds), and is no giver of her own strip.
    for (auto [giver, count] : {std::pair{"10003", 3}, std::pair{"10006", 1}})
      ASSERT_TRUE(askSampleUser(*s, giver, "gift.sendGift",
                                {{"fromUid", giver}, {"toUid", c.anchor}, {"lid", c.lid}, {"giftCode", 5}, {"giftNum", count}, {"flag", 0}})
                      .get("state")
                      .toBool());
    world::giftsOf(*s)->addContribution(c.anchor, c.lid, c.anchor, 100000);
    auto row = strip();
    auto ranking = askSampleUser(*s, "10004", "gift.giftTop", {{"uid", c.anchor}, {"type", 2}, {"pageIndex", 1}, {"id", c.lid}});
    auto ranked = uidsOf(ranking.get("list"));
    ASSERT_FALSE(ranked.empty());
    ASSERT_EQ(ranked.front(), c.anchor);
    ranked.erase(ranked.begin());
    EXPECT_EQ(uidsOf(row.get("userGifts")), ranked);
    EXPECT_EQ(uidsOf(row.get("userGifts")), (std::vector<std::string>{"10003", "10006"}));
    for (std::size_t i = 0; i < row.get("userGifts").array().size(); ++i)
      EXPECT_EQ(row.get("userGifts").array()[i].dict().get("value").toInt(), static_cast<long long>(i + 1));
    auto watchers = uidsOf(row.get("watchers"));
    EXPECT_TRUE(holds(watchers, "10004")) << "who is in the room";
    for (const char* uid : {c.anchor, "10003", "10006"}) EXPECT_FALSE(holds(watchers, uid)) << uid << " among the watchers";
  }
}

// A viewer whose app stops answering (it asks for the strip no more) leaves the room's
// count once the broker would have let her go, and is counted again once heard, as long
// as she has not left; one who answers stays, and so does a visitor the world brings
// into an anchor's live.
TEST(RoomCountsWorld, AViewerWhoStopsAnsweringLeavesTheCount) {
  devserver::Options options;
  options.world.live.visitors = {"10003"};
  px::test::LiveDevServer s(options);
  double now = 1000;
  world::setRoomClock(*s, [&now] { return now; });
  const long long crowd = listed(*s, 1001).get("watchCount").toInt();
  auto address = askSampleUser(*s, "10002", "live.pushAddress");
  const long long own = address.get("lid").toInt();
  ASSERT_TRUE(askSampleUser(*s, "10002", "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "测试"}})
                  .get("state")
                  .toBool());
  ASSERT_TRUE(enter(*s, world::kDemoUid, 1001).get("state").toBool());
  ASSERT_TRUE(enter(*s, "10004", 1001).get("state").toBool());
  auto count = [&](long long lid) { return askSampleUser(*s, "10006", "live.payInfo", {{"lid", lid}}).get("num").toInt(); };
  EXPECT_EQ(count(1001), crowd + 2);
  EXPECT_EQ(count(own), 1) << "the visitor";

  // The demo user's strip asks again now and then; 木子's app died at once.
  const double silence = world::kViewerSilenceSeconds;
  now += silence - 5;
  askSampleUser(*s, world::kDemoUid, "live.watchers", {{"lid", 1001}, {"pageIndex", 1}});
  EXPECT_EQ(count(1001), crowd + 2) << "not silent long enough yet";
  now += 10;
  EXPECT_EQ(count(1001), crowd + 1);
  EXPECT_EQ(listed(*s, 1001).get("watchCount").toInt(), crowd + 1);
  EXPECT_FALSE(holds(uidsOf(askSampleUser(*s, "10006", "live.watchers", {{"lid", 1001}, {"pageIndex", 1}}).get("watchers")), "10004"))
      << "gone from the strip too";
  now += silence;
  EXPECT_EQ(count(1001), crowd);
  now += 3600;
  EXPECT_EQ(count(own), 1) << "the visitor stays";

  // 木子's network comes back: she never left the room, and her strip asks again every
  // 5.1 s; she counts again from its first ask, and stays. The demo user left while
  // silent: heard again, she counts no more.
  auto stripOf = [&](const std::string& uid) {
    return uidsOf(askSampleUser(*s, uid, "live.watchers", {{"lid", 1001}, {"pageIndex", 1}}).get("watchers"));
  };
  askSampleUser(*s, world::kDemoUid, "live.enterLeave", {{"type", 2}, {"lid", 1001}});
  for (int ask = 0; ask < 20; ++ask, now += 5.1) {
    SCOPED_TRACE(ask);
    EXPECT_TRUE(holds(stripOf("10004"), "10004"));
    EXPECT_FALSE(holds(stripOf(world::kDemoUid), world::kDemoUid));
    EXPECT_EQ(count(1001), crowd + 1);
  }
  // Coming back counts her once.
  askSampleUser(*s, "10004", "live.enterLeave", {{"type", 2}, {"lid", 1001}});
  EXPECT_EQ(enter(*s, "10004", 1001).get("num").toInt(), crowd + 1);
}

// The newest lives' crowds come and go as time passes, the same for everyone who asks
// however often they ask, and stay within a bound: two hours of asking every half
// minute, and the second hour's crowds are within what the first hour's were.
TEST(RoomCountsWorld, TheNewestCrowdsMoveWithinABound) {
  px::test::LiveDevServer s;
  double now = 0;
  world::setRoomClock(*s, [&now] { return now; });
  auto counts = [&](const std::string& who) {
    std::map<long long, long long> out;
    for (const auto& e : askSampleUser(*s, who, "live.refresh", {{"lids", "200,201,202,203,204,205,206,207,208,209"}}).get("list").array())
      out[e.dict().get("lid").toInt()] = e.dict().get("watchCount").toInt();
    return out;
  };
  std::map<long long, std::pair<long long, long long>> firstHour;  // lid -> lowest, highest
  for (int step = 0; step < 240; ++step, now += 30) {
    auto mine = counts(world::kDemoUid);
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(counts("10003"), mine) << "another client asking at the same moment";
    for (const auto& [lid, n] : mine) {
      SCOPED_TRACE(lid);
      if (step < 120) {
        auto [at, fresh] = firstHour.try_emplace(lid, n, n);
        at->second = {std::min(at->second.first, n), std::max(at->second.second, n)};
      } else {
        ASSERT_TRUE(firstHour.count(lid));
        EXPECT_GE(n, firstHour[lid].first);
        EXPECT_LE(n, firstHour[lid].second);
      }
    }
  }
  for (const auto& [lid, range] : firstHour) EXPECT_LT(range.first, range.second) << lid << " never moved";
}

}  // namespace room_counts_world_test
