// The messaging manager against a real broker, the devserver's signatures and relay.
#include "tests/messaging/MessagingFixture.h"

#include <chrono>
#include <thread>

#include "app/utils/PXAppUtils.h"
#include "os/services/PushClient.h"
#include "os/services/PushInstallation.h"
#include "os/system/Application.h"

namespace {

using namespace px::test;
namespace topics = os::im::topics;

TEST_F(MessagingTest, ConnectsWithTheServersSignatureOfTheUserItself) {
  auto xmpp = PXXMPPManager::instance();
  EXPECT_TRUE(xmpp->isConnected());  // no client yet reads as connected
  connect();
  EXPECT_EQ(xmpp->clientId(), "1001");
  EXPECT_EQ(xmpp->imClient()->tag(), "PHONE");
  auto sign = server->lastCall("im.getChatSign");
  ASSERT_TRUE(sign);
  os::Dictionary p = sign->params.dict();
  EXPECT_EQ(p.size(), 3u);  // no member list: the parameters end there
  EXPECT_EQ(p.get("type").toInt(), 1);
  EXPECT_EQ(p.get("uid").str(), "1001");
  EXPECT_EQ(p.get("self_id").str(), "1001");
  EXPECT_TRUE(xmpp->isConnected());

  // A room signature without members sends the same three.
  server->clearLog();
  auto s = xmpp->roomChatSignWithClientId_conversationId_action_actionOnClientIds("1001", "r1", "join", std::nullopt);
  ASSERT_TRUE(s);
  EXPECT_EQ(server->lastCall("im.getChatSign")->params.dict().size(), 3u);
  EXPECT_EQ(server->lastCall("im.getChatSign")->params.dict().get("type").toInt(), 2);
  s = xmpp->roomChatSignWithClientId_conversationId_action_actionOnClientIds("1001", "r1", "join",
                                                                           std::vector<std::string>{"1001"});
  EXPECT_EQ(server->lastCall("im.getChatSign")->params.dict().get("action").str(), "join");
  EXPECT_EQ(server->lastCall("im.getChatSign")->params.dict().get("conv_id").str(), "r1");

  // The server signs only for the signed-in user itself.
  PXUserInfoManager::instance()->loginKey = "stolen";
  EXPECT_FALSE(xmpp->singleChatSignWithClientId_conversationId_action_actionOnClientIds("1001", std::nullopt, "",
                                                                                       std::nullopt));
  signIn("1001");
  EXPECT_FALSE(xmpp->singleChatSignWithClientId_conversationId_action_actionOnClientIds("1002", std::nullopt, "",
                                                                                       std::nullopt));
  xmpp->disConnectServer();
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 10);
  EXPECT_FALSE(xmpp->isConnected());
}

TEST_F(MessagingTest, PrivateTextsAreStoredCountedAndShownInTheOpenChatOnly) {
  os::services::PushClient::setApplicationId_clientKey("app", "key");
  auto installation = os::services::PushInstallation::currentInstallation();
  installation->resetForTesting();
  NotificationLog notes;
  auto xmpp = connect();
  xmpp->setMessageManager(list);
  auto b = peer("1002");
  worldFollows("1001", "1002");

  EXPECT_EQ(b->publish(topics::privateOut("1002", "1001"), privateEnvelope("1002", "1001", 1, "hi 'one'", 1)), 0);
  ASSERT_TRUE(waitForList(1));
  auto db = DatabaseManager::instance();
  EXPECT_EQ(db->queryUnreadMessageCount(), 1);
  EXPECT_EQ(os::Application::shared().applicationIconBadgeNumber(), 1);
  EXPECT_EQ(installation->badge(), 1);
  auto stored = db->queryMesssageByUid_Limit_offset("1002", 20, 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->body.str(), "hi 'one'");
  EXPECT_TRUE(stored[0]->timeHint);  // the first message from this partner
  EXPECT_FALSE(stored[0]->readState);
  EXPECT_EQ(db->queryMesssageList(true).size(), 1u);  // relation 1: the followed list
  EXPECT_EQ(notes.objects(PXXMPPManager::kNotificationMessageUnreadCountChange).size(), 1u);
  EXPECT_TRUE(notes.objects(PXXMPPManager::kNotificationMessageUnreadCountChange)[0].isNil());

  // With the chat of another partner open the count grows.
  auto other = std::make_shared<RecordingChat>("1003");
  xmpp->setInstantMessageManager(other);
  b->publish(topics::privateOut("1002", "1001"), privateEnvelope("1002", "1001", 1, "two", 1, "2023-11-14 22:14:00"));
  ASSERT_TRUE(waitForList(2));
  EXPECT_EQ(db->queryUnreadMessageCount(), 2);
  EXPECT_TRUE(other->messages.empty());
  EXPECT_FALSE(db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->timeHint);  // 40 s after the last

  // The open chat with the sender shows it at once, read, and the count stays.
  auto chat = std::make_shared<RecordingChat>("1002");
  xmpp->setInstantMessageManager(chat);
  b->publish(topics::privateOut("1002", "1001"), privateEnvelope("1002", "1001", 1, "three", 1, "2023-11-14 22:30:00"));
  ASSERT_TRUE(waitForList(3));
  ASSERT_EQ(chat->messages.size(), 1u);
  EXPECT_TRUE(chat->messages[0]->readState);
  EXPECT_EQ(db->queryUnreadMessageCount(), 2);
  auto latest = db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0];
  EXPECT_TRUE(latest->readState);
  EXPECT_TRUE(latest->timeHint);  // 16 minutes after the last
  EXPECT_EQ(list->messages.size(), 3u);
  os::services::PushClient::setApplicationId_clientKey("", "");
}

