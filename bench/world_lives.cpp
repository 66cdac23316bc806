// What the lives a world keeps cost every call, side by side with a fresh world.
//
//  * Fresh: the sample world as it starts (a real broker and relay, as scripts/world).
//  * Crowded: the same world after its accounts, calling the API as any account can,
//    made 100,000 push addresses they never started and started and ended 10,000
//    lives (20 anchors, 5,000 unstarted and 500 ended each).
//
// Each measures, over HTTP as the app sends them: a room entry and its leave (live
// 1001), a danmaku in that room (through the broker), and the hot feed's first page.
// The crowded figure should stay within 2x of the fresh one. The pages of an anchor
// with many ended lives are measured beside those of an anchor with none (further
// down): within 2x.
//
// Figures (release, an 8-core VM shared with other builds; wall time of a call), when
// every call walked every live the world kept and after lives were found by id, by
// anchor and by being on the air:
//                      fresh     crowded before    crowded after
//   room entry         2.6 ms    1417 ms           3.7 ms (fresh 3.0 ms in that run)
//   danmaku            2.5 ms     466 ms           1.7 ms (2.1 ms)
//   hot feed, page 1   1.3 ms    1398 ms           1.7 ms (1.6 ms)
// Crowding the world took 190 s before and 31 s after.
//
// One anchor with 10,000 lives she started and ended from the app, beside an anchor with
// none (below), when each page built every ended live of hers to count or show a few,
// and after pages counted her lives through her index and built only the lives they
// show (release, the same VM under a load of 7-10 from other builds; wall time):
//                                    none      10,000 before       10,000 after
//   her home page ("user.info")      2.2 ms     390 ms             0.91 ms (none 1.19 ms in that run)
//   her lives page, page 1           1.7 ms     312 ms             1.54 ms (1.08 ms: it shows 1 live, hers 10)
//   a follower's follow feed, p. 1   1.3 ms     220 ms             0.93 ms (1.05 ms)
// And another viewer's room entry (and leave), quiet and while 32 connections ask a home
// page without a pause:
//                                    quiet     her page asked     none's page asked
//   before                           2.5 ms    8,389 ms           17.5 ms
//   after                            1.6 ms       15.0 ms         14.0 ms
// Her lives cost the entry nothing now: it takes as long while her page is asked as
// while a page with no lives is.
//
// A home page then still built every room of the world, twice (to find the room she is
// on the air in, and her replays to count), some 40 rooms for one person's: half of
// what the server spent on a page. Once it asked the rooms by anchor, hers alone
// (release, the same VM, load 5-9; wall time):
//                              home page         room entry
//                              none     hers     quiet     her page asked   none's
//   every room walked          1.16 ms  0.89 ms  2.20 ms   10.3 ms          12.3 ms
//   rooms asked by anchor      0.53 ms  0.58 ms  1.67 ms   10.6 ms           9.96 ms
// The askers ask without a pause, so a cheaper page is asked more often (22,000 pages
// in a case's run against 18,000), not left undone: the machine stays full. Of a
// profile's samples under that load the server's home pages took 23% (42% before),
// the 32 askers' own calls (a new connection each) 44%. With the server and the
// entering viewer on 4 cores and the askers on the other 4 ("apart"): quiet 2.47 ms,
// her page asked 10.4 ms, against 2.68 ms and 14.0 ms unpinned (the VM under a load of
// 12-15 from other builds); in a quieter run (load 3-8) 2.06 ms and 13.2 ms apart,
// 2.09 ms and 9.7 ms unpinned. Keeping them apart gives the server no steady gain:
// what is left (4-6x quiet) is the askers and the server sharing the machine's
// cores, not what a page costs.
//
// A busy world (below: 1,000 people following 900 others each, 900,000 follows, and each
// of them on the air from the app, never published): when a sign-in or a registration
// recommended every user of the world, each with her fans counted by a walk of every
// follow, all under the accounts' lock that every signed-in call waits on, a home page
// counted fans and friends by such walks, and a room entry or a hot feed built every
// room on the air; and after fans, follows and friends were counted as follows change,
// the recommended users became a page (20, the most followed first), users were found
// through indexes, a room by its id and the hot feed built the page asked (release, the
// same VM, load 8-30 from other builds; wall time of a call):
//                                          fresh     busy before           busy after (fresh)
//   sign-in of one who follows nobody      2.14 ms   57,591 ms             1.92 ms (1.73 ms)
//   registration ("user.register")         15.8 ms   56,263 ms             2.33 ms (2.58 ms)
//   a person's home page (900 fans)        1.26 ms      275 ms             1.26 ms (1.37 ms)
//   room entry (and leave)                 3.06 ms      179 ms             2.02 ms (1.75 ms)
//   hot feed, page 1                       3.19 ms      209 ms             1.35 ms (1.29 ms)
//   danmaku                                1.60 ms     74.7 ms             1.15 ms (1.55 ms)
// The sign-in recommended 1,028 users before, 20 after. Another viewer's room entry in the
// busy world, quiet and while one connection signs the newcomer in over and over: before
// 147 ms and 340,680 ms (one entry, which waited out six sign-ins), after 2.06 ms and
// 3.27 ms (1,215 sign-ins meanwhile). A danmaku took 19.7 ms busy while the rooms'
// access check behind its grant still looked at every room on the air; it finds the
// room by its id since (the figure above, an idle machine). In the run before, the registrations added 1,111 accounts to the
// fresh world the later fresh cases ran in; they have a fresh world of their own since.
// The busy world took 6.6 s to follow and 0.7 s to go on the air before, 7-10 s and
// 0.7 s after.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_world_lives
//   build/release/bench/pexora_bench_world_lives
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"

