// An account's sign-ins as the world and the real broker see them together: when a
// sign-in ends (a password reset, a sign-out, a newer sign-in) every broker
// connection made under it ends, whatever its tag, and nothing issued under it (a
// connect signature, a room or private grant) is taken again; nothing of hers reaches
// whoever kept them and nothing of his goes out as her. The newest sign-in of an
// account is the one that stays: an older app that comes back is told it signed in
// elsewhere, never takes the newer one's place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace sign_ins_on_the_broker_test {

namespace topics = os::im::topics;
namespace world = devserver::world;
using px::test::RawConnection;
using px::test::taken;
using px::test::privateText;

constexpr int kAdministrativeAction = 0x98;
constexpr const char* kPhone = "13800000012";  // the sample account 10003, password "123456"
constexpr const char* kHer = "10003";
constexpr const char* kPeer = "10002";
constexpr double kWaitSeconds = 30;
// How long a connection that should stay refused or quiet is watched.
constexpr double kQuietSeconds = 3;

std::string chatLine(const std::string& uid, const std::string& body) {
  return R"({"type":30,"body":{"type":1,"uid":")" + uid + R"(","body":")" + body + "\"}}";
}

// The world with its relay on a real broker, with random session keys (a sign-in's
// key is its own, as the app gets it).
struct World {
  px::test::LiveBroker broker;
  px::test::LiveDevServer server{{}, /*knownSessionKeys=*/false};
  devserver::ImRelay relay{px::test::RelayedDevServer::relayOptions(broker.port())};
  // The room of a public live on the air (a join is signed only for a room of one).
  std::string room;
  World() {
    world::linkMessagingRelay(*server, relay);
    EXPECT_TRUE(relay.start()) << broker.log();
    for (const auto& r : px::test::roomsOnTheAir(*server))
      if (r.room.status && !r.room.hasPwd && r.room.cost == 0 && !r.room.conversationId.empty()) {
        room = r.room.conversationId;
        break;
      }
    EXPECT_FALSE(room.empty());
  }
  ~World() {
    world::accountsOf(*server)->setSignInObserver(nullptr);
    world::accountsOf(*server)->setBlacklistObserver(nullptr);
    relay.stop();
  }

  os::Dictionary call(const std::string& command, const os::Dictionary& params, const std::string& key) {
    os::Dictionary common{{"uid", kHer}, {"loginKey", key}, {"imei", "device"}};
    return px::test::callDevServer(*server, command, os::json::write(os::Value(params)).text,
                                   os::json::write(os::Value(common)).text);
  }
  std::string signIn(const std::string& pwd = "123456") {
    auto reply = call("user.login", {{"number", kPhone}, {"pwd", pwd}}, "");
    // Past an account's sign-ins of ten minutes the world asks for its picture code,
    // which the owner reads: the tests that end her sign-ins over and over go on.
    if (reply.get("result").toInt() == 717) {
      auto code = world::accountsOf(*server)->pictureCodeFor(kPhone);
      if (code) reply = call("user.login", {{"number", kPhone}, {"pwd", pwd}, {"loginCode", *code}}, "");
    }
    return reply.get("state").toBool() ? reply.get("loginKey").plainText() : std::string();
  }
  // She resets her password by a text code, signed out.
  bool resetPassword(const std::string& pwd) {
    if (!call("user.phone", {{"type", 7}, {"number", kPhone}}, "").get("state").toBool()) return false;
    auto code = world::accountsOf(*server)->lastCodeFor(kPhone);
    os::Dictionary reset{{"type", 1}, {"number", kPhone}, {"checkCode", code ? *code : ""}, {"pwd", pwd}};
    return code && call("user.password", reset, "").get("state").toBool();
  }
  // "im.getChatSign" as the app asks it: the reply.
  os::Dictionary sign(const std::string& key, os::Dictionary params) {
    params.set("uid", kHer);
    params.set("self_id", kHer);
    return call("im.getChatSign", params, key);
  }
  // The same, answered in the server's process as a worker answers it: many askers
  // race her sign-ins without waiting their turn at the HTTP front.
  os::Dictionary signHere(const std::string& key, os::Dictionary params) {
    params.set("uid", kHer);
    params.set("self_id", kHer);
    devserver::CallRecord call;
    call.path = "/call.do";
    call.command = "im.getChatSign";
    call.method = "POST";
    call.hasBody = true;
    call.common = os::Dictionary{{"uid", kHer}, {"loginKey", key}, {"imei", "device"}};
    call.params = params;
    call.commonText = os::json::write(os::Value(call.common)).text;
    call.paramsText = os::json::write(os::Value(params)).text;
    auto parsed = os::json::parse(server->handler(call.command)(call).body);
    return parsed.ok() && parsed.value.isDictionary() ? parsed.value.dict() : os::Dictionary{};
  }
  // The connect password, room grant and private grant (to kPeer) of a session; ""
  // for each one refused.
  struct Kept {
    std::string connect, room, peer, roomId;
  };
  Kept take(const std::string& key) {
    auto part = [](const os::Dictionary& reply, auto make) {
      if (!reply.get("state").toBool()) return std::string();
      os::Dictionary s = reply.get("sign").dict();
      return make(s.get("timestamp").toInt(), s.get("nonce").plainText(), s.get("sign").plainText());
    };
    Kept k;
    k.roomId = room;
    const std::string kRoom = room;
    k.connect = part(sign(key, {{"type", 1}}), [](auto ts, auto n, auto s) { return imsign::connectPassword(ts, n, s); });
    k.room = part(sign(key, {{"type", 2}, {"watch_ids", os::Array{kHer}}, {"conv_id", kRoom}, {"client_id", kHer},
                             {"action", "join"}}),
                  [&](auto ts, auto n, auto s) { return imsign::roomGrantPayload(kRoom, ts, n, s); });
    k.peer = part(sign(key, {{"type", 1}, {"watch_ids", os::Array{kPeer}}}),
                  [](auto ts, auto n, auto s) { return imsign::connectPassword(ts, n, s); });
    return k;
  }
  std::unique_ptr<RawConnection> connect(const std::string& password, const std::string& tag,
                                         const std::string& installation) {
    return std::make_unique<RawConnection>(broker.port(), kHer, std::string(kHer) + ":" + tag + ":" + installation,
                                           RawConnection::Password{password});
  }
};