TEST_F(MessagingTest, PicturesInvitationsSystemMessagesAndNoticesFromTheServer) {
  NotificationLog notes;
  auto xmpp = connect();
  xmpp->setMessageManager(list);
  auto room = std::make_shared<RecordingRoom>(xmpp->liveMessageQueue());
  xmpp->setLiveMessageManager(room);
  auto db = DatabaseManager::instance();

  relay->publishToUser("1001", privateEnvelope("2001", "1001", 2, "upload/pic.jpg"));
  relay->publishToUser("1001", privateEnvelope("2002", "1001", 5,
                                               R"({"content":"pw","picture":"p","target":1,"title":"t","id":99})"));
  relay->publishToUser("1001", R"({"type":50,"body":{"type":50,"body":"{\"content\":\"欢迎\"}","time":"2023-11-14 22:13:20"}})");
  relay->publishToUser("1001", R"({"type":50,"body":{"uid":"2003","type":50,"body":"not json"}})");
  relay->publishToUser("1001", R"({"type":59,"body":{"uid":"2004","type":59,"name":"n","body":"公告","roomId":3}})");
  ASSERT_TRUE(waitForList(5));

  auto rows = db->queryMesssageList(false);
  auto rowOf = [&](const std::string& uid) -> std::shared_ptr<PXMessageListModel> {
    for (auto& r : db->queryMesssageList(false)) if (r->uid.str() == uid) return r;
    for (auto& r : db->queryMesssageList(true)) if (r->uid.str() == uid) return r;
    return nullptr;
  };
  EXPECT_EQ(rowOf("2001")->body.str(), "[图片]");
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("2001", 1, 0)[0]->body.str(), "upload/pic.jpg");
  EXPECT_EQ(rowOf("2002")->body.str(), "[私密播]");
  auto invitation = db->queryMesssageByUid_Limit_offset("2002", 1, 0)[0];
  EXPECT_EQ(invitation->PrivateLiveMessage->lid, 99);
  EXPECT_EQ(invitation->PrivateLiveMessage->content.str(), "pw");
  // A system message without a sender belongs to the system account, first in the
  // followed list; its text is the JSON's "content".
  auto followed = db->queryMesssageList(true);
  ASSERT_FALSE(followed.empty());
  EXPECT_EQ(followed[0]->uid.str(), "10000");
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("10000", 1, 0)[0]->body.str(), "欢迎");
  EXPECT_TRUE(db->queryMesssageByUid_Limit_offset("2003", 1, 0)[0]->body.str().empty());
  // The notice also reached the open room as a system line.
  loop.runUntil([&] { return room->count() >= 1; }, 5);
  ASSERT_EQ(room->count(), 1u);
  EXPECT_EQ(room->lines[0].get("type").toInt(), 5);
  EXPECT_EQ(room->lines[0].get("uid").str(), "10000");
  EXPECT_EQ(room->lines[0].get("body").str(), "公告");
  EXPECT_EQ(room->lines[0].get("roomId").toInt(), 3);
  EXPECT_EQ(room->kinds[0], 5);
  EXPECT_TRUE(room->onRoomQueue[0]);  // the same road as every room line
  // Types 50 and 59 not shown in a chat each add the notice with the key, and the
  // focus notice; every stored message the plain notice.
  auto unread = notes.objects(PXXMPPManager::kNotificationMessageUnreadCountChange);
  int keyed = 0;
  for (auto& o : unread) keyed += o.isDictionary() && o.dict().get("MessageUnreadCountChange_Key").toInt() == 1;
  EXPECT_EQ(keyed, 3);
  EXPECT_EQ(unread.size(), 8u);
  EXPECT_EQ(notes.objects(PXXMPPManager::kNotificationFocusLive).size(), 3u);
  EXPECT_EQ(db->queryUnreadMessageCount(), 5);

  // A notice without a sender has no conversation to be kept in, yet it refreshes
  // the feeds and reaches the open room all the same.
  relay->publishToUser("1001", R"({"type":59,"body":{"type":59,"body":"无主公告","roomId":4}})");
  ASSERT_TRUE(loop.runUntil([&] { return room->count() >= 2; }, 5));
  EXPECT_EQ(room->lines[1].get("uid").str(), "10000");
  EXPECT_EQ(room->lines[1].get("body").str(), "无主公告");
  EXPECT_EQ(notes.objects(PXXMPPManager::kNotificationFocusLive).size(), 4u);
  EXPECT_EQ(db->queryUnreadMessageCount(), 5);
  EXPECT_EQ(list->messages.size(), 5u);
}

