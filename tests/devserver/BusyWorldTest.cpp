// A call costs what its reply shows, however busy the world: a sign-in recommends a
// page of users by a stated rule (the most followed first, never herself however
// followed she is), an empty follows list offers the anchors on the air page by page
// (none blocked either way), and every count of fans follows the follows as they come
// and go; a room is found by its id among many, the
// hot feed builds the page asked and finds each of its lives by id, and neither
// builds a room of an anchor it does not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/world/Broadcast.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"

namespace busy_world_test {

namespace world = devserver::world;

using px::test::askSampleUser;

std::string text(const os::Value& v) { return os::json::write(v).text; }

std::string personUid(int i) { return std::to_string(30000 + i); }

// `n` people of the world (30000...), each with a phone and a password.
void addPeople(devserver::DevServer& s, int n) {
  for (int i = 0; i < n; ++i)
    world::accountsOf(s)->addUser(world::SampleAccount(personUid(i))
                                      .withPhone("137000" + std::to_string(10000 + i), "123456")
                                      .named("路人" + std::to_string(i))
                                      .signedIn(world::sampleLoginKeyFor(personUid(i))));
}

long long uidNumber(const std::string& uid) { return std::stoll(uid); }

// The world's follows as a person would count them: who follows whom.
struct Follows {
  std::set<std::pair<std::string, std::string>> pairs;  // (from, to)
  std::size_t fansOf(const std::string& uid) const {
    return static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == uid; }));
  }
  std::size_t followsOf(const std::string& uid) const {
    return static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == uid; }));
  }
  std::size_t friendsOf(const std::string& uid) const {
    return static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) {
      return p.first == uid && pairs.count({p.second, uid});
    }));
  }
  std::vector<std::string> fanList(const std::string& uid) const {
    std::vector<std::string> out;
    for (const auto& [from, to] : pairs)
      if (to == uid) out.push_back(from);
    return out;
  }
};

// The users recommended to `uid` (who follows nobody): a page of the lists' size, the
// most followed first (ties: the lower uid), never herself, a banned account, one that
// asks every sign-in a picture, one blocked either way or one she follows.
std::vector<std::pair<std::string, std::size_t>> recommendedTo(devserver::DevServer& s, const Follows& f,
                                                               const std::string& uid) {
  auto accounts = world::accountsOf(s);
  std::vector<std::tuple<std::size_t, long long, std::string>> ranked;
  for (const std::string& other : accounts->uids()) {
    auto u = accounts->user(other);
    if (other == uid || u->valid != 0 || u->asksPictureCode || accounts->isBlacklisted(uid, other) ||
        accounts->isBlacklisted(other, uid) || f.pairs.count({uid, other}))
      continue;
    ranked.emplace_back(f.fansOf(other), uidNumber(other), other);
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
  });
  std::vector<std::pair<std::string, std::size_t>> page;
  for (std::size_t i = 0; i < ranked.size() && i < world::Accounts::kPageSize; ++i)
    page.emplace_back(std::get<2>(ranked[i]), std::get<0>(ranked[i]));
  return page;
}

std::vector<std::pair<std::string, std::size_t>> rowsOf(const os::Value& list) {
  std::vector<std::pair<std::string, std::size_t>> rows;
  for (const auto& e : list.array())
    rows.emplace_back(e.dict().get("uid").plainText(), static_cast<std::size_t>(e.dict().get("value").toInt()));
  return rows;
}

// Every page of a person's list of `type` (1 follows, 2 fans) as `asker` reads it: the
// uids of each page's `rows` ("result", or "recommendList": the users offered beside
// it), until a page has none.
std::vector<std::string> everyPage(devserver::DevServer& s, const std::string& asker, int type, const std::string& uid,
                                   const char* rows = "result") {
  std::vector<std::string> all;
  for (long long page = 1; page < 100; ++page) {
    auto found = rowsOf(askSampleUser(s, asker, "mobile.getRelations", {{"type", type}, {"searchUid", uid}, {"pageIndex", page}})
                            .get(rows));
    if (found.empty()) break;
    for (const auto& [other, value] : found) all.push_back(other);
  }
  return all;
}

// A newcomer of the world with a phone and a password, signed in, who follows nobody.
void addNewcomer(devserver::DevServer& s, const std::string& uid, const std::string& phone) {
  world::accountsOf(s)->addUser(
      world::SampleAccount(uid).withPhone(phone, "123456").named("新来的").signedIn(world::sampleLoginKeyFor(uid)));
}

