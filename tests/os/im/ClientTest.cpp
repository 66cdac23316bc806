// The messaging client against a real mosquitto with the project's auth plugin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "devserver/ImRelay.h"
#include "tests/os/im/ImTestSupport.h"
#include "os/im/Topics.h"
#include "os/system/Sandbox.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace {

using os::im::Client;
using os::im::ClientRef;
using os::im::ConversationRef;
using os::im::Status;
using px::test::RawConnection;
using px::test::RecordingDelegate;
using px::test::TestSigner;

std::string chatLine(const std::string& uid, const std::string& body) {
  return R"({"type":30,"body":{"type":1,"uid":")" + uid + R"(","body":")" + body + R"("}})";
}

class ImClientTest : public ::testing::Test {
 protected:
  struct Peer {
    ClientRef client;
    std::shared_ptr<TestSigner> signer = std::make_shared<TestSigner>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  };

  Peer make(const std::string& uid, const std::string& installation = "") {
    Peer p;
    os::im::Options o;
    o.port = broker.port();
    o.installationId = installation.empty() ? "inst" + uid : installation;
    p.client = Client::create(uid, "PHONE", o);
    p.client->setDelegate(p.delegate);
    p.client->setSignatureDataSource(p.signer);
    return p;
  }

  // Opens and waits for the first outcome.
  bool open(Peer& p) {
    std::optional<bool> result;
    p.client->openWithOption_callback({.force = true}, [&](bool ok, const os::ErrorRef&) { result = ok; });
    loop.runUntil([&] { return result.has_value(); }, 10);
    return result.value_or(false);
  }

  bool join(Peer& p, const std::string& room, ConversationRef* out = nullptr) {
    ConversationRef c = p.client->conversationForId(room);
    std::optional<bool> result;
    c->joinWithCallback([&](bool ok, const os::ErrorRef&) { result = ok; });
    loop.runUntil([&] { return result.has_value(); }, 10);
    if (out) *out = c;
    return result.value_or(false);
  }

  os::ErrorRef send(const ConversationRef& c, const std::string& text) {
    bool done = false;
    os::ErrorRef error;
    c->sendMessage_callback(text, [&](const os::ErrorRef& e) {
      error = e;
      done = true;
    });
    loop.runUntil([&] { return done; }, 10);
    EXPECT_TRUE(done);
    return error;
  }

  px::test::ScopedSandbox sandbox;
  px::test::MainLoop loop;
  // Room for the ordering test's burst of lines from one member.
  static px::test::BrokerOptions burstBroker() {
    px::test::BrokerOptions o;
    o.roomBurst = 100;
    return o;
  }
  px::test::LiveBroker broker{burstBroker()};
};

