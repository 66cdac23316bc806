// The server's relay of private messages and its server messages, on a real broker.
#include <gtest/gtest.h>

#include "devserver/ImRelay.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace {

namespace topics = os::im::topics;
using px::test::RawConnection;

std::string privateText(const std::string& uid, const std::string& text, const std::string& mobileId = "m") {
  return R"({"type":1,"body":{"uid":")" + uid + R"(","tid":"x","type":1,"body":")" + text + R"(","mobileId":")" +
         mobileId + R"("}})";
}

class ImRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devserver::ImRelayOptions o;
    o.port = broker.port();
    relay = std::make_unique<devserver::ImRelay>(o);
    ASSERT_TRUE(relay->start()) << broker.log();
  }
  // A user with its inbox subscribed (the relay then knows the inbox).
  std::unique_ptr<RawConnection> user(const std::string& uid) {
    auto c = std::make_unique<RawConnection>(broker.port(), uid, uid + ":PHONE:t");
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(c->subscribe(topics::inboxFilter(uid)), 1);
    return c;
  }

  px::test::LiveBroker broker;
  std::unique_ptr<devserver::ImRelay> relay;
};

TEST_F(ImRelayTest, RelaysAUsersPrivateTextUnchangedToTheRecipientsInbox) {
  auto a = user("1001"), b = user("1002");
  std::string text = privateText("1001", "你好 'quoted'");
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), text, "id-1"), 0);
  ASSERT_TRUE(b->waitForMessages(1));
  auto got = b->received()[0];
  EXPECT_EQ(got.topic, topics::inboxFromUser("1002", "1001"));
  EXPECT_EQ(got.payload, text);
  EXPECT_EQ(got.id, "id-1");
  EXPECT_EQ(relay->stats().relayed, 1u);
}

TEST_F(ImRelayTest, DropsWhatAUserMayNotSendPrivately) {
  auto a = user("1001"), b = user("1002");
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "hello"},
      {"type missing", R"({"body":{"uid":"1001"}})"},
      {"type not a number", R"({"type":"one","body":{"uid":"1001"}})"},
      {"body not an object", R"({"type":1,"body":"{\"uid\":\"1001\"}"})"},
      {"as another sender", privateText("1003", "hi")},
      {"a picture (the server sends those)", R"({"type":2,"body":{"uid":"1001"}})"},
      {"a forced logout", R"({"type":121,"body":{"uid":"1001"}})"},
      {"a refusal", R"({"type":123,"body":{"uid":"1001"}})"},
      {"invalid UTF-8", std::string("{\"type\":1,\"body\":{\"uid\":\"1001\",\"body\":\"\xff\"}}")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), text), 0);
  }
  ASSERT_TRUE(relay->waitFor([&](const auto& s) { return s.dropped == std::size(cases); }));
  // A numeric text type is a type: this one goes through, after all the others.
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), R"({"type":"1","body":{"type":"1","uid":1001,"body":"x"}})"),
            0);
  ASSERT_TRUE(b->waitForMessages(1));
  EXPECT_EQ(b->received().size(), 1u);
  os::Dictionary body = os::json::parse(b->received()[0].payload).value.dict().get("body").dict();
  EXPECT_EQ(body.get("uid").toInt(), 1001);
  EXPECT_EQ(body.get("body").str(), "x");
}

TEST_F(ImRelayTest, ABlacklistedSenderGetsTheRefusalWithItsMobileId) {
  auto a = user("1001"), b = user("1002");
  relay->setBlacklisted("1002", "1001", true);
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), privateText("1001", "hi", "MOB1")), 0);
  ASSERT_TRUE(a->waitForMessages(1));
  auto got = a->received()[0];
  EXPECT_EQ(got.topic, topics::inboxFromServer("1001"));
  os::Dictionary envelope = os::json::parse(got.payload).value.dict();
  EXPECT_EQ(envelope.get("type").toInt(), 123);
  EXPECT_EQ(envelope.get("body").dict().get("mobileId").str(), "MOB1");
  EXPECT_EQ(envelope.get("body").dict().get("body").str(), devserver::ImRelay::kRefusedText);
  EXPECT_TRUE(b->received().empty());
  // The other direction is not refused.
  EXPECT_EQ(b->publish(topics::privateOut("1002", "1001"), privateText("1002", "yo")), 0);
  ASSERT_TRUE(a->waitForMessages(2));
}

