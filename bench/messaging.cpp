// Messaging, side by side with the bare tools, in one run:
//
//  * Room burst: a publisher process sends 10,000 room messages (type 30) through
//    mosquitto. The app's path (client thread -> "LiveMessageQuene" parse -> room
//    receiver -> main queue, as the room overlay hands them on) against a bare
//    libmosquitto subscriber that only counts. Counters: messages/s, and the latency
//    from publishing to the main queue (app) or to the callback (bare), p50/p99.
//  * Private send -> broker acknowledgement through PXXMPPManager, against the
//    mosquitto_pub -l | mosquitto_sub round trip, p50/p99.
//  * Message database: 100,000 messages across 200 partners; one 20-message history
//    page and the conversation list, DatabaseManager against raw sqlite3 on the file.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_messaging
//   build/release/bench/pexora_bench_messaging
#include <benchmark/benchmark.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "os/im/Topics.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace {

// Shared by the publisher and both subscribers. The publisher is this same binary, so the two
// sides cannot disagree on how many messages end a burst.
constexpr int kBurst = 10000;
constexpr int kSends = 1000;

// The publisher stamps messages with this clock and another process subtracts the stamp. That
// works because CLOCK_MONOTONIC is one clock for the whole machine; a stamp taken on another host
// would mean nothing here.
std::int64_t monoNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// One broker, devserver and relay for the whole run, and the app's session as user 1001.
// The broker for a throughput run: no limit on messages in flight, room for a burst.
px::test::BrokerOptions throughputBroker() {
  px::test::BrokerOptions o;
  o.maxQueuedMessages = 100000;
  o.maxInflightMessages = 0;
  o.roomRate = o.roomBurst = o.privateRate = o.privateBurst = 1e9;  // throughput, not a member's pace
  return o;
}

// Member order matters: port is read from the broker, so it must be declared after it. Destruction
// runs the other way, so the relay and the server are gone before the broker, and the temporary
// home goes last.
struct World {
  px::test::TempDir home;
  px::test::LiveBroker broker{throughputBroker()};
  int port = broker.port();
  std::unique_ptr<devserver::DevServer> server;
  std::unique_ptr<devserver::ImRelay> relay;

  World() {
    devserver::Options options;
    options.world.fixtureSessions = true;  // the bench's users speak with the known keys
    server = std::make_unique<devserver::DevServer>(options);
    server->start();
    devserver::ImRelayOptions ro;
    ro.port = port;
    relay = std::make_unique<devserver::ImRelay>(ro);
    relay->start();

    // The data root, the main run loop and the two addresses are set before the session is made,
    // so whatever the session's managers read of them while being made is already in place.
    os::Sandbox::setDataRoot(home.path());
    os::RunLoop::main().attachToCurrentThread();
    PXConfig::shared().set("net.apiHost", server->hostPort());
    PXConfig::shared().set("im.brokerPort", std::to_string(port));
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::provide<PXXMPPManager>();
    BaseUserSession::newSession();
    freshSession();
  }
  // The session's managers made anew for user 1001.
  static void freshSession() {
    // The identity is written after the renewal, on the instance fetched then. Callers likewise
    // fetch their managers after this call and connect last, so they do not work with a manager of
    // the session before.
    currentUserSession()->newUserSession();
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = 1001;
    user->loginKey = "demo-login-key-1001";
  }
  ~World() {
    relay->stop();
    server->stop();
  }
};

// Built on the first call and torn down at process exit. The publisher process never calls it, and
// so starts no broker of its own.
World& world() {
  static World w;
  return w;
}

// Runs main-thread work until `done` or `seconds` pass.
bool pump(const std::function<bool()>& done, double seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    os::RunLoop::main().waitForPostedForTesting(0.01);
    os::RunLoop::main().runPostedForTesting();
  }
  return true;
}