TEST_F(ImClientTest, OpensOnlyWithAValidSignatureOfItsOwnUid) {
  struct Case {
    const char* name;
    bool alter;
    long skew;
    const char* signAs;
    bool opens;
  };
  const Case cases[] = {
      {"valid", false, 0, "", true},
      {"altered", true, 0, "", false},
      {"expired", false, -3600, "", false},
      {"from the future", false, 3600, "", false},
      {"another user's", false, 0, "2002", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p = make("1001");
    p.signer->alter = c.alter;
    p.signer->skew = c.skew;
    p.signer->signAs = c.signAs;
    EXPECT_EQ(open(p), c.opens);
    EXPECT_EQ(p.client->status() == Status::Opened, c.opens);
    p.client->closeWithCallback(nullptr);
    loop.runUntil([&] { return p.client->status() == Status::Closed; }, 10);
  }
  // No signature at all: nothing is sent to the broker.
  Peer p = make("1001");
  p.signer->refuse = true;
  EXPECT_FALSE(open(p));
}

TEST_F(ImClientTest, RoomLinesReachOtherMembersInOrderWithTheSenderFromTheTopic) {
  Peer a = make("1001"), b = make("1002");
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(open(b));
  ConversationRef ra, rb;
  ASSERT_TRUE(join(a, "77", &ra));
  ASSERT_TRUE(join(b, "77", &rb));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(send(ra, chatLine("1001", "line " + std::to_string(i))), nullptr);
  loop.runUntil([&] { return b.delegate->messages.size() >= 50; }, 10);
  ASSERT_EQ(b.delegate->messages.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    const auto& m = b.delegate->messages[i];
    EXPECT_TRUE(m.typed);
    EXPECT_EQ(m.conversation, "77");
    EXPECT_EQ(m.content.get("text").str(), chatLine("1001", "line " + std::to_string(i)));
    EXPECT_EQ(m.content.get("from").str(), "1001");
    EXPECT_FALSE(m.content.get("server").toBool());
  }
  // The sender does not get its own lines back from the broker.
  loop.runUntilIdle();
  EXPECT_TRUE(a.delegate->messages.empty());

  // Quitting stops the room's messages.
  std::optional<bool> quit;
  rb->quitWithCallback([&](bool ok, const os::ErrorRef&) { quit = ok; });
  loop.runUntil([&] { return quit.has_value(); }, 10);
  EXPECT_TRUE(quit.value_or(false));
  EXPECT_EQ(send(ra, chatLine("1001", "after")), nullptr);
  RawConnection server(broker.port(), imsign::kServerIdentity, "server-test");
  EXPECT_EQ(server.publish(os::im::topics::roomFromServer("77"), "{}", "x1"), 0);
  loop.runUntil([&] { return a.delegate->messages.size() == 1; }, 10);
  EXPECT_EQ(b.delegate->messages.size(), 50u);
}

// A receiver that works off the main thread gets a room's messages on its own queue,
// straight from the client's thread, with the payload's bytes as they were sent.
TEST_F(ImClientTest, MessagesComeAsTheyWereSentOnTheQueueChosenForTheirKind) {
  Peer a = make("1001");
  auto roomQueue = os::SerialQueue::create("room-test-queue");
  a.client->setReceiveQueue(os::im::Conversation::Kind::Room, roomQueue);
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(join(a, "88"));
  RawConnection server(broker.port(), imsign::kServerIdentity, "server-test");
  const std::vector<std::string> payloads = {
      R"({"type":30,"body":{"body":"quote \" backslash \\ \u00e9 é","type":5}})", "  not json at all ",
      std::string("\xff\x00\xfe", 3), ""};
  for (std::size_t i = 0; i < payloads.size(); ++i)
    EXPECT_EQ(server.publish(os::im::topics::roomFromServer("88"), payloads[i], "r" + std::to_string(i)), 0);
  EXPECT_EQ(server.publish(os::im::topics::inboxFromServer("1001"), R"({"type":55})", "i1"), 0);
  ASSERT_TRUE(loop.runUntil([&] { return a.delegate->messagesCount() >= payloads.size() + 1; }, 10));
  loop.drainQueues();
  loop.runUntilIdle();
  ASSERT_EQ(a.delegate->messages.size(), payloads.size() + 1);
  std::vector<std::string> room;
  for (const auto& m : a.delegate->messages) {
    if (m.conversation != "88") {
      EXPECT_TRUE(m.onMainThread);  // no queue chosen for the inbox: the main thread
      EXPECT_EQ(m.payload, R"({"type":55})");
      continue;
    }
    EXPECT_FALSE(m.onMainThread);
    EXPECT_EQ(m.queue, "room-test-queue");
    EXPECT_TRUE(m.content.get("server").toBool());
    room.push_back(m.payload);
  }
  EXPECT_EQ(room, payloads);  // unchanged and in order
}