TEST(BusyWorld, RecommendedUsersAreAPageOfTheMostFollowedAndFansCountsFollowTheFollows) {
  px::test::LiveDevServer server;
  auto& s = *server;
  auto accounts = world::accountsOf(s);
  const int people = 40;
  addPeople(s, people);
  // Among the most followed: an account that is banned, one whose every sign-in asks
  // the picture.
  {
    auto banned = *accounts->user(personUid(1));
    banned.valid = 1;
    accounts->addUser(banned);
    auto careful = *accounts->user(personUid(2));
    careful.asksPictureCode = true;
    accounts->addUser(careful);
  }
  const std::string newcomer = "39999", phone = "13699999999";
  addNewcomer(s, newcomer, phone);
  Follows f;
  for (const std::string& uid : accounts->uids())
    for (const std::string& to : accounts->followsOf(uid)) f.pairs.insert({uid, to});

  auto relate = [&](const std::string& who, int type, const std::string& tid) {
    auto r = askSampleUser(s, who, "mobile.relationsHandle", {{"type", type}, {"tid", tid}});
    EXPECT_TRUE(r.get("state").toBool()) << text(os::Value(r));
  };
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"as the world began", [] {}},
      {"many follow many at once",
       [&] {
         for (int i = 0; i < people; ++i) {
           os::Array tids;
           for (int k = 1; k <= i % 13; ++k) tids.push_back(personUid((i * 7 + k * 3) % people));
           tids.push_back(personUid(1));
           tids.push_back(personUid(2));
           askSampleUser(s, personUid(i), "mobile.relationsHandle", {{"type", 5}, {"tids", tids}});
           for (const auto& t : tids)
             if (t.plainText() != personUid(i)) f.pairs.insert({personUid(i), t.plainText()});
         }
       }},
      {"one unfollows, another follows",
       [&] {
         const std::string to = f.pairs.lower_bound({personUid(12), ""})->second;
         relate(personUid(12), 2, to);
         f.pairs.erase({personUid(12), to});
         relate(personUid(3), 1, "10002");
         f.pairs.insert({personUid(3), "10002"});
       }},
      {"a block ends the follows both ways",
       [&] {
         relate(personUid(5), 1, personUid(6));
         relate(personUid(6), 1, personUid(5));
         relate(personUid(5), 3, personUid(6));
         f.pairs.insert({personUid(5), personUid(6)});
         f.pairs.erase({personUid(5), personUid(6)});
         f.pairs.erase({personUid(6), personUid(5)});
       }},
      {"the world's own follows",
       [&] {
         for (int i = 20; i < people - 1; ++i) {
           accounts->follow(personUid(i), personUid(39));
           f.pairs.insert({personUid(i), personUid(39)});
         }
       }},
      {"she blocks the most followed, and another blocks her",
       [&] {
         const auto page = recommendedTo(s, f, newcomer);
         ASSERT_GE(page.size(), 2u);
         relate(newcomer, 3, page[0].first);
         relate(page[1].first, 3, newcomer);
       }},
      {"many follow her: she would rank first herself",
       [&] {
         for (int i = 0; i < people; ++i) {
           const std::string fan = personUid(i);
           if (accounts->isBlacklisted(newcomer, fan) || accounts->isBlacklisted(fan, newcomer)) continue;
           relate(fan, 1, newcomer);
           f.pairs.insert({fan, newcomer});
         }
         for (const auto& [uid, fans] : recommendedTo(s, f, newcomer)) ASSERT_GT(f.fansOf(newcomer), fans) << uid;
       }},
  };
  const std::vector<std::string> watched = {personUid(1), personUid(5), personUid(6), personUid(12), personUid(39),
                                            "10002", world::kDemoUid};
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    auto in = px::test::callDevServer(s, "user.login", text(os::Value(os::Dictionary{{"number", phone}, {"pwd", "123456"}})));
    ASSERT_TRUE(in.get("state").toBool()) << text(os::Value(in));
    const auto expected = recommendedTo(s, f, newcomer);
    ASSERT_EQ(expected.size(), world::Accounts::kPageSize) << "more people to recommend than a page";
    EXPECT_EQ(rowsOf(in.get("recommendUsers")), expected);
    for (const std::string& uid : watched) {
      SCOPED_TRACE("counts of " + uid);
      auto home = askSampleUser(s, world::kDemoUid, "user.info", {{"tid", uid}});
      ASSERT_TRUE(home.get("state").toBool()) << text(os::Value(home));
      const os::Dictionary counts = home.get("userValue").dict();
      EXPECT_EQ(counts.get("fansNum").toInt(), static_cast<long long>(f.fansOf(uid)));
      EXPECT_EQ(counts.get("followNum").toInt(), static_cast<long long>(f.followsOf(uid)));
      EXPECT_EQ(counts.get("friendNum").toInt(), static_cast<long long>(f.friendsOf(uid)));
      EXPECT_EQ(everyPage(s, world::kDemoUid, 2, uid), f.fanList(uid));
    }
  }
  // A registration follows nobody: its reply recommends by the same rule.
  const std::string newPhone = "13811112222";
  auto call = [&](const char* command, const os::Dictionary& p) { return px::test::callDevServer(s, command, text(os::Value(p))); };
  call("user.phone", {{"type", 1}, {"number", newPhone}});
  auto code = accounts->lastCodeFor(newPhone);
  ASSERT_TRUE(code);
  call("user.phone", {{"type", 3}, {"number", newPhone}, {"checkCode", *code}});
  auto made = call("user.register", {{"number", newPhone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", "新人"}, {"gender", 1}});
  ASSERT_TRUE(made.get("state").toBool()) << text(os::Value(made));
  EXPECT_EQ(rowsOf(made.get("recommendUsers")), recommendedTo(s, f, made.get("user").dict().get("uid").plainText()));
}

// Someone who follows nobody is offered the anchors on the air beside her empty
// follows list, page by page: each once, in the order they joined the world, but none
// she blocked and none who blocked her, on whatever page they would fall.
TEST(BusyWorld, HerEmptyFollowsListOffersEachAnchorOnTheAirOnceButNoneBlockedEitherWay) {
  px::test::LiveDevServer server;
  auto& s = *server;
  auto accounts = world::accountsOf(s);
  const int people = 50;
  addPeople(s, people);
  for (int i = 0; i < people; ++i)
    accounts->setLiveNow(personUid(i), 70000 + i, 1, "rtmp://127.0.0.1/live/" + std::to_string(70000 + i));
  const std::string she = "39999";
  addNewcomer(s, she, "13699999999");
  auto offered = [&] { return everyPage(s, she, 1, she, "recommendList"); };
  const auto before = offered();
  ASSERT_GT(before.size(), 2 * world::Accounts::kPageSize);
  // She blocks one of the second page; one of the people blocks her.
  const std::string blockedByHer = before[world::Accounts::kPageSize + 3], blocksHer = personUid(people / 2);
  ASSERT_NE(std::find(before.begin(), before.end(), blocksHer), before.end());
  EXPECT_TRUE(askSampleUser(s, she, "mobile.relationsHandle", {{"type", 3}, {"tid", blockedByHer}}).get("state").toBool());
  EXPECT_TRUE(askSampleUser(s, blocksHer, "mobile.relationsHandle", {{"type", 3}, {"tid", she}}).get("state").toBool());

  std::vector<std::string> expected;
  for (const std::string& uid : accounts->uids())
    if (uid != she && accounts->user(uid)->liveType != 0 && !accounts->isBlacklisted(she, uid) &&
        !accounts->isBlacklisted(uid, she))
      expected.push_back(uid);
  EXPECT_EQ(expected.size(), before.size() - 2);
  EXPECT_EQ(offered(), expected);
}

// ---- rooms ----

std::string roomText(const std::optional<world::SampleLiveRoom>& r) {
  if (!r) return "none";
  return text(os::Value(r->live.listEntry())) + text(os::Value(r->room.reply())) + r->password;
}

// Rooms built, by anchor, less those of `shown`.
std::map<std::string, std::size_t> builtBut(const devserver::DevServer& s, const std::set<std::string>& shown) {
  auto built = world::enterableLiveRoomsBuilt(s);
  for (const auto& uid : shown) built.erase(uid);
  return built;
}

// `people` anchors on the air from the app, the first `ended` of them ended again:
// the ids of the lives on the air, newest first, and of the ended ones.
std::pair<std::vector<long long>, std::vector<long long>> goOnTheAir(devserver::DevServer& s, int people, int ended) {
  std::vector<long long> onAir, over;
  for (int i = 0; i < people; ++i) {
    auto address = askSampleUser(s, personUid(i), "live.pushAddress");
    auto started = askSampleUser(s, personUid(i), "live.startStop",
                                 {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "来聊天"}});
    EXPECT_TRUE(started.get("state").toBool()) << text(os::Value(started));
    const long long lid = started.get("lid").toInt();
    if (i < ended) {
      EXPECT_TRUE(askSampleUser(s, personUid(i), "live.startStop", {{"type", 2}, {"id", lid}}).get("state").toBool());
      over.push_back(lid);
    } else {
      onAir.insert(onAir.begin(), lid);
    }
  }
  return {onAir, over};
}

// Every live of the world (on the air from the app, ended, the sample's, those of the
// lists and of the accounts' lists, and ids of no live) is found by its id as the
// world's rooms, walked whole, have it; finding it builds no room of another anchor,
// nor does an entry into it or its pay page.
TEST(BusyWorld, ARoomIsFoundByItsIdAmongMany) {
  px::test::LiveDevServer server;
  auto& s = *server;
  addPeople(s, 30);
  const auto [onAir, ended] = goOnTheAir(s, 30, 5);

  std::vector<long long> ids = {0, -1, 4001, 4002, 5001, 5002, 99999999};
  ids.insert(ids.end(), ended.begin(), ended.end());
  const auto whole = world::enterableLiveRooms(s);
  for (const auto& r : whole) ids.push_back(r.live.id);
  ASSERT_GE(whole.size(), onAir.size() + 20);
  for (long long id : ids) {
    SCOPED_TRACE("live " + std::to_string(id));
    std::optional<world::SampleLiveRoom> expected;
    for (const auto& r : whole)
      if (!expected && r.live.id == id) expected = r;
    if (!expected) expected = world::anchorEndedLiveRoom(s, id);
    const std::set<std::string> hers = {expected ? expected->room.anchor.uid : std::string()};
    const auto before = builtBut(s, hers);
    EXPECT_EQ(roomText(world::enterableLiveRoom(s, id)), roomText(expected));
    EXPECT_EQ(builtBut(s, hers), before) << "a room of another anchor was built";
  }
  // Through the commands, into a live among many.
  const long long lid = onAir[onAir.size() / 2];
  const std::string anchor = world::enterableLiveRoom(s, lid)->room.anchor.uid;
  const auto before = builtBut(s, {anchor});
  auto pay = askSampleUser(s, world::kDemoUid, "live.payInfo", {{"lid", lid}});
  EXPECT_EQ(pay.get("conversationId").plainText(), world::roomConversationOf(lid)) << text(os::Value(pay));
  auto in = askSampleUser(s, world::kDemoUid, "live.enterLeave", {{"type", 1}, {"lid", lid}});
  ASSERT_TRUE(in.get("state").toBool()) << text(os::Value(in));
  EXPECT_EQ(in.get("num").toInt(), 1);
  // Joining its conversation (every danmaku's signature asks it) finds it by its id too.
  auto join = askSampleUser(s, world::kDemoUid, "im.getChatSign",
                            {{"type", 2},
                             {"uid", world::kDemoUid},
                             {"self_id", world::kDemoUid},
                             {"conv_id", world::roomConversationOf(lid)},
                             {"client_id", world::kDemoUid},
                             {"action", imsign::kJoinAction}});
  EXPECT_TRUE(join.get("state").toBool()) << text(os::Value(join));
  EXPECT_EQ(builtBut(s, {anchor}), before) << "a room of another anchor was built";
}

// The hot feed with many anchors on the air: page after page, the anchors' lives
// newest first, then the world's own rooms and the lives that only list, each once;
// a page builds the rooms of the anchors it shows alone.
TEST(BusyWorld, TheHotFeedBuildsThePageAsked) {
  px::test::LiveDevServer server;
  auto& s = *server;
  addPeople(s, 20);
  const auto [onAir, ended] = goOnTheAir(s, 20, 3);
  std::vector<long long> expected;
  for (const auto& r : world::sampleLiveRooms(s.baseURL(), world::liveOptionsOf(s))) expected.push_back(r.live.id);
  for (long long id = 100; id < 108; ++id) expected.push_back(id);
  ASSERT_TRUE(std::equal(onAir.begin(), onAir.end(), expected.begin())) << "the anchors' lives first, newest first";

  std::vector<long long> all;
  for (long long page = 1; page < 20; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const auto before = world::enterableLiveRoomsBuilt(s);
    const auto list = askSampleUser(s, world::kDemoUid, "live.liveList", {{"type", 1}, {"pageIndex", page}}).get("list");
    std::set<std::string> shown;
    for (const auto& e : list.array()) {
      all.push_back(e.dict().get("id").toInt());
      shown.insert(e.dict().get("anchor").dict().get("uid").plainText());
      shown.insert(e.dict().get("uid").plainText());
    }
    auto after = world::enterableLiveRoomsBuilt(s);
    for (auto& [uid, n] : after) {
      if (!shown.count(uid)) EXPECT_EQ(n, before.count(uid) ? before.at(uid) : 0u) << "a room of " << uid << " was built";
    }
    if (list.array().empty()) break;
    EXPECT_LE(list.array().size(), 6u);
  }
  EXPECT_EQ(all, expected);
}

}  // namespace busy_world_test
