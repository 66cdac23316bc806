// Hostile members and outsiders against the real broker (with the auth plugin) and the
// server's relay: lines that would crash or flood the broker, kinds a user may not
// write, forged names, made-up recipients, silenced members, and signatures asked for
// identities that are not the caller's.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/accounts.h"
#include "broker/RoomLine.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace hostile_messaging_test {

namespace topics = os::im::topics;
using px::test::RawConnection;
using px::test::taken;

// Publishing, subscribing and sending a grant all report the broker's reason code, so this one
// value serves for each of them.
constexpr int kRefused = 135;  // the broker's "not authorised"

// Taken by the broker (0, or 16 when nobody listens on the topic).
constexpr const char* kRoom = "h1";

// Builds a line as a client writes it. Nothing is escaped: body must be plain text, and extra is
// raw JSON that has to start with a comma. A repeated key in extra stays repeated, which some
// cases need.
std::string chatLine(const std::string& uid, const std::string& body, const std::string& extra = "") {
  return R"({"type":30,"body":{"type":1,"uid":")" + uid + R"(","name":"n","body":")" + body + "\"" + extra + "}}";
}

// A member's line as the room gets it from a member whose grant carries no profile:
// no name, level or picture.
std::string shownLine(const std::string& uid, const std::string& body) {
  // Compared with payloads character by character, so the order of keys counts as well as their
  // values. The "name":"n" that chatLine puts in is absent, because the writer's own name is not
  // passed on.
  return R"({"type":30,"body":{"type":1,"uid":")" + uid + R"(","body":")" + body + "\"}}";
}

// The private counterpart of chatLine, with the same raw extra. The tid stays 1002 even where a
// test publishes to another peer's topic.
std::string privateText(const std::string& uid, const std::string& body, const std::string& extra = "") {
  return R"({"type":1,"body":{"uid":")" + uid + R"(","tid":"1002","type":1,"body":")" + body + "\"" + extra + "}}";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each test gets its own broker and a relay connected to it. Since the relay is declared after the
// broker it is destroyed first, while the broker still exists.
class HostileMessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devserver::ImRelayOptions o;
    o.port = broker.port();
    relay = std::make_unique<devserver::ImRelay>(o);
    // Set before the relay starts, so it is in place for the first message. User 1001 is the one
    // the world knows, with a name and level but no picture; everybody else has no profile.
    relay->setProfileLookup([](const std::string& uid, const std::string&) -> std::optional<devserver::ImProfile> {
      if (uid == "1001") return devserver::ImProfile{"小明", 3, ""};
      return std::nullopt;
    });
    ASSERT_TRUE(relay->start()) << broker.log();
  }
  // Returns a value, so it can use only EXPECT and not ASSERT, which needs a void function. A
  // failed connection is reported but the test goes on. Granted QoS 1 shows up as the 1 from
  // subscribe.
  std::unique_ptr<RawConnection> user(const std::string& uid) {
    auto c = std::make_unique<RawConnection>(broker.port(), uid, uid + ":PHONE:t");
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(c->subscribe(topics::inboxFilter(uid)), 1);
    return c;
  }
  // The broker still takes new members and passes their lines.
  void expectBrokerServes() {
    // New connections are used because existing ones could go on working while the broker no
    // longer accepts others. The watcher subscribes first: without a listener the publish would
    // return 16 and not 0.
    auto probe = user("1009");
    auto watcher = user("1008");
    ASSERT_EQ(watcher->subscribe(topics::roomFilter("probe")), 1);
    EXPECT_EQ(probe->publish(topics::roomFromUser("probe", "1009"), chatLine("1009", "alive")), 0);
    EXPECT_TRUE(watcher->waitForMessages(1));
  }

  px::test::LiveBroker broker;
  std::unique_ptr<devserver::ImRelay> relay;
};