// A connection of hers that holds her inbox, a room and a peer, on what `kept` gives.
void takeEverything(RawConnection& c, const World::Kept& kept) {
  ASSERT_EQ(c.waitConnack(kWaitSeconds), 0);
  c.autoGrant = false;
  ASSERT_EQ(c.subscribe(topics::inboxFilter(kHer)), 1);
  ASSERT_TRUE(taken(c.present(topics::roomGrant(kHer), kept.room)));
  ASSERT_TRUE(taken(c.present(topics::privateGrant(kHer, kPeer), kept.peer)));
  ASSERT_EQ(c.subscribe(topics::roomFilter(kept.roomId)), 1);
}

// Her app's connection, signed in now: it connects, reads her inbox and the room, and
// writes to both.
void herAppWorks(World& w, const std::string& key, RawConnection& peer, RawConnection& listener,
                 const std::string& text) {
  auto kept = w.take(key);
  ASSERT_FALSE(kept.connect.empty());
  auto app = w.connect(kept.connect, "PHONE", "her-app");
  takeEverything(*app, kept);
  ASSERT_TRUE(taken(peer.publish(topics::privateOut(kPeer, kHer), privateText(kPeer, text))));
  ASSERT_TRUE(app->readUntil([&](const auto& m) { return m.payload.find(text) != std::string::npos; }, kWaitSeconds));
  EXPECT_TRUE(taken(app->publish(topics::privateOut(kHer, kPeer), privateText(kHer, "back-" + text))));
  EXPECT_TRUE(peer.readUntil([&](const auto& m) { return m.payload.find("back-" + text) != std::string::npos; },
                             kWaitSeconds));
  EXPECT_TRUE(taken(app->publish(topics::roomFromUser(w.room, kHer), chatLine(kHer, "line-" + text))));
  EXPECT_TRUE(listener.readUntil([&](const auto& m) { return m.payload.find("line-" + text) != std::string::npos; },
                                 kWaitSeconds));
  EXPECT_TRUE(app->closes().empty());
}

enum class Ends { PasswordReset, SignOut, ResetWhileTheRelayIsAway };

