// What a flood of one account's sign-ins, and a broker restart after a busy hour of
// ended sign-ins, cost other people's private messages and danmaku: the world (the
// devserver in process, a real mosquitto with the project's plugin, the relay) as
// scripts/world runs it.
//
//  * quiet: two other people (10002 to 10004) write private messages at 4 a second;
//    a viewer (the demo user) sends danmaku in room 1001 one after another. Each
//    private message's latency is from its write to its arrival in the other inbox;
//    a danmaku's is the call's.
//  * flood: the same, while 8 connections sign 10003 in with her password without a
//    pause for kFloodSeconds, and kAfterSeconds more.
//  * restart: the relay has heard of kEndedSignIns ended sign-ins within the hour (of
//    one account, then of kAccounts accounts); the broker goes down (SIGKILL) and
//    starts again with its files, and the same is measured for kAfterSeconds from its
//    start.
// A private message that has not arrived kAfterSeconds after the window is counted
// lost; a danmaku refused, failed.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_signin_flood
//   build/release/bench/pexora_bench_signin_flood
//
// Figures (release, the shared 8-core VM under a load of 7-13 from other builds;
// private messages arrived/sent, median and worst ms; danmaku taken (failed), median
// and worst ms). Before: every ended sign-in rewrote the broker's whole sign-in file
// (a line for each ended sign-in) on its one thread, the relay sent each at QoS 1
// beside the messages and all of the hour's again at a reconnection, and nothing
// bounded one account's sign-ins. After: a line an account, appended; QoS 0 and one
// word an account; 30 sign-ins an account in 10 minutes before the picture code.
//                                   private                    danmaku
//   before  quiet                   120/120    44.1 /    61    299 (0)    1.8 /  104
//           flood (67,328 sign-ins)  44/239 27,749 / 77,255      5 (5)    316 / 1,985
//           told of 28,000 ended      0/20        -                0 (1)      -
//           restart (1 account)     120/120 36,177 / 45,939      0 (12)     -
//           restart (1,000 acc.)    120/120 32,199 / 42,042      0 (13)     -
//   after   quiet                   120/120    44.3 /    54    299 (0)    2.0 /   93
//           flood (30 sign-ins of    240/240    44.9 /    61    598 (0)    2.0 /   94
//             240,291 tries)
//           told of 28,000 ended     20/20     44.2 /   371     48 (0)    1.6 /  368
//           restart (1 account)     120/120    44.4 /   920    289 (10)   2.0 /   98
//           restart (1,000 acc.)    120/120    44.5 /   984    290 (10)   1.9 /   93
// After a restart the danmaku refused and the worst private message fall in the
// relay's own reconnection (its first try a second after the broker went, then its
// back-off); the medians are the quiet ones.
// (The private messages' 44 ms is the relay's path on loopback, quiet or not.)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace {

namespace topics = os::im::topics;
using Clock = std::chrono::steady_clock;
using px::test::RawConnection;

constexpr double kFloodSeconds = 30;
constexpr double kAfterSeconds = 30;
constexpr int kFloodConnections = 8;
constexpr int kEndedSignIns = 28000;
constexpr int kAccounts = 1000;
constexpr const char* kWriter = "10002";
constexpr const char* kReader = "10004";
const std::string kViewer = devserver::world::kDemoUid;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string privateText(const std::string& uid, const std::string& text) {
  return R"({"type":1,"body":{"uid":")" + uid + R"(","tid":"x","type":1,"body":")" + text + R"(","mobileId":"m"}})";
}

