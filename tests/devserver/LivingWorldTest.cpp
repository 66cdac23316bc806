// The world agrees with itself and keeps agreeing as it runs: a live is listed, badged
// or counted as on the air only while it is a room of the world with its stream; an
// anchor is on the air in one room at most; each list holds what the world has (the
// follow feed every followed anchor on the air and her replays, a person's lives the
// live she is in, the newest feed only lives its rows enter); a room, its list
// entries, its anchor's card, home page and ranking count from one place; every
// replay listed plays and says how long it is. The hour is the traffic's own clock,
// driven by the test, not a wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Traffic.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace living_world_test {

namespace world = devserver::world;

using px::test::askSampleUser;

std::string text(const os::Value& v) { return os::json::write(v).text; }

// A world as scripts/lib/world.sh starts it: the sample replay in the recordings (a
// real recording of a few seconds is not needed to serve one: its bytes are served),
// the filler clip the listed lives play, the relay linked to the broker. Its rooms
// keep their time by the test's clock, `now`.
struct World : px::test::RelayedDevServer {
  World() {
    world::setRoomClock(*server, [this] { return now; });
    std::ofstream(dir.path() + "/filler.flv", std::ios::binary) << "FLV";
    std::ofstream(dir.path() + "/r2001.flv", std::ios::binary) << std::string(4096, 'r');
    started = relay.start();
    world::LiveOptions o = world::liveOptionsOf(*server);
    o.recordingsDir = dir.path();
    o.fillerClip = dir.path() + "/filler.flv";
    world::configureLive(*server, o);
    world::linkSampleWorldRelay(*server, relay);
  }

  px::test::TempDir dir;
  bool started = false;
  double now = 0;
};

using px::test::roomsOnTheAir;

// Whether the world has the room's stream: a sample live its anchor publishes (every
// one unless the options name those on the air), a live of the lists playing the
// filler clip, or an anchor's own live from the app.
bool hasStream(const world::LiveOptions& o, const world::SampleLiveRoom& r) {
  const std::string& s = r.room.streamName;
  if (s == "feed" + std::to_string(r.live.id)) return !o.fillerClip.empty();
  if (s == "s" + std::to_string(r.live.id))
    return o.onAir.empty() || std::find(o.onAir.begin(), o.onAir.end(), r.live.id) != o.onAir.end();
  return s == "a" + std::to_string(r.live.id);
}

// Every list entry the world sends that says a live is on the air, with where it came from.
struct Listed {
  std::string where;
  os::Dictionary entry;  // "id", "uid", "watchCount"
};

std::vector<Listed> listedLives(devserver::DevServer& s, const std::string& viewer) {
  std::vector<Listed> out;
  auto add = [&](const std::string& where, const os::Value& list) {
    for (const auto& e : list.array())
      if (e.dict().get("status").toInt() == 1) out.push_back({where, e.dict()});
  };
  for (long long page = 1; page <= 3; ++page) {
    add("hot", askSampleUser(s, viewer, "live.liveList", {{"type", 1}, {"pageIndex", page}}).get("list"));
    add("followed", askSampleUser(s, viewer, "live.liveList", {{"type", 3}, {"pageIndex", page}}).get("list"));
    add("newest", askSampleUser(s, viewer, "live.newList", {{"pageIndex", page}}).get("list"));
  }
  for (const auto& uid : world::accountsOf(s)->uids())
    add("lives of " + uid, askSampleUser(s, viewer, "user.infoFree", {{"type", 2}, {"tid", uid}, {"page", 1}}).get("result"));
  return out;
}

// The badges: home pages, the search and the follow lists name a user live (and in
// which live) only while she is in a running room of the world.
void expectBadgesFollowRooms(devserver::DevServer& s, const std::string& viewer) {
  std::map<std::string, const world::SampleLiveRoom*> roomOf;
  auto rooms = roomsOnTheAir(s);
  for (const auto& r : rooms) roomOf[r.room.anchor.uid] = &r;
  auto expectedType = [&](const std::string& uid) -> long long {
    auto it = roomOf.find(uid);
    return it == roomOf.end() ? 0 : it->second->room.type == 2 ? 2 : 1;
  };
  for (const auto& uid : world::accountsOf(s)->uids()) {
    SCOPED_TRACE("home page of " + uid);
    auto home = askSampleUser(s, viewer, "user.info", {{"tid", uid}});
    if (!home.get("state").toBool()) continue;
    EXPECT_EQ(home.get("liveType").toInt(), expectedType(uid));
    long long live = home.get("user").dict().get("live").toInt();
    EXPECT_EQ(live, roomOf.count(uid) ? roomOf[uid]->live.id : 0);
  }
  for (const char* name : {"小青", "阿杰", "夜猫主播", "米粒", "大熊"})
    for (const auto& row : askSampleUser(s, viewer, "user.infoFree", {{"type", 1}, {"name", name}, {"page", 1}}).get("result").array()) {
      SCOPED_TRACE(std::string("search ") + name + ": " + text(row));
      EXPECT_EQ(row.dict().get("live").toInt(), expectedType(row.dict().get("uid").plainText()));
    }
  for (long long type : {1, 2})
    for (const auto& row :
         askSampleUser(s, viewer, "mobile.getRelations", {{"type", type}, {"searchUid", viewer}, {"pageIndex", 1}}).get("result").array()) {
      SCOPED_TRACE("relations: " + text(row));
      EXPECT_EQ(row.dict().get("live").toInt(), expectedType(row.dict().get("uid").plainText()));
    }
}

// What a person would see of the world now: every live listed as on the air is a
// room with its stream whose count is the entry's; no anchor is on the air twice.
void expectListsAreRooms(devserver::DevServer& s, const std::string& viewer) {
  const auto options = world::liveOptionsOf(s);
  auto rooms = roomsOnTheAir(s);
  std::set<std::string> anchors;
  for (const auto& r : rooms) {
    SCOPED_TRACE("room " + std::to_string(r.live.id));
    EXPECT_TRUE(anchors.insert(r.room.anchor.uid).second) << r.room.anchor.name << " is on the air twice";
    EXPECT_TRUE(hasStream(options, r)) << r.room.streamName;
  }
  auto listed = listedLives(s, viewer);
  EXPECT_GT(listed.size(), 20u);
  for (const auto& l : listed) {
    const long long id = l.entry.get("id").toInt();
    SCOPED_TRACE(l.where + ": " + text(l.entry));
    auto room = std::find_if(rooms.begin(), rooms.end(), [&](const auto& r) { return r.live.id == id; });
    ASSERT_NE(room, rooms.end()) << "listed as on the air, but no room";
    EXPECT_EQ(l.entry.get("uid").plainText(), room->room.anchor.uid);
    // The room's count, as its entry shows it (payInfo enters nobody).
    auto info = askSampleUser(s, viewer, "live.payInfo", {{"lid", id}});
    ASSERT_TRUE(info.get("state").toBool());
    EXPECT_TRUE(info.get("status").toBool());
    EXPECT_EQ(l.entry.get("watchCount").toInt(), info.get("num").toInt());
  }
}

