// A blacklist entry made through the accounts commands reaches the private-message
// relay on a real broker: the blocked user hears the new relation (type 60), its
// messages come back refused (type 123), and flow again after the entry is lifted.
#include <gtest/gtest.h>

#include <string>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/SampleWorld.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace accounts_relay_test {

using px::test::privateText;

namespace topics = os::im::topics;
namespace world = devserver::world;

// One API call of the demo user the way the app sends it: encrypted common fields
// and parameters.
os::Dictionary call(devserver::DevServer& server, const std::string& command, const os::Dictionary& params) {
  return px::test::callSignedIn(server, devserver::world::kDemoUid, command, params);
}

TEST(AccountsRelayTest, BlockingThroughTheCommandMakesTheRelayRefuseTheBlockedSender) {
  px::test::RelayedDevServer w;
  auto& [broker, server, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::relayBlacklist(*server, relay);

  px::test::RawConnection demo(broker.port(), world::kDemoUid, std::string(world::kDemoUid) + ":PHONE:t");
  px::test::RawConnection other(broker.port(), "10002", "10002:PHONE:t");
  ASSERT_TRUE(demo.connected() && other.connected());
  ASSERT_EQ(demo.subscribe(topics::inboxFilter(world::kDemoUid)), 1);
  ASSERT_EQ(other.subscribe(topics::inboxFilter("10002")), 1);

  // The server's relation message to the partner: who changed it, and the partner's
  // new "isBlack" as its chat reads it (2: the other side blacklisted it).
  auto relationChange = [&](std::size_t index, const char* value) {
    ASSERT_GT(other.received().size(), index);
    EXPECT_EQ(other.received()[index].topic, topics::inboxFromServer("10002"));
    auto message = os::json::parse(other.received()[index].payload).value.dict();
    EXPECT_EQ(message.get("type").toInt(), 60);
    EXPECT_EQ(message.get("body").dict().get("uid").plainText(), world::kDemoUid);
    EXPECT_EQ(message.get("body").dict().get("body").plainText(), value);
  };

  // The demo user blocks 10002 (type 3): 10002 hears it, and its next message is refused.
  os::Dictionary block{{"uid", world::kDemoUid}, {"tid", "10002"}, {"loginKey", world::kDemoLoginKey}, {"type", 3}};
  ASSERT_TRUE(call(*server, "mobile.relationsHandle", block).get("state").toBool());
  EXPECT_EQ(other.publish(topics::privateOut("10002", world::kDemoUid), privateText("10002", "hi")), 0);
  ASSERT_TRUE(other.waitForMessages(2));
  relationChange(0, "2");
  auto refusal = os::json::parse(other.received()[1].payload).value.dict();
  EXPECT_EQ(other.received()[1].topic, topics::inboxFromServer("10002"));
  EXPECT_EQ(refusal.get("type").toInt(), 123);
  EXPECT_TRUE(demo.received().empty());

  // Lifted (type 4): 10002 hears it, and the message goes through.
  block.set("type", 4);
  ASSERT_TRUE(call(*server, "mobile.relationsHandle", block).get("state").toBool());
  ASSERT_TRUE(other.waitForMessages(3));
  relationChange(2, "0");
  EXPECT_EQ(other.publish(topics::privateOut("10002", world::kDemoUid), privateText("10002", "again")), 0);
  ASSERT_TRUE(demo.waitForMessages(1));
  EXPECT_EQ(demo.received()[0].topic, topics::inboxFromUser(world::kDemoUid, "10002"));

  world::accountsOf(*server)->setBlacklistObserver(nullptr);
  relay.stop();
}

}  // namespace accounts_relay_test