TEST_F(ImClientTest, TheBrokerRefusesWhatAUserMayNotWrite) {
  Peer a = make("1001");
  ASSERT_TRUE(open(a));
  ConversationRef room;
  ASSERT_TRUE(join(a, "5", &room));
  // Acknowledged with "not authorised" though the publish itself went out.
  struct Case {
    const char* name;
    std::string text;
  };
  const Case refused[] = {
      {"not a chat line", R"({"type":30,"body":{"type":9,"uid":"1001"}})"},
      {"as another user", chatLine("1002", "hi")},
      {"not JSON", "hello"},
      {"a private type", R"({"type":121,"body":{"uid":"1001"}})"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    os::ErrorRef e = send(room, c.text);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, 135);
  }
  EXPECT_EQ(send(room, chatLine("1001", "ok")), nullptr);
  EXPECT_EQ(send(room, std::string(os::im::kMaxMessageBytes + 1, 'x'))->code, os::im::kErrorTooLarge);

  // Topics and filters a user may not touch, through a plain connection of user 1001.
  RawConnection raw(broker.port(), "1001", "1001:PC:raw");
  ASSERT_TRUE(raw.connected());
  EXPECT_EQ(raw.publish("im/out/1002/1003", "{}"), 135);
  EXPECT_EQ(raw.publish("im/in/1002/s", "{}"), 135);
  EXPECT_EQ(raw.publish("room/5/s", "{}"), 135);
  EXPECT_EQ(raw.publish("room/5/u/1001", chatLine("1001", "kept"), "", true), 135);  // retained
  EXPECT_EQ(raw.publish("im/out/1001/1002", "{}"), 0x10);
  EXPECT_EQ(raw.subscribe("im/in/1002/#"), 0x87);
  EXPECT_EQ(raw.subscribe("im/#"), 0x87);
  EXPECT_EQ(raw.subscribe("room/+/#"), 0x87);
  EXPECT_EQ(raw.subscribe("room/5/#"), 1);
}

TEST_F(ImClientTest, ServerMessagesWaitInThePersistentSessionAndArriveOnce) {
  Peer a = make("1001");
  ASSERT_TRUE(open(a));
  bool closed = false;
  a.client->closeWithCallback([&](bool, const os::ErrorRef&) { closed = true; });
  loop.runUntil([&] { return closed; }, 10);
  EXPECT_EQ(a.client->status(), Status::Closed);

  RawConnection server(broker.port(), imsign::kServerIdentity, "server-test");
  ASSERT_TRUE(server.connected());
  const std::string inbox = os::im::topics::inboxFromServer("1001");
  EXPECT_EQ(server.publish(inbox, R"({"type":55})", "m1"), 0);
  EXPECT_EQ(server.publish(inbox, R"({"type":55})", "m1"), 0);  // a redelivery
  EXPECT_EQ(server.publish(inbox, std::string("\xff\xfe", 2), "m2"), 0);
  EXPECT_EQ(server.publish(inbox, std::string(os::im::kMaxMessageBytes + 10, 'x'), "m3"), 0);
  EXPECT_EQ(server.publish(os::im::topics::inboxFromUser("1001", "1002"), "hi", "m4"), 0);

  ASSERT_TRUE(open(a));
  loop.runUntil([&] { return a.delegate->messages.size() >= 3; }, 10);
  loop.runUntilIdle();
  ASSERT_EQ(a.delegate->messages.size(), 3u);
  EXPECT_EQ(a.delegate->messages[0].content.get("text").str(), R"({"type":55})");
  EXPECT_TRUE(a.delegate->messages[0].content.get("server").toBool());
  EXPECT_EQ(a.delegate->messages[0].content.get("id").str(), "m1");
  EXPECT_FALSE(a.delegate->messages[1].typed);  // not UTF-8: no text
  EXPECT_TRUE(a.delegate->messages[1].content.get("text").isNil());
  EXPECT_EQ(a.delegate->messages[2].conversation, Client::privateConversationId("1001", "1002"));
  EXPECT_EQ(a.delegate->messages[2].content.get("from").str(), "1002");
  // Packets over the broker's limit never get in.
  EXPECT_NE(server.publish(inbox, std::string(1048576 + 10, 'x'), "m5"), 0);
}

