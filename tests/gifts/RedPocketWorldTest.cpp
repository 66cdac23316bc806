// The sample world's red pockets on a real devserver and broker: a red pocket takes
// its diamonds from the sender's wallet, its shares add up to it and credit the
// grabbers, the room hears of it (15) and of its emptying (16) on the server's
// topic, and its states, records and time-out answer as the client reads them.
#include <gtest/gtest.h>

#include <string>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/SampleWorld.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/Wallet.h"
#include "gifts/public/PXRedPocketCommand.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace red_pocket_world_test {

namespace world = devserver::world;
constexpr long long kLive = 1001;

class RedPocketWorldTest : public ::testing::Test {
 protected:
  RedPocketWorldTest() {
    world::pocketsOf(*server_)->setClock([this] { return now_; });
  }
  // One "live.packet" call of a signed-in sample user, as the app sends it.
  os::Dictionary packet(const std::string& uid, const os::Dictionary& params) {
    return px::test::callSignedIn(*server_, uid, PXRedPocketCommand::kCommand, params);
  }
  long long diamonds(const std::string& uid) { return world::walletOf(*server_).diamonds(uid); }

  px::test::LiveDevServer server_;
  double now_ = 1700000000;
};

TEST_F(RedPocketWorldTest, DispatchTakesDiamondsAndGrabsShareThemOutUntilThePocketIsEmpty) {
  px::test::LiveBroker broker;
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkPocketsRelay(*server_, relay);
  px::test::RawConnection watcher(broker.port(), "10004", "10004:PHONE:t");
  ASSERT_TRUE(watcher.connected());
  ASSERT_EQ(watcher.subscribe(os::im::topics::roomFilter("room-1001")), 1);

  // 300 diamonds make a red pocket of three shares.
  auto sent = packet("10001", PXRedPocketCommand::sendParams(kLive, "10001", 300));
  ASSERT_TRUE(sent.get("state").toBool()) << os::json::write(os::Value(sent)).text;
  EXPECT_EQ(sent.get("currJewel").dict().get("jewel").toInt(), world::Wallet::kStartingDiamonds - 300);
  EXPECT_EQ(diamonds("10001"), world::Wallet::kStartingDiamonds - 300);
  auto id = static_cast<std::int32_t>(sent.get("packet").dict().get("id").toInt());

  ASSERT_TRUE(watcher.waitForMessages(1));
  auto announced = os::json::parse(watcher.received()[0].payload).value.dict();
  EXPECT_EQ(watcher.received()[0].topic, os::im::topics::roomFromServer("room-1001"));
  EXPECT_EQ(announced.get("type").toInt(), 30);
  EXPECT_EQ(announced.get("body").dict().get("type").toInt(), 15);
  EXPECT_EQ(announced.get("body").dict().get("body").str(), std::to_string(id));
  EXPECT_EQ(announced.get("body").dict().get("uid").str(), "10001");

  // Listed for those who may still open it.
  auto listed = packet("10002", PXRedPocketCommand::listParams(kLive, "10002"));
  ASSERT_EQ(listed.get("packets").array().size(), 1u);

  long long total = 0;
  for (const char* uid : {"10002", "10003", "10004"}) {
    auto before = diamonds(uid);
    auto state = packet(uid, PXRedPocketCommand::stateParams(uid, id, kLive));
    EXPECT_EQ(state.get("packetState").toInt(), 1) << uid;
    auto got = packet(uid, PXRedPocketCommand::grabParams(uid, id, kLive));
    ASSERT_TRUE(got.get("state").toBool()) << uid;
    long long share = got.get("jewelGet").toInt();
    EXPECT_GE(share, 1);
    EXPECT_EQ(diamonds(uid), before + share);
    total += share;
    // Grabbed before: good luck, with what was grabbed.
    auto again = packet(uid, PXRedPocketCommand::stateParams(uid, id, kLive));
    EXPECT_EQ(again.get("packetState").toInt(), 4);
    EXPECT_EQ(again.get("myBonus").toInt(), share);
  }
  EXPECT_EQ(total, 300);

  // Emptied: the room hears it, latecomers have bad luck, nobody lists it.
  ASSERT_TRUE(watcher.waitForMessages(2));
  auto emptied = os::json::parse(watcher.received()[1].payload).value.dict().get("body").dict();
  EXPECT_EQ(emptied.get("type").toInt(), 16);
  EXPECT_EQ(emptied.get("body").str(), std::to_string(id));
  auto late = packet("10005", PXRedPocketCommand::grabParams("10005", id, kLive));
  EXPECT_FALSE(late.get("state").toBool());
  EXPECT_EQ(late.get("result").toInt(), -2);
  EXPECT_EQ(packet("10005", PXRedPocketCommand::stateParams("10005", id, kLive)).get("packetState").toInt(), 2);
  EXPECT_TRUE(packet("10005", PXRedPocketCommand::listParams(kLive, "10005")).get("packets").array().empty());

  // The luck list, in grabbing order.
  auto records = packet("10001", PXRedPocketCommand::recordsParams("10001", id, kLive, 1));
  ASSERT_EQ(records.get("packetRecords").array().size(), 3u);
  EXPECT_EQ(records.get("packetRecords").array()[0].dict().get("uid").toInt(), 10002);
  EXPECT_TRUE(packet("10001", PXRedPocketCommand::recordsParams("10001", id, kLive, 2))
                  .get("packetRecords").array().empty());
}