// The publisher process: this program again, as "--im-publisher PORT ROOM": kBurst
// room messages as the server, QoS 1, each with its publishing time.
int publisherMain(int port, const std::string& room) {
  mosquitto_lib_init();
  // Atomic because the publish callback runs on the library's network thread while this thread
  // polls it; static because a lambda passed as a C callback cannot capture.
  static std::atomic<int> acked{0};
  mosquitto* m = mosquitto_new(nullptr, true, nullptr);
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_username_pw_set(m, imsign::kServerIdentity, px::test::brokerPassword(imsign::kServerIdentity).c_str());
  // At QoS 1 this callback comes once the broker has acknowledged the message, so the count tells
  // what has really been handed over, not what was merely queued.
  mosquitto_publish_callback_set(m, [](mosquitto*, void*, int) { ++acked; });
  if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return 1;
  mosquitto_loop_start(m);
  std::string topic = os::im::topics::roomFromServer(room);
  for (int i = 0; i < kBurst; ++i) {
    // The inner "body" is the running index, which BenchRoom checks for order. The time is taken
    // just before the publish call, so the latency includes any wait in this client's own queue.
    // "ts" stays the last key because tsOf searches from the end.
    std::string body = R"({"type":30,"body":{"type":2,"uid":"3","name":"观众","level":12,"body":")" + std::to_string(i) +
                       R"(","ts":)" + std::to_string(monoNs()) + "}}";
    mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(body.size()), body.data(), 1, false);
  }
  // Messages beyond the in-flight window wait in the client: stay until all are taken.
  for (int i = 0; i < 6000 && acked < kBurst; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above lasts at most 6,000 * 10 ms, about a minute. Disconnecting comes first because
  // mosquitto_loop_stop without force joins the network thread, which ends only after a
  // disconnect.
  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, false);
  mosquitto_destroy(m);
  return 0;
}

// The arguments must match the test in main: four entries with "--im-publisher" second. They are
// built before the fork because this process has other threads, and the child of such a process
// should do little more than exec. The caller gets the process id and has to wait for it.
pid_t startPublisher(int port, const std::string& room) {
  std::string p = std::to_string(port);
  std::vector<std::string> args{"pexora_bench_messaging", "--im-publisher", p, room};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  return pid;
}

// Reads the stamp without parsing the JSON, to keep the bare subscriber's cost low. The 5 skips
// the characters of "ts": with its quotes and colon, and atoll stops at the closing brace: a
// payload ending in "ts":123}} gives 123. Without the key the result is 0.
std::int64_t tsOf(const char* payload, std::size_t n) {
  std::string_view v(payload, n);
  auto at = v.rfind("\"ts\":");
  return at == std::string_view::npos ? 0 : std::atoll(payload + at + 5);
}

// ---- room burst ----

struct BenchRoom : os::Object, LiveMessageManagerDelegate {
  std::vector<double> latencyUs;
  int count = 0;
  bool inOrder = true;
  void receivedLiveEnvelope(const RoomEnvelope& envelope) override {
    os::Dictionary body = envelope.bodyDictionary();
    // Both values are taken out here, before the hop, so the posted task carries two integers and
    // not the envelope.
    std::int64_t ts = body.get("ts").toInt(), index = body.get("body").toInt();
    // A weak reference, so a task still queued when the benchmark drops the room neither keeps it
    // alive nor touches it afterwards.
    std::weak_ptr<BenchRoom> self = std::static_pointer_cast<BenchRoom>(shared_from_this());
    // What the overlay does: on to the main queue, in order.
    os::RunLoop::main().post([self, ts, index] {
      auto room = self.lock();
      if (!room) return;
      // Measured inside the posted task, so the wait in the main queue counts. Nanoseconds divided
      // by 1000.0 give microseconds.
      room->latencyUs.push_back((monoNs() - ts) / 1000.0);
      // count is also the index expected next. If index 5 arrives while count is 4, a message was
      // lost or overtaken; a repeated index fails the same test. Once false, the flag stays false.
      if (index != room->count) room->inOrder = false;
      ++room->count;
    });
  }
};