TEST_F(HostileMessagingTest, RoomLinesAMemberMayNotWriteAreRefusedAndTheBrokerStaysUp) {
  auto writer = user("1001"), watcher = user("1002");
  ASSERT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), 1);
  // Ends just where a value is expected, so each case below can put its own nesting there. The
  // start is an ordinary chat line by the writer.
  const std::string deep = std::string(R"({"type":30,"body":{"type":1,"uid":"1001","x":)");
  struct Case {
    const char* what;
    std::string line;
  };
  const Case cases[] = {
      {"nested 150,000 deep (300 KB)", deep + std::string(150000, '[') + std::string(150000, ']') + "}}"},
      {"nested 8,000 deep within the size, unclosed", deep + std::string(8000, '[')},
      {"nested objects 4,000 deep", deep + [] {
         // Objects take another path through a parser than arrays do, so deep nesting is tried
         // with both.
         std::string s;
         for (int i = 0; i < 4000; ++i) s += "{\"a\":";
         return s;
       }()},
      {"a 10 KB line", chatLine("1001", std::string(10240, 'x'))},
      {"another member's line", chatLine("1002", "as you")},
      {"the end of the live", R"({"type":30,"body":{"type":9,"uid":"1001"}})"},
      {"a gift event", R"({"type":30,"body":{"type":10,"uid":"1001","body":"{}"}})"},
      {"not JSON", "{{{{"},
      {"a line holding an object", chatLine("1001", "x", R"(,"name":{"a":[1]})")},
      {"a line naming a second writer", chatLine("1001", "x", R"(,"uid":"1002")")},
  };
  // Each line goes out on the writer's own topic, so a refusal is due to the line itself. The same
  // connection is used throughout and must survive every refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1001"), c.line), kRefused);
  }
  // An ordinary line from the same writer goes last. Messages arrive in order, so a refused line
  // that had slipped through would have come before it, and the count of one would be wrong.
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1001"), chatLine("1001", "hello")), 0);
  ASSERT_TRUE(watcher->waitForMessages(1));
  ASSERT_EQ(watcher->received().size(), 1u);
  EXPECT_EQ(watcher->received()[0].payload, shownLine("1001", "hello"));
  expectBrokerServes();
}

TEST_F(HostileMessagingTest, ARoomIsReadAndWrittenOnlyWithTheServersGrantOfThisConnection) {
  auto writer = user("1001"), watcher = user("1002");
  // With automatic grants on, the helper connections can use rooms without further steps. Switched
  // off, the test decides itself which grants the broker gets to see.
  writer->autoGrant = watcher->autoGrant = false;
  EXPECT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), kRefused);
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1001"), chatLine("1001", "in?")), kRefused);
  // A grant signed with another secret, or for another member or room, is no grant.
  std::int64_t ts = std::time(nullptr);
  // Makes a well-formed grant from chosen ingredients. The payload carries room, time and nonce in
  // the open, and the signature has to match these together with the member.
  auto forged = [&](const std::string& secret, const std::string& uid, const std::string& room) {
    const std::string n = imsign::worldNonce("n");
    return imsign::roomGrantPayload(room, ts, n, imsign::sign(secret, uid, room, imsign::kJoinAction, {uid}, ts, n));
  };
  // Four ways to fail: a guessed secret; a genuine signature of 1002 on the topic of 1001; the
  // same one on the topic of 1002, which is not this connection's; and text that is no grant at
  // all.
  EXPECT_EQ(writer->publish(topics::roomGrant("1001"), forged("guess", "1001", kRoom)), kRefused);
  EXPECT_EQ(writer->publish(topics::roomGrant("1001"), forged(imsign::kDefaultSecret, "1002", kRoom)), kRefused);
  EXPECT_EQ(writer->publish(topics::roomGrant("1002"), forged(imsign::kDefaultSecret, "1002", kRoom)), kRefused);
  EXPECT_EQ(writer->publish(topics::roomGrant("1001"), "h1:" + std::string(300, '9')), kRefused);
  // Tried again after the failed grants to show that none of them left the door partly open.
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1001"), chatLine("1001", "in?")), kRefused);
  // With its grant the watcher hears the room, and the writer's line only once granted.
  EXPECT_TRUE(taken(watcher->grantRoom(kRoom)));
  // Reading needs a grant as much as writing does. The watcher is granted and subscribed before
  // the writer's line goes out, so the line cannot be missed.
  EXPECT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), 1);
  EXPECT_TRUE(taken(writer->grantRoom(kRoom)));
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1001"), chatLine("1001", "in")), 0);
  ASSERT_TRUE(watcher->waitForMessages(1));
  EXPECT_EQ(watcher->received()[0].payload, shownLine("1001", "in"));
}