TEST_F(ImClientTest, ANewerLoginKicksTheOlderWhichStaysOffline) {
  Peer first = make("1001", "phoneA"), second = make("1001", "phoneB");
  ASSERT_TRUE(open(first));
  ASSERT_TRUE(open(second));
  loop.runUntil([&] { return !first.delegate->events.empty(); }, 10);
  ASSERT_EQ(first.delegate->events, std::vector<std::string>{"offline 4111"});
  EXPECT_EQ(first.client->status(), Status::Closed);
  int asked = first.signer->asked;
  loop.advance(120);  // every reconnect delay has passed
  loop.runUntilIdle();
  EXPECT_EQ(first.signer->asked, asked) << "the kicked client must not reconnect";
  EXPECT_EQ(second.client->status(), Status::Opened);
  EXPECT_TRUE(second.delegate->events.empty());
}

// Two apps of one account signing in in turn, each reopening the session the broker
// kept for it: every sign-in signs the other app out, every time.
TEST_F(ImClientTest, TwoAppsOfOneAccountSigningInInTurnSignTheOtherOutEveryTime) {
  Peer apps[] = {make("1001", "appB"), make("1001", "appC")};
  ASSERT_TRUE(open(apps[0]));
  const int kTurns = 6;
  for (int turn = 1; turn <= kTurns; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    Peer& in = apps[turn % 2];
    Peer& out = apps[(turn + 1) % 2];
    const std::size_t kicks = (turn + 1) / 2;  // what `out` has been told so far, with this one
    ASSERT_TRUE(open(in));
    loop.runUntil([&] { return out.delegate->events.size() >= kicks; }, 60);
    ASSERT_EQ(out.delegate->events, std::vector<std::string>(kicks, "offline 4111"));
    EXPECT_EQ(out.client->status(), Status::Closed);
    EXPECT_EQ(in.client->status(), Status::Opened);
  }
}

TEST_F(ImClientTest, AMessageDeliveredInAnEarlierRunIsNotDeliveredAgain) {
  RawConnection server(broker.port(), imsign::kServerIdentity, "server-replay");
  const std::string inbox = os::im::topics::inboxFromServer("1001");
  {
    Peer a = make("1001");
    ASSERT_TRUE(open(a));
    // The first run's inbox subscription may reach the broker just after the client
    // reports it is open: until then the broker answers "no matching subscribers"
    // (16) and keeps nothing, so the server sends again, as a test of delivery needs.
    int reason = -1;
    loop.runUntil([&] { return (reason = server.publish(inbox, R"({"type":55})", "once")) != 16; }, 10);
    EXPECT_EQ(reason, 0);
    loop.runUntil([&] { return !a.delegate->messages.empty(); }, 10);
    ASSERT_EQ(a.delegate->messages.size(), 1u);
  }
  // The next run of the app, and a replay from a broker's older save.
  Peer again = make("1001");
  ASSERT_TRUE(open(again));
  EXPECT_EQ(server.publish(inbox, R"({"type":55})", "once"), 0);
  EXPECT_EQ(server.publish(inbox, R"({"type":55})", "new"), 0);
  loop.runUntil([&] { return !again.delegate->messages.empty(); }, 10);
  loop.runUntilIdle();
  ASSERT_EQ(again.delegate->messages.size(), 1u);
  EXPECT_EQ(again.delegate->messages[0].content.get("id").str(), "new");
}

TEST_F(ImClientTest, InboxMessagesOutliveABrokerCrashThroughTheRelayAndArriveOnce) {
  devserver::ImRelayOptions o;
  o.port = broker.port();
  devserver::ImRelay relay(o);
  ASSERT_TRUE(relay.start());
  {
    Peer b = make("1002");
    ASSERT_TRUE(open(b));  // its inbox is known from now on
    bool closed = false;
    b.client->closeWithCallback([&](bool, const os::ErrorRef&) { closed = true; });
    loop.runUntil([&] { return closed; }, 10);
  }
  // 1,200 messages for the user who is away, then the broker dies before it saved.
  const int count = 1200;
  ASSERT_TRUE(relay.waitFor([](const auto& s) { return s.connections == 1; }));
  for (int i = 0; i < count; ++i)
    relay.publishToUser("1002", R"({"type":55,"body":{"n":)" + std::to_string(i) + "}}");
  broker.kill();
  ASSERT_TRUE(broker.restart()) << broker.log();
  ASSERT_TRUE(relay.waitFor([](const auto& s) { return s.connections == 2; }, 30));

  Peer b = make("1002");
  ASSERT_TRUE(open(b));
  loop.runUntil([&] { return b.delegate->messages.size() >= static_cast<std::size_t>(count); }, 30);
  ASSERT_TRUE(relay.waitFor([&](const auto& s) { return s.confirmed >= static_cast<std::uint64_t>(count); }, 10));
  loop.runUntilIdle();
  std::set<std::string> texts;
  for (const auto& m : b.delegate->messages) texts.insert(m.content.get("text").str());
  EXPECT_EQ(b.delegate->messages.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(count));
}