// A thief signed in as her (or took what her sign-in on a shared phone issued): a
// connection of his own tag holding her inbox, a room and a peer, and a second
// connect signature kept for later. Her sign-in ends; then he holds nothing.
TEST(SignInsOnTheBroker, AnEndedSignInEndsEveryConnectionAndEverythingKeptUnderIt) {
  for (Ends ends : {Ends::PasswordReset, Ends::SignOut, Ends::ResetWhileTheRelayIsAway}) {
    SCOPED_TRACE(static_cast<int>(ends));
    World w;
    RawConnection peer(w.broker.port(), kPeer, std::string(kPeer) + ":PHONE:p");
    RawConnection listener(w.broker.port(), "10004", "10004:PHONE:l");
    ASSERT_EQ(peer.subscribe(topics::inboxFilter(kPeer)), 1);
    ASSERT_EQ(listener.subscribe(topics::roomFilter(w.room)), 1);

    const std::string stolen = w.signIn();
    ASSERT_FALSE(stolen.empty());
    auto kept = w.take(stolen), later = w.take(stolen);
    auto thief = w.connect(kept.connect, "zz", "x");
    takeEverything(*thief, kept);

    if (ends == Ends::ResetWhileTheRelayIsAway) w.relay.stop();
    if (ends == Ends::SignOut) {
      ASSERT_TRUE(w.call("user.loginOut", {{"uid", kHer}}, stolen).get("state").toBool());
    } else {
      // She resets her password by a text code, signed out.
      ASSERT_TRUE(w.resetPassword("newpass1"));
    }
    if (ends == Ends::ResetWhileTheRelayIsAway) {
      // What he wrote while the broker had not heard reaches the relay once it is back,
      // under the sign-in that ended: nobody gets it. Nor does what he wrote carrying a
      // sign-in of his own choosing (none at all, or her newest one, which still
      // holds): the broker's word of the connection's sign-in is the only one.
      EXPECT_TRUE(taken(thief->publish(topics::privateOut(kHer, kPeer), privateText(kHer, "as-her-late"))));
      const std::string newest = w.signIn("newpass1");
      ASSERT_FALSE(newest.empty());
      for (const std::string& stamp : {std::string(), world::accountsOf(*w.server)->signInOf(kHer, newest)})
        thief->publish(topics::privateOut(kHer, kPeer), privateText(kHer, "as-her-stamped"), "", false,
                       {{imsign::kSignInProperty, stamp}});
      ASSERT_TRUE(w.relay.start()) << w.broker.log();
      EXPECT_TRUE(w.relay.waitFor([](const auto& s) { return s.signedOut >= 1; }, kWaitSeconds));
    }
    // His connection ends at once (the server's word reached the broker), and it can
    // write or read nothing more.
    ASSERT_TRUE(thief->waitUntil([&] { return !thief->closes().empty(); }, kWaitSeconds)) << w.broker.log();
    EXPECT_EQ(thief->closes().front(), kAdministrativeAction);
    // No signature of that sign-in is taken again, under any tag; nor a new one.
    EXPECT_TRUE(w.take(stolen).connect.empty());
    for (const char* tag : {"zz", "PHONE"}) {
      for (const std::string& password : {kept.connect, later.connect}) {
        auto again = w.connect(password, tag, "y");
        EXPECT_GT(again->waitConnack(kWaitSeconds), 0) << tag;
      }
    }
    // She signs in again: her app connects and works at once; nothing of hers reaches
    // him and nothing of his went out as her.
    const std::string hers = w.signIn(ends == Ends::SignOut ? "123456" : "newpass1");
    ASSERT_FALSE(hers.empty());
    herAppWorks(w, hers, peer, listener, "after");
    // His kept grants are no use on a connection of hers either (they name his sign-in).
    auto mine = w.take(hers);
    auto other = w.connect(mine.connect, "zz", "z");
    ASSERT_EQ(other->waitConnack(kWaitSeconds), 0);
    EXPECT_FALSE(taken(other->present(topics::roomGrant(kHer), kept.room)));
    EXPECT_FALSE(taken(other->present(topics::privateGrant(kHer, kPeer), kept.peer)));
    for (const auto& m : thief->received()) EXPECT_EQ(m.payload.find("after"), std::string::npos) << m.payload;
    for (const auto& m : peer.received()) EXPECT_EQ(m.payload.find("as-her"), std::string::npos) << m.payload;
  }
}