// Connects, joins and only then starts the publisher, since the broker does not pass on messages
// sent before the subscription exists. The reported time is set by hand and runs from starting the
// publisher process to the last message handled on the main loop, so it includes that process's
// start and connection.
void RoomBurst_PXXMPPManager(benchmark::State& state) {
  World& w = world();
  std::vector<double> all;
  bool ordered = true;
  for (auto _ : state) {
    state.PauseTiming();
    World::freshSession();
    auto xmpp = PXXMPPManager::instance();
    xmpp->connectServer();
    pump([&] { return xmpp->imClient()->status() == os::im::Status::Opened; });
    auto room = std::make_shared<BenchRoom>();
    // Set before joining, so the receiver is in place when the first message can arrive.
    xmpp->setLiveMessageManager(room);
    auto conversation = xmpp->imClient()->conversationForId("burst");
    bool joined = false;
    // Success and error alike end the wait. The lambda writes to a local by reference, so the pump
    // below must stay in the same scope.
    conversation->joinWithCallback([&](bool, const os::ErrorRef&) { joined = true; });
    pump([&] { return joined; });
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    pid_t pub = startPublisher(w.port, "burst");
    pump([&] { return room->count >= kBurst; });
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    state.PauseTiming();
    ::waitpid(pub, nullptr, 0);
    // A burst cut short by the pump's time limit also clears the flag, because the count must be
    // exactly kBurst.
    ordered = ordered && room->inOrder && room->count == kBurst;
    all.insert(all.end(), room->latencyUs.begin(), room->latencyUs.end());
    // The connection is pumped to Closed so that the next round's new session does not start while
    // this one is still shutting down.
    xmpp->disConnectServer();
    pump([&] { return xmpp->imClient()->status() == os::im::Status::Closed; });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.counters["p50_us"] = percentile(all, 0.5);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["in_order"] = ordered ? 1 : 0;
  // The mean per round: 10000 when nothing was lost.
  state.counters["received"] = static_cast<double>(all.size()) / state.iterations();
}

// The library's thread writes and the benchmark's thread polls count without the lock. The
// callback raises count after storing the sample, so count never runs ahead of the samples.
struct BareCounter {
  std::atomic<int> count{0};
  std::mutex m;
  std::vector<double> latencyUs;
};

void RoomBurst_BareLibmosquitto(benchmark::State& state) {
  World& w = world();
  std::vector<double> all;
  for (auto _ : state) {
    state.PauseTiming();
    BareCounter counter;
    // The counter is handed over as user data and comes back as obj in the callback, which cannot
    // capture.
    mosquitto* m = mosquitto_new(nullptr, true, &counter);
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_username_pw_set(m, imsign::kServerIdentity, px::test::brokerPassword(imsign::kServerIdentity).c_str());
    mosquitto_message_callback_set(m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
      auto* c = static_cast<BareCounter*>(obj);
      double us = (monoNs() - tsOf(static_cast<const char*>(msg->payload), msg->payloadlen)) / 1000.0;
      std::lock_guard lock(c->m);
      c->latencyUs.push_back(us);
      ++c->count;
    });
    mosquitto_connect(m, "127.0.0.1", w.port, 30);
    mosquitto_loop_start(m);
    int mid = 0;
    mosquitto_subscribe(m, &mid, os::im::topics::roomFilter("bare").c_str(), 1);
    // The subscription's acknowledgement is not watched; this pause gives it time to take effect
    // before the publisher starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    pid_t pub = startPublisher(w.port, "bare");
    // Polling every 200 microseconds can add about that much to the elapsed time, little against a
    // whole burst. The latencies are unaffected, as the callback takes them itself. After 60
    // seconds the loop gives up.
    for (auto end = start + std::chrono::seconds(60); counter.count < kBurst && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    ::waitpid(pub, nullptr, 0);
    // The network thread has been joined once loop_stop returns, so the samples can be read below
    // without the lock.
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
    all.insert(all.end(), counter.latencyUs.begin(), counter.latencyUs.end());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.counters["p50_us"] = percentile(all, 0.5);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["received"] = static_cast<double>(all.size()) / state.iterations();
}

// ---- private send -> acknowledgement ----

void PrivateSendAck_PXXMPPManager(benchmark::State& state) {
  world();
  std::vector<double> all;
  for (auto _ : state) {
    state.PauseTiming();
    World::freshSession();
    auto xmpp = PXXMPPManager::instance();
    xmpp->connectServer();
    pump([&] { return xmpp->imClient()->status() == os::im::Status::Opened; });
    os::im::ConversationRef conversation;
    xmpp->imClient()->createConversationWithName_clientIds_callback(
        "", {"1001", "1002"}, [&](const os::im::ConversationRef& c, const os::ErrorRef&) { conversation = c; });
    pump([&] { return conversation != nullptr; });
    state.ResumeTiming();
    for (int i = 0; i < kSends; ++i) {
      auto m = std::make_shared<PXMessage>();
      m->uid = "1001";
      m->tid = "1002";
      m->type = 1;
      m->body = "你好 " + std::to_string(i);
      m->mobileId = "M" + std::to_string(i);
      bool done = false;
      // Taken once the message is built, so the sample covers the send and the main loop's work
      // until a block runs.
      auto t0 = monoNs();
      // Either block ends the wait, so a failed send does not hold the loop until the pump's time
      // limit.
      xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(m, conversation, [&] { done = true; },
                                                                            [&] { done = true; });
      pump([&] { return done; });
      all.push_back((monoNs() - t0) / 1000.0);
    }
    state.PauseTiming();
    xmpp->disConnectServer();
    pump([&] { return xmpp->imClient()->status() == os::im::Status::Closed; });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSends);
  state.counters["p50_us"] = percentile(all, 0.5);
  state.counters["p99_us"] = percentile(all, 0.99);
}

// mosquitto_pub -l reads one message per line; mosquitto_sub prints each: the time
// from writing a line to reading it back.
void PrivateRoundTrip_MosquittoPubSub(benchmark::State& state) {
  World& w = world();
  std::vector<double> all;
  std::string port = std::to_string(w.port);
  std::string password = px::test::brokerPassword(imsign::kServerIdentity);
  for (auto _ : state) {
    state.PauseTiming();
    // Index 0 is a pipe's reading end and index 1 its writing end.
    int subOut[2], pubIn[2];
    ::pipe(subOut);
    ::pipe(pubIn);
    pid_t sub = ::fork();
    if (sub == 0) {
      ::dup2(subOut[1], 1);
      ::execl("/usr/bin/mosquitto_sub", "mosquitto_sub", "-p", port.c_str(), "-u", imsign::kServerIdentity, "-P",
               password.c_str(), "-V", "mqttv5", "-q", "1", "-t", "bench/rt", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(subOut[1]);
    // The subscriber needs time to connect and subscribe before anything is published, or the
    // first line would never come back and fgets would block.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pid_t pub = ::fork();
    if (pub == 0) {
      ::dup2(pubIn[0], 0);
      ::close(pubIn[1]);
      ::execl("/usr/bin/mosquitto_pub", "mosquitto_pub", "-p", port.c_str(), "-u", imsign::kServerIdentity, "-P",
               password.c_str(), "-V", "mqttv5", "-q", "1", "-t", "bench/rt", "-l", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pubIn[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The stream takes over the descriptor, so the fclose below also closes the pipe's end.
    FILE* in = ::fdopen(subOut[0], "r");
    state.ResumeTiming();
    char line[256];
    for (int i = 0; i < kSends; ++i) {
      // The newline ends the message for mosquitto_pub -l, and fgets waits for the one
      // mosquitto_sub prints after it.
      std::string msg = "m" + std::to_string(i) + "\n";
      auto t0 = monoNs();
      ::write(pubIn[1], msg.data(), msg.size());
      // The parent closed its copy of the writing end, so if the subscriber exits, fgets sees the
      // end of the stream and the loop stops.
      if (!std::fgets(line, sizeof line, in)) break;
      all.push_back((monoNs() - t0) / 1000.0);
    }
    // The order below matters. The subscriber was forked with a copy of pubIn's writing end, so
    // closing ours does not yet end the publisher's input. The subscriber has to be signalled
    // before the publisher is waited for, or that wait would not return.
    state.PauseTiming();
    ::close(pubIn[1]);
    ::kill(sub, SIGTERM);
    ::waitpid(pub, nullptr, 0);
    ::waitpid(sub, nullptr, 0);
    std::fclose(in);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSends);
  state.counters["p50_us"] = percentile(all, 0.5);
  state.counters["p99_us"] = percentile(all, 0.99);
}

// ---- the message database ----

constexpr int kPartners = 200;
// Over 200 partners this makes 500 messages each, 250 in each direction.
constexpr int kMessages = 100000;

// The manager's own file, filled once in one transaction.
std::string& databaseFile() {
  static std::string path = [] {
    world();
    World::freshSession();
    auto db = DatabaseManager::instance();
    db->database();  // made with the manager's schema and indexes
    std::string p = DatabaseManager::dataBaseFilePathForUid("1001");
    sqlite3* raw = nullptr;
    sqlite3_open(p.c_str(), &raw);
    // Without an explicit transaction SQLite would commit every insert on its own, which is far
    // slower for 100,000 rows.
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO message_table (uid, name, head, tid, body, type, state, mobileId, time) VALUES "
                       "(?, 'name', 'http://h/a.png', ?, ?, 1, 1, ?, ?)",
                       -1, &st, nullptr);
    for (int i = 0; i < kMessages; ++i) {
      std::string partner = std::to_string(20000 + i % kPartners);
      // The direction flips after every full round of partners: message 0 goes from 20000 to 1001,
      // message 200 from 1001 to 20000.
      bool mine = (i / kPartners) % 2;
      std::string body = "消息正文 " + std::to_string(i);
      std::string mobile = "M" + std::to_string(i);
      char time[32];
      // Days run from 1 to 20, a new one every 5,000 messages, and the clock part follows i as
      // seconds: i = 3661 gives 2023-11-01 01:01:01.
      std::snprintf(time, sizeof time, "2023-11-%02d %02d:%02d:%02d", 1 + i / 5000, (i / 3600) % 24, (i / 60) % 60, i % 60);
      // SQLITE_TRANSIENT makes SQLite copy the text. A reset keeps the bindings, so without a copy
      // they would point at strings that end with this pass of the loop.
      sqlite3_bind_text(st, 1, mine ? "1001" : partner.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, mine ? partner.c_str() : "1001", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, body.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, mobile.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 5, time, -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // Odd partners get relation 1, so 100 of these 200 rows belong to the followed list. Minutes
    // run from 10 to 59 and repeat: partner 51 gets 10:11 and relation 1.
    for (int p2 = 0; p2 < kPartners; ++p2) {
      std::string sql = "INSERT INTO UserListTable (uid, name, body, time, unreadCount, relation) VALUES ('" +
                        std::to_string(20000 + p2) + "', 'name', 'last', '2023-11-20 10:" + std::to_string(10 + p2 % 50) +
                        ":00', 1, " + std::to_string(p2 % 2) + ")";
      sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    return p;
  }();
  return path;
}

// The file is prepared before the manager is fetched, because preparing it renews the session.
void HistoryPage_DatabaseManager(benchmark::State& state) {
  databaseFile();
  auto db = DatabaseManager::instance();
  int i = 0;
  for (auto _ : state) {
    // 37 shares no factor with 200, so the reads go through every partner before repeating: 20000,
    // 20037, 20074 and so on. The raw variants step the same way.
    auto page = db->queryMesssageByUid_Limit_offset(std::to_string(20000 + (i++ * 37) % kPartners), 20, 0);
    benchmark::DoNotOptimize(page);
  }
}

void HistoryPage_RawSqlite(benchmark::State& state) {
  sqlite3* raw = nullptr;
  sqlite3_open(databaseFile().c_str(), &raw);
  // The statement below takes the newest 20 ids sent by the partner and the newest 20 sent to
  // them, then the newest 20 of those at most 40. A message on the final page must be among the
  // newest 20 of its own direction, so none is missed.
  sqlite3_stmt* st = nullptr;
  // The same statement as the manager's.
  sqlite3_prepare_v2(raw,
                     "SELECT id, uid, name, head, tid, body, bodySmall, type, state, mobileId, time, timeHint, "
                     "readState, gender, level, M_reserved1, M_reserved2, M_reserved3, M_reserved10, M_reserved11 "
                     "FROM message_table WHERE id IN (SELECT id FROM (SELECT id FROM message_table WHERE uid = ?1 "
                     "ORDER BY id DESC LIMIT 20) UNION SELECT id FROM (SELECT id FROM message_table WHERE tid = ?1 "
                     "ORDER BY id DESC LIMIT 20)) ORDER BY id DESC LIMIT 20 OFFSET 0",
                     -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string partner = std::to_string(20000 + (i++ * 37) % kPartners);
    sqlite3_bind_text(st, 1, partner.c_str(), -1, SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Reads every column, so that fetching the values is part of the cost and not just finding
      // the rows.
      for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      ++n;
    }
    // A statement that has been stepped must be reset before it is bound again; the reset also
    // ends its read of the database.
    sqlite3_reset(st);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

// The plain form of the page query, for the record: both indexes merged, then sorted.
void HistoryPage_RawSqlite_PlainOr(benchmark::State& state) {
  sqlite3* raw = nullptr;
  sqlite3_open(databaseFile().c_str(), &raw);
  sqlite3_stmt* st = nullptr;
  // With 500 messages per partner, this form has 500 matches to consider for a page of 20, against
  // at most 40 ids in the statement above. Its rows are stepped over without reading the columns.
  sqlite3_prepare_v2(raw, "SELECT * FROM message_table WHERE uid = ?1 OR tid = ?1 ORDER BY id DESC LIMIT 20 OFFSET 0",
                     -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string partner = std::to_string(20000 + (i++ * 37) % kPartners);
    sqlite3_bind_text(st, 1, partner.c_str(), -1, SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    sqlite3_reset(st);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

void ConversationList_DatabaseManager(benchmark::State& state) {
  databaseFile();
  auto db = DatabaseManager::instance();
  for (auto _ : state) {
    auto rows = db->queryMesssageList(true);
    benchmark::DoNotOptimize(rows);
  }
}

// The same reads as the manager's followed list: the list itself, and the system
// conversation's row (kept first in that list whatever its relation).
void ConversationList_RawSqlite(benchmark::State& state) {
  sqlite3* raw = nullptr;
  sqlite3_open(databaseFile().c_str(), &raw);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT uid, name, head, body, time, unreadCount, gender, level FROM UserListTable "
                     "WHERE relation = 1 ORDER BY time DESC",
                     -1, &st, nullptr);
  // Prepared once outside the loop like the list statement, so neither statement's compilation is
  // timed.
  sqlite3_stmt* system = nullptr;
  sqlite3_prepare_v2(raw, "SELECT * FROM UserListTable WHERE uid = ? LIMIT 1", -1, &system, nullptr);
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      ++n;
    }
    sqlite3_reset(st);
    // SQLITE_STATIC lets SQLite keep the pointer without a copy, which suits a constant that
    // outlives the statement.
    sqlite3_bind_text(system, 1, DatabaseManager::kSystemUid, -1, SQLITE_STATIC);
    while (sqlite3_step(system) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(system); ++c) benchmark::DoNotOptimize(sqlite3_column_text(system, c));
      ++n;
    }
    sqlite3_reset(system);
    benchmark::DoNotOptimize(n);
  }
  // Both statements are finalized before the close, because sqlite3_close refuses to close a
  // connection that still has open ones.
  sqlite3_finalize(system);
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

}  // namespace

// Manual time because much of a burst's work happens in other processes and threads. Three rounds
// of 10,000 messages give up to 30,000 samples for the percentiles.
BENCHMARK(RoomBurst_PXXMPPManager)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomBurst_BareLibmosquitto)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// One iteration is enough here, as it already holds 1,000 timed sends.
BENCHMARK(PrivateSendAck_PXXMPPManager)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PrivateRoundTrip_MosquittoPubSub)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryPage_DatabaseManager)->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryPage_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryPage_RawSqlite_PlainOr)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConversationList_DatabaseManager)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConversationList_RawSqlite)->Unit(benchmark::kMicrosecond);

// Written out in place of BENCHMARK_MAIN because the publisher's arguments must be caught before
// the benchmark library sees the command line. That branch returns without running a benchmark.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--im-publisher") return publisherMain(std::atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