TEST_F(ImClientTest, ReconnectsAfterTheBrokerRestartsAndRejoinsItsRooms) {
  Peer a = make("1001"), b = make("1002");
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(open(b));
  ConversationRef ra, rb;
  ASSERT_TRUE(join(a, "9", &ra));
  ASSERT_TRUE(join(b, "9", &rb));

  broker.kill();
  loop.runUntil([&] { return !a.delegate->events.empty() && !b.delegate->events.empty(); }, 10);
  EXPECT_EQ(a.delegate->events, std::vector<std::string>{"paused"});
  EXPECT_NE(send(ra, chatLine("1001", "lost")), nullptr);  // nothing to send on

  ASSERT_TRUE(broker.restart()) << broker.log();
  loop.advance(1.0);
  loop.runUntil([&] { return a.delegate->events.size() == 3 && b.delegate->events.size() == 3; }, 10);
  EXPECT_EQ(a.delegate->events, (std::vector<std::string>{"paused", "resuming", "resumed"}));

  // "Resumed" comes once both members' rooms are subscribed again: one line written
  // then reaches the other.
  EXPECT_EQ(send(ra, chatLine("1001", "back")), nullptr);
  loop.runUntil([&] { return !b.delegate->messages.empty(); }, 10);
  ASSERT_FALSE(b.delegate->messages.empty());
  EXPECT_EQ(b.delegate->messages[0].content.get("text").str(), chatLine("1001", "back"));
}

TEST_F(ImClientTest, AFailedOpenIsRetriedWithAGrowingDelayUntilClosed) {
  Peer a = make("1001");
  broker.stop();
  EXPECT_FALSE(open(a));
  EXPECT_EQ(a.client->status(), Status::Opening);
  int asked = a.signer->asked;
  loop.advance(0.9);
  EXPECT_EQ(a.signer->asked, asked);
  loop.advance(0.1);  // 1 s
  loop.runUntil([&] { return a.signer->asked > asked; }, 10);
  EXPECT_EQ(a.signer->asked, asked + 1);
  ASSERT_TRUE(broker.restart());
  loop.advance(2.0);  // then 2 s
  loop.runUntil([&] { return a.client->status() == Status::Opened; }, 10);
  EXPECT_EQ(a.client->status(), Status::Opened);

  bool closed = false;
  a.client->closeWithCallback([&](bool ok, const os::ErrorRef&) { closed = ok; });
  loop.runUntil([&] { return closed; }, 10);
  asked = a.signer->asked;
  loop.advance(120);
  EXPECT_EQ(a.signer->asked, asked);
  EXPECT_EQ(a.client->status(), Status::Closed);
}

