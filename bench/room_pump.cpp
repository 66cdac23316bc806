// The room overlay under a burst of room messages, side by side with a bare
// libmosquitto receiver, in one run:
//
//  * RoomBurst_Overlay: a publisher process sends 10,000 room messages/s for 10 s (as
//    the server, QoS 1) through mosquitto into a room the overlay has joined. The
//    overlay decodes them on "LiveMessageQuene", hands them to the main thread and its
//    0.3 s pump shows one per tick (until the burst's last line arrives). Counters:
//    lines held (shown and waiting), whether the last line arrived, heap bytes held per
//    buffered message (glibc mallinfo2), heap growth from the end of the burst to 5 s
//    later (pump still running), and the main-thread cost of each pump tick, p50/p99,
//    in wall time and in the main thread's own CPU time (tick_cpu_*), and the whole
//    process's CPU per line from the burst's start to its last line (cpu_us_per_line:
//    every thread, the pump's ticks included; the broker and publisher are processes
//    of their own), and the same by thread (cpu_us_thread_<name>: the messaging
//    client's "im.client", the room queue's "LiveMessageQuen", the main thread and
//    the rest under the process's name).
//  * RoomBurst_BareLibmosquitto: the same burst into a bare libmosquitto receiver, with
//    the same cpu_us_per_line (and by thread: libmosquitto's "mosquitto loop"). It is held to what the app's room subscription does and
//    what any receiver must do: the same QoS as the app's rooms (0, so neither side
//    acknowledges), the same payloads, and each envelope parsed (os::json, the app's
//    parser) with its type and its line's type read.
//  * RoomBurst_SideBySide: the two runs alternating, three rounds; the medians of each
//    and of the per-round ratios (ratio_median: the figure to quote); each round's
//    figures by thread are printed.
//  * PumpTick_FullList: one pump tick with 300 lines shown and a deep buffer (the list
//    drops its oldest 100 every 100 ticks), p50/p99 per tick (wall and thread CPU).
//  * Decode_LiveMessage: one envelope text to a room line (JSON and the model), as a
//    line made here is read; Decode_LiveMessageFlat: the same as a line read off the
//    wire is (the envelope read flat, os::json::readFlat); Decode_JsonOnly: the JSON
//    parse alone.
//  * Draw_Overlay300Lines: drawing the overlay's screen with 300 chat lines.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_room_pump
//   build/release/bench/pexora_bench_room_pump --benchmark_filter=RoomBurst_SideBySide
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/net/PXJSONUtils.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/RawMqtt.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"

namespace {

constexpr int kRate = 10000;   // messages per second
constexpr int kSeconds = 10;
constexpr int kBurst = kRate * kSeconds;

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

double heapBytes() { return static_cast<double>(mallinfo2().uordblks); }

// The calling thread's own CPU time in ms: a tick's cost without the time the
// scheduler gave other processes (the machine is shared).
double threadCpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The whole process's CPU time in µs (all its threads).
double processCpuUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// CPU time (µs) of each of the process's threads by name, from each thread's own CPU
// clock (the scheduler's exact run time; the clock ticks of /proc/.../stat miscount
// threads that wake and sleep thousands of times a second).
std::map<std::string, double> threadCpuUs() {
  std::map<std::string, double> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    // A thread's CPU clock by its id (what pthread_getcpuclockid makes for a thread
    // of this process): CPUCLOCK_SCHED with the per-thread flag.
    clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    timespec ts{};
    if (name.empty() || ::clock_gettime(clock, &ts) != 0) continue;
    out[name] += static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
  }
  return out;
}

// CPU per line of the last overlay and bare runs, for the closing line.
double gOverlayCpuUsPerLine = 0, gBareCpuUsPerLine = 0;

std::string envelope(int i) {
  return R"({"type":30,"body":{"type":2,"uid":"30001","name":"观众","level":12,"body":"第)" + std::to_string(i) +
         R"(条消息 hello room","time":"2023-11-14 22:13:20"}})";
}

// The broker for a throughput run: no limit on messages in flight, room for a burst.
px::test::BrokerOptions throughputBroker() {
  px::test::BrokerOptions o;
  o.maxQueuedMessages = 200000;
  o.maxInflightMessages = 0;
  o.roomRate = o.roomBurst = o.privateRate = o.privateBurst = 1e9;  // throughput, not a member's pace
  return o;
}