// Everyone's income is one figure: her card in a room, her home page and the total of
// her gift ranking.
void expectIncomeIsTheRankings(devserver::DevServer& s, const std::string& viewer) {
  for (const auto& uid : world::accountsOf(s)->uids()) {
    SCOPED_TRACE("income of " + uid);
    const long long ranking =
        askSampleUser(s, viewer, "gift.giftTop", {{"uid", uid}, {"type", 1}, {"pageIndex", 1}}).get("incomeAll").toInt();
    auto card = askSampleUser(s, viewer, "user.infoFree", {{"type", 3}, {"tid", uid}, {"anchorId", uid}, {"liveId", 1001}});
    EXPECT_EQ(card.get("userValue").dict().get("scoreReceive").toInt(), ranking);
    auto home = askSampleUser(s, viewer, "user.info", {{"tid", uid}});
    if (home.get("state").toBool()) EXPECT_EQ(home.get("userValue").dict().get("scoreReceive").toInt(), ranking);
  }
}

// A person's account, made here today: its uid and key.
std::pair<std::string, std::string> registerPhone(devserver::DevServer& s, const std::string& phone) {
  auto call = [&](const char* command, const os::Dictionary& p) {
    return px::test::callDevServer(s, command, text(os::Value(p)));
  };
  call("user.phone", {{"type", 1}, {"number", phone}});
  auto code = world::accountsOf(s)->lastCodeFor(phone);
  if (!code) return {};
  call("user.phone", {{"type", 3}, {"number", phone}, {"checkCode", *code}});
  auto reply = call("user.register", {{"number", phone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", "新人"}, {"gender", 1}});
  if (!reply.get("state").toBool()) return {};
  return {reply.get("user").dict().get("uid").plainText(), reply.get("loginKey").plainText()};
}

// All of a list's entries, page after page until one comes empty.
std::vector<os::Dictionary> allPages(devserver::DevServer& s, const std::string& viewer, const char* command,
                                     os::Dictionary params, const char* pageKey, const char* listKey) {
  std::vector<os::Dictionary> out;
  for (long long page = 1; page < 30; ++page) {
    params.set(pageKey, page);
    auto list = askSampleUser(s, viewer, command, params.copy()).get(listKey).array();
    if (list.empty()) break;
    for (const auto& e : list) out.push_back(e.dict());
  }
  return out;
}

// The live the newcomers' banner page (小青's) enters, once it is checked to be her
// room on the air.
long long bannerPageLive(devserver::DevServer& s, const std::string& viewer) {
  auto got = px::test::httpRequest(s.baseURL() + "/feeds/page0");
  EXPECT_EQ(got.status, 200);
  std::smatch m;
  if (!std::regex_search(got.body, m, std::regex("/app/1@#([0-9]+)"))) {
    ADD_FAILURE() << "no live on the page: " << got.body;
    return 0;
  }
  const long long lid = std::stoll(m[1]);
  auto room = askSampleUser(s, viewer, "live.payInfo", {{"lid", lid}});
  EXPECT_TRUE(room.get("state").toBool()) << lid << " " << text(os::Value(room));
  EXPECT_TRUE(room.get("status").toBool());
  EXPECT_EQ(room.get("anchor").dict().get("uid").plainText(), "10002");
  return lid;
}

// 小青 and 阿杰 are on the air as their home pages say: their lives are rooms one
// enters, with streams, counted as listed; once 小青 goes live from the app that live
// is hers alone and the other is over, and once she ends it she is on the air nowhere.
TEST(LivingWorld, AUserListedAsLiveIsInARoomThatPlays) {
  World w;
  auto& s = *w.server;
  const std::string viewer = world::kDemoUid;
  struct Case {
    const char* uid;
    long long type;
  } cases[] = {{"10002", 1}, {"10003", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    auto home = askSampleUser(s, viewer, "user.info", {{"tid", c.uid}});
    ASSERT_EQ(home.get("liveType").toInt(), c.type) << text(os::Value(home));
    const long long lid = home.get("user").dict().get("live").toInt();
    auto lives = askSampleUser(s, viewer, "user.infoFree", {{"type", 2}, {"tid", c.uid}, {"page", 1}}).get("result");
    auto listed = std::find_if(lives.array().begin(), lives.array().end(),
                               [&](const os::Value& e) { return e.dict().get("id").toInt() == lid; });
    ASSERT_NE(listed, lives.array().end()) << text(lives);
    auto room = askSampleUser(s, viewer, "live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", world::kSamplePassword}});
    ASSERT_TRUE(room.get("state").toBool()) << text(os::Value(room));
    EXPECT_TRUE(room.get("status").toBool());
    EXPECT_EQ(room.get("type").toInt(), c.type);
    EXPECT_EQ(room.get("anchor").dict().get("uid").plainText(), c.uid);
    EXPECT_EQ(room.get("streamName").plainText(), "feed" + std::to_string(lid));
    EXPECT_EQ(room.get("num").toInt(), listed->dict().get("watchCount").toInt() + 1);
  }
  expectBadgesFollowRooms(s, viewer);

  EXPECT_EQ(bannerPageLive(s, viewer), 5001);

  auto address = askSampleUser(s, "10002", "live.pushAddress");
  ASSERT_TRUE(askSampleUser(s, "10002", "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "新的"}})
                  .get("state")
                  .toBool());
  auto home = askSampleUser(s, viewer, "user.info", {{"tid", "10002"}});
  EXPECT_EQ(home.get("user").dict().get("live").toInt(), address.get("lid").toInt());
  EXPECT_EQ(bannerPageLive(s, viewer), address.get("lid").toInt()) << "the newcomers' page takes you where she is";
  // One live per anchor: her usual live ended as she went on the air, and is a replay.
  auto usual = askSampleUser(s, viewer, "live.payInfo", {{"lid", 5001}});
  EXPECT_TRUE(usual.get("state").toBool()) << text(os::Value(usual));
  EXPECT_FALSE(usual.get("status").toBool()) << "her usual live is over";
  EXPECT_EQ(world::accountsOf(s)->user("10002")->live, address.get("lid").toInt()) << "her account's live now";
  expectBadgesFollowRooms(s, viewer);
  expectListsAreRooms(s, viewer);

  // Her live from the app ends: she is on the air nowhere, and no badge, list, room or
  // home page says she is.
  world::accountsOf(s)->follow(viewer, "10002");
  ASSERT_TRUE(askSampleUser(s, "10002", "live.startStop", {{"type", 2}, {"id", address.get("lid")}}).get("state").toBool());
  EXPECT_EQ(askSampleUser(s, viewer, "user.info", {{"tid", "10002"}}).get("user").dict().get("live").toInt(), 0);
  EXPECT_EQ(world::accountsOf(s)->user("10002")->live, 0);
  for (const auto& r : roomsOnTheAir(s)) EXPECT_NE(r.room.anchor.uid, "10002") << r.live.id;
  for (const auto& e : allPages(s, viewer, "live.liveList", {{"type", 3}}, "pageIndex", "list"))
    EXPECT_FALSE(e.get("uid").plainText() == "10002" && e.get("status").toInt() == 1) << text(os::Value(e));
  expectBadgesFollowRooms(s, viewer);
  expectListsAreRooms(s, viewer);
}

// A follower sees the anchor followed in every room she is on the air in.
TEST(LivingWorld, AFollowedAnchorIsFollowedInHerRoom) {
  World w;
  auto& s = *w.server;
  for (const auto& r : roomsOnTheAir(s)) {
    SCOPED_TRACE(std::to_string(r.live.id) + " " + r.room.anchor.name);
    const std::string anchor = r.room.anchor.uid;
    const std::string follower = world::kDemoUid;
    world::walletOf(s).setDiamonds(follower, 100000);  // the paid rooms
    ASSERT_TRUE(askSampleUser(s, follower, "mobile.relationsHandle", {{"type", 1}, {"tid", anchor}}).get("state").toBool());
    auto room = askSampleUser(s, follower, "live.enterLeave", {{"type", 1}, {"lid", r.live.id}, {"pwd", world::kSamplePassword}, {"pay", "pay"}});
    ASSERT_TRUE(room.get("state").toBool()) << text(os::Value(room));
    EXPECT_TRUE(room.get("anchor").dict().get("focus").toBool());
    EXPECT_TRUE(askSampleUser(s, follower, "user.info", {{"tid", anchor}}).get("relation").toBool());
  }
}

// Each list holds what the world has: following everyone, the follow feed lists
// every room on the air and every replay listed anywhere; a person's lives list holds
// the live she is on the air in and every live a feed lists under her name, and her home
// page counts her lives as the list has them; every row of the newest feed enters as
// that feed enters it, with no fee and no password.
TEST(LivingWorld, EachListHoldsWhatTheWorldHasOnTheAir) {
  World w;
  auto& s = *w.server;
  const std::string viewer = world::kDemoUid;
  auto accounts = world::accountsOf(s);
  for (const auto& uid : accounts->uids())
    if (uid != viewer) accounts->follow(viewer, uid);
  const auto rooms = roomsOnTheAir(s);

  std::set<long long> onTheAir, replays;
  for (const auto& r : rooms) onTheAir.insert(r.live.id);
  const auto hot = allPages(s, viewer, "live.liveList", {{"type", 1}}, "pageIndex", "list");
  const auto followed = allPages(s, viewer, "live.liveList", {{"type", 3}}, "pageIndex", "list");
  for (const auto& e : hot)
    if (e.get("status").toInt() == 0) replays.insert(e.get("id").toInt());
  std::map<std::string, std::set<long long>> livesOf;
  for (const auto& uid : accounts->uids()) {
    SCOPED_TRACE("lives of " + uid);
    auto lives = allPages(s, viewer, "user.infoFree", {{"type", 2}, {"tid", uid}}, "page", "result");
    std::set<long long> running;
    for (const auto& e : lives) {
      livesOf[uid].insert(e.get("id").toInt());
      if (e.get("status").toInt() != 0) running.insert(e.get("id").toInt());
      else if (uid != viewer) replays.insert(e.get("id").toInt());  // he follows everyone but himself
    }
    auto room = std::find_if(rooms.begin(), rooms.end(), [&](const auto& r) { return r.room.anchor.uid == uid; });
    EXPECT_EQ(running, room == rooms.end() ? std::set<long long>{} : std::set<long long>{room->live.id});
    auto home = askSampleUser(s, viewer, "user.info", {{"tid", uid}});
    if (home.get("state").toBool())
      EXPECT_EQ(home.get("userValue").dict().get("liveNum").toInt(), static_cast<long long>(lives.size()));
  }

  // Every live a feed lists under a person's name is in her lives list.
  for (const auto* feed : {&hot, &followed})
    for (const auto& e : *feed)
      EXPECT_TRUE(livesOf[e.get("uid").plainText()].count(e.get("id").toInt()))
          << e.get("id").toInt() << " is not in the lives list of " << e.get("uid").plainText();

  // The follow feed lists each live once, those on the air before the replays.
  std::set<long long> followedLive, followedReplays, followedIds;
  bool replaysBegan = false;
  for (const auto& e : followed) {
    const long long id = e.get("id").toInt();
    const bool onTheAirNow = e.get("status").toInt() != 0;
    EXPECT_FALSE(onTheAirNow && replaysBegan) << "live " << id << " listed after a replay";
    replaysBegan = replaysBegan || !onTheAirNow;
    EXPECT_TRUE(followedIds.insert(id).second) << id << " listed twice";
    (onTheAirNow ? followedLive : followedReplays).insert(id);
  }
  EXPECT_EQ(followedLive, onTheAir);
  for (long long id : {1001, 1004, 200, 209, 5001, 5002}) EXPECT_TRUE(followedLive.count(id)) << id;
  for (long long id : replays) EXPECT_TRUE(followedReplays.count(id)) << "replay " << id << " not in the follow feed";
  for (long long id : {2001, 2002}) EXPECT_TRUE(followedReplays.count(id)) << id;

  auto newest = allPages(s, viewer, "live.newList", {}, "pageIndex", "list");
  ASSERT_FALSE(newest.empty());
  for (const auto& e : newest) {
    const long long id = e.get("id").toInt();
    SCOPED_TRACE("newest " + std::to_string(id));
    EXPECT_EQ(e.get("enterFee").toInt(), 0);
    EXPECT_EQ(e.get("pwd").toInt(), 0);
    // The newest feed's entry: "live.enterLeave" with the live's id and nothing else.
    auto room = askSampleUser(s, viewer, "live.enterLeave", {{"type", 1}, {"lid", id}});
    EXPECT_TRUE(room.get("state").toBool()) << text(os::Value(room));
    EXPECT_TRUE(room.get("status").toBool());
  }
}

// Every replay the world lists plays (with the entry's token where it asks for a
// password); how long one says it is, LiveWorld.AReplaysEntryCarriesItsRecordingsLength
// checks on a real recording.
TEST(LivingWorld, EveryListedReplayPlays) {
  World w;
  auto& s = *w.server;
  const std::string viewer = world::kDemoUid;
  std::map<long long, std::string> replays;  // id -> where listed
  auto add = [&](const std::string& where, const os::Value& list) {
    for (const auto& e : list.array())
      if (e.dict().get("status").toInt() == 0) replays.emplace(e.dict().get("id").toInt(), where);
  };
  for (long long page = 1; page <= 3; ++page) add("hot", askSampleUser(s, viewer, "live.liveList", {{"type", 1}, {"pageIndex", page}}).get("list"));
  for (const auto& uid : world::accountsOf(s)->uids())
    add("lives of " + uid, askSampleUser(s, viewer, "user.infoFree", {{"type", 2}, {"tid", uid}, {"page", 1}}).get("result"));
  ASSERT_TRUE(replays.count(2002)) << "the password replay is listed";
  ASSERT_GT(replays.size(), 5u);
  for (const auto& [id, where] : replays) {
    SCOPED_TRACE(where + ": " + std::to_string(id));
    auto room = askSampleUser(s, viewer, "live.payInfo", {{"lid", id}});
    ASSERT_TRUE(room.get("state").toBool()) << text(os::Value(room));
    EXPECT_FALSE(room.get("status").toBool());
    if (room.get("hasPwd").toBool())
      room = askSampleUser(s, viewer, "live.enterLeave", {{"type", 1}, {"lid", id}, {"pwd", world::kSamplePassword}});
    const std::string url = room.get("url").plainText();
    ASSERT_FALSE(url.empty());
    auto got = px::test::httpRequest(url, {"Range: bytes=0-99"});
    EXPECT_TRUE(got.status == 200 || got.status == 206) << url << " " << got.status;
  }
}

// A person's account made today has the experience it earned, and nothing more.
TEST(LivingWorld, AnAccountMadeTodayHasOnlyTheExperienceItEarned) {
  World w;
  auto& s = *w.server;
  auto [uid, key] = registerPhone(s, "13912340066");
  ASSERT_FALSE(uid.empty());
  auto level = [&] {
    return px::test::callDevServer(s, "user.level", text(os::Value(os::Dictionary{{"uid", uid}, {"loginKey", key}, {"type", 1}})),
                                   text(os::Value(os::Dictionary{{"uid", uid}, {"loginKey", key}})))
        .get("userLevel")
        .dict();
  };
  auto fresh = level();
  EXPECT_EQ(fresh.get("today").toInt(), 0) << text(os::Value(fresh));
  EXPECT_EQ(fresh.get("week").toInt(), 0);
  EXPECT_EQ(fresh.get("value").toInt(), 0);
  // Watching earns a point a minute, as the level rule says, for the minutes she spent
  // in rooms since her last report, and no more; a report that is no minutes of one
  // stay earns nothing.
  const os::Dictionary session{{"uid", uid}, {"loginKey", key}};
  auto as = [&](const char* command, os::Dictionary p) {
    p.set("uid", uid);
    return px::test::callDevServer(s, command, text(os::Value(p)), text(os::Value(session)));
  };
  auto watched = [&](long long minutes) { return as("user.level", {{"type", 3}, {"watchValue", minutes}}); };
  // In a room her app is heard from every few seconds (the watcher strip).
  auto watch = [&](long long lid, double seconds) {
    for (double until = w.now + seconds; w.now < until;) {
      w.now = std::min(until, w.now + 5);
      world::heardInRoom(s, lid, uid);
    }
  };
  auto stay = [&](long long lid, double seconds) {
    ASSERT_TRUE(as("live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", world::kSamplePassword}}).get("state").toBool());
    watch(lid, seconds);
    ASSERT_TRUE(as("live.enterLeave", {{"type", 2}, {"lid", lid}}).get("state").toBool());
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(watched(1440).get("state").toBool()) << "in no room: nothing to credit";
  EXPECT_EQ(level().get("value").toInt(), 0);
  stay(1001, 200);
  w.now += 3600;  // out of the rooms
  EXPECT_TRUE(watched(1440).get("state").toBool());
  EXPECT_EQ(level().get("value").toInt(), 3) << "three whole minutes in the room";
  EXPECT_TRUE(watched(3).get("state").toBool());
  EXPECT_EQ(level().get("value").toInt(), 3) << "those minutes were reported";
  // Two stays since, one still going on as she reports.
  stay(1002, 61);
  ASSERT_TRUE(as("live.enterLeave", {{"type", 1}, {"lid", 1001}}).get("state").toBool());
  watch(1001, 70);
  EXPECT_TRUE(watched(1).get("state").toBool());
  EXPECT_EQ(level().get("value").toInt(), 4) << "no more than she reported";
  watch(1001, 45);
  EXPECT_TRUE(watched(2).get("state").toBool());
  EXPECT_EQ(level().get("value").toInt(), 4) << "45 s since the last report";
  // Silent in the room for ten minutes, she was no longer in it.
  w.now += 600;
  ASSERT_TRUE(as("live.enterLeave", {{"type", 2}, {"lid", 1001}}).get("state").toBool());
  EXPECT_TRUE(watched(10).get("state").toBool());
  EXPECT_EQ(level().get("value").toInt(), 4);
  for (long long nonsense : {0LL, -5LL, 1LL << 62}) EXPECT_FALSE(watched(nonsense).get("state").toBool()) << nonsense;
  auto earned = level();
  EXPECT_EQ(earned.get("value").toInt(), 4) << text(os::Value(earned));
  EXPECT_EQ(earned.get("today").toInt(), 4);
  EXPECT_EQ(earned.get("week").toInt(), 4);
  // The sample users watched and gave before today.
  auto sample = askSampleUser(s, world::kDemoUid, "user.level", {{"type", 1}}).get("userLevel").dict();
  EXPECT_GT(sample.get("week").toInt(), 0);
}

// The lines a member of a live's room has heard: the room's messages about it.
std::vector<os::Dictionary> roomLines(px::test::RawConnection& ear, long long lid) {
  std::vector<os::Dictionary> out;
  for (const auto& m : ear.received()) {
    auto envelope = os::json::parse(m.payload);
    if (!envelope.ok() || !envelope.value.isDictionary() || envelope.value.dict().get("type").toInt() != 30) continue;
    auto body = envelope.value.dict().get("body").dict();
    if (body.get("roomId").toInt() == lid) out.push_back(body);
  }
  return out;
}

// The watcher count a member's header shows: the last one its room told it (by an entry
// line or a count line), once it is `expected` (a generous deadline guards only against
// a hang); -1 when it heard none.
long long headerCount(px::test::RawConnection& ear, long long lid, long long expected) {
  long long shown = -1;
  ear.waitUntil([&] {
    shown = -1;
    for (const auto& line : roomLines(ear, lid))
      if (long long type = line.get("type").toInt(); type == 6 || type == 7 || type == 8) shown = line.get("roomNum").toInt();
    return shown == expected;
  });
  return shown;
}

// A live 阿杰 runs from the app: its anchor reads who comes in as in every room, and
// every change of its people reaches his header, a fall as much as a rise: a viewer who
// leaves by ✕, one whose app died (noticed by his strip's next ask, or by the world's own
// beat when nobody asks) and one heard again after her silence.
TEST(LivingWorld, ALiveFromTheAppTellsItsAnchorWhoComesAndEveryChangeOfItsCount) {
  World w;
  ASSERT_TRUE(w.started) << w.broker.log();
  auto& s = *w.server;
  const std::string anchor = "10003";
  auto address = askSampleUser(s, anchor, "live.pushAddress");
  const long long lid = address.get("lid").toInt();
  ASSERT_TRUE(askSampleUser(s, anchor, "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "测试"}})
                  .get("state")
                  .toBool());
  px::test::RawConnection header(w.broker.port(), anchor, anchor + ":PHONE:t");
  ASSERT_TRUE(header.connected());
  ASSERT_EQ(header.subscribe(os::im::topics::roomFilter(world::roomConversationOf(lid))), 1);
  world::RoomTraffic traffic(s, w.relay, world::TrafficOptions{.clock = [&w] { return w.now; }});
  auto enter = [&](const char* uid) {
    ASSERT_TRUE(askSampleUser(s, uid, "live.enterLeave", {{"type", 1}, {"lid", lid}}).get("state").toBool());
  };
  auto strip = [&](const std::string& uid) { askSampleUser(s, uid, "live.watchers", {{"lid", lid}, {"pageIndex", 1}}); };
  const double silence = world::kViewerSilenceSeconds + 1;

  enter("10004");
  EXPECT_EQ(headerCount(header, lid, 1), 1);
  // The entry line reads as in every room: who came, and that she came.
  auto lines = roomLines(header, lid);
  auto entry = std::find_if(lines.begin(), lines.end(), [](const os::Dictionary& l) { return l.get("type").toInt() == 6; });
  ASSERT_NE(entry, lines.end());
  EXPECT_EQ(entry->get("name").plainText(), world::accountsOf(s)->user("10004")->name);
  EXPECT_EQ(entry->get("body").plainText(), "来了");
  ASSERT_TRUE(askSampleUser(s, "10004", "live.enterLeave", {{"type", 2}, {"lid", lid}}).get("state").toBool());
  EXPECT_EQ(headerCount(header, lid, 0), 0) << "a viewer left by ✕";

  enter("10006");
  EXPECT_EQ(headerCount(header, lid, 1), 1);
  w.now += silence;
  strip(anchor);
  EXPECT_EQ(headerCount(header, lid, 0), 0) << "a viewer whose app died, noticed by the anchor's strip";

  strip("10006");
  EXPECT_EQ(headerCount(header, lid, 1), 1) << "she was let in and never left: heard again, she is back";

  w.now += silence;
  traffic.tick();
  EXPECT_EQ(headerCount(header, lid, 0), 0) << "a viewer whose app died, noticed by the world's beat";
}

// An hour of the world, by the traffic's clock: chat, gifts and red pockets in every
// room, the newest lives' crowds moving, viewers coming and going and an anchor going
// live from the app and ending; every ten minutes the lists, rooms, badges, cards and
// home pages still agree.
TEST(LivingWorld, AnHourOfTheWorldAgreesWithItself) {
  World w;
  ASSERT_TRUE(w.started) << w.broker.log();
  auto& s = *w.server;
  const std::string viewer = world::kDemoUid;
  for (const auto& r : roomsOnTheAir(s)) world::accountsOf(s)->follow(viewer, r.room.anchor.uid);

  double& now = w.now;
  world::RoomTraffic traffic(s, w.relay, world::TrafficOptions{.clock = [&now] { return now; }});
  expectIncomeIsTheRankings(s, viewer);
  // What each anchor's card and room counter showed at the start: from then on both
  // grow by the gifts of her one room.
  std::map<long long, long long> kernixAtStart, cardAtStart;
  auto kernix = [&](const world::SampleLiveRoom& r) {
    return askSampleUser(s, viewer, "gift.giftTop", {{"uid", r.room.anchor.uid}, {"type", 3}, {"pageIndex", 1}, {"id", r.live.id}})
        .get("incomeAll")
        .toInt();
  };
  auto card = [&](const world::SampleLiveRoom& r) {
    auto c = askSampleUser(s, viewer, "user.infoFree",
                 {{"type", 3}, {"tid", r.room.anchor.uid}, {"anchorId", r.room.anchor.uid}, {"liveId", r.live.id}});
    return c.get("userValue").dict().get("scoreReceive").toInt();
  };
  for (const auto& r : roomsOnTheAir(s)) {
    kernixAtStart[r.live.id] = kernix(r);
    cardAtStart[r.live.id] = card(r);
  }

  std::string ownLive;
  std::size_t beats = 0;
  for (int second = 0; second <= 3600; ++second) {
    now = second;
    beats += static_cast<std::size_t>(traffic.tick());
    // The newest page asks for its crowds every half minute, and people come and go.
    if (second % 30 == 0) askSampleUser(s, viewer, "live.refresh", {{"lids", "200,201,202,203,204,205,206,207,208,209"}});
    if (second % 90 == 0) askSampleUser(s, "10004", "live.enterLeave", {{"type", (second / 90) % 2 ? 2 : 1}, {"lid", 200 + (second / 90) % 10}});
    if (second == 1200) {
      auto address = askSampleUser(s, "10006", "live.pushAddress");
      ownLive = address.get("lid").plainText();
      ASSERT_TRUE(askSampleUser(s, "10006", "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "来了"}})
                      .get("state")
                      .toBool());
      askSampleUser(s, viewer, "live.enterLeave", {{"type", 1}, {"lid", address.get("lid")}});
    }
    if (second == 2400) {
      ASSERT_TRUE(askSampleUser(s, "10006", "live.startStop", {{"type", 2}, {"id", ownLive}}).get("state").toBool());
    }
    if (second % 600 != 0) continue;

    SCOPED_TRACE("after " + std::to_string(second / 60) + " minutes");
    expectListsAreRooms(s, viewer);
    expectBadgesFollowRooms(s, viewer);
    expectIncomeIsTheRankings(s, viewer);
    for (const auto& r : roomsOnTheAir(s)) {
      if (!kernixAtStart.count(r.live.id)) continue;  // a live started since
      SCOPED_TRACE(std::to_string(r.live.id) + " " + r.room.anchor.name);
      const long long c = card(r);
      EXPECT_EQ(c - cardAtStart[r.live.id], kernix(r) - kernixAtStart[r.live.id]);
      EXPECT_EQ(askSampleUser(s, viewer, "user.info", {{"tid", r.room.anchor.uid}}).get("userValue").dict().get("scoreReceive").toInt(), c);
    }
  }
  EXPECT_EQ(beats, 1201u);  // one every three seconds of the hour
  auto stats = traffic.stats();
  EXPECT_GT(stats.gifts, 1000u);
  EXPECT_EQ(stats.refused, 0u);

  // One more beat: each room hears its count, and it is the room's count now.
  const auto rooms = roomsOnTheAir(s);
  px::test::RawConnection ear(w.broker.port(), viewer, "10001:PHONE:t");
  ASSERT_TRUE(ear.connected());
  for (const auto& r : rooms) ASSERT_EQ(ear.subscribe(os::im::topics::roomFilter(r.room.conversationId)), 1);
  now += 3;
  ASSERT_EQ(traffic.tick(), 1);
  // The relay may still be sending earlier beats: the count each room heard last is
  // the one to compare, once the last beat's lines are through (a generous deadline
  // guards only against a hang).
  std::map<long long, long long> expected, heard;
  for (const auto& r : rooms) expected[r.live.id] = askSampleUser(s, viewer, "live.payInfo", {{"lid", r.live.id}}).get("num").toInt();
  auto hear = [&] {
    heard.clear();
    for (const auto& m : ear.received()) {
      auto envelope = os::json::parse(m.payload);
      if (!envelope.ok() || envelope.value.dict().get("type").toInt() != 30) continue;
      auto body = envelope.value.dict().get("body").dict();
      long long type = body.get("type").toInt();
      if (type == 7 || type == 8) heard[body.get("roomId").toInt()] = body.get("roomNum").toInt();
    }
    return heard == expected;
  };
  ear.waitUntil(hear, 120);
  for (const auto& [lid, count] : expected) {
    SCOPED_TRACE(lid);
    ASSERT_TRUE(heard.count(lid)) << "the room heard no count";
    EXPECT_EQ(heard[lid], count);
  }

  // 小青 and 阿杰 gave all hour and never signed in: everyone sees the level their
  // experience gives, the one their own level pages show once they sign in, and it
  // moves no more by their signing in.
  // Her home page, her lives, and the ranking of the demo user's past live she gave on
  // (on his home page and in his sign-in).
  struct Person {
    const char* uid;
    const char* name;
    const char* phone;
    long long levelAtStart;
  } people[] = {{"10002", "小青", "13800000011", 31}, {"10003", "阿杰", "13800000012", 18}};
  for (const auto& p : people) {
    SCOPED_TRACE(p.uid);
    auto seen = [&] {
      std::set<long long> levels{askSampleUser(s, viewer, "user.info", {{"tid", p.uid}}).get("user").dict().get("level").toInt()};
      for (const auto& e : askSampleUser(s, viewer, "user.infoFree", {{"type", 2}, {"tid", p.uid}, {"page", 1}}).get("result").array())
        levels.insert(e.dict().get("level").toInt());
      auto demoSignIn = px::test::callDevServer(
          s, "user.login", text(os::Value(os::Dictionary{{"number", world::kDemoPhone}, {"pwd", "123456"}})));
      for (const auto& top : {askSampleUser(s, viewer, "user.info", {{"tid", viewer}}).get("giftTop"), demoSignIn.get("giftTop")}) {
        const os::Array givers = top.array();
        auto giver = std::find_if(givers.begin(), givers.end(),
                                  [&](const os::Value& e) { return e.dict().get("name").plainText() == p.name; });
        if (giver == givers.end()) ADD_FAILURE() << "not among the demo user's givers: " << text(top);
        else levels.insert(giver->dict().get("level").toInt());
      }
      return levels;
    };
    const auto before = seen();
    ASSERT_EQ(before.size(), 1u) << "one level everywhere";
    EXPECT_GT(*before.begin(), p.levelAtStart) << "her gifts count";
    auto login = px::test::callDevServer(s, "user.login", text(os::Value(os::Dictionary{{"number", p.phone}, {"pwd", "123456"}})));
    ASSERT_EQ(login.get("user").dict().get("uid").plainText(), p.uid) << text(os::Value(login));
    const os::Dictionary session{{"uid", p.uid}, {"loginKey", login.get("loginKey")}};
    os::Dictionary ask = session.copy();
    ask.set("type", 1);
    auto own = px::test::callDevServer(s, "user.level", text(os::Value(ask)), text(os::Value(session))).get("userLevel").dict();
    EXPECT_EQ(own.get("level").toInt(), *before.begin()) << text(os::Value(own));
    EXPECT_EQ(seen(), before);
  }
}

}  // namespace living_world_test

namespace living_world_test {

// Whether the room of live `lid` heard its end (room message 9), waiting for it a
// little (a generous deadline guards only against a hang); how many ends it heard.
std::size_t endsHeard(px::test::RawConnection& ear, long long lid) {
  auto ends = [&] {
    auto lines = roomLines(ear, lid);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const os::Dictionary& l) { return l.get("type").toInt() == 9; }));
  };
  ear.waitUntil([&] { return ends() > 0; });
  return ends();
}

// An anchor is on the air in one live at a time. A start (an app that died mid-live
// starts again) ends the live of hers still on the air as her own end would: its room
// hears the end, it is a replay from then on, and every list holds her newest live
// alone, however many starts come, one after another or at once.
TEST(LivingWorld, AStartEndsTheLiveItsAnchorStillHasOnTheAir) {
  World w;
  ASSERT_TRUE(w.started) << w.broker.log();
  auto& s = *w.server;
  const std::string anchor = "10004", viewer = world::kDemoUid;
  world::accountsOf(s)->follow(viewer, anchor);
  auto start = [&]() -> long long {
    auto address = askSampleUser(s, anchor, "live.pushAddress");
    auto started = askSampleUser(s, anchor, "live.startStop",
                                 {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "又来了"}});
    return started.get("state").toBool() ? started.get("lid").toInt() : 0;
  };
  // Her lives that a list, a room or her home page shows on the air, by where.
  auto onTheAir = [&] {
    std::multimap<std::string, long long> out;
    auto add = [&](const char* where, const std::vector<os::Dictionary>& entries) {
      for (const auto& e : entries)
        if (e.get("status").toInt() == 1 && e.get("uid").plainText() == anchor) out.emplace(where, e.get("id").toInt());
    };
    add("hot", allPages(s, viewer, "live.liveList", {{"type", 1}}, "pageIndex", "list"));
    add("followed", allPages(s, viewer, "live.liveList", {{"type", 3}}, "pageIndex", "list"));
    add("newest", allPages(s, viewer, "live.newList", {}, "pageIndex", "list"));
    add("her lives", allPages(s, viewer, "user.infoFree", {{"type", 2}, {"tid", anchor}}, "page", "result"));
    for (const auto& r : roomsOnTheAir(s))
      if (r.room.anchor.uid == anchor) out.emplace("rooms", r.live.id);
    if (long long live = askSampleUser(s, viewer, "user.info", {{"tid", anchor}}).get("user").dict().get("live").toInt())
      out.emplace("home page", live);
    return out;
  };
  auto onlyOnTheAir = [](long long lid) {
    return std::multimap<std::string, long long>{
        {"followed", lid}, {"her lives", lid}, {"home page", lid}, {"hot", lid}, {"rooms", lid}};
  };

  // A few starts, each live's room listened to.
  px::test::RawConnection ear(w.broker.port(), viewer, "10001:PHONE:t");
  ASSERT_TRUE(ear.connected());
  long long previous = 0;
  for (int i = 0; i < 3; ++i) {
    const long long lid = start();
    ASSERT_GT(lid, 0);
    SCOPED_TRACE("start " + std::to_string(i + 1) + ", live " + std::to_string(lid));
    if (previous) {
      EXPECT_EQ(endsHeard(ear, previous), 1u) << "the room of the live she left on the air hears its end";
      EXPECT_FALSE(askSampleUser(s, anchor, "live.isAuth", {{"lid", previous}}).get("state").toBool());
      auto replay = askSampleUser(s, viewer, "live.payInfo", {{"lid", previous}});
      EXPECT_TRUE(replay.get("state").toBool()) << text(os::Value(replay));
      EXPECT_FALSE(replay.get("status").toBool()) << "a replay now";
    }
    EXPECT_TRUE(askSampleUser(s, anchor, "live.isAuth", {{"lid", lid}}).get("state").toBool());
    EXPECT_EQ(onTheAir(), onlyOnTheAir(lid));
    ASSERT_EQ(ear.subscribe(os::im::topics::roomFilter(world::roomConversationOf(lid))), 1);
    previous = lid;
  }

  // Two hundred starts in a row.
  long long last = 0;
  for (int i = 0; i < 200; ++i) ASSERT_GT(last = start(), 0) << "start " << i;
  EXPECT_EQ(onTheAir(), onlyOnTheAir(last));

  // Starts at once: one of them is on the air, alone.
  std::vector<std::thread> apps;
  for (int app = 0; app < 4; ++app)
    apps.emplace_back([&] {
      for (int i = 0; i < 10; ++i) EXPECT_GT(start(), 0);
    });
  for (auto& app : apps) app.join();
  auto now = onTheAir();
  ASSERT_FALSE(now.empty());
  last = now.begin()->second;
  EXPECT_EQ(now, onlyOnTheAir(last));
  // Her end: she is on the air nowhere, whatever lives of hers came and went at once.
  ASSERT_TRUE(askSampleUser(s, anchor, "live.startStop", {{"type", 2}, {"id", last}}).get("state").toBool());
  EXPECT_EQ(onTheAir(), (std::multimap<std::string, long long>{}));
}