TEST_F(HostileMessagingTest, ALineShowsTheNameLevelAndPictureTheServerSignedIntoTheGrant) {
  auto writer = user("1001"), stranger = user("1003"), watcher = user("1002");
  writer->autoGrant = stranger->autoGrant = false;
  ASSERT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), 1);
  const pxbroker::MemberProfile me{"小明", 3, "http://127.0.0.1/h/1001.png"};
  // The profile travels inside the nonce, which is part of what is signed. That way the member can
  // carry its own profile to the broker without being able to change it.
  const std::string signedNonce = imsign::joinNonce(imsign::worldNonce("n1"), pxbroker::profileText(me));
  // The profile is covered by the signature: another one in the same grant is no grant.
  std::int64_t ts = std::time(nullptr);
  std::string sig = imsign::sign(imsign::kDefaultSecret, "1001", kRoom, imsign::kJoinAction, {"1001"}, ts, signedNonce);
  // Same nonce base, time and signature, but another name and level. The text that was signed no
  // longer matches, so the grant fails as a whole; the profile is not merely ignored.
  const std::string otherNonce = imsign::joinNonce(imsign::worldNonce("n1"), pxbroker::profileText({"官方客服", 99, ""}));
  EXPECT_EQ(writer->publish(topics::roomGrant("1001"), imsign::roomGrantPayload(kRoom, ts, otherNonce, sig)), kRefused);
  EXPECT_TRUE(taken(writer->publish(topics::roomGrant("1001"), imsign::roomGrantPayload(kRoom, ts, signedNonce, sig))));
  EXPECT_TRUE(taken(stranger->grantRoom(kRoom)));  // signed without a profile

  // A line that claims an official name, a high level, a picture and an extra admin key. Both
  // writers send the same claims, so a difference in what arrives comes from their grants.
  auto forged = [](const std::string& uid, const std::string& body) {
    return R"({"type":30,"body":{"type":1,"uid":")" + uid + R"(","body":")" + body +
           R"(","name":"官方客服","level":99,"head":"http://127.0.0.1:9/h.png","admin":1}})";
  };
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1001"), forged("1001", "hi")), 0);
  EXPECT_EQ(stranger->publish(topics::roomFromUser(kRoom, "1003"), forged("1003", "yo")), 0);
  ASSERT_TRUE(watcher->waitForMessages(2));
  // The lines come from two connections and may arrive in either order, so they are sorted by
  // writer and not by position.
  std::map<std::string, os::Dictionary> byWriter;
  for (const auto& m : watcher->received()) {
    os::Dictionary body = os::json::parse(m.payload).value.dict().get("body").dict();
    byWriter[body.get("uid").str()] = body;
  }
  // Name, level and picture are those of the grant, though the line said otherwise: level 3
  // arrives where the writer put 99. The text itself is untouched.
  EXPECT_EQ(byWriter["1001"].get("name").str(), "小明");
  EXPECT_EQ(byWriter["1001"].get("level").toInt(), 3);
  EXPECT_EQ(byWriter["1001"].get("head").str(), me.head);
  EXPECT_EQ(byWriter["1001"].get("body").str(), "hi");
  EXPECT_EQ(byWriter["1001"].get("admin").toInt(), 1);  // carried, never shown
  // A writer whose grant has no profile has these keys removed, not blanked or left as claimed.
  for (const char* key : {"name", "level", "head"}) EXPECT_FALSE(byWriter["1003"].contains(key)) << key;
  EXPECT_EQ(byWriter["1003"].get("body").str(), "yo");
}

TEST_F(HostileMessagingTest, APrivateMessageIsTakenOnlyWithTheServersSignatureOfTheConversation) {
  auto a = user("1001"), b = user("1002");
  a->autoGrant = false;
  // Being connected is not enough to write to somebody: without a grant for the peer the broker
  // refuses the message before the relay sees it.
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), privateText("1001", "unsigned")), kRefused);
  std::int64_t now = std::time(nullptr);
  // Signs with empty room and action, which marks a conversation and not a room. The payload has
  // the same layout as a connection password, so the two differ in what was signed and not in
  // form.
  auto grant = [&](const std::string& secret, const std::string& signer, const std::string& peer, std::int64_t ts) {
    const std::string n = imsign::worldNonce("n");
    return imsign::connectPassword(ts, n, imsign::sign(secret, signer, "", "", {peer}, ts, n));
  };
  const std::string mine = topics::privateGrant("1001", "1002");
  struct Case {
    const char* what;
    std::string topic, payload;
  };
  // Each case changes one thing about a grant that would otherwise be good: the secret, the peer,
  // the signer, the topic, the purpose or the age. The last is no signature at all.
  const Case cases[] = {
      {"signed with a guessed secret", mine, grant("guess", "1001", "1002", now)},
      {"signed for another peer", mine, grant(imsign::kDefaultSecret, "1001", "1003", now)},
      {"another member's signature", mine, grant(imsign::kDefaultSecret, "1003", "1002", now)},
      {"presented as another member", topics::privateGrant("1003", "1002"), grant(imsign::kDefaultSecret, "1003", "1002", now)},
      {"the connection's own signature", mine, px::test::brokerPassword("1001")},
      {"signed an hour ago", mine, grant(imsign::kDefaultSecret, "1001", "1002", now - 3600)},
      {"not a signature", mine, std::string(300, '9')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(a->publish(c.topic, c.payload), kRefused);
    // The message is tried again after each failed grant, so a grant that is answered with a
    // refusal but still takes effect would be noticed.
    EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), privateText("1001", "unsigned")), kRefused);
  }
  EXPECT_TRUE(taken(a->grantPrivate("1002")));
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), privateText("1001", "signed")), 0);
  ASSERT_TRUE(b->waitForMessages(1));
  EXPECT_EQ(os::json::parse(b->received()[0].payload).value.dict().get("body").dict().get("body").str(), "signed");
  // For that peer only, and for this connection only.
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1005"), privateText("1001", "unsigned")), kRefused);
  // The same user on a second device. The grant given on the first connection does not carry over,
  // so this one needs its own.
  RawConnection again(broker.port(), "1001", "1001:PC:t");
  again.autoGrant = false;
  EXPECT_EQ(again.publish(topics::privateOut("1001", "1002"), privateText("1001", "unsigned")), kRefused);
  // Relaying runs beside the test, so the counter is waited for before it is compared. The count
  // of exactly one shows that none of the refused messages got as far as the relay.
  relay->waitFor([](const auto& s) { return s.relayed >= 1; });
  EXPECT_EQ(relay->stats().relayed, 1u);
}