namespace {

constexpr int kAnchors = 20;
constexpr int kUnstartedEach = 5000;
constexpr int kEndedEach = 500;
const std::string kViewer = devserver::world::kDemoUid;

struct World {
  px::test::RelayedDevServer world;
  bool started = world.relay.start();
  World() { devserver::world::linkSampleWorldRelay(*world.server, world.relay); }
  devserver::DevServer& server() { return *world.server; }
};

// The feed anchors 20005-20024: users of the world with known keys in a test world.
std::string anchorUid(int i) { return std::to_string(20005 + i); }

void crowd(devserver::DevServer& s) {
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<long long> made{0}, ended{0};
  std::vector<std::thread> anchors;
  for (int i = 0; i < kAnchors; ++i)
    anchors.emplace_back([&, uid = anchorUid(i)] {
      for (int n = 0; n < kEndedEach; ++n) {
        auto address = px::test::askSampleUser(s, uid, "live.pushAddress");
        auto started = px::test::askSampleUser(
            s, uid, "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "又一场"}});
        if (px::test::askSampleUser(s, uid, "live.startStop", {{"type", 2}, {"id", started.get("lid")}})
                .get("state")
                .toBool())
          ++ended;
      }
      for (int n = 0; n < kUnstartedEach; ++n)
        if (px::test::askSampleUser(s, uid, "live.pushAddress").get("state").toBool()) ++made;
    });
  for (auto& t : anchors) t.join();
  std::fprintf(stderr, "crowded: %lld push addresses made and never started, %lld lives ended, in %.0f s\n",
               made.load(), ended.load(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

World& fresh() {
  static World w;
  return w;
}

World& crowded() {
  static World* w = [] {
    auto* made = new World;
    crowd(made->server());
    return made;
  }();
  return *w;
}

void RoomEntry(benchmark::State& state, World& (*world)()) {
  auto& s = world().server();
  for (auto _ : state) {
    auto in = px::test::askSampleUser(s, kViewer, "live.enterLeave", {{"type", 1}, {"lid", 1001}});
    if (!in.get("state").toBool()) state.SkipWithError("the entry was refused");
    px::test::askSampleUser(s, kViewer, "live.enterLeave", {{"type", 2}, {"lid", 1001}});
  }
}

void Danmaku(benchmark::State& state, World& (*world)()) {
  World& w = world();
  if (!w.started) return state.SkipWithError("no broker");
  auto& s = w.server();
  devserver::world::walletOf(s).setDiamonds(kViewer, 1'000'000'000);
  px::test::askSampleUser(s, kViewer, "live.enterLeave", {{"type", 1}, {"lid", 1001}});
  for (auto _ : state)
    if (!px::test::sendDanmaku(s, kViewer, "1001").get("state").toBool()) state.SkipWithError("the danmaku was refused");
}

void HotFeedFirstPage(benchmark::State& state, World& (*world)()) {
  auto& s = world().server();
  for (auto _ : state)
    if (px::test::askSampleUser(s, kViewer, "live.liveList", {{"type", 1}, {"pageIndex", 1}}).get("list").array().empty())
      state.SkipWithError("an empty page");
}

// ---- one anchor with many ended lives ----
//
// One anchor of the world (20009) starts and ends kHerLives lives from the app, as her
// app does; another (20010) has none. Each page is asked of both, over HTTP as the app
// asks it: her home page ("user.info", which counts her lives), her lives page
// ("user.infoFree" type 2, page 1) and the follow feed of a follower of hers
// ("live.liveList" type 3, page 1: 20011 follows her alone, 20012 the other alone).
// And a room entry by another viewer while kAskers connections ask her home page
// without a pause, beside the same entry in a quiet world.
constexpr int kHerLives = 10000;
constexpr int kAskers = 32;
const std::string kHer = "20009", kNone = "20010", kHerFollower = "20011", kNoneFollower = "20012";
const std::string kOtherViewer = "10004";

World& withHerLives() {
  static World* w = [] {
    auto* made = new World;
    auto& s = made->server();
    const auto t0 = std::chrono::steady_clock::now();
    // A few apps of hers at once (no more than the pending lives an anchor keeps): each
    // start ends the live of hers still on the air, and its own end then changes nothing.
    std::atomic<int> next{0}, ended{0};
    std::vector<std::thread> apps;
    for (int a = 0; a < 4; ++a)
      apps.emplace_back([&] {
        while (next++ < kHerLives) {
          auto address = px::test::askSampleUser(s, kHer, "live.pushAddress");
          auto started = px::test::askSampleUser(
              s, kHer, "live.startStop", {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "又一场"}});
          if (px::test::askSampleUser(s, kHer, "live.startStop", {{"type", 2}, {"id", started.get("lid")}})
                  .get("state")
                  .toBool())
            ++ended;
        }
      });
    for (auto& t : apps) t.join();
    auto accounts = devserver::world::accountsOf(s);
    accounts->follow(kHerFollower, kHer);
    accounts->follow(kNoneFollower, kNone);
    std::fprintf(stderr, "%d lives of %s started and ended in %.0f s; %s follows %zu, %s follows %zu\n", ended.load(),
                 kHer.c_str(), std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                 kHerFollower.c_str(), accounts->followsOf(kHerFollower).size(), kNoneFollower.c_str(),
                 accounts->followsOf(kNoneFollower).size());
    return made;
  }();
  return *w;
}

void HomePage(benchmark::State& state, const std::string* anchor) {
  auto& s = withHerLives().server();
  for (auto _ : state) {
    auto home = px::test::askSampleUser(s, kViewer, "user.info", {{"tid", *anchor}});
    if (!home.get("state").toBool()) state.SkipWithError("no home page");
    state.counters["liveNum"] = static_cast<double>(home.get("userValue").dict().get("liveNum").toInt());
  }
}

void LivesPage(benchmark::State& state, const std::string* anchor) {
  auto& s = withHerLives().server();
  for (auto _ : state)
    if (!px::test::askSampleUser(s, kViewer, "user.infoFree", {{"type", 2}, {"tid", *anchor}, {"page", 1}})
             .get("state")
             .toBool())
      state.SkipWithError("no lives page");
}

void FollowFeed(benchmark::State& state, const std::string* follower) {
  auto& s = withHerLives().server();
  for (auto _ : state)
    if (px::test::askSampleUser(s, *follower, "live.liveList", {{"type", 3}, {"pageIndex", 1}}).get("list").array().empty())
      state.SkipWithError("an empty follow feed");
}

// Every thread of this process (the server's, the bench's) on `cores` from now on;
// threads made later take their maker's.
void pinProcess(const cpu_set_t& cores) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof cores, &cores);
}

cpu_set_t coresFrom(unsigned first, unsigned last) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned c = first; c <= last; ++c) CPU_SET(c, &set);
  return set;
}

// Another viewer's entry into live 1001 and its leave, with `askers` connections asking
// a home page all the while (as the signed-in demo user): hers, or (`ofNone`) that of
// the anchor with no lives, which shows what the askers cost the machine alone. With
// `apart`, the server (and the viewer who enters) keep the first half of the machine's
// cores and the askers the other half, so that they do not take the server's.
void RoomEntryWhileAHomePageIsAsked(benchmark::State& state) {
  auto& s = withHerLives().server();
  const int askers = static_cast<int>(state.range(0));
  const std::string& whose = state.range(1) ? kNone : kHer;
  const bool apart = state.range(2) != 0;
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const cpu_set_t all = coresFrom(0, cores - 1), serverCores = coresFrom(0, cores / 2 - 1),
                  askerCores = coresFrom(cores / 2, cores - 1);
  if (apart) pinProcess(serverCores);
  std::atomic<bool> stop{false};
  std::atomic<long long> asked{0};
  std::vector<std::thread> load;
  for (int i = 0; i < askers; ++i)
    load.emplace_back([&] {
      if (apart) sched_setaffinity(0, sizeof askerCores, &askerCores);
      while (!stop) {
        if (px::test::askSampleUser(s, kViewer, "user.info", {{"tid", whose}}).get("state").toBool()) ++asked;
      }
    });
  if (askers) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every asker under way
  for (auto _ : state) {
    auto in = px::test::askSampleUser(s, kOtherViewer, "live.enterLeave", {{"type", 1}, {"lid", 1001}});
    if (!in.get("state").toBool()) state.SkipWithError("the entry was refused");
    px::test::askSampleUser(s, kOtherViewer, "live.enterLeave", {{"type", 2}, {"lid", 1001}});
  }
  stop = true;
  for (auto& t : load) t.join();
  if (apart) pinProcess(all);
  state.counters["homePagesAsked"] = static_cast<double>(asked.load());
}

// ---- a busy world: many people following many, and their lives on the air ----
//
// kPeople users of the world (30000-30999, each with a phone and a password) follow
// kFollowsEach of the others each (900,000 follows), each with one
// "mobile.relationsHandle" type 5, as the recommended follows send them; then each
// goes on the air from the app ("live.pushAddress", "live.startStop" type 1) and never
// publishes (the world gives no grace here: they stay on the air). Beside the fresh
// world, over HTTP as the app sends them: the sign-in of a newcomer who follows nobody
// (her reply recommends users to follow), a registration ("user.register", its texted
// code asked and checked beforehand, untimed, each from an address of its own), the
// home page of one of the people (900 fans, 900 follows), a room entry and its leave,
// the hot feed's first page (and a danmaku): each within 2x of the fresh world. And
// another viewer's room entry while one connection signs the newcomer in over and over
// without a pause, beside the same entry in the quiet busy world: within 3x.
constexpr int kPeople = 1000;
constexpr int kFollowsEach = 900;
const std::string kNewcomer = "39999", kNewcomerPhone = "13699999999";

std::string personUid(int i) { return std::to_string(30000 + i); }

std::string phoneOf(const char* prefix, long long n) {
  char b[16];
  std::snprintf(b, sizeof b, "%s%08lld", prefix, n);
  return b;
}

// The newcomer: an account of the world with a phone and a password, following nobody.
void addNewcomer(devserver::DevServer& s) {
  devserver::world::accountsOf(s)->addUser(
      devserver::world::SampleAccount(kNewcomer).withPhone(kNewcomerPhone, "123456").named("新来的").gendered(2));
}

World& freshWithNewcomer() {
  static World* w = [] {
    World& made = fresh();
    addNewcomer(made.server());
    return &made;
  }();
  return *w;
}

// A fresh world of its own for the registrations, which each add an account: the
// other cases' fresh world stays as it starts.
World& freshForRegistrations() {
  static World* w = [] {
    auto* made = new World;
    devserver::world::accountsOf(made->server())->log = nullptr;  // a line per text sent
    return made;
  }();
  return *w;
}

World& busy() {
  static World* w = [] {
    auto* made = new World;
    auto& s = made->server();
    addNewcomer(s);
    auto accounts = devserver::world::accountsOf(s);
    accounts->log = nullptr;  // a line per text sent
    for (int i = 0; i < kPeople; ++i)
      accounts->addUser(devserver::world::SampleAccount(personUid(i))
                            .withPhone(phoneOf("137", i), "123456")
                            .named("路人" + std::to_string(i))
                            .gendered(i % 2 + 1)
                            .signedIn(devserver::world::sampleLoginKeyFor(personUid(i))));
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<int> next{0}, followed{0}, onAir{0};
    std::vector<std::thread> people;
    for (int t = 0; t < 8; ++t)
      people.emplace_back([&] {
        for (int i; (i = next++) < kPeople;) {
          os::Array tids;
          for (int k = 1; k <= kFollowsEach; ++k) tids.push_back(personUid((i + k) % kPeople));
          if (px::test::askSampleUser(s, personUid(i), "mobile.relationsHandle", {{"type", 5}, {"tids", tids}})
                  .get("state")
                  .toBool())
            ++followed;
        }
      });
    for (auto& t : people) t.join();
    const double following = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    next = 0;
    people.clear();
    for (int t = 0; t < 8; ++t)
      people.emplace_back([&] {
        for (int i; (i = next++) < kPeople;) {
          auto address = px::test::askSampleUser(s, personUid(i), "live.pushAddress");
          if (px::test::askSampleUser(s, personUid(i), "live.startStop",
                                      {{"type", 1}, {"streamName", address.get("streamName")}, {"title", "来聊天"}})
                  .get("state")
                  .toBool())
            ++onAir;
        }
      });
    for (auto& t : people) t.join();
    std::fprintf(stderr, "busy: %d people following %d each in %.1f s (%zu fans of %s), %d lives on the air in %.1f s\n",
                 followed.load(), kFollowsEach, following, accounts->fansOf(personUid(0)).size(),
                 personUid(0).c_str(), onAir.load(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - following);
    return made;
  }();
  return *w;
}

os::Dictionary signInNewcomer(devserver::DevServer& s) {
  return px::test::callDevServer(
      s, "user.login", os::json::write(os::Value(os::Dictionary{{"number", kNewcomerPhone}, {"pwd", "123456"}})).text);
}

void SignInFollowingNobody(benchmark::State& state, World& (*world)()) {
  auto& s = world().server();
  for (auto _ : state) {
    auto in = signInNewcomer(s);
    if (!in.get("state").toBool()) state.SkipWithError("the sign-in was refused");
    state.counters["recommendUsers"] = static_cast<double>(in.get("recommendUsers").array().size());
  }
}

// A new phone and a new client address for each: a registration is one person's.
void Registration(benchmark::State& state, World& (*world)()) {
  auto& s = world().server();
  static std::atomic<long long> made{0};
  auto call = [&](const char* command, const os::Dictionary& p, const std::string& from) {
    return px::test::callDevServer(s, command, os::json::write(os::Value(p)).text, "{}", from);
  };
  for (auto _ : state) {
    state.PauseTiming();
    const long long n = made++;
    const std::string phone = phoneOf("135", n),
                      from = "127.2." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250 + 1);
    call("user.phone", {{"type", 1}, {"number", phone}}, from);
    auto code = devserver::world::accountsOf(s)->lastCodeFor(phone);
    if (!code) {
      state.SkipWithError("no code was texted");
      break;
    }
    call("user.phone", {{"type", 3}, {"number", phone}, {"checkCode", *code}}, from);
    state.ResumeTiming();
    auto reply = call("user.register",
                      {{"number", phone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", "新人"}, {"gender", 1}}, from);
    if (!reply.get("state").toBool()) state.SkipWithError("the registration was refused");
    state.counters["recommendUsers"] = static_cast<double>(reply.get("recommendUsers").array().size());
  }
}

void APersonsHomePage(benchmark::State& state, World& (*world)(), const std::string* person) {
  auto& s = world().server();
  for (auto _ : state) {
    auto home = px::test::askSampleUser(s, kViewer, "user.info", {{"tid", *person}});
    if (!home.get("state").toBool()) state.SkipWithError("no home page");
    state.counters["fansNum"] = static_cast<double>(home.get("userValue").dict().get("fansNum").toInt());
  }
}

// Another viewer's entry into live 1001 and its leave in the busy world, quiet or while
// one connection signs the newcomer in without a pause.
void RoomEntryWhileOneSignsIn(benchmark::State& state) {
  auto& s = busy().server();
  std::atomic<bool> stop{false};
  std::atomic<long long> signedIn{0};
  std::thread signing;
  if (state.range(0))
    signing = std::thread([&] {
      while (!stop)
        if (signInNewcomer(s).get("state").toBool()) ++signedIn;
    });
  for (auto _ : state) {
    auto in = px::test::askSampleUser(s, kOtherViewer, "live.enterLeave", {{"type", 1}, {"lid", 1001}});
    if (!in.get("state").toBool()) state.SkipWithError("the entry was refused");
    px::test::askSampleUser(s, kOtherViewer, "live.enterLeave", {{"type", 2}, {"lid", 1001}});
  }
  stop = true;
  if (signing.joinable()) signing.join();
  state.counters["signIns"] = static_cast<double>(signedIn.load());
}

const std::string kFreshPerson = "10002", kBusyPerson = personUid(0);

BENCHMARK_CAPTURE(SignInFollowingNobody, Fresh, freshWithNewcomer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(SignInFollowingNobody, Busy, busy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Registration, Fresh, freshForRegistrations)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_CAPTURE(Registration, Busy, busy)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_CAPTURE(APersonsHomePage, Fresh, fresh, &kFreshPerson)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(APersonsHomePage, Busy, busy, &kBusyPerson)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(RoomEntry, Busy, busy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HotFeedFirstPage, Busy, busy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Danmaku, Busy, busy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RoomEntryWhileOneSignsIn)
    ->ArgNames({"signingIn"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

BENCHMARK_CAPTURE(RoomEntry, Fresh, fresh)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(RoomEntry, Crowded, crowded)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Danmaku, Fresh, fresh)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Danmaku, Crowded, crowded)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HotFeedFirstPage, Fresh, fresh)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HotFeedFirstPage, Crowded, crowded)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HomePage, NoLives, &kNone)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HomePage, TenThousandEnded, &kHer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LivesPage, NoLives, &kNone)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LivesPage, TenThousandEnded, &kHer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(FollowFeed, NoLives, &kNoneFollower)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(FollowFeed, TenThousandEnded, &kHerFollower)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RoomEntryWhileAHomePageIsAsked)
    ->ArgNames({"askers", "ofNone", "apart"})
    ->Args({0, 0, 0})
    ->Args({kAskers, 0, 0})
    ->Args({kAskers, 1, 0})
    ->Args({0, 0, 1})
    ->Args({kAskers, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