struct Figures {
  std::vector<double> pm, danmaku;  // ms
  int pmSent = 0, danmakuFailed = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void print(const char* name, const Figures& f) {
  std::printf("%-34s private %3zu/%-3d median %8.1f worst %8.1f | danmaku %3zu (%d failed) median %8.1f worst %8.1f\n",
              name, f.pm.size(), f.pmSent, median(f.pm), worst(f.pm), f.danmaku.size(), f.danmakuFailed,
              median(f.danmaku), worst(f.danmaku));
  std::fflush(stdout);
}

// Private messages and danmaku for `seconds`: each private message's latency from its
// write to its arrival (waited for kAfterSeconds past the window), each danmaku's call
// (one every 100 ms).
Figures measure(px::test::RelayedDevServer& w, double seconds) {
  Figures f;
  RawConnection reader(w.broker.port(), kReader, std::string(kReader) + ":PHONE:bench");
  RawConnection writer(w.broker.port(), kWriter, std::string(kWriter) + ":PHONE:bench");
  reader.subscribe(topics::inboxFilter(kReader));
  std::mutex m;
  std::map<std::string, Clock::time_point> sentAt;
  std::atomic<bool> windowOver{false};
  const auto t0 = Clock::now();
  // Each arrival is stamped as it comes.
  std::thread arrivals([&] {
    std::size_t next = 0;
    auto arrived = [&] {
      auto got = reader.received();
      std::lock_guard lock(m);
      for (; next < got.size(); ++next) {
        std::size_t at = got[next].payload.find("pm");
        std::size_t end = at == std::string::npos ? at : got[next].payload.find('x', at);
        if (end == std::string::npos) continue;
        auto it = sentAt.find(got[next].payload.substr(at, end - at + 1));
        if (it == sentAt.end()) continue;
        f.pm.push_back(std::chrono::duration<double>(Clock::now() - it->second).count() * 1000);
        sentAt.erase(it);
      }
      return windowOver && sentAt.empty();
    };
    while (since(t0) < seconds + kAfterSeconds && !reader.waitUntil(arrived, 0.05)) {
    }
  });
  std::thread danmaku([&] {
    while (since(t0) < seconds) {
      auto t = Clock::now();
      bool ok = px::test::sendDanmaku(*w.server, kViewer, "1001").get("state").toBool();
      {
        std::lock_guard lock(m);
        if (ok) f.danmaku.push_back(since(t) * 1000);
        else ++f.danmakuFailed;
      }
      std::this_thread::sleep_until(t + std::chrono::milliseconds(100));
    }
  });
  for (int i = 0; since(t0) < seconds; ++i) {
    std::string text = "pm" + std::to_string(i) + "x";
    const auto t = Clock::now();
    {
      std::lock_guard lock(m);
      sentAt[text] = t;
    }
    writer.publish(topics::privateOut(kWriter, kReader), privateText(kWriter, text));
    ++f.pmSent;
    std::this_thread::sleep_until(t + std::chrono::milliseconds(250));
  }
  danmaku.join();
  windowOver = true;
  arrivals.join();
  return f;
}

struct World {
  px::test::RelayedDevServer w;
  World() {
    devserver::world::linkSampleWorldRelay(*w.server, w.relay);
    if (!w.relay.start()) std::fprintf(stderr, "the relay did not start\n%s\n", w.broker.log().c_str());
    devserver::world::walletOf(*w.server).setDiamonds(kViewer, 1'000'000'000);
    px::test::askSampleUser(*w.server, kViewer, "live.enterLeave", {{"type", 1}, {"lid", 1001}});
  }
};

void flood() {
  World world;
  auto& w = world.w;
  print("quiet", measure(w, kFloodSeconds));
  std::atomic<bool> stop{false};
  std::atomic<long> tries{0}, signIns{0};
  std::vector<std::thread> floods;
  for (int i = 0; i < kFloodConnections; ++i)
    floods.emplace_back([&] {
      while (!stop) {
        auto reply = px::test::callDevServer(*w.server, "user.login",
                                             os::json::write(os::Value(os::Dictionary{{"number", "13800000012"},
                                                                                      {"pwd", "123456"}}))
                                                 .text,
                                             "{}");
        ++tries;
        if (reply.get("state").toBool()) ++signIns;
      }
    });
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(kFloodSeconds));
    stop = true;
  });
  Figures during = measure(w, kFloodSeconds + kAfterSeconds);
  stopper.join();
  for (auto& t : floods) t.join();
  std::printf("flood: %ld tries, %ld sign-ins in %.0f s\n", tries.load(), signIns.load(), kFloodSeconds);
  print("flood (and the 30 s after it)", during);
  // A broker still busy with what it was told goes at once.
  w.broker.kill();
}

void restart(int accounts) {
  World world;
  auto& w = world.w;
  print("quiet", measure(w, kAfterSeconds / 2));
  // Sign-in ids are microseconds of now; the hour's ended ones, oldest first.
  const long long now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int i = 0; i < kEndedSignIns; ++i)
    w.relay.endSignIn(std::to_string(30000 + i % accounts), std::to_string(now - kEndedSignIns + i));
  print("while the broker is told of them", measure(w, 5));
  // The broker goes down and starts again with its files.
  const auto t0 = Clock::now();
  w.broker.kill();
  w.broker.restart();
  char name[64];
  std::snprintf(name, sizeof name, "after the restart (%d accounts)", accounts);
  print(name, measure(w, kAfterSeconds));
  std::printf("  measured until %.0f s after the restart\n", since(t0));
  w.broker.kill();
}

}  // namespace

int main() {
  std::printf("sign-in flood: %d connections for %.0f s\n", kFloodConnections, kFloodSeconds);
  flood();
  std::printf("broker restart after %d ended sign-ins\n", kEndedSignIns);
  restart(1);
  restart(kAccounts);
  return 0;
}