// A person's signature names the sign-in it was issued under, the world's own users'
// the world's mark; one that names neither (a person's that lost its sign-in) opens
// no connection and grants no room or peer, even to a connection of the world's.
TEST_F(HostileMessagingTest, ASignatureNamingNoSignInIsNobodysConnectOrGrant) {
  // The current time in seconds followed by six zeros, so 1700000000 becomes 1700000000000000.
  const std::string aSignIn = std::to_string(std::time(nullptr)) + "000000";
  struct Case {
    const char* what;
    std::string nonce;
    // Whether a connection with this nonce is accepted. For grants the answer is narrower and is
    // worked out in the loop.
    bool taken;
  };
  const Case cases[] = {
      {"no sign-in", "n", false},
      {"an empty sign-in", "n@", false},
      {"no sign-in, before a profile", imsign::joinNonce("n", "x"), false},
      {"the world's mark", imsign::worldNonce("n"), true},
      {"a sign-in", imsign::signInNonce("n", aSignIn), true},
  };
  auto world = user("1001");
  world->autoGrant = false;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own client id, T0, T1 and so on, because MQTT lets a new connection with
    // the same id push out the old one.
    RawConnection connect(broker.port(), "1002", "1002:T" + std::to_string(i++) + ":t",
                          RawConnection::Password{px::test::brokerPassword("1002", imsign::kDefaultSecret, c.nonce)});
    if (c.taken)
      EXPECT_EQ(connect.waitConnack(), 0);
    else
      EXPECT_GT(connect.waitConnack(), 0);
    // A grant is taken on the world's connection only when it names the world's mark.
    const bool grantTaken = c.taken && c.nonce == imsign::worldNonce("n");
    // Two nonces open a connection, but just one of them grants here. The case with a sign-in has
    // taken set to true and still gives false, as the granting connection was not opened under
    // that sign-in.
    EXPECT_EQ(taken(world->grantRoom(kRoom, c.nonce)), grantTaken);
    EXPECT_EQ(taken(world->grantPrivate("1002", c.nonce)), grantTaken);
  }
}