TEST_F(MessagingTest, ARefusedMessageFailsInTheOpenChatOrInTheStore) {
  auto xmpp = connect();
  auto db = DatabaseManager::instance();
  auto mine = std::make_shared<PXMessage>();
  mine->uid = "1001";
  mine->tid = "1002";
  mine->type = 1;
  mine->state = 0;
  mine->body = "hello";
  mine->mobileId = "AAAA";
  db->insertMessage(*mine);
  relay->setBlacklisted("1002", "1001", true);

  // Sent through the chat's conversation: the relay answers with the refusal.
  os::im::ConversationRef conversation;
  xmpp->imClient()->createConversationWithName_clientIds_callback(
      "", {"1001", "1002"}, [&](const os::im::ConversationRef& c, const os::ErrorRef&) { conversation = c; });
  loop.runUntil([&] { return conversation != nullptr; });
  bool sent = false;
  xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(mine, conversation, [&] { sent = true; }, [] {});
  loop.runUntil([&] { return sent; }, 10);
  ASSERT_TRUE(sent);
  loop.runUntil([&] { return db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->state == -1; }, 10);
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->state, -1);

  // With a chat open, the chat gets it and stores the state itself.
  auto chat = std::make_shared<RecordingChat>("1003");
  xmpp->setInstantMessageManager(chat);
  xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(mine, conversation, [] {}, [] {});
  loop.runUntil([&] { return !chat->states.empty(); }, 10);
  ASSERT_EQ(chat->states.size(), 1u);
  EXPECT_EQ(chat->states[0]->state, -1);
  EXPECT_EQ(chat->states[0]->mobileId.str(), "AAAA");

  // No conversation: nothing is sent and no block runs.
  bool ran = false;
  xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(mine, nullptr, [&] { ran = true; },
                                                                        [&] { ran = true; });
  loop.drainQueues();
  EXPECT_FALSE(ran);
}

