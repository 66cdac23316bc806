// What the lives a world keeps cost every call, side by side with a fresh world.
//
//  * Fresh: the sample world as it starts (a real broker and relay, as scripts/world).
//  * Crowded: the same world after its accounts, calling the API as any account can,
//    made 100,000 push addresses they never started and started and ended 10,000
//    lives (20 anchors, 5,000 unstarted and 500 ended each).
//
// Each measures, over HTTP as the app sends them: a room entry and its leave (live
// 1001), a danmaku in that room (through the broker), and the hot feed's first page.
// The crowded figure should stay within 2x of the fresh one.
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
//   cmake --preset release && cmake --build build/release --target pexora_bench_world_lives
//   build/release/bench/pexora_bench_world_lives
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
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

BENCHMARK_CAPTURE(RoomEntry, Fresh, fresh)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(RoomEntry, Crowded, crowded)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Danmaku, Fresh, fresh)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Danmaku, Crowded, crowded)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HotFeedFirstPage, Fresh, fresh)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(HotFeedFirstPage, Crowded, crowded)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