TEST_F(ImClientTest, APrivateConversationIsSignedAsItIsMadeAndItsSendsNeedTheSignature) {
  Peer a = make("1001"), c = make("1003");
  ASSERT_TRUE(open(a));
  ASSERT_TRUE(open(c));
  RawConnection relay(broker.port(), imsign::kServerIdentity, "relay-test");
  ASSERT_EQ(relay.subscribe(os::im::topics::kPrivateOutFilter), 1);
  auto create = [&](Peer& p) {
    ConversationRef made;
    bool done = false;
    p.client->createConversationWithName_clientIds_callback("", {"1002"}, [&](const ConversationRef& r, const os::ErrorRef& e) {
      EXPECT_EQ(e, nullptr);
      made = r;
      done = true;
    });
    loop.runUntil([&] { return done; }, 10);
    return made;
  };

  // Asked as it is made: no conversation, the peer alone as its members.
  int asked = a.signer->asked;
  ConversationRef ca = create(a);
  ASSERT_TRUE(ca);
  EXPECT_EQ(a.signer->asked, asked + 1);
  EXPECT_FALSE(a.signer->lastConversation());
  EXPECT_EQ(a.signer->lastMembers(), std::vector<std::string>{"1002"});
  EXPECT_EQ(send(ca, "one"), nullptr);
  EXPECT_EQ(send(ca, "two"), nullptr);
  EXPECT_EQ(a.signer->asked, asked + 1);  // once for the conversation

  // Without the server's signature the conversation is still made, its sends fail,
  // and each asks again: the first after the server signs goes out.
  c.signer->refuse = true;
  ConversationRef cc = create(c);
  ASSERT_TRUE(cc);
  os::ErrorRef refused = send(cc, "unsigned");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code, 135);
  c.signer->alter = true;  // a signature the broker does not take
  c.signer->refuse = false;
  EXPECT_EQ(send(cc, "altered")->code, 135);
  c.signer->alter = false;
  EXPECT_EQ(send(cc, "three"), nullptr);
  ASSERT_TRUE(relay.waitForMessages(3));
  std::vector<std::string> texts;
  for (const auto& m : relay.received()) texts.push_back(m.payload);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));

  // A new connection hears the signature again before the next message, unasked.
  broker.kill();
  loop.runUntil([&] { return !a.delegate->events.empty(); }, 10);
  ASSERT_TRUE(broker.restart()) << broker.log();
  loop.advance(1.0);
  loop.runUntil([&] { return a.delegate->events.size() == 3; }, 10);
  ASSERT_EQ(a.client->status(), Status::Opened);
  asked = a.signer->asked;
  EXPECT_EQ(send(ca, "after"), nullptr);
  EXPECT_EQ(a.signer->asked, asked);
}

TEST_F(ImClientTest, SendingNeedsAnOpenClientAndAPairOfMembers) {
  Peer a = make("1001");
  std::optional<os::ErrorRef> created;
  ConversationRef conversation;
  a.client->createConversationWithName_clientIds_callback("", {"1001", "1002"},
                                                          [&](const ConversationRef& c, const os::ErrorRef& e) {
                                                            conversation = c;
                                                            created = e;
                                                          });
  loop.runUntil([&] { return created.has_value(); });
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->conversationId(), "p:1001:1002");
  EXPECT_EQ(conversation->peer(), "1002");
  EXPECT_EQ(send(conversation, "x")->code, os::im::kErrorNotOpened);

  for (std::vector<std::string> members : {std::vector<std::string>{"1001"}, {"1002", "1003"}, {"a/b"}, {"+"}}) {
    std::optional<os::ErrorRef> e;
    a.client->createConversationWithName_clientIds_callback("", members,
                                                            [&](const ConversationRef&, const os::ErrorRef& r) { e = r; });
    loop.runUntil([&] { return e.has_value(); });
    EXPECT_NE(*e, nullptr);
  }
  EXPECT_EQ(a.client->conversationForId("room/#"), nullptr);
  EXPECT_EQ(a.client->conversationForId("p:1002:1003"), nullptr);
  EXPECT_EQ(a.client->conversationForId("p:1001:1002"), conversation);
}

}  // namespace

namespace {
bool hasEvent(const RecordingDelegate& d, const std::string& event) {
  return std::find(d.events.begin(), d.events.end(), event) != d.events.end();
}
}  // namespace