struct World {
  px::test::TempDir home;
  px::test::LiveBroker broker{throughputBroker()};
  int port = broker.port();
  std::unique_ptr<devserver::DevServer> server;

  World() {
    devserver::Options options;
    options.world.fixtureSessions = true;  // the bench's users speak with the known keys
    server = std::make_unique<devserver::DevServer>(options);
    server->start();
    os::Sandbox::setDataRoot(home.path());
    os::RunLoop::main().attachToCurrentThread();
    PXConfig::shared().set("net.apiHost", server->hostPort());
    PXConfig::shared().set("im.brokerPort", std::to_string(port));
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::provide<PXXMPPManager>();
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = 1001;
    user->loginKey = "demo-login-key-1001";
  }
  ~World() { server->stop(); }
};

World& world() {
  static World w;
  return w;
}

// Main-thread work until `done` or `seconds` pass.
bool runMain(const std::function<bool()>& done, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    os::RunLoop::main().waitForPostedForTesting(0.002);
    os::RunLoop::main().runPostedForTesting();
    os::RunLoop::main().fireDueTimersForTesting();
  }
  return true;
}

// The publisher process: this program again, as "--room-publisher PORT ROOM": kRate
// messages a second for kSeconds, in batches every 10 ms.
int publisherMain(int port, const std::string& room) {
  mosquitto_lib_init();
  static std::atomic<int> acked{0};
  mosquitto* m = mosquitto_new(nullptr, true, nullptr);
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_username_pw_set(m, imsign::kServerIdentity, px::test::brokerPassword(imsign::kServerIdentity).c_str());
  mosquitto_publish_callback_set(m, [](mosquitto*, void*, int) { ++acked; });
  if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return 1;
  mosquitto_loop_start(m);
  std::string topic = os::im::topics::roomFromServer(room);
  auto start = Clock::now();
  constexpr int kBatch = kRate / 100;
  for (int i = 0; i < kBurst; i += kBatch) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (i / kBatch)));
    for (int j = i; j < i + kBatch; ++j) {
      std::string body = envelope(j);
      mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(body.size()), body.data(), 1, false);
    }
  }
  for (int i = 0; i < 6000 && acked < kBurst; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, false);
  mosquitto_destroy(m);
  return 0;
}

pid_t startPublisher(int port, const std::string& room) {
  std::vector<std::string> args{"pexora_bench_room_pump", "--room-publisher", std::to_string(port), room};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  return pid;
}

std::shared_ptr<PXLiveInteractionController> makeOverlay(const std::string& room) {
  auto model = std::make_shared<PXLiveRoomModel>();
  model->liveId = 501;
  model->anchor = std::make_shared<PXAnchor>();
  model->anchor->uid = "20001";
  model->conversationId = room;
  auto overlay = PXLiveInteractionController::create();
  overlay->setLiveRoomModel(model);
  overlay->view();
  overlay->viewWillAppear(false);
  overlay->viewDidAppear(false);
  return overlay;
}

std::size_t received(const PXLiveInteractionController& o) {
  return o.messages().bufferMessageArray.size() + o.messages().liveMessageArray.size() - 1;
}

// Whether the burst's last line has reached the overlay (the overlay keeps at most
// kMaxWaitingLines waiting, dropping the oldest, so the lines it holds cannot count
// the burst).
bool lastArrived(const PXLiveInteractionController& o) {
  static const std::string last = "第" + std::to_string(kBurst - 1) + "条";
  const auto& newest = !o.messages().bufferMessageArray.empty() ? o.messages().bufferMessageArray.back() : o.messages().liveMessageArray.back();
  return newest && newest->body.str().find(last) != std::string::npos;
}

std::shared_ptr<PXLiveMessage> sampleLine(int i);

// One burst into the overlay. Ticks are timed into tickMs/tickCpuMs; with `settle`, the
// pump runs 5 s more to see the heap after the burst.
struct OverlayBurst {
  double seconds = 0, cpuUsPerLine = 0;
  bool arrived = false;
  std::size_t received = 0, buffered = 0;
  double bytesPerBuffered = 0, heapGrowthAfterMB = 0;
  // CPU per line by thread name ("im.client", "LiveMessageQuen", the rest under the
  // process's name).
  std::map<std::string, double> threadUsPerLine;
};