TEST_F(MessagingTest, APrivateSendWithoutTheServersSignatureOfItsConversationFails) {
  auto xmpp = connect();
  auto partner = peer("1003"), other = peer("1005");
  auto create = [&](const std::string& uid) {
    os::im::ConversationRef made;
    xmpp->imClient()->createConversationWithName_clientIds_callback(
        "", {uid}, [&](const os::im::ConversationRef& c, const os::ErrorRef&) { made = c; });
    loop.runUntil([&] { return made != nullptr; }, 10);
    return made;
  };
  auto text = std::make_shared<PXMessage>();
  text->uid = "1001";
  text->tid = "1003";
  text->type = 1;
  text->body = "hello";
  text->mobileId = "SIGNED";
  auto sendOnce = [&](const os::im::ConversationRef& c) {
    std::optional<bool> sent;
    xmpp->sendTextMessage_withConversation_withSuccessBlock_withFailBlock(
        text, c, [&] { sent = true; }, [&] { sent = false; });
    loop.runUntil([&] { return sent.has_value(); }, 10);
    return sent;
  };

  // The server is asked as the conversation is made, for the partner alone.
  server->clearLog();
  auto conversation = create("1003");
  ASSERT_TRUE(conversation);
  auto sign = server->lastCall("im.getChatSign");
  ASSERT_TRUE(sign);
  os::Dictionary p = sign->params.dict();
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(p.get("type").toInt(), 1);
  EXPECT_EQ(p.get("self_id").str(), "1001");
  EXPECT_EQ(os::json::write(p.get("watch_ids")).text, R"(["1003"])");
  EXPECT_EQ(sendOnce(conversation), std::optional<bool>(true));
  ASSERT_TRUE(partner->waitForMessages(1, 10));

  // A conversation the server does not sign: the send fails like any failed send; once
  // the server signs again, a resend asks anew and goes out.
  PXUserInfoManager::instance()->loginKey = "stolen";
  auto unsigned_ = create("1005");
  ASSERT_TRUE(unsigned_);
  text->tid = "1005";
  EXPECT_EQ(sendOnce(unsigned_), std::optional<bool>(false));
  signIn("1001");
  EXPECT_EQ(sendOnce(unsigned_), std::optional<bool>(true));
  ASSERT_TRUE(other->waitForMessages(1, 10));
}

TEST_F(MessagingTest, BadInputIsDroppedWithoutATrace) {
  auto xmpp = connect();
  xmpp->setMessageManager(list);
  auto room = std::make_shared<RecordingRoom>(xmpp->liveMessageQueue());
  xmpp->setLiveMessageManager(room);
  auto roomConversation = xmpp->imClient()->conversationForId("55");
  std::optional<bool> joined;
  roomConversation->joinWithCallback([&](bool ok, const os::ErrorRef&) { joined = ok; });
  loop.runUntil([&] { return joined.has_value(); });

  // The server side writes these straight to the topics, past the relay's checks.
  RawConnection server(broker.port(), imsign::kServerIdentity, "bad-input");
  const std::string inbox = topics::inboxFromServer("1001");
  const std::string fromPeer = topics::inboxFromUser("1001", "1002");
  struct Case {
    const char* name;
    std::string topic, payload;
  };
  const Case cases[] = {
      {"not JSON", inbox, "{type: 1"},
      {"type missing", inbox, R"({"body":{"uid":"1002","type":1}})"},
      {"type not a number", inbox, R"({"type":"one","body":{"uid":"1002"}})"},
      {"body not an object", inbox, R"({"type":1,"body":"{\"uid\":\"1002\"}"})"},
      {"a body over 1 MB", inbox, privateEnvelope("1002", "1001", 1, std::string(1000001, 'x'))},
      {"invalid UTF-8", inbox, "{\"type\":1,\"body\":{\"uid\":\"1002\",\"body\":\"\xc3\x28\"}}"},
      {"a private message as another sender", fromPeer, privateEnvelope("1003", "1001", 1, "spoofed")},
      {"a forced logout from a user", fromPeer, R"({"type":121,"body":{"uid":"1002"}})"},
      {"a system message from a user", fromPeer, R"({"type":50,"body":{"uid":"1002","body":"{}"}})"},
      {"a user's text whose body is an invitation", fromPeer,
       R"({"type":1,"body":{"uid":"1002","type":5,"body":"{\"content\":\"密码：1234\",\"id\":9}"}})"},
      {"a user's text whose body is a picture", fromPeer,
       R"({"type":1,"body":{"uid":"1002","type":2,"body":"http://127.0.0.1:9/x.png"}})"},
      {"a room end from a user", topics::roomFromUser("55", "1002"), R"({"type":30,"body":{"type":9,"uid":"1002"}})"},
      {"a room line as another user", topics::roomFromUser("55", "1002"), R"({"type":30,"body":{"type":1,"uid":"10000"}})"},
      {"a sender without a uid", inbox, R"({"type":1,"body":{"body":"who"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(server.publish(c.topic, c.payload, std::string("bad-") + c.name), 0);
  }
  // A numeric text type is read as its number; it comes last, so once it is stored
  // every case before it has been handled.
  // It is long (longer than a reply's texts may be): it is kept cut to the chat's
  // longest text, not dropped.
  const std::string longText = "fine" + std::string(20000, 'x');
  server.publish(inbox, R"({"type":"1","body":{"uid":"1002","type":1,"body":")" + longText + "\"}}", "good");
  ASSERT_TRUE(waitForList(1));
  loop.drainQueues();
  loop.runUntilIdle();
  EXPECT_EQ(list->messages.size(), 1u);
  auto db = DatabaseManager::instance();
  ASSERT_EQ(db->queryMesssageByUid_Limit_offset("1002", 20, 0).size(), 1u);
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("1002", 20, 0)[0]->body.str(),
            longText.substr(0, PXXMPPManager::kMaxPrivateTextChars));
  EXPECT_TRUE(db->queryMesssageByUid_Limit_offset("1003", 20, 0).empty());
  EXPECT_EQ(db->queryUnreadMessageCount(), 1);
  EXPECT_EQ(room->count(), 0u);
  EXPECT_TRUE(PXUserInfoManager::instance()->userLogined());
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Opened);
}