TEST_F(HostileMessagingTest, SilencesOutliveABrokerRestart) {
  {
    // In force (and so delivered and confirmed) before the broker goes.
    auto watcher = user("1002"), member = user("1004");
    ASSERT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), 1);
    relay->setSilenced(kRoom, "1004", true);
    // A marker line. It follows the silence on the same connection, so when the watcher hears it
    // the silence has been read. Without it the next publish could overtake the silence.
    relay->publishToRoom(kRoom, R"({"type":30,"body":{"type":2,"uid":"0","body":"s"}})");
    ASSERT_TRUE(watcher->waitForMessages(1));
    ASSERT_EQ(member->publish(topics::roomFromUser(kRoom, "1004"), chatLine("1004", "shh")), kRefused);
  }
  broker.kill();
  // The relay cannot deliver this one yet. It has to remember it and pass it on after
  // reconnecting, which is why 1005 is checked beside 1004.
  relay->setSilenced(kRoom, "1005", true);  // while the broker is away
  ASSERT_TRUE(broker.restart()) << broker.log();
  // The first connection was made during set-up, so a count of two means the relay is back.
  // Publishing the marker before that would say nothing about the silences.
  ASSERT_TRUE(relay->waitFor([](const auto& s) { return s.connections >= 2; }, 20)) << broker.log();
  // The relay's line after its silences: once the room hears it, they are in force.
  auto watcher = user("1002");
  ASSERT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), 1);
  relay->publishToRoom(kRoom, R"({"type":30,"body":{"type":2,"uid":"0","body":"s"}})");
  ASSERT_TRUE(watcher->waitForMessages(1));
  for (const char* uid : {"1004", "1005"}) {
    auto member = user(uid);
    EXPECT_EQ(member->publish(topics::roomFromUser(kRoom, uid), chatLine(uid, "shh")), kRefused) << uid;
  }
  // A member who was not silenced can write, so the refusals above are not the whole room being
  // closed after the restart. The watcher is listening, hence exactly 0.
  auto other = user("1006");
  EXPECT_EQ(other->publish(topics::roomFromUser(kRoom, "1006"), chatLine("1006", "free")), 0);

  // The broker keeps them itself: restarted with the relay away, it still refuses.
  relay->stop();
  broker.kill();
  ASSERT_TRUE(broker.restart()) << broker.log();
  // The relay was stopped before the broker went down and so cannot have sent the silences again.
  // Both must come from what the broker stored, including the one set while it was away.
  for (const char* uid : {"1004", "1005"}) {
    auto member = user(uid);
    EXPECT_EQ(member->publish(topics::roomFromUser(kRoom, uid), chatLine(uid, "shh")), kRefused) << uid;
  }
}

TEST_F(HostileMessagingTest, AMembersFloodIsHeldToItsRateInRoomsAndPrivately) {
  auto writer = user("1003"), other = user("1002");
  const int burst = 100;
  auto start = std::chrono::steady_clock::now();
  // Nobody listens in the room, so accepted lines return 16 and not 0. That is why taken is used,
  // and its true or false is added up as 1 or 0.
  int roomAccepted = 0;
  for (int i = 0; i < burst; ++i)
    roomAccepted += taken(writer->publish(topics::roomFromUser(kRoom, "1003"), chatLine("1003", std::to_string(i))));
  double roomSeconds = secondsSince(start);
  // Ten at once, then two a second (the plugin's defaults).
  EXPECT_GE(roomAccepted, 10);
  // The limit depends on how long the burst took, so slow machines do not fail. Half a second
  // gives 10 + 1 + 1 = 12; the last 1 allows for rounding down.
  EXPECT_LE(roomAccepted, 10 + static_cast<int>(2 * roomSeconds) + 1);

  // Timed anew, as private messages have an allowance of their own. The same member has just used
  // up the one for rooms and must still get 30 through at once.
  start = std::chrono::steady_clock::now();
  int privateAccepted = 0;
  for (int i = 0; i < burst; ++i)
    privateAccepted += taken(writer->publish(topics::privateOut("1003", "1002"), privateText("1003", "p")));
  double privateSeconds = secondsSince(start);
  // Thirty at once, then five a second.
  EXPECT_GE(privateAccepted, 30);
  // With 0.4 seconds for the burst the limit is 30 + 2 + 1 = 33.
  EXPECT_LE(privateAccepted, 30 + static_cast<int>(5 * privateSeconds) + 1);
  expectBrokerServes();
}

TEST_F(HostileMessagingTest, ASilencedMembersLinesAreRefusedUntilTheSilenceIsLifted) {
  auto writer = user("1004"), watcher = user("1002");
  ASSERT_EQ(watcher->subscribe(topics::roomFilter(kRoom)), 1);
  // The broker reads the relay's messages in order: once the room hears the relay's
  // line after the silence, the silence is in force.
  auto serverLine = [&](int n) {
    // The number passed in is the total the watcher should have received by then and not the
    // number of new messages, so it grows from call to call.
    relay->publishToRoom(kRoom, R"({"type":30,"body":{"type":2,"uid":"0","body":"s"}})");
    ASSERT_TRUE(watcher->waitForMessages(n));
  };
  // A silence is tied to a room and a member. The connection stays open and its grant stays valid,
  // which is why lifting the silence is enough to let the same connection write again.
  relay->setSilenced(kRoom, "1004", true);
  serverLine(1);
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1004"), chatLine("1004", "shh")), kRefused);
  // Silenced in that room only.
  EXPECT_TRUE(taken(writer->publish(topics::roomFromUser("other", "1004"), chatLine("1004", "here"))));
  relay->setSilenced(kRoom, "1004", false);
  serverLine(2);
  EXPECT_EQ(writer->publish(topics::roomFromUser(kRoom, "1004"), chatLine("1004", "back")), 0);
  // Two marker lines and the member's last one make three. A refused line that had been delivered
  // would shift the positions, and the comparison at index 2 would fail.
  ASSERT_TRUE(watcher->waitForMessages(3));
  EXPECT_EQ(watcher->received()[2].payload, shownLine("1004", "back"));
}