// How the older app B is when the newer sign-in C comes. (B killed and started again
// with its data folder is the app's own restart: tests/shell/OlderAppRestartTest.cpp.)
enum class Older {
  Connected,         // on the air: its connection ends
  Offline,           // its link was down; it comes back
  BackWithAKeptSignature,  // comes back with a connect signature it kept from before
  KeptSignatureWhileTheRelayIsAway,  // the same, before the broker heard of C's sign-in
};

TEST(SignInsOnTheBroker, TheNewestSignInStaysWhateverTheOlderAppDoes) {
  for (Older older : {Older::Connected, Older::Offline, Older::BackWithAKeptSignature,
                      Older::KeptSignatureWhileTheRelayIsAway}) {
    SCOPED_TRACE(static_cast<int>(older));
    World w;
    RawConnection peer(w.broker.port(), kPeer, std::string(kPeer) + ":PHONE:p");
    RawConnection listener(w.broker.port(), "10004", "10004:PHONE:l");
    ASSERT_EQ(peer.subscribe(topics::inboxFilter(kPeer)), 1);
    ASSERT_EQ(listener.subscribe(topics::roomFilter(w.room)), 1);

    const std::string b = w.signIn();
    auto keptB = w.take(b);
    auto appB = w.connect(keptB.connect, "PHONE", "B");
    takeEverything(*appB, keptB);
    if (older != Older::Connected) appB.reset();  // its link goes down
    if (older == Older::KeptSignatureWhileTheRelayIsAway) w.relay.stop();

    // C signs in and connects.
    const std::string c = w.signIn();
    ASSERT_FALSE(c.empty());
    auto keptC = w.take(c);
    auto appC = w.connect(keptC.connect, "PHONE", "C");
    takeEverything(*appC, keptC);
    if (older == Older::Connected) {
      ASSERT_TRUE(appB->waitUntil([&] { return !appB->closes().empty(); }, kWaitSeconds));
      EXPECT_EQ(appB->closes().front(), kAdministrativeAction);
    }

    // B comes back: the API tells it it signed in elsewhere; a signature it kept is
    // refused and signs C out of nothing.
    auto check = w.call("user.loginCheck", {}, b);
    EXPECT_EQ(check.get("result").toInt(), world::Accounts::kSignedInElsewhereResult);
    auto refused = w.sign(b, {{"type", 1}});
    EXPECT_FALSE(refused.get("state").toBool());
    EXPECT_EQ(refused.get("result").toInt(), world::Accounts::kSignedInElsewhereResult);
    EXPECT_EQ(refused.get("msg").plainText(), "您的账号在另一台设备登录");
    if (older == Older::BackWithAKeptSignature || older == Older::KeptSignatureWhileTheRelayIsAway) {
      auto back = w.connect(keptB.connect, "PHONE", "B");
      EXPECT_GT(back->waitConnack(kWaitSeconds), 0);
    }
    if (older == Older::KeptSignatureWhileTheRelayIsAway) ASSERT_TRUE(w.relay.start()) << w.broker.log();
    EXPECT_FALSE(appC->waitUntil([&] { return !appC->closes().empty(); }, kQuietSeconds)) << appC->closes().front();

    // C works: its inbox, its room, its writes.
    ASSERT_TRUE(taken(peer.publish(topics::privateOut(kPeer, kHer), privateText(kPeer, "to-c"))));
    EXPECT_TRUE(appC->readUntil([&](const auto& m) { return m.payload.find("to-c") != std::string::npos; },
                                kWaitSeconds));
    EXPECT_TRUE(taken(appC->publish(topics::roomFromUser(w.room, kHer), chatLine(kHer, "from-c"))));
    EXPECT_TRUE(listener.readUntil([&](const auto& m) { return m.payload.find("from-c") != std::string::npos; },
                                   kWaitSeconds));
    EXPECT_TRUE(appC->closes().empty());
  }
}

// The broker keeps the ended sign-ins across its restart: a kept signature is refused
// by a broker that started again before the relay was back.
TEST(SignInsOnTheBroker, AnEndedSignInStaysEndedAcrossABrokerRestart) {
  World w;
  const std::string stolen = w.signIn();
  auto kept = w.take(stolen);
  auto thief = w.connect(kept.connect, "zz", "x");
  ASSERT_EQ(thief->waitConnack(kWaitSeconds), 0);
  ASSERT_TRUE(w.call("user.loginOut", {{"uid", kHer}}, stolen).get("state").toBool());
  ASSERT_TRUE(thief->waitUntil([&] { return !thief->closes().empty(); }, kWaitSeconds));
  w.relay.stop();
  w.broker.stop();
  ASSERT_TRUE(w.broker.restart());
  auto again = w.connect(kept.connect, "zz", "x");
  EXPECT_GT(again->waitConnack(kWaitSeconds), 0) << w.broker.log();
  ASSERT_TRUE(w.relay.start()) << w.broker.log();
}