OverlayBurst overlayBurst(std::vector<double>& tickMs, std::vector<double>& tickCpuMs, bool settle) {
  World& w = world();
  OverlayBurst r;
  auto xmpp = PXXMPPManager::instance();
  xmpp->connectServer();
  runMain([&] { return xmpp->imClient()->status() == os::im::Status::Opened; }, 30);
  auto overlay = makeOverlay("burst");
  overlay->liveInfoPrepare();
  runMain([&] { return overlay->room().imConversation != nullptr; }, 30);
  // The pump's own timer is replaced by timed ticks every 0.3 s.
  if (auto t = overlay->messages().messgeLink()) t->invalidate();
  double heapBefore = heapBytes();
  auto start = Clock::now();
  auto nextTick = start + std::chrono::milliseconds(300);
  auto tick = [&] {
    if (Clock::now() < nextTick) return;
    nextTick += std::chrono::milliseconds(300);
    auto t0 = Clock::now();
    double c0 = threadCpuMs();
    overlay->messages().timerAction();
    tickCpuMs.push_back(threadCpuMs() - c0);
    tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  double cpu0 = processCpuUs();
  auto threads0 = threadCpuUs();
  pid_t pub = startPublisher(w.port, "burst");
  r.arrived = runMain([&] {
    tick();
    return lastArrived(*overlay);
  }, kSeconds + 60);
  r.cpuUsPerLine = (processCpuUs() - cpu0) / kBurst;
  for (auto& [name, us] : threadCpuUs()) r.threadUsPerLine[name] = (us - threads0[name]) / kBurst;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double heapAtEnd = heapBytes();
  r.buffered = overlay->messages().bufferMessageArray.size();
  if (settle) {
    runMain([&] {
      tick();
      return false;
    }, 5);
    r.heapGrowthAfterMB = (heapBytes() - heapAtEnd) / 1e6;
  }
  ::waitpid(pub, nullptr, 0);
  r.received = received(*overlay);
  r.bytesPerBuffered = r.buffered ? (heapAtEnd - heapBefore) / r.buffered : 0;
  overlay->closeLiveRoomOperation();
  xmpp->disConnectServer();
  runMain([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 10);
  return r;
}

void RoomBurst_Overlay(benchmark::State& state) {
  // The app has laid out text (its feed) before any room opens; the process's first
  // layout (fonts found and loaded, about 2 ms) is not a pump tick's cost.
  benchmark::DoNotOptimize(sampleLine(0)->cellHeight());
  std::vector<double> tickMs, tickCpuMs;
  for (auto _ : state) {
    OverlayBurst r = overlayBurst(tickMs, tickCpuMs, true);
    state.SetIterationTime(r.seconds);
    state.counters["cpu_us_per_line"] = gOverlayCpuUsPerLine = r.cpuUsPerLine;
    state.counters["received"] = static_cast<double>(r.received);
    state.counters["last_arrived"] = r.arrived ? 1 : 0;
    state.counters["buffered_at_end"] = static_cast<double>(r.buffered);
    state.counters["bytes_per_buffered"] = r.bytesPerBuffered;
    state.counters["heap_growth_after_MB"] = r.heapGrowthAfterMB;
    for (auto& [name, us] : r.threadUsPerLine)
      if (us >= 0.05) state.counters["cpu_us_thread_" + name] = us;
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.counters["tick_p50_ms"] = percentile(tickMs, 0.5);
  state.counters["tick_p99_ms"] = percentile(tickMs, 0.99);
  state.counters["ticks"] = static_cast<double>(tickMs.size());
  state.counters["tick_cpu_p50_ms"] = percentile(tickCpuMs, 0.5);
  state.counters["tick_cpu_p99_ms"] = percentile(tickCpuMs, 0.99);
  // Which tick cost most: every kWatcherRefreshTicks-th tick also asks for the
  // watcher list, so its index tells that work from a line's.
  if (!tickCpuMs.empty()) {
    auto worst = std::max_element(tickCpuMs.begin(), tickCpuMs.end());
    state.counters["tick_cpu_max_ms"] = *worst;
    state.counters["tick_cpu_max_at"] = static_cast<double>(worst - tickCpuMs.begin() + 1);
  }
}

struct BareBurst {
  double seconds = 0, cpuUsPerLine = 0, heapGrowthMB = 0;
  int received = 0;
  // CPU per line by thread name (libmosquitto's "mosquitto loop", the rest under the
  // process's name).
  std::map<std::string, double> threadUsPerLine;
};

// One burst into a bare receiver: libmosquitto's own thread parses each envelope and
// counts it, nothing more.
BareBurst bareBurst() {
  World& w = world();
  struct Receiver {
    std::atomic<int> count{0};
    std::int64_t types = 0;  // read, so the parse is not for nothing
    // The last line wakes the waiting bench thread (which costs nothing meanwhile).
    std::mutex mutex;
    std::condition_variable all;
  };
  BareBurst r;
  Receiver receiver;
  mosquitto* m = mosquitto_new(nullptr, true, &receiver);
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_username_pw_set(m, imsign::kServerIdentity, px::test::brokerPassword(imsign::kServerIdentity).c_str());
  mosquitto_message_callback_set(m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
    auto& rc = *static_cast<Receiver*>(obj);
    auto parsed = os::json::parse({static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen)});
    if (parsed.ok() && parsed.value.isDictionary()) {
      const os::Dictionary& envelope = parsed.value.dict();
      rc.types += envelope.get("type").toInt();
      os::Value body = envelope.get("body");
      if (body.isDictionary()) rc.types += body.dict().get("type").toInt();
    }
    if (++rc.count == kBurst) {
      std::lock_guard lock(rc.mutex);
      rc.all.notify_all();
    }
  });
  mosquitto_connect(m, "127.0.0.1", w.port, 30);
  mosquitto_loop_start(m);
  int mid = 0;
  // QoS 0, as the app subscribes its rooms.
  mosquitto_subscribe(m, &mid, os::im::topics::roomFilter("bare").c_str(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double heapBefore = heapBytes();
  auto start = Clock::now();
  double cpu0 = processCpuUs();
  auto threads0 = threadCpuUs();
  pid_t pub = startPublisher(w.port, "bare");
  {
    std::unique_lock lock(receiver.mutex);
    receiver.all.wait_until(lock, start + std::chrono::seconds(kSeconds + 60),
                            [&] { return receiver.count >= kBurst; });
  }
  r.cpuUsPerLine = (processCpuUs() - cpu0) / kBurst;
  for (auto& [name, us] : threadCpuUs()) r.threadUsPerLine[name] = (us - threads0[name]) / kBurst;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.received = receiver.count.load();
  r.heapGrowthMB = (heapBytes() - heapBefore) / 1e6;
  benchmark::DoNotOptimize(receiver.types);
  ::waitpid(pub, nullptr, 0);
  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, false);
  mosquitto_destroy(m);
  return r;
}

void RoomBurst_BareLibmosquitto(benchmark::State& state) {
  for (auto _ : state) {
    BareBurst r = bareBurst();
    state.SetIterationTime(r.seconds);
    state.counters["cpu_us_per_line"] = gBareCpuUsPerLine = r.cpuUsPerLine;
    state.counters["received"] = r.received;
    state.counters["heap_growth_MB"] = r.heapGrowthMB;
    for (auto& [name, us] : r.threadUsPerLine)
      if (us >= 0.05) state.counters["cpu_us_thread_" + name] = us;
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

// Both receivers in turn, three rounds: the machine's load moves both alike.
void RoomBurst_SideBySide(benchmark::State& state) {
  benchmark::DoNotOptimize(sampleLine(0)->cellHeight());
  std::vector<double> ours, bare, ratios, tickMs, tickCpuMs;
  double seconds = 0;
  bool allArrived = true;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      OverlayBurst o = overlayBurst(tickMs, tickCpuMs, false);
      BareBurst b = bareBurst();
      allArrived = allArrived && o.arrived && b.received == kBurst;
      ours.push_back(o.cpuUsPerLine);
      bare.push_back(b.cpuUsPerLine);
      ratios.push_back(o.cpuUsPerLine / b.cpuUsPerLine);
      seconds += o.seconds + b.seconds;
      std::printf("round %d: overlay %.1f us%s, bare %.1f us (%d lines), ratio %.2f\n", round + 1, o.cpuUsPerLine,
                  o.arrived ? "" : " (its last line did not arrive)", b.cpuUsPerLine, b.received, ratios.back());
      for (auto [who, threads] : {std::pair{"overlay", &o.threadUsPerLine}, std::pair{"bare", &b.threadUsPerLine}})
        for (auto& [name, us] : *threads)
          if (us >= 0.05) std::printf("  %s thread %s: %.2f us\n", who, name.c_str(), us);
    }
  }
  state.SetIterationTime(seconds);
  state.counters["overlay_us_median"] = gOverlayCpuUsPerLine = percentile(ours, 0.5);
  state.counters["bare_us_median"] = gBareCpuUsPerLine = percentile(bare, 0.5);
  state.counters["ratio_median"] = percentile(ratios, 0.5);
  state.counters["all_arrived"] = allArrived ? 1 : 0;
}

std::shared_ptr<PXLiveMessage> sampleLine(int i) {
  return PXLiveMessage::fromJSON(PXJSONUtils::JsonStringToObject(envelope(i)).dict().get("body"));
}

void PumpTick_FullList(benchmark::State& state) {
  world();
  auto overlay = makeOverlay("tick");
  if (auto t = overlay->messages().messgeLink()) t->invalidate();
  while (overlay->messages().liveMessageArray.size() < 300) overlay->messages().liveMessageArray.push_back(sampleLine(1));
  overlay->messages().messageView->reloadData();
  for (int i = 0; i < 20000; ++i) overlay->messages().bufferMessageArray.push_back(sampleLine(i));
  std::vector<double> ms, cpuMs;
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = threadCpuMs();
    overlay->messages().timerAction();
    cpuMs.push_back(threadCpuMs() - c0);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["cpu_p50_ms"] = percentile(cpuMs, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpuMs, 0.99);
  overlay->closeLiveRoomOperation();
}

// The first line a new overlay shows (run alone, it is also the process's first):
// the tick that makes the list's first cell. With the argument 1, the process has laid
// out text before (as the app has, with its feed, before any room opens).
void PumpTick_FirstLine(benchmark::State& state) {
  world();
  if (state.range(0) == 1) benchmark::DoNotOptimize(sampleLine(0)->cellHeight());
  std::vector<double> cpuMs;
  for (auto _ : state) {
    state.PauseTiming();
    auto overlay = makeOverlay("first");
    if (auto t = overlay->messages().messgeLink()) t->invalidate();
    overlay->messages().bufferMessageArray.push_back(sampleLine(1));
    state.ResumeTiming();
    double c0 = threadCpuMs();
    overlay->messages().timerAction();
    cpuMs.push_back(threadCpuMs() - c0);
    state.PauseTiming();
    overlay->closeLiveRoomOperation();
    state.ResumeTiming();
  }
  state.counters["first_cpu_ms"] = cpuMs.empty() ? 0 : cpuMs.front();
  state.counters["later_cpu_p50_ms"] = cpuMs.size() > 1 ? percentile({cpuMs.begin() + 1, cpuMs.end()}, 0.5) : 0;
}

void Decode_LiveMessage(benchmark::State& state) {
  world();
  std::string text = envelope(42);
  for (auto _ : state) {
    os::Value v = PXJSONUtils::JsonStringToObject(text);
    benchmark::DoNotOptimize(PXLiveMessage::fromJSON(v.dict().get("body")));
  }
}

// The same line as the room reads it off the wire: the envelope read flat, the body's
// members into the model.
void Decode_LiveMessageFlat(benchmark::State& state) {
  world();
  std::string text = envelope(42);
  for (auto _ : state) {
    auto flat = os::json::readFlat(text, "body");
    benchmark::DoNotOptimize(PXLiveMessage::fromMembers(flat->inner));
  }
}

void Decode_JsonOnly(benchmark::State& state) {
  std::string text = envelope(42);
  for (auto _ : state) benchmark::DoNotOptimize(PXJSONUtils::JsonStringToObject(text));
}

void Draw_Overlay300Lines(benchmark::State& state) {
  world();
  auto overlay = makeOverlay("draw");
  while (overlay->messages().liveMessageArray.size() < 300) overlay->messages().liveMessageArray.push_back(sampleLine(7));
  overlay->messages().messageView->reloadData();
  for (auto _ : state) benchmark::DoNotOptimize(overlay->view()->snapshotImage(2));
  overlay->closeLiveRoomOperation();
}

}  // namespace

BENCHMARK(RoomBurst_Overlay)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomBurst_BareLibmosquitto)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomBurst_SideBySide)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PumpTick_FullList)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PumpTick_FirstLine)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_LiveMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_LiveMessageFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_JsonOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw_Overlay300Lines)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--room-publisher") return publisherMain(std::atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gOverlayCpuUsPerLine > 0 && gBareCpuUsPerLine > 0)
    std::printf("room line CPU (the last run, or the side-by-side medians): overlay %.1f us, bare libmosquitto "
                "%.1f us, ratio %.2f\n",
                gOverlayCpuUsPerLine, gBareCpuUsPerLine, gOverlayCpuUsPerLine / gBareCpuUsPerLine);
  return 0;
}