// Private messages are judged in two places. The broker accepts these envelopes, and the relay
// then drops them without passing them on, so the sender gets no refusal.
TEST_F(HostileMessagingTest, PrivateKindsAUserMayNotWriteAreDroppedAndNamesComeFromTheWriter) {
  auto a = user("1001"), b = user("1002");
  struct Case {
    const char* what;
    std::string envelope;
  };
  const Case cases[] = {
      {"a text whose body is an invitation with a password",
       R"({"type":1,"body":{"uid":"1001","type":5,"body":"{\"content\":\"密码：1234\",\"id\":9}"}})"},
      {"a text whose body is a picture at a chosen address",
       R"({"type":1,"body":{"uid":"1001","type":2,"body":"http://127.0.0.1:9/x.png"}})"},
      {"an invitation", R"({"type":5,"body":{"uid":"1001","type":5,"body":"{}"}})"},
      {"a system message", R"({"type":50,"body":{"uid":"1001","type":50,"body":"{}"}})"},
      {"a 100 KB text", privateText("1001", std::string(100000, 'x'))},
      {"a text without a text", R"({"type":1,"body":{"uid":"1001","type":1,"body":{"a":1}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result 0 says only that the broker took the message. What became of it shows in the
    // relay's drop count below.
    EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), c.envelope), 0);
  }
  // Waits until the relay has judged all six, since it works beside the test. After that the next
  // message to arrive can be relied on to be the seventh.
  ASSERT_TRUE(relay->waitFor([&](const auto& s) { return s.dropped == std::size(cases); }));
  // A forged name, level and picture: the recipient sees the writer as the world knows it.
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"),
                       privateText("1001", "hi", R"(,"name":"官方客服","level":99,"head":"http://127.0.0.1:9/h.png")")),
            0);
  ASSERT_TRUE(b->waitForMessages(1));
  // Exactly one message in the inbox: the dropped ones were not delivered late or in a changed
  // form.
  ASSERT_EQ(b->received().size(), 1u);
  os::Dictionary body = os::json::parse(b->received()[0].payload).value.dict().get("body").dict();
  EXPECT_EQ(body.get("name").str(), "小明");
  EXPECT_EQ(body.get("level").toInt(), 3);
  // The world's record for this user has an empty picture, so the key is left out. The address the
  // writer claimed does not take its place.
  EXPECT_FALSE(body.contains("head"));
  EXPECT_EQ(body.get("body").str(), "hi");
  // A writer the world does not know shows no name at all.
  auto c = user("1005");
  EXPECT_EQ(c->publish(topics::privateOut("1005", "1002"), privateText("1005", "yo", R"(,"name":"官方客服")")), 0);
  ASSERT_TRUE(b->waitForMessages(2));
  // For an unknown writer the claimed name is removed and nothing is put in its place.
  EXPECT_FALSE(os::json::parse(b->received()[1].payload).value.dict().get("body").dict().contains("name"));
}

TEST_F(HostileMessagingTest, WhatTheRelayHoldsForMadeUpRecipientsIsBounded) {
  const std::size_t extra = 25;
  // Nobody is connected under this id, so each message is held for later. Sending 25 more than the
  // limit for one user must leave exactly the limit held and 25 counted as overflow.
  for (std::size_t i = 0; i < devserver::ImRelay::kMaxHeldPerUser + extra; ++i)
    relay->publishToUser("999999", R"({"type":50,"body":{"body":"{}"}})");
  EXPECT_EQ(relay->stats().held, devserver::ImRelay::kMaxHeldPerUser);
  EXPECT_EQ(relay->stats().overflow, extra);
  // Large messages to many made-up users stop at the byte bound.
  const std::string big(1000000, 'x');
  // One large message for each user, so the limit per user plays no part and the limit on bytes
  // must take effect. The 5 extra users are more than that limit could hold even when otherwise
  // empty.
  const std::size_t users = devserver::ImRelay::kMaxHeldBytes / big.size() + 5;
  for (std::size_t i = 0; i < users; ++i) relay->publishToUser("8" + std::to_string(i), big);
  auto s = relay->stats();
  // The small messages of the first user are taken off, which leaves the number of large ones.
  // Their total size may not go above the byte limit.
  EXPECT_LE((s.held - devserver::ImRelay::kMaxHeldPerUser) * big.size(), devserver::ImRelay::kMaxHeldBytes);
  EXPECT_GE(s.overflow, extra + 5);
  // A real user who connects still gets what was held for it.
  relay->publishToUser("1007", R"({"type":50,"body":{"body":"{}"}})");
  // The message was published before the user connected. It is delivered once the connection and
  // its inbox subscription exist.
  auto u = user("1007");
  EXPECT_TRUE(u->waitForMessages(1));
}