// Push addresses an anchor asks for and never uses are not kept without end: her latest
// few start, an early one is forgotten.
TEST(LivingWorld, AnAnchorKeepsOnlyHerLatestLivesNeverStarted) {
  World w;
  auto& s = *w.server;
  std::vector<os::Value> streams;
  for (int i = 0; i < 100; ++i) streams.push_back(askSampleUser(s, "10004", "live.pushAddress").get("streamName"));
  auto start = [&](const os::Value& stream) {
    return askSampleUser(s, "10004", "live.startStop", {{"type", 1}, {"streamName", stream}, {"title", "试试"}});
  };
  auto early = start(streams.front());
  EXPECT_FALSE(early.get("state").toBool());
  EXPECT_EQ(early.get("msg").plainText(), "直播地址已失效");
  EXPECT_TRUE(start(streams.back()).get("state").toBool()) << "her latest starts";
}

// Going on the air and off it writes an anchor's lives and nothing else of her account:
// whatever else is written of the account meanwhile stands. Each case's write is made
// while the start's (or the end's) own write is held between its reading and its
// writing, so the two meet every time.
TEST(LivingWorld, GoingOnTheAirNeverUndoesWhatElseWasWrittenOfHerAccount) {
  World w;
  auto& s = *w.server;
  auto accounts = world::accountsOf(s);
  double textClock = 0;  // the texts' countdown: one reset text a minute
  accounts->clock = [&] { return textClock; };
  const std::string phone = "13912340077";
  auto [uid, firstKey] = registerPhone(s, phone);
  ASSERT_FALSE(uid.empty());
  auto call = [&](const char* command, os::Dictionary p, const std::string& key = "") {
    os::Dictionary common;
    if (!key.empty()) {
      p.set("uid", uid);
      common = {{"uid", uid}, {"loginKey", key}};
    }
    return px::test::callDevServer(s, command, text(os::Value(p)), text(os::Value(common)));
  };
  std::string password = "secret1";
  auto signIn = [&](const std::string& pwd) {
    return call("user.login", {{"number", phone}, {"pwd", pwd}}).get("loginKey").plainText();
  };
  auto level = [&](const std::string& key) { return call("user.level", {{"type", 1}}, key).get("userLevel").dict(); };
  const os::Dictionary earned = level(firstKey);

  struct Case {
    const char* what;
    // Made while the live's write is held; what it wrote is then checked to stand.
    std::function<void(const std::string& key)> write;
    std::function<void(const std::string& key)> stands;
  };
  std::string thief, newKey, leaving, name;
  std::future<long long> other;
  int round = 0;
  const Case cases[] = {
      {"a password reset by its owner, with a thief's session going live",
       [&](const std::string&) {
         textClock += 61;
         ASSERT_TRUE(call("user.phone", {{"type", 7}, {"number", phone}}).get("state").toBool());
         const std::string code = accounts->lastCodeFor(phone).value_or("");
         const std::string fresh = "reset" + std::to_string(++round);
         ASSERT_TRUE(call("user.password", {{"type", 1}, {"number", phone}, {"pwd", fresh}, {"checkCode", code}})
                         .get("state")
                         .toBool());
         password = fresh;
       },
       [&](const std::string& key) {
         EXPECT_FALSE(accounts->isSignedIn(uid, key)) << "the thief's session ended with the reset";
         EXPECT_TRUE(signIn("secret1").empty()) << "the old password signs in no more";
         EXPECT_FALSE(signIn(password).empty()) << "the new one does";
       }},
      {"a sign-in",
       [&](const std::string&) { ASSERT_FALSE((newKey = signIn(password)).empty()); },
       [&](const std::string&) { EXPECT_TRUE(accounts->isSignedIn(uid, newKey)) << "the new session lasts"; }},
      {"a sign-out",
       [&](const std::string&) { ASSERT_TRUE(call("user.loginOut", {}, leaving).get("state").toBool()); },
       [&](const std::string&) { EXPECT_FALSE(accounts->isSignedIn(uid, leaving)) << "the signed-out key stays ended"; }},
      {"a rename",
       [&](const std::string& key) {
         name = "改名" + std::to_string(++round);
         ASSERT_TRUE(call("user.update", {{"type", 1}, {"name", name}}, key).get("state").toBool());
       },
       [&](const std::string&) { EXPECT_EQ(accounts->user(uid)->name, name); }},
      // Her live-now fields are written by one writer at a time, each from her lives as
      // they are when it writes: the other start, let in, waits for the held one.
      {"another start of hers, from another of her apps",
       [&](const std::string& key) {
         other = std::async(std::launch::async, [&, key]() -> long long {
           auto address = call("live.pushAddress", {}, key);
           return call("live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "另一个"}}, key)
               .get("lid")
               .toInt();
         });
         other.wait_for(std::chrono::seconds(3));
       },
       [&](const std::string&) {
         const long long lid = other.get();
         ASSERT_GT(lid, 0);
         EXPECT_EQ(accounts->user(uid)->live, lid) << "her account names the live she is on the air in";
         EXPECT_EQ(accounts->user(uid)->liveType, 1);
         ASSERT_TRUE(call("live.startStop", {{"type", 2}, {"id", lid}}, signIn(password)).get("state").toBool());
         EXPECT_EQ(accounts->user(uid)->live, 0);
       }},
  };
  for (const Case& c : cases)
    for (const bool atTheEnd : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (atTheEnd ? ", at the live's end" : ", at its start"));
      const std::string key = signIn(password);  // the session that goes on the air
      // The newest sign-in of an account is its one session: the one that signs out
      // is the one on the air.
      leaving = key;
      ASSERT_FALSE(key.empty());
      bool made = false;
      auto holdOnce = [&](const std::string& writer) {
        if (writer != uid || made) return;
        made = true;
        c.write(key);
      };
      auto address = call("live.pushAddress", {}, key);
      if (!atTheEnd) world::holdAccountWrites(s, holdOnce);
      auto started = call("live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "来了"}}, key);
      ASSERT_TRUE(started.get("state").toBool()) << text(os::Value(started));
      if (atTheEnd) world::holdAccountWrites(s, holdOnce);
      // The end is asked with a session the case leaves good: hers now, or a new one.
      const auto now = accounts->user(uid)->loginKeys;
      const std::string ender = now.empty() ? signIn(password) : now.back();
      EXPECT_TRUE(call("live.startStop", {{"type", 2}, {"id", started.get("lid")}}, ender).get("state").toBool());
      world::holdAccountWrites(s, nullptr);
      ASSERT_TRUE(made) << "the live's write was held";
      c.stands(key);
    }
  // Going on the air made her no account of the world's own, and earned her nothing.
  EXPECT_FALSE(accounts->isSampleAccount(uid));
  const os::Dictionary after = level(signIn(password));
  for (const char* field : {"value", "today", "week", "level"})
    EXPECT_EQ(after.get(field).toInt(), earned.get(field).toInt()) << field << " " << text(os::Value(after));
}

// A live that ended counts nobody: a viewer still asking its watcher strip is heard
// there no more, an entry into it answers with the end and lets nobody in, and her
// report credits only the time before the end.
TEST(LivingWorld, AnEndedLiveCountsNobody) {
  World w;
  auto& s = *w.server;
  auto [uid, key] = registerPhone(s, "13912340088");
  ASSERT_FALSE(uid.empty());
  const os::Dictionary session{{"uid", uid}, {"loginKey", key}};
  auto as = [&](const char* command, os::Dictionary p) {
    p.set("uid", uid);
    return px::test::callDevServer(s, command, text(os::Value(p)), text(os::Value(session)));
  };
  auto address = askSampleUser(s, "10004", "live.pushAddress");
  const long long lid =
      askSampleUser(s, "10004", "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "一会儿"}})
          .get("lid")
          .toInt();
  ASSERT_GT(lid, 0);
  ASSERT_TRUE(as("live.enterLeave", {{"type", 1}, {"lid", lid}}).get("state").toBool());
  auto strip = [&](double seconds) {
    for (const double until = w.now + seconds; w.now < until;) {
      w.now = std::min(until, w.now + 5);
      as("live.watchers", {{"lid", lid}, {"pageIndex", 1}});
    }
  };
  strip(70);
  ASSERT_EQ(world::roomViewers(s, lid), std::vector<std::string>{uid});
  ASSERT_TRUE(askSampleUser(s, "10004", "live.startStop", {{"type", 2}, {"id", lid}}).get("state").toBool());
  EXPECT_TRUE(world::roomViewers(s, lid).empty()) << "the end takes everyone out of its count";
  strip(160);
  auto again = as("live.enterLeave", {{"type", 1}, {"lid", lid}});
  EXPECT_TRUE(again.get("state").toBool()) << "the entry answers with the end: " << text(os::Value(again));
  EXPECT_FALSE(again.get("status").toBool());
  EXPECT_EQ(again.get("num").toInt(), 1) << "who watched it";
  strip(60);
  EXPECT_TRUE(world::roomViewers(s, lid).empty());
  ASSERT_TRUE(as("user.level", {{"type", 3}, {"watchValue", 10}}).get("state").toBool());
  EXPECT_EQ(as("user.level", {{"type", 1}}).get("userLevel").dict().get("value").toInt(), 1)
      << "the 70 s before the end: one whole minute";
}

// A stay counts only while her room counts her (up to when it last heard her and the
// silence it allows after), and all her rooms together count no more than the time
// that passed: what a report of minutes watched credits, by the rooms' clock.
TEST(LivingWorld, WatchingCountsOnceAndOnlyWhileHerRoomCountsHer) {
  World w;
  auto& s = *w.server;
  struct Case {
    const char* what;
    const char* phone;             // whose watching: she signs in
    std::vector<long long> rooms;  // entered together
    double heard;                  // seconds her app is heard in each (every 5 s)
    double silence;                // then silent this long, and one look at each room's strip
    bool leaves;                   // she leaves them before her report
    long long reported, credited;
  } cases[] = {
      {"two rooms at once for 120 s", "13800000011", {1001, 1002}, 120, 0, true, 4, 2},
      {"four rooms at once for 269 s, reported in them", "13800000012", {1001, 1002, 200, 201}, 269, 0, false, 17, 4},
      {"an hour of silence, then one look", "13800000013", {1001}, 150, 3600, false, 60, 3},
      {"an hour of silence, one look, and she leaves", world::kDemoPhone, {1001}, 150, 3600, true, 60, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto login = px::test::callDevServer(s, "user.login", text(os::Value(os::Dictionary{{"number", c.phone}, {"pwd", "123456"}})));
    const std::string uid = login.get("user").dict().get("uid").plainText();
    ASSERT_FALSE(uid.empty()) << text(os::Value(login));
    const os::Dictionary session{{"uid", uid}, {"loginKey", login.get("loginKey")}};
    auto as = [&](const char* command, os::Dictionary p) {
      p.set("uid", uid);
      return px::test::callDevServer(s, command, text(os::Value(p)), text(os::Value(session)));
    };
    auto experience = [&] { return as("user.level", {{"type", 1}}).get("userLevel").dict().get("value").toInt(); };
    const long long before = experience();
    for (long long lid : c.rooms)
      ASSERT_TRUE(as("live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", world::kSamplePassword}}).get("state").toBool());
    for (const double until = w.now + c.heard; w.now < until;) {
      w.now = std::min(until, w.now + 5);
      for (long long lid : c.rooms) world::heardInRoom(s, lid, uid);
    }
    if (c.silence > 0) {
      w.now += c.silence;
      for (long long lid : c.rooms) as("live.watchers", {{"lid", lid}, {"pageIndex", 1}});
    }
    for (long long lid : c.leaves ? c.rooms : std::vector<long long>{}) {
      ASSERT_TRUE(as("live.enterLeave", {{"type", 2}, {"lid", lid}}).get("state").toBool());
    }
    auto report = as("user.level", {{"type", 3}, {"watchValue", c.reported}});
    ASSERT_TRUE(report.get("state").toBool()) << text(os::Value(report));
    EXPECT_EQ(experience() - before, c.credited);
  }
}

}  // namespace living_world_test