TEST_F(MessagingTest, RoomMessagesReachTheRoomInOrderAndTheOwnLineComesBackOnce) {
  auto xmpp = connect();
  auto room = std::make_shared<RecordingRoom>(xmpp->liveMessageQueue());
  xmpp->setLiveMessageManager(room);
  auto conversation = xmpp->imClient()->conversationForId("77");
  std::optional<bool> joined;
  conversation->joinWithCallback([&](bool ok, const os::ErrorRef&) { joined = ok; });
  loop.runUntil([&] { return joined.has_value(); });
  ASSERT_TRUE(*joined);

  for (int i = 0; i < 200; ++i)
    relay->publishToRoom("77", R"({"type":30,"body":{"type":2,"uid":"3","body":")" + std::to_string(i) + "\"}}");
  loop.runUntil([&] { return room->count() >= 200; }, 20);
  ASSERT_EQ(room->count(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(room->lines[i].get("body").str(), std::to_string(i));
  EXPECT_TRUE(room->onRoomQueue[0]);  // handed over on "LiveMessageQuene"
  EXPECT_EQ(room->kinds[0], 2);

  xmpp->sendLiveMessage_withConversation(
      os::Dictionary{{"type", 1}, {"uid", "1001"}, {"body", "我的发言"}, {"conversationId", "77"}, {"admin", 1}},
      conversation);
  loop.runUntil([&] { return room->count() >= 201 && !server->calls("im.sendRoomMsg").empty(); }, 10);
  loop.drainQueues();
  loop.runUntilIdle();
  ASSERT_EQ(room->count(), 201u);
  EXPECT_EQ(room->lines[200].get("conversationId").str(), "77");
  EXPECT_EQ(room->lines[200].get("admin").toInt(), 1);
  EXPECT_EQ(room->kinds[200], 1);
  // The echo takes the road of the others' lines: the receiver runs on one queue only,
  // and a line arriving after the echo comes after it.
  EXPECT_TRUE(room->onRoomQueue[200]);
  relay->publishToRoom("77", R"({"type":30,"body":{"type":"3","uid":"3","body":"after"}})");
  ASSERT_TRUE(loop.runUntil([&] { return room->count() >= 202; }, 10));
  EXPECT_EQ(room->lines[201].get("body").str(), "after");
  EXPECT_EQ(room->kinds[201], 3);  // a numeric text read as its number
  EXPECT_TRUE(room->onRoomQueue[201]);
  auto mirror = server->lastCall("im.sendRoomMsg")->params.dict();
  EXPECT_EQ(mirror.get("type").toInt(), 1);
  EXPECT_EQ(mirror.get("uid").str(), "1001");
  EXPECT_EQ(mirror.get("MsgRoom").dict().get("body").str(), "我的发言");

  // A line the broker refuses is neither echoed nor mirrored.
  xmpp->sendLiveMessage_withConversation(os::Dictionary{{"type", 9}, {"uid", "1001"}}, conversation);
  loop.advance(0.5);
  loop.drainQueues();
  loop.runUntilIdle();
  EXPECT_EQ(room->count(), 202u);
  EXPECT_EQ(server->calls("im.sendRoomMsg").size(), 1u);
}

// Another member's line never waits for the main thread before the room has it: the
// client hands it to the room queue, where it is parsed and told.
TEST_F(MessagingTest, RoomLinesReachTheRoomWhileTheMainThreadIsBusy) {
  auto xmpp = connect();
  auto room = std::make_shared<RecordingRoom>(xmpp->liveMessageQueue());
  xmpp->setLiveMessageManager(room);
  auto conversation = xmpp->imClient()->conversationForId("78");
  std::optional<bool> joined;
  conversation->joinWithCallback([&](bool ok, const os::ErrorRef&) { joined = ok; });
  loop.runUntil([&] { return joined.has_value(); });
  ASSERT_TRUE(*joined);

  // From here the main run loop runs nothing until every line has come.
  for (int i = 0; i < 20; ++i)
    relay->publishToRoom("78", R"({"type":30,"body":{"type":2,"uid":"3","body":")" + std::to_string(i) + "\"}}");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (room->count() < 20 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(room->count(), 20u);
  std::lock_guard lock(room->mutex);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(room->lines[i].get("body").str(), std::to_string(i));
    EXPECT_TRUE(room->onRoomQueue[i]);
  }
}