// The API server signs the messaging connection only for a signed-in user itself: the
// public sample key never stands for the server side, a name outside the numbers or
// a registered account.
TEST(HostileSignatureTest, TheSampleKeyIsNoKeyToTheServerOrARegisteredAccount) {
  px::test::LiveDevServer server;
  // Asks for a connection signature in the name of uid, with the given login key in the common
  // fields. The result is whether the server agreed to sign.
  auto sign = [&](const std::string& uid, const std::string& key) {
    os::Dictionary params{{"type", 1}, {"uid", uid}, {"self_id", uid}};
    os::Dictionary common{{"uid", uid}, {"loginKey", key}};
    return px::test::callDevServer(*server, "im.getChatSign", os::json::write(os::Value(params)).text,
                                   os::json::write(os::Value(common)).text)
        .get("state")
        .toBool();
  };
  using devserver::world::sampleLoginKeyFor;
  EXPECT_TRUE(sign("10002", sampleLoginKeyFor("10002")));  // a sample account
  // A room of a live with a password: its join is signed only after the entry.
  auto signRoom = [&](const std::string& uid) {
    // The request for a room's join signature: type 2 with the room and the action, where the
    // connection's own signature uses type 1. It is signed in as the same user, so a refusal
    // concerns the room and not the login.
    os::Dictionary params{{"type", 2},     {"uid", uid},         {"self_id", uid},   {"watch_ids", os::Array{uid}},
                          {"conv_id", "room-1002"}, {"client_id", uid}, {"action", "join"}};
    return px::test::callSignedIn(*server, uid, "im.getChatSign", params).get("state").toBool();
  };
  devserver::ImRelay relay({});  // linked, never started: the world keeps its rooms' entries
  // Linked before any entry, so that the entries made below are known when a join is to be signed.
  devserver::world::linkMessagingRelay(*server, relay);
  EXPECT_FALSE(signRoom("10004"));
  EXPECT_FALSE(px::test::callSignedIn(*server, "10004", "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", "0000"}})
                   .get("state")
                   .toBool());
  // An attempt with the wrong password must not count as an entry, so the state after it is the
  // same as before.
  EXPECT_FALSE(signRoom("10004"));
  EXPECT_TRUE(px::test::callSignedIn(*server, "10004", "live.enterLeave", {{"type", 1}, {"lid", 1002}, {"pwd", "1234"}})
                  .get("state")
                  .toBool());
  EXPECT_TRUE(signRoom("10004"));
  // The right password let in 10004 and nobody else. Entries are kept per user, so another
  // signed-in user is still refused.
  EXPECT_FALSE(signRoom("10003"));
  // A sample key can be worked out for any text, so these keys are formed as they should be. The
  // refusal is about the names, which are not numbers.
  EXPECT_FALSE(sign("@server", sampleLoginKeyFor("@server")));
  EXPECT_FALSE(sign("admin", sampleLoginKeyFor("admin")));

  // A registered account signs in with its own key only.
  auto accounts = devserver::world::accountsOf(*server);
  ASSERT_TRUE(accounts);
  const std::string phone = "13912345678";
  auto call = [&](const char* command, const os::Dictionary& p) {
    return px::test::callDevServer(*server, command, os::json::write(os::Value(p)).text);
  };
  // Registration takes three steps in order: ask for a code, send it back, then register with the
  // same code. The code is read from the account store, as no real message is delivered.
  call("user.phone", {{"type", 1}, {"number", phone}});
  auto code = accounts->lastCodeFor(phone);
  ASSERT_TRUE(code);
  call("user.phone", {{"type", 3}, {"number", phone}, {"checkCode", *code}});
  os::Dictionary reply =
      call("user.register", {{"number", phone}, {"checkCode", *code}, {"pwd", "secret1"}, {"name", "新人"}, {"gender", 1}});
  ASSERT_TRUE(reply.get("state").toBool()) << os::json::write(os::Value(reply)).text;
  // The user's fields may sit at the top of the reply, under result, or one level deeper under
  // user. The search goes inward step by step and works for each of these forms.
  os::Dictionary user = reply.get("result").isDictionary() ? reply.get("result").dict() : reply;
  if (user.get("user").isDictionary()) user = user.get("user").dict();
  std::string uid = user.get("uid").plainText();
  ASSERT_FALSE(uid.empty()) << os::json::write(os::Value(reply)).text;
  // The same kind of key was accepted for 10002 above. For an account with a key of its own it
  // must fail, or knowing the uid would be enough to sign in as that person.
  EXPECT_FALSE(sign(uid, sampleLoginKeyFor(uid)));
  EXPECT_TRUE(sign(uid, reply.get("loginKey").isString() ? reply.get("loginKey").str() : user.get("loginKey").plainText()));
}