// Ids as a sender or a relay may choose them: those of the usual length (up to 128
// bytes, what the broker takes as a confirmation) are confirmed, so the relay stops
// holding them; longer ones cannot be, and their replays, like every replay after a
// broker crash or in the next run, are dropped: each message shows once.
TEST_F(ImClientTest, EachMessageArrivesOnceAcrossABrokerCrashWhateverTheLengthOfItsId) {
  const std::string inbox = os::im::topics::inboxFromServer("1001");
  const std::vector<std::string> ids = {std::string(128, 'a'), std::string(129, 'b'), std::string(4000, 'c')};
  Peer a = make("1001");
  ASSERT_TRUE(open(a));
  {
    RawConnection server(broker.port(), imsign::kServerIdentity, "server-long-ids");
    ASSERT_EQ(server.subscribe(os::im::topics::delivered("1001")), 1);
    int reason = -1;
    loop.runUntil([&] { return (reason = server.publish(inbox, R"({"type":55})", ids[0])) != 16; }, 10);
    EXPECT_EQ(reason, 0);
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(server.publish(inbox, R"({"type":55})", ids[i]), 0);
    loop.runUntil([&] { return a.delegate->messages.size() >= ids.size(); }, 10);
    ASSERT_TRUE(server.waitForMessages(1, 10));
    loop.runUntilIdle();
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].payload, ids[0]);
  }
  ASSERT_EQ(a.delegate->messages.size(), ids.size());

  broker.kill();
  ASSERT_TRUE(broker.restart()) << broker.log();
  loop.advance(1.0);
  loop.runUntil([&] { return hasEvent(*a.delegate, "resumed"); }, 20);
  ASSERT_TRUE(hasEvent(*a.delegate, "resumed"));
  {
    RawConnection server(broker.port(), imsign::kServerIdentity, "server-replay-long");
    for (const auto& id : ids) EXPECT_EQ(server.publish(inbox, R"({"type":55})", id), 0);
    EXPECT_EQ(server.publish(inbox, R"({"type":55})", "fresh"), 0);
    loop.runUntil([&] { return a.delegate->messages.size() > ids.size(); }, 10);
    loop.runUntilIdle();
  }
  ASSERT_EQ(a.delegate->messages.size(), ids.size() + 1);
  EXPECT_EQ(a.delegate->messages.back().content.get("id").str(), "fresh");

  bool closed = false;
  a.client->closeWithCallback([&](bool, const os::ErrorRef&) { closed = true; });
  loop.runUntil([&] { return closed; }, 10);
  Peer again = make("1001");
  ASSERT_TRUE(open(again));
  RawConnection server(broker.port(), imsign::kServerIdentity, "server-next-run");
  for (const auto& id : ids) EXPECT_EQ(server.publish(inbox, R"({"type":55})", id), 0);
  EXPECT_EQ(server.publish(inbox, R"({"type":55})", "fresher"), 0);
  loop.runUntil([&] { return !again.delegate->messages.empty(); }, 10);
  loop.runUntilIdle();
  ASSERT_EQ(again.delegate->messages.size(), 1u);
  EXPECT_EQ(again.delegate->messages[0].content.get("id").str(), "fresher");
}

// The record of delivered ids is read only as far as de-duplication needs: a file
// grown past that (4 GB without a line break here, kept sparse on disk) costs
// neither time nor memory, and is written again with the ids that count.
TEST_F(ImClientTest, OnlyTheNewestPartOfTheDeliveredIdsFileIsRead) {
  const std::string path = os::Sandbox::libraryDirectory() + "/ImDelivered-1001";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(std::streamoff(4) * 1024 * 1024 * 1024);
    out << "\nseen-before\n";
  }
  Peer a = make("1001");
  ASSERT_TRUE(open(a));
  RawConnection server(broker.port(), imsign::kServerIdentity, "server-file");
  const std::string inbox = os::im::topics::inboxFromServer("1001");
  int reason = -1;
  loop.runUntil([&] { return (reason = server.publish(inbox, R"({"type":55})", "seen-before")) != 16; }, 10);
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(server.publish(inbox, R"({"type":55})", "new"), 0);
  loop.runUntil([&] { return !a.delegate->messages.empty(); }, 10);
  loop.runUntilIdle();
  ASSERT_EQ(a.delegate->messages.size(), 1u);
  EXPECT_EQ(a.delegate->messages[0].content.get("id").str(), "new");
  EXPECT_LT(std::filesystem::file_size(path), 1024u * 1024u);
}