// A sign-in id of now (the microseconds of its time), `step` later.
std::string signInAt(std::int64_t step) {
  static const std::int64_t start =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::to_string(start + step);
}

// A connection of `uid` under the sign-in `signIn`, as the API server signs it; the
// broker's answer to its CONNECT.
int connectUnder(const px::test::LiveBroker& broker, const std::string& uid, const std::string& signIn,
                 const std::string& installation) {
  std::int64_t ts = std::time(nullptr);
  std::string nonce = imsign::signInNonce("n" + installation, signIn);
  RawConnection c(broker.port(), uid, uid + ":PHONE:" + installation,
                  RawConnection::Password{imsign::connectPassword(ts, nonce, imsign::sign(broker.secret(), uid, "", "", {}, ts, nonce))});
  return c.waitConnack(kWaitSeconds);
}

std::size_t linesOf(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// One account signs in and connects again and again, each sign-in ending the one
// before: the broker's sign-in file holds what it needs for the accounts, not a line
// for every sign-in, readable by the broker's owner alone; and a restarted broker
// still refuses every one that ended, read from that file or from one written before
// the file was kept this way.
TEST(SignInsOnTheBroker, TheSignInFileIsBoundedByTheAccountsAndKeepsEveryEndedSignIn) {
  px::test::LiveBroker broker;
  RawConnection server(broker.port(), imsign::kServerIdentity, "srv");
  ASSERT_EQ(server.waitConnack(kWaitSeconds), 0);
  // Another account's sign-in ended first: it must outlast the file's rewrites.
  const std::string peerEnded = signInAt(0);
  ASSERT_TRUE(taken(server.publish(imsign::kSignInEndedPrefix + std::string(kPeer) + "/" + peerEnded, "")));
  constexpr int kSignIns = 300;
  std::vector<std::string> ids;
  for (int i = 1; i <= kSignIns; ++i) {
    ids.push_back(signInAt(i));
    ASSERT_EQ(connectUnder(broker, kHer, ids.back(), "i" + std::to_string(i)), 0) << i;
    ASSERT_TRUE(taken(server.publish(imsign::kSignInEndedPrefix + std::string(kHer) + "/" + ids.back(), "")));
  }
  EXPECT_LT(linesOf(broker.signInFile()), static_cast<std::size_t>(kSignIns / 4));
  struct stat st {};
  ASSERT_EQ(::stat(broker.signInFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto refusedAfterRestart = [&](const std::vector<std::pair<std::string, std::string>>& ended) {
    broker.stop();
    ASSERT_TRUE(broker.restart()) << broker.log();
    for (const auto& [uid, id] : ended) EXPECT_GT(connectUnder(broker, uid, id, "back"), 0) << uid << " " << id;
  };
  refusedAfterRestart({{kHer, ids.front()}, {kHer, ids[kSignIns / 2]}, {kHer, ids.back()}, {kPeer, peerEnded}});
  EXPECT_EQ(connectUnder(broker, kHer, signInAt(kSignIns + 1), "new"), 0) << broker.log();

  // A file of a line for every ended sign-in, as the broker wrote it before, is read
  // the same way.
  broker.stop();
  {
    std::ofstream old(broker.signInFile(), std::ios::trunc);
    const auto at = std::time(nullptr);
    old << "e 10005 " << signInAt(10) << ' ' << at << "\ne 10005 " << signInAt(11) << ' ' << at << "\nn 10005 "
        << signInAt(12) << "\n";
  }
  refusedAfterRestart({{"10005", signInAt(10)}, {"10005", signInAt(11)}});
  EXPECT_EQ(connectUnder(broker, "10005", signInAt(12), "kept"), 0);
  ASSERT_EQ(::stat(broker.signInFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Whoever knows her password signs her in from several connections as fast as the
// world answers. Meanwhile two others write to each other and every private message
// arrives, in order; the flood gets far fewer sign-ins than it tries and the broker
// hears one word for each that ended, once after a reconnection of the relay; her
// reset during the flood ends the connection he made as her.
TEST(SignInsOnTheBroker, AFloodOfOneAccountsSignInsCostsNobodyElsesMessages) {
  World w;
  const std::string b = "10004";
  RawConnection peer(w.broker.port(), kPeer, std::string(kPeer) + ":PHONE:p");
  RawConnection other(w.broker.port(), b, b + ":PHONE:b");
  RawConnection words(w.broker.port(), imsign::kServerIdentity, "words");
  ASSERT_EQ(other.subscribe(topics::inboxFilter(b)), 1);
  ASSERT_EQ(words.subscribe(std::string(imsign::kSignInEndedPrefix) + "#"), 1);
  auto wordsOf = [&] {
    std::size_t n = 0;
    for (const auto& m : words.received()) n += m.topic.find("/" + std::string(kHer) + "/") != std::string::npos;
    return n;
  };

  // The flood, until told to stop: every key it got, in the order the world gave them.
  std::atomic<bool> stop{false};
  std::atomic<int> tries{0};
  std::mutex m;
  std::vector<std::string> keys;
  auto flood = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        while (!stop) {
          auto reply = w.call("user.login", {{"number", kPhone}, {"pwd", "123456"}}, "");
          ++tries;
          std::lock_guard lock(m);
          if (reply.get("state").toBool()) keys.push_back(reply.get("loginKey").plainText());
        }
      });
    return threads;
  };
  auto join = [&](std::vector<std::thread>& threads) {
    stop = true;
    for (auto& t : threads) t.join();
    stop = false;
  };

  auto threads = flood();
  constexpr int kMessages = 30;
  for (int i = 0; i < kMessages; ++i)
    ASSERT_TRUE(taken(peer.publish(topics::privateOut(kPeer, b), privateText(kPeer, "pm-" + std::to_string(i)))));
  // Enough tries that a flood bounded by the tries alone would show, by a deadline
  // fit for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(4 * kWaitSeconds);
  while (tries < 200 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  join(threads);
  ASSERT_GE(tries, 200) << "the flood's tries by the deadline";
  ASSERT_TRUE(other.waitForMessages(kMessages, kWaitSeconds));
  auto got = other.received();
  for (int i = 0; i < kMessages; ++i) EXPECT_NE(got[i].payload.find("pm-" + std::to_string(i) + "\""), std::string::npos) << i;
  ASSERT_FALSE(keys.empty());
  EXPECT_LT(keys.size() * 4, static_cast<std::size_t>(tries));
  // Each sign-in but the newest ended; the broker heard each at most once.
  ASSERT_TRUE(words.waitUntil([&] { return wordsOf() + 1 >= keys.size(); }, kWaitSeconds));
  EXPECT_LE(wordsOf() + 1, keys.size());

  // The relay comes back: one word for her account, however many of hers ended.
  const std::size_t before = wordsOf();
  w.relay.stop();
  ASSERT_TRUE(w.relay.start()) << w.broker.log();
  ASSERT_TRUE(words.waitUntil([&] { return wordsOf() > before; }, kWaitSeconds));
  EXPECT_FALSE(words.waitUntil([&] { return wordsOf() > before + 1; }, kQuietSeconds));

  // He holds a connection as her under the sign-in that stayed; the flood goes on, and
  // she resets her password.
  World::Kept kept;
  for (auto key = keys.rbegin(); key != keys.rend() && kept.connect.empty(); ++key) kept = w.take(*key);
  ASSERT_FALSE(kept.connect.empty());
  auto thief = w.connect(kept.connect, "zz", "x");
  takeEverything(*thief, kept);
  threads = flood();
  ASSERT_TRUE(w.call("user.phone", {{"type", 7}, {"number", kPhone}}, "").get("state").toBool());
  auto code = world::accountsOf(*w.server)->lastCodeFor(kPhone);
  ASSERT_TRUE(code);
  ASSERT_TRUE(w.call("user.password", {{"type", 1}, {"number", kPhone}, {"checkCode", *code}, {"pwd", "newpass1"}}, "")
                  .get("state")
                  .toBool());
  EXPECT_TRUE(thief->waitUntil([&] { return !thief->closes().empty(); }, kWaitSeconds)) << w.broker.log();
  join(threads);
}

// How a thief ends her sign-ins over and over.
enum class Churn {
  SignsInTwiceInARow,  // he knows her password: each sign-in ends the one before
  SignsAStolenKeyOut,  // he holds a key of hers and signs it out
};

// Many askers ask for signatures with whatever key of hers is the newest while her
// sign-ins end (a given number of times): each signature given names the sign-in it
// was given under, never none, and a connection made on any of them ends with her
// password reset.
TEST(SignInsOnTheBroker, NoSignatureIsGivenOutsideItsSignInWhileHerSignInsEnd) {
  constexpr int kAskers = 8;
  constexpr int kEnds = 60;
  for (Churn churn : {Churn::SignsInTwiceInARow, Churn::SignsAStolenKeyOut}) {
    SCOPED_TRACE(static_cast<int>(churn));
    World w;
    // A connection's (0), a room's (1) and a peer's (2) signature.
    auto asked = [&](int kind) {
      if (kind == 0) return os::Dictionary{{"type", 1}};
      if (kind == 1)
        return os::Dictionary{
            {"type", 2}, {"watch_ids", os::Array{kHer}}, {"conv_id", w.room}, {"client_id", kHer}, {"action", "join"}};
      return os::Dictionary{{"type", 1}, {"watch_ids", os::Array{kPeer}}};
    };
    struct Given {
      int kind;
      std::int64_t timestamp;
      std::string nonce, sign;
    };
    std::mutex mutex;
    std::string newest = w.signIn();
    ASSERT_FALSE(newest.empty());
    std::vector<Given> given;
    std::atomic<bool> done{false};
    std::vector<std::thread> askers;
    struct Joined {
      std::atomic<bool>& done;
      std::vector<std::thread>& threads;
      ~Joined() {
        done = true;
        for (auto& t : threads)
          if (t.joinable()) t.join();
      }
    } joined{done, askers};
    for (int i = 0; i < kAskers; ++i)
      askers.emplace_back([&, i] {
        for (int n = i; !done; ++n) {
          std::string key;
          {
            std::lock_guard lock(mutex);
            key = newest;
          }
          const int kind = n % 3;
          auto reply = w.signHere(key, asked(kind));
          if (!reply.get("state").toBool()) continue;
          os::Dictionary s = reply.get("sign").dict();
          std::lock_guard lock(mutex);
          given.push_back({kind, s.get("timestamp").toInt(), s.get("nonce").plainText(), s.get("sign").plainText()});
        }
      });
    for (int ends = 0; ends < kEnds; ++ends) {
      std::string key = w.signIn();
      ASSERT_FALSE(key.empty());
      {
        std::lock_guard lock(mutex);
        newest = key;
      }
      if (churn == Churn::SignsAStolenKeyOut) {
        ASSERT_TRUE(w.call("user.loginOut", {{"uid", kHer}}, key).get("state").toBool());
      }
    }
    done = true;
    for (auto& t : askers) t.join();

    // Every answer names its sign-in. The connect signatures that name none are tried,
    // with the newest one given.
    std::vector<const Given*> tried;
    int nameless = 0;
    for (const Given& g : given) {
      auto named = imsign::signInOfNonce(g.nonce);
      if (named && !named->empty()) continue;
      ++nameless;
      if (g.kind == 0 && tried.size() < 2) tried.push_back(&g);
    }
    EXPECT_EQ(nameless, 0) << "of " << given.size() << " signatures given";
    for (auto g = given.rbegin(); g != given.rend(); ++g)
      if (g->kind == 0) {
        tried.push_back(&*g);
        break;
      }
    std::vector<std::unique_ptr<RawConnection>> made;
    for (const Given* g : tried) {
      auto c =
          w.connect(imsign::connectPassword(g->timestamp, g->nonce, g->sign), "t" + std::to_string(made.size()), "x");
      if (c->waitConnack(kWaitSeconds) == 0) made.push_back(std::move(c));
    }
    // She resets her password by a text code: whatever was made on them ends.
    ASSERT_TRUE(w.resetPassword("newpass1"));
    for (auto& c : made)
      EXPECT_TRUE(c->waitUntil([&] { return !c->closes().empty(); }, kWaitSeconds)) << w.broker.log();
  }
}

}  // namespace sign_ins_on_the_broker_test