TEST_F(MessagingTest, ServerSideLogoutsBlacklistChangesAndFollowedLives) {
  NotificationLog notes;
  auto xmpp = connect();
  auto room = std::make_shared<RecordingRoom>(xmpp->liveMessageQueue());
  xmpp->setLiveMessageManager(room);

  relay->publishToUser("1001", R"({"type":55,"body":{}})");
  relay->publishToUser("1001", R"({"type":60,"body":{"uid":"1002","body":"1"}})");
  relay->publishToUser("1001", R"({"type":58,"body":{"body":"warn"}})");
  relay->publishToUser("1001", R"({"type":57,"body":{"uid":"1002"}})");
  loop.runUntil([&] { return !room->warnings.empty(); }, 10);
  ASSERT_EQ(room->warnings.size(), 1u);
  EXPECT_EQ(notes.objects(PXXMPPManager::kNotificationFocusLive).size(), 1u);
  auto relation = notes.objects(PXXMPPManager::kNotificationRelationChange60);
  ASSERT_EQ(relation.size(), 1u);
  auto m = relation[0].dict().get("PXMessage").as<PXMessage>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uid.str(), "1002");
  EXPECT_EQ(m->body.str(), "1");
  EXPECT_TRUE(PXUserInfoManager::instance()->userLogined());

  relay->publishToUser("1001", R"({"type":120,"body":{}})");
  loop.runUntil([&] { return !PXUserInfoManager::instance()->userLogined(); }, 10);
  loop.runUntilIdle();
  EXPECT_FALSE(PXUserInfoManager::instance()->userLogined());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{PXXMPPManager::kBannedText});
  // The client closes its connection on its own thread: wait for it to be closed.
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 30);
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Closed);
  EXPECT_EQ(routes->loginModules, 1);
  os::Application::shared().setDelegate(nullptr);
}

// The server's logouts read nothing of the body: one that is missing or not an
// object logs out all the same.
struct ForcedLogoutCase {
  const char* name;
  const char* envelope;
  const char* text;
};

class ForcedLogoutWithoutBody : public MessagingTest, public ::testing::WithParamInterface<ForcedLogoutCase> {};