TEST_F(RedPocketWorldTest, RefusalsShortBalanceAndTimeOut) {
  // Below the minimum, and not digits: refused with the minimum; nothing is taken.
  for (const char* jewel : {"99", "1e3", "-100", ""}) {
    os::Dictionary p{{"liveId", "1001"}, {"type", 2}, {"uid", "10001"}, {"jewel", jewel}, {"packetType", 0}};
    auto r = packet("10001", p);
    EXPECT_FALSE(r.get("state").toBool()) << jewel;
    EXPECT_EQ(r.get("msg").str(), "金额不少于100钻") << jewel;
  }
  EXPECT_EQ(diamonds("10001"), world::Wallet::kStartingDiamonds);

  // More than the balance: result -1.
  auto poor = packet("10001", PXRedPocketCommand::sendParams(kLive, "10001", 5000));
  EXPECT_FALSE(poor.get("state").toBool());
  EXPECT_EQ(poor.get("result").toInt(), -1);
  EXPECT_FALSE(poor.get("msg").str().empty());

  // Someone else's uid in the parameters: refused.
  os::Dictionary forged = PXRedPocketCommand::sendParams(kLive, "10002", 100);
  EXPECT_FALSE(packet("10001", forged).get("state").toBool());
  EXPECT_EQ(diamonds("10002"), world::Wallet::kStartingDiamonds);

  // One share grabbed, then left alone past its lifetime: "超时" for the state, the
  // grab refused, no longer listed, and what nobody grabbed back with the sender, once.
  auto sent = packet("10001", PXRedPocketCommand::sendParams(kLive, "10001", 200));
  auto id = static_cast<std::int32_t>(sent.get("packet").dict().get("id").toInt());
  long long share = packet("10003", PXRedPocketCommand::grabParams("10003", id, kLive)).get("jewelGet").toInt();
  ASSERT_GT(share, 0);
  EXPECT_EQ(diamonds("10001"), world::Wallet::kStartingDiamonds - 200);
  now_ += world::Pockets::kLifetime;
  auto state = packet("10002", PXRedPocketCommand::stateParams("10002", id, kLive));
  EXPECT_TRUE(state.get("state").toBool());
  EXPECT_EQ(state.get("packetState").toInt(), 3);
  auto grab = packet("10002", PXRedPocketCommand::grabParams("10002", id, kLive));
  EXPECT_FALSE(grab.get("state").toBool());
  EXPECT_EQ(grab.get("msg").str(), "超时");
  EXPECT_TRUE(packet("10002", PXRedPocketCommand::listParams(kLive, "10002")).get("packets").array().empty());
  EXPECT_EQ(diamonds("10001"), world::Wallet::kStartingDiamonds - share);
}

}  // namespace red_pocket_world_test