TEST_F(ImRelayTest, HoldsMessagesForAUserWhoNeverConnectedUntilTheInboxIsSubscribed) {
  auto a = user("1001");
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1005"), privateText("1001", "one")), 0);
  EXPECT_EQ(a->publish(topics::privateOut("1001", "1005"), privateText("1001", "two")), 0);
  // The user's messages reach the relay through the broker, the server's directly:
  // the server's is sent once both are held, so the order below is the sending order.
  ASSERT_TRUE(relay->waitFor([](const auto& s) { return s.held == 2; }));
  relay->publishToUser("1005", R"({"type":55,"body":{}})");
  ASSERT_TRUE(relay->waitFor([](const auto& s) { return s.held == 3; }));

  RawConnection late(broker.port(), "1005", "1005:PHONE:t", imsign::kDefaultSecret, false);
  EXPECT_EQ(late.subscribe(topics::inboxFilter("1005")), 1);
  ASSERT_TRUE(late.waitForMessages(3));
  auto got = late.received();
  EXPECT_EQ(got[0].payload, privateText("1001", "one"));
  EXPECT_EQ(got[1].payload, privateText("1001", "two"));
  EXPECT_EQ(got[2].topic, topics::inboxFromServer("1005"));
}

TEST_F(ImRelayTest, ServerMessagesFromAnotherProcessGoThroughTheRelay) {
  auto b = user("1002");
  RawConnection watcher(broker.port(), "1003", "1003:PHONE:t");
  EXPECT_EQ(watcher.subscribe(topics::roomFilter("88")), 1);
  RawConnection server(broker.port(), imsign::kServerIdentity, "publisher");
  EXPECT_EQ(server.publish("srv/send/u/1002", R"({"type":50})"), 0);
  EXPECT_EQ(server.publish("srv/send/r/88", R"({"type":30})"), 0);
  ASSERT_TRUE(b->waitForMessages(1));
  ASSERT_TRUE(watcher.waitForMessages(1));
  EXPECT_EQ(b->received()[0].topic, topics::inboxFromServer("1002"));
  EXPECT_FALSE(b->received()[0].id.empty());
  EXPECT_EQ(watcher.received()[0].topic, topics::roomFromServer("88"));
  // Users cannot use that door.
  EXPECT_EQ(b->publish("srv/send/u/1002", R"({"type":121})"), 135);
}

}  // namespace

// Attack: a sender picks ids the apps cannot confirm or de-duplicate (too long, empty,
// unprintable), and sends them to a made-up uid so the relay holds them.
TEST_F(ImRelayTest, LongOrOddIdsAreReplacedAndHeldBytesCountTheIds) {
  auto a = user("1001"), b = user("1002");
  const std::string longId(48 * 1024, 'i');
  const std::pair<const char*, std::string> ids[] = {
      {"kept", std::string(devserver::ImRelay::kMaxMessageId, 'k')},
      {"too long", std::string(devserver::ImRelay::kMaxMessageId + 1, 'x')},
      {"empty", ""},
      {"with a space", "id with space"},
  };
  for (const auto& [name, id] : ids) EXPECT_EQ(a->publish(topics::privateOut("1001", "1002"), privateText("1001", name), id), 0);
  ASSERT_TRUE(b->waitForMessages(std::size(ids)));
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i].first);
    const std::string got = b->received()[i].id;
    if (i == 0) EXPECT_EQ(got, ids[i].second);
    else EXPECT_TRUE(!got.empty() && got.size() <= devserver::ImRelay::kMaxMessageId && got != ids[i].second) << got;
  }

  // Held for a uid that never connects: what the relay keeps is counted, ids included,
  // and stays under the bound (the ids are replaced, so a few bytes each).
  std::size_t before = relay->heldBytes();
  const int kMessages = 20;  // within the broker's burst of private sends
  for (int i = 0; i < kMessages; ++i)
    EXPECT_EQ(a->publish(topics::privateOut("1001", "9999001"), privateText("1001", "x"), longId), 0);
  ASSERT_TRUE(relay->waitFor([&](const auto& s) { return s.held >= kMessages; }, 20));
  std::size_t perMessage = (relay->heldBytes() - before) / kMessages;
  EXPECT_GT(perMessage, privateText("1001", "x").size());  // topic and id counted too
  EXPECT_LT(perMessage, 1024u);                            // not the 48 KB id
  EXPECT_LE(relay->heldBytes(), devserver::ImRelay::kMaxHeldBytes);
}
