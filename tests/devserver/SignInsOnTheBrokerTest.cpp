// An account's sign-ins as the world and the real broker see them together: when a
// sign-in ends (a password reset, a sign-out, a newer sign-in) every broker
// connection made under it ends, whatever its tag, and nothing issued under it (a
// connect signature, a room or private grant) is taken again; nothing of hers reaches
// whoever kept them and nothing of his goes out as her. The newest sign-in of an
// account is the one that stays: an older app that comes back is told it signed in
// elsewhere, never takes the newer one's place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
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

constexpr int kAdministrativeAction = 0x98;
constexpr const char* kPhone = "13800000012";  // the sample account 10003, password "123456"
constexpr const char* kHer = "10003";
constexpr const char* kPeer = "10002";
constexpr double kWaitSeconds = 30;
// How long a connection that should stay refused or quiet is watched.
constexpr double kQuietSeconds = 3;

// A broker's reason code for a write it took (16: nobody reads it).
bool taken(int reason) { return reason >= 0 && reason < 0x80; }

std::string privateText(const std::string& uid, const std::string& text) {
  return R"({"type":1,"body":{"uid":")" + uid + R"(","tid":"x","type":1,"body":")" + text + R"(","mobileId":"m"}})";
}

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
    return reply.get("state").toBool() ? reply.get("loginKey").plainText() : std::string();
  }
  // "im.getChatSign" as the app asks it: the reply.
  os::Dictionary sign(const std::string& key, os::Dictionary params) {
    params.set("uid", kHer);
    params.set("self_id", kHer);
    return call("im.getChatSign", params, key);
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
      ASSERT_TRUE(w.call("user.phone", {{"type", 7}, {"number", kPhone}}, "").get("state").toBool());
      auto code = world::accountsOf(*w.server)->lastCodeFor(kPhone);
      ASSERT_TRUE(code);
      ASSERT_TRUE(w.call("user.password", {{"type", 1}, {"number", kPhone}, {"checkCode", *code}, {"pwd", "newpass1"}},
                         "")
                      .get("state")
                      .toBool());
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

}  // namespace sign_ins_on_the_broker_test
