// A page of a person's lives costs what it shows, however many lives she has ended:
// her home page counts them without building any, her lives page and a follower's
// follow feed build only the lives the page shows, and they show them as they always
// did (newest first, in pages). Every reply that says how many lives she has says the
// same number: her home page's and a sign-in's agree. A home page looks at her rooms
// alone, never the world's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Room.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"

namespace lives_pages_test {

namespace world = devserver::world;

using px::test::askSampleUser;

std::string text(const os::Value& v) { return os::json::write(v).text; }

// Starts and ends `n` lives of `anchor` from the app, one after another as her app
// does: their ids, in order of start.
std::vector<long long> endLives(devserver::DevServer& s, const std::string& anchor, int n) {
  std::vector<long long> ids;
  for (int i = 0; i < n; ++i) {
    auto address = askSampleUser(s, anchor, "live.pushAddress");
    auto started = askSampleUser(s, anchor, "live.startStop",
                                 {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "又一场"}});
    EXPECT_TRUE(started.get("state").toBool()) << text(os::Value(started));
    EXPECT_TRUE(askSampleUser(s, anchor, "live.startStop", {{"type", 2}, {"id", started.get("lid")}}).get("state").toBool());
    ids.push_back(started.get("lid").toInt());
  }
  return ids;
}

std::vector<long long> idsOf(const os::Value& list) {
  std::vector<long long> ids;
  for (const auto& e : list.array()) ids.push_back(e.dict().get("id").toInt());
  return ids;
}

// Every page of a list, in order.
std::vector<long long> allPages(devserver::DevServer& s, const std::string& asker, const std::string& command,
                                const os::Dictionary& params, const char* pageKey, const char* listKey) {
  std::vector<long long> all;
  for (long long page = 1;; ++page) {
    os::Dictionary p = params.copy();
    p.set(pageKey, page);
    auto ids = idsOf(askSampleUser(s, asker, command, p).get(listKey));
    if (ids.empty() || page > 1000) return all;
    all.insert(all.end(), ids.begin(), ids.end());
  }
}

// An anchor of the lists with a live on the air and no replay, who ends a few hundred
// lives from the app, and a follower who follows her alone.
TEST(LivesPages, APageBuildsTheLivesItShowsAndACountBuildsNone) {
  px::test::LiveDevServer server;
  auto& s = *server;
  const std::string her = "20009", follower = "20011", viewer = world::kDemoUid;
  world::accountsOf(s)->follow(follower, her);
  ASSERT_EQ(world::accountsOf(s)->followsOf(follower), std::vector<std::string>{her});
  const auto before = allPages(s, viewer, "user.infoFree", {{"type", 2}, {"tid", her}}, "page", "result");
  ASSERT_EQ(before.size(), 1u) << "her live on the air";
  const auto ended = endLives(s, her, 150);
  const std::set<long long> fromTheApp(ended.begin(), ended.end());
  // Her live on the air first, then the lives she ended, newest first.
  std::vector<long long> expected = before;
  expected.insert(expected.end(), ended.rbegin(), ended.rend());

  SCOPED_TRACE("lives ended: " + std::to_string(ended.size()));
  std::size_t built = world::anchorEndedLivesBuilt(s);
  auto builtSince = [&] {
    const std::size_t now = world::anchorEndedLivesBuilt(s);
    const std::size_t since = now - built;
    built = now;
    return since;
  };
  auto hersAmong = [&](const std::vector<long long>& ids) {
    return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](long long id) { return fromTheApp.count(id) > 0; }));
  };

  auto home = askSampleUser(s, viewer, "user.info", {{"tid", her}});
  ASSERT_TRUE(home.get("state").toBool()) << text(os::Value(home));
  EXPECT_EQ(home.get("userValue").dict().get("liveNum").toInt(), static_cast<long long>(expected.size()));
  EXPECT_EQ(builtSince(), 0u) << "a count builds no live";

  struct List {
    const char* name;
    std::string asker;
    const char* command;
    os::Dictionary params;
    const char* pageKey;
    const char* listKey;
    std::size_t pageSize;
  };
  const List lists[] = {
      {"her lives page", viewer, "user.infoFree", {{"type", 2}, {"tid", her}}, "page", "result", 10},
      {"her follower's follow feed", follower, "live.liveList", {{"type", 3}}, "pageIndex", "list", 6},
  };
  for (const List& list : lists) {
    SCOPED_TRACE(list.name);
    const std::size_t pages = (expected.size() + list.pageSize - 1) / list.pageSize;
    for (std::size_t page = 1; page <= pages + 1; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      os::Dictionary p = list.params.copy();
      p.set(list.pageKey, static_cast<long long>(page));
      const auto ids = idsOf(askSampleUser(s, list.asker, list.command, p).get(list.listKey));
      const std::size_t from = std::min(expected.size(), (page - 1) * list.pageSize);
      const std::vector<long long> want(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                        expected.begin() + static_cast<std::ptrdiff_t>(std::min(expected.size(), from + list.pageSize)));
      EXPECT_EQ(ids, want);
      EXPECT_EQ(builtSince(), hersAmong(ids)) << "a page builds the lives it shows, and no other";
    }
  }
}