TEST_P(ForcedLogoutWithoutBody, SignsTheUserOut) {
  auto xmpp = connect();
  ASSERT_TRUE(PXUserInfoManager::instance()->userLogined());
  relay->publishToUser("1001", GetParam().envelope);
  loop.runUntil([&] { return !PXUserInfoManager::instance()->userLogined(); }, 10);
  loop.runUntilIdle();
  EXPECT_FALSE(PXUserInfoManager::instance()->userLogined());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{GetParam().text});
  // The client closes its connection on its own thread: wait for it to be closed.
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 30);
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Closed);
  EXPECT_EQ(routes->loginModules, 1);
  os::Application::shared().setDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Envelopes, ForcedLogoutWithoutBody,
                         ::testing::Values(ForcedLogoutCase{"BannedNoBody", R"({"type":120})", PXXMPPManager::kBannedText},
                                           ForcedLogoutCase{"ElsewhereTextBody", R"({"type":121,"body":"gone"})",
                                                            PXXMPPManager::kSignedInElsewhereText},
                                           ForcedLogoutCase{"BannedNullBody", R"({"type":120,"body":null})", PXXMPPManager::kBannedText},
                                           ForcedLogoutCase{"ElsewhereArrayBody", R"({"type":121,"body":[1,2]})",
                                                            PXXMPPManager::kSignedInElsewhereText}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessagingTest, ALoginOnAnotherDeviceSendsThisOneToTheLoginScreenForGood) {
  auto xmpp = connect();
  int signatures = static_cast<int>(server->calls("im.getChatSign").size());

  // The same account opens on another phone (another installation).
  auto other = os::im::Client::create("1001", "PHONE", [&] {
    os::im::Options o;
    o.port = broker.port();
    o.installationId = "otherphone";
    return o;
  }());
  auto signer = std::make_shared<PXXMPPManager>();  // signs through the devserver as the user
  other->setSignatureDataSource(signer);
  std::optional<bool> opened;
  other->openWithOption_callback({.force = true}, [&](bool ok, const os::ErrorRef&) { opened = ok; });
  loop.runUntil([&] { return opened.has_value() && !PXUserInfoManager::instance()->userLogined(); }, 10);
  EXPECT_TRUE(opened.value_or(false));
  loop.runUntilIdle();
  EXPECT_FALSE(PXUserInfoManager::instance()->userLogined());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{PXXMPPManager::kSignedInElsewhereText});
  EXPECT_EQ(routes->loginModules, 1);
  // The client closes its connection on its own thread: wait for it to be closed.
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 30);
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Closed);

  // It does not come back: no reconnection, no new signature, the other stays on.
  loop.advance(120);
  loop.runUntilIdle();
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Closed);
  EXPECT_EQ(static_cast<int>(server->calls("im.getChatSign").size()), signatures + 1);
  EXPECT_EQ(other->status(), os::im::Status::Opened);
  os::Application::shared().setDelegate(nullptr);
}

// The world refuses the app's ask for its connect signature with 121: a newer sign-in
// of the account ended this app's (she signed in on another phone while it was away).
// The app signs out as when the broker says so, once and for good.
TEST_F(MessagingTest, ASignatureRefusedAsSignedInElsewhereSignsTheAppOutForGood) {
  server->queueReply("im.getChatSign",
                     devserver::Reply::json(os::Dictionary{{"state", false},
                                                           {"result", PXXMPPManager::kSignedInElsewhereResult},
                                                           {"msg", PXXMPPManager::kSignedInElsewhereText}}));
  auto user = PXUserInfoManager::instance();
  auto xmpp = PXXMPPManager::instance();
  xmpp->connectServer();
  ASSERT_TRUE(loop.runUntil([&] { return !user->userLogined(); }, 60)) << "still signed in after a refusal 121";
  loop.runUntilIdle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{PXXMPPManager::kSignedInElsewhereText});
  EXPECT_EQ(routes->loginModules, 1);
  EXPECT_TRUE(loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 60));
  // It asks no more.
  const std::size_t asked = server->calls("im.getChatSign").size();
  loop.advance(120);
  loop.runUntilIdle();
  EXPECT_EQ(server->calls("im.getChatSign").size(), asked);
  EXPECT_EQ(routes->loginModules, 1);
  os::Application::shared().setDelegate(nullptr);
}

TEST_F(MessagingTest, AfterABrokerCrashMessagesSentMeanwhileArriveOnce) {
  auto xmpp = connect();
  xmpp->setMessageManager(list);
  broker.kill();
  loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Paused; }, 10);
  EXPECT_FALSE(xmpp->isConnected());
  ASSERT_TRUE(broker.restart()) << broker.log();
  ASSERT_TRUE(relay->waitFor([](const auto& s) { return s.connections >= 2; }, 15));

  // The partner writes while this phone is still away.
  auto b = peer("1002");
  EXPECT_EQ(b->publish(topics::privateOut("1002", "1001"), privateEnvelope("1002", "1001", 1, "while you were away")),
            0);
  EXPECT_EQ(b->publish(topics::privateOut("1002", "1001"), privateEnvelope("1002", "1001", 1, "and again")), 0);
  ASSERT_TRUE(relay->waitFor([](const auto& s) { return s.relayed == 2; }));

  loop.advance(1.0);  // the client's first reconnection delay
  loop.runUntil([&] { return list->messages.size() >= 2; }, 10);
  loop.advance(60);
  loop.drainQueues();
  loop.runUntilIdle();
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Opened);
  ASSERT_EQ(list->messages.size(), 2u);
  auto stored = DatabaseManager::instance()->queryMesssageByUid_Limit_offset("1002", 20, 0);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1]->body.str(), "while you were away");
  EXPECT_EQ(stored[0]->body.str(), "and again");
}

}  // namespace