// Rooms of lives started while the world runs are guarded like the sample's, and a
// room's join carries the member as the world knows it.
TEST(HostileSignatureTest, ARoomOfALiveStartedWithAPasswordOrAPriceIsSignedOnlyForThoseLetIn) {
  px::test::LiveDevServer server;
  devserver::ImRelay relay({});  // linked, never started
  devserver::world::linkMessagingRelay(*server, relay);
  // Returns the whole reply and not just its state, since the last part of the test reads the
  // signed nonce out of it.
  auto signRoom = [&](const std::string& uid, const std::string& room) {
    os::Dictionary params{{"type", 2},   {"uid", uid},       {"self_id", uid},  {"watch_ids", os::Array{uid}},
                          {"conv_id", room}, {"client_id", uid}, {"action", "join"}};
    return px::test::callSignedIn(*server, uid, "im.getChatSign", params);
  };
  const std::string anchor = "10001", viewer = "10004";
  struct Case {
    const char* what;
    std::string pwd;
    long long fee;
    // True when a viewer must first be let in. A password and a price each lead to this on their
    // own.
    bool guarded;
  };
  const Case cases[] = {
      {"a live with a password", "9999", 0, true},
      {"a paid live", "", 5, true},
      {"a public live", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream name has to be fetched first, because starting the live requires it. The same
    // anchor starts each of the lives in turn.
    os::Dictionary address = px::test::callSignedIn(*server, anchor, "live.pushAddress", {{"uid", anchor}});
    ASSERT_TRUE(address.get("state").toBool());
    os::Dictionary started = px::test::callSignedIn(
        *server, anchor, "live.startStop",
        {{"type", 1}, {"uid", anchor}, {"streamName", address.get("streamName")}, {"title", "t"}, {"pwd", c.pwd}, {"fee", c.fee}});
    ASSERT_TRUE(started.get("state").toBool());
    long long lid = started.get("lid").toInt();
    // The room's name follows from the live's number, so live 1001 has room-1001. The number is
    // not known before the live has started.
    std::string room = "room-" + std::to_string(lid);
    // Asked before the viewer has entered: a public live's room is signed at once, a guarded one's
    // is not.
    EXPECT_EQ(signRoom(viewer, room).get("state").toBool(), !c.guarded);
    EXPECT_TRUE(signRoom(anchor, room).get("state").toBool());  // the anchor's own room
    if (!c.pwd.empty()) {
      EXPECT_FALSE(px::test::callSignedIn(*server, viewer, "live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", "0000"}})
                       .get("state")
                       .toBool());
      // The failed entry must leave the viewer outside. The right password then changes the answer
      // for the same user and room.
      EXPECT_FALSE(signRoom(viewer, room).get("state").toBool());
      EXPECT_TRUE(px::test::callSignedIn(*server, viewer, "live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", c.pwd}})
                      .get("state")
                      .toBool());
      EXPECT_TRUE(signRoom(viewer, room).get("state").toBool());
    }
  }

  auto accounts = devserver::world::accountsOf(*server);
  ASSERT_TRUE(accounts);
  auto me = accounts->user(viewer);
  ASSERT_TRUE(me);
  // A public room of the sample world, so no entry is needed before asking for the signature.
  os::Dictionary reply = signRoom(viewer, "room-1001");
  // The profile is taken out of the signed nonce, the place from which the broker reads it when
  // the member presents the grant.
  auto profileText = imsign::profileOfJoinNonce(reply.get("sign").dict().get("nonce").str());
  ASSERT_TRUE(profileText);
  auto profile = pxbroker::profileFromText(*profileText);
  ASSERT_TRUE(profile);
  // Name and level have to equal the account's record, which shows that the server filled them in
  // itself; the request carried neither.
  EXPECT_EQ(profile->name, me->name);
  EXPECT_EQ(profile->level, me->level);
}

}  // namespace hostile_messaging_test