// Her lives from the app go among the lives of her account's list by start time: one
// that starts after them all, one before. The lists show them in that order.
TEST(LivesPages, HerLivesFromTheAppStandAmongHerListedOnesByStartTime) {
  px::test::LiveDevServer server;
  auto& s = *server;
  const std::string her = "10004", viewer = world::kDemoUid, follower = "20012";
  auto accounts = world::accountsOf(s);
  world::SampleAccount mu = *accounts->user(her);
  mu.lives = {};
  mu.withLive({.id = 9101, .title = "很久以前", .startTime = "2001-01-01 08:00:00", .type = 1, .status = 0, .watchCount = 5});
  mu.withLive({.id = 9102, .title = "以后", .startTime = "2999-01-01 08:00:00", .type = 1, .status = 0, .watchCount = 7});
  accounts->addUser(mu);
  accounts->follow(follower, her);
  const auto ended = endLives(s, her, 25);

  std::vector<long long> byStart{9102};
  byStart.insert(byStart.end(), ended.rbegin(), ended.rend());
  byStart.push_back(9101);
  EXPECT_EQ(allPages(s, viewer, "user.infoFree", {{"type", 2}, {"tid", her}}, "page", "result"), byStart);
  // The follow feed: her lives from the app, newest first, then the ones of her list.
  std::vector<long long> followed(ended.rbegin(), ended.rend());
  followed.insert(followed.end(), {9101, 9102});
  EXPECT_EQ(allPages(s, follower, "live.liveList", {{"type", 3}}, "pageIndex", "list"), followed);
}

// 小青 has lives of her account's list (one of them on the air) and ends a few from the
// app: the sign-in, the sign-in check and her home page all count every one of them.
TEST(LivesPages, EveryReplyCountsHerLivesAlike) {
  px::test::LiveDevServer server;
  auto& s = *server;
  const std::string her = "10002";
  const auto phone = world::accountsOf(s)->user(her)->phone;
  const auto ended = endLives(s, her, 3);
  const long long lives =
      static_cast<long long>(allPages(s, world::kDemoUid, "user.infoFree", {{"type", 2}, {"tid", her}}, "page", "result").size());
  ASSERT_EQ(lives, 2 + static_cast<long long>(ended.size())) << "her list's two and those from the app";

  struct Reply {
    const char* name;
    os::Dictionary reply;
  };
  // In this order: her own calls are in the session her sign-in opens.
  const Reply replies[] = {
      {"her home page", askSampleUser(s, world::kDemoUid, "user.info", {{"tid", her}})},
      {"a sign-in", px::test::callDevServer(s, "user.login", text(os::Value(os::Dictionary{{"number", phone}, {"pwd", "123456"}})))},
      {"a sign-in check", askSampleUser(s, her, "user.loginCheck")},
      {"her own home page", askSampleUser(s, her, "user.info", {{"tid", her}})},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.reply.get("state").toBool()) << text(os::Value(r.reply));
    EXPECT_EQ(r.reply.get("user").dict().get("uid").plainText(), her);
    EXPECT_EQ(r.reply.get("userValue").dict().get("liveNum").toInt(), lives);
  }
}

// Anchors of every kind (on the air from the app beside a live of the lists, of a
// sample room and its replay, of a live of the lists, of her account's live on the air,
// with no room): her home page builds rooms of hers alone, and shows the same live as
// the world's rooms, walked whole, have her in. Asked by anchor, the rooms are the
// world's of hers, built alike.
TEST(LivesPages, AHomePageBuildsNoRoomOfAnotherAnchor) {
  px::test::LiveDevServer server;
  auto& s = *server;
  const std::string viewer = world::kDemoUid;
  auto address = askSampleUser(s, "20009", "live.pushAddress");
  ASSERT_TRUE(askSampleUser(s, "20009", "live.startStop",
                            {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "在播"}})
                  .get("state")
                  .toBool());

  auto roomText = [](const world::SampleLiveRoom& r) {
    return text(os::Value(r.live.listEntry())) + text(os::Value(r.room.reply())) + r.password;
  };
  for (const std::string& uid : world::accountsOf(s)->uids()) {
    SCOPED_TRACE("rooms of " + uid);
    std::vector<std::string> whole, hers;
    for (const auto& r : world::enterableLiveRooms(s))
      if (r.room.anchor.uid == uid) whole.push_back(roomText(r));
    for (const auto& r : world::enterableLiveRoomsOf(s, uid)) hers.push_back(roomText(r));
    EXPECT_EQ(hers, whole);
  }

  for (const std::string her : {"20009", "20001", "20005", "10002", "10003"}) {
    SCOPED_TRACE("home page of " + her);
    const auto before = world::enterableLiveRoomsBuilt(s);
    auto home = askSampleUser(s, viewer, "user.info", {{"tid", her}});
    ASSERT_TRUE(home.get("state").toBool()) << text(os::Value(home));
    auto others = [&](std::map<std::string, std::size_t> built) {
      built.erase(her);
      return built;
    };
    auto after = world::enterableLiveRoomsBuilt(s);
    EXPECT_EQ(others(after), others(before)) << "rooms of other anchors were built";

    std::optional<world::SampleLiveRoom> onTheAir;
    for (const auto& r : world::enterableLiveRooms(s))
      if (!onTheAir && r.room.status && r.room.anchor.uid == her) onTheAir = r;
    EXPECT_NE(others(world::enterableLiveRoomsBuilt(s)), others(after)) << "a walk of every room is counted";
    EXPECT_EQ(home.get("user").dict().get("live").toInt(), onTheAir ? onTheAir->live.id : 0);
    EXPECT_EQ(home.get("pullRtmp").plainText(), onTheAir ? onTheAir->room.url : "");
    EXPECT_EQ(home.get("liveType").toInt(), onTheAir ? (onTheAir->room.type == 2 ? 2 : 1) : 0);
  }
}

}  // namespace lives_pages_test
