// Two apps of one account (one uid and tag, two installations) signing in in turn on
// the real broker with the auth plugin, with reconnects of each between: every
// sign-in tells the other app's connection to leave ("administrative action"), every
// time, and what a connection was granted lasts as long as it does, whatever older
// connection of its client id ends after it came.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "broker/ChatSign.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace sign_in_elsewhere_test {

namespace topics = os::im::topics;
using px::test::RawConnection;
using px::test::taken;

constexpr int kAdministrativeAction = 0x98;  // a newer connection took this one's place
constexpr int kRefused = 135;
constexpr const char* kUid = "30001";
constexpr const char* kPeer = "30002";
constexpr const char* kWitness = "30003";
constexpr const char* kRoom = "r7";
// Deadlines in wall time, generous for a busy two-core machine.
constexpr double kWaitSeconds = 30;

std::string chatLine(const std::string& uid, const std::string& body) {
  return R"({"type":30,"body":{"type":1,"uid":")" + uid + R"(","body":")" + body + "\"}}";
}

// How an app's new connection comes.
enum class Comes {
  SignIn,     // while the other app is signed in: the other one is told to leave
  Reconnect,  // while its own older connection is still open: that one is told to leave
  Return,     // after its own connection ended: its stored session is taken over
};

class SignInElsewhereTest : public ::testing::Test {
 protected:
  static px::test::BrokerOptions roomy() {
    px::test::BrokerOptions o;
    // A line and a private send a step, faster than the default rates allow.
    o.roomBurst = 1000;
    o.privateBurst = 1000;
    return o;
  }

  // A connection as the app makes one: its installation's client id, a session the
  // broker keeps while it is away. Grants are presented explicitly.
  std::unique_ptr<RawConnection> connect(const std::string& app) {
    auto c = std::make_unique<RawConnection>(broker.port(), kUid, std::string(kUid) + ":PHONE:" + app,
                                             broker.secret(), false, 3600);
    EXPECT_TRUE(c->connected()) << broker.log();
    c->autoGrant = false;
    return c;
  }

  // The grants the app presents as it signs in: its room and a private peer. A new
  // connection holds none before, whatever an older one of its client id held.
  void grant(RawConnection& c) {
    EXPECT_EQ(c.publish(topics::roomFromUser(kRoom, kUid), chatLine(kUid, "before the grant")), kRefused);
    EXPECT_EQ(c.publish(topics::privateOut(kUid, kPeer), "{}"), kRefused);
    EXPECT_TRUE(taken(c.grantRoom(kRoom)));
    EXPECT_TRUE(taken(c.grantPrivate(kPeer)));
  }

  // The connection still holds what it was granted: it subscribes to its room, reads
  // a member's line there, writes one the member reads, and writes to its peer.
  void expectGrantsHold(RawConnection& c, const std::string& step) {
    ASSERT_EQ(c.subscribe(topics::roomFilter(kRoom)), 1) << step;
    std::string theirs = "to " + step, ours = "from " + step;
    ASSERT_EQ(witness->publish(topics::roomFromUser(kRoom, kWitness), chatLine(kWitness, theirs)), 0) << step;
    EXPECT_TRUE(c.readUntil([&](const RawConnection::Message& m) { return m.payload.find(theirs) != std::string::npos; },
                            kWaitSeconds))
        << step << ": the room's line did not reach the connection\n" << broker.log();
    ASSERT_EQ(c.publish(topics::roomFromUser(kRoom, kUid), chatLine(kUid, ours)), 0) << step;
    EXPECT_TRUE(witness->readUntil(
        [&](const RawConnection::Message& m) { return m.payload.find(ours) != std::string::npos; }, kWaitSeconds))
        << step << ": the connection's line did not reach the room";
    EXPECT_TRUE(taken(c.publish(topics::privateOut(kUid, kPeer), "{}"))) << step;
    EXPECT_EQ(c.publish(topics::privateOut(kUid, "30009"), "{}"), kRefused) << step << ": a peer never granted";
  }

  px::test::LiveBroker broker{roomy()};
  std::unique_ptr<RawConnection> witness;
};

TEST_F(SignInElsewhereTest, EachSignInSendsTheOtherAppAwayEveryTimeAndANewConnectionKeepsItsGrants) {
  witness = std::make_unique<RawConnection>(broker.port(), kWitness, std::string(kWitness) + ":PHONE:w");
  ASSERT_TRUE(witness->connected()) << broker.log();
  ASSERT_EQ(witness->subscribe(topics::roomFilter(kRoom)), 1);

  struct Step {
    const char* app;
    Comes comes;
  };
  // B and C in turn, each with a reconnect and a return between. Each connection after
  // the first of its client id is one the broker ends an older connection or a stored
  // session of after it came.
  const Step steps[] = {
      {"B", Comes::SignIn}, {"C", Comes::SignIn},    {"B", Comes::SignIn}, {"C", Comes::SignIn},
      {"C", Comes::Reconnect}, {"B", Comes::SignIn}, {"B", Comes::Return}, {"C", Comes::SignIn},
      {"C", Comes::Return}, {"B", Comes::SignIn},    {"B", Comes::Reconnect}, {"C", Comes::SignIn},
  };
  const int kRounds = 3;

  std::map<std::string, std::unique_ptr<RawConnection>> open;  // each app's connection now
  std::vector<std::unique_ptr<RawConnection>> sentAway;        // kept to see they stay away
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const Step& s = steps[i];
      const std::string other = std::string(s.app) == "B" ? "C" : "B";
      const std::string name = "round " + std::to_string(round) + " step " + std::to_string(i) + " app " + s.app;
      SCOPED_TRACE(name);
      std::unique_ptr<RawConnection> older;  // the account's connection this one takes the place of
      if (s.comes == Comes::SignIn) {
        ASSERT_FALSE(open.count(s.app));
        if (open.count(other)) older = std::move(open[other]);
        open.erase(other);
      } else {
        ASSERT_TRUE(open.count(s.app));
        if (s.comes == Comes::Reconnect) older = std::move(open[s.app]);
        open.erase(s.app);  // on a return, the app closed its connection
      }
      auto c = connect(s.app);
      grant(*c);
      if (older) {
        ASSERT_TRUE(older->waitUntilClosed(kWaitSeconds)) << "the older connection was not told to leave\n" << broker.log();
        EXPECT_EQ(older->closes(), std::vector<int>{kAdministrativeAction});
        sentAway.push_back(std::move(older));
      }
      ASSERT_NO_FATAL_FAILURE(expectGrantsHold(*c, name));
      // One connection of the account is open, and no connection told to leave came back
      // (it would have sent this one away).
      EXPECT_EQ(c->closes(), std::vector<int>{});
      EXPECT_TRUE(open.empty());
      open[s.app] = std::move(c);
    }
  }
  for (const auto& c : sentAway) EXPECT_EQ(c->closes(), std::vector<int>{kAdministrativeAction});
}

}  // namespace sign_in_elsewhere_test
