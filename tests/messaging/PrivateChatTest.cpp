// The private chat end to end: user 1001 in this app, user 1002 on a phone of its own
// (a plain connection), one broker, the devserver and its relay.
#include "tests/messaging/ChatFixture.h"

#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "os/ui/AlertView.h"
#include "messaging/public/MessagingRoutes.h"

namespace private_chat_test {

using namespace px::test;

os::Dictionary bodyOf(const std::string& envelope) {
  auto v = os::json::parse(envelope);
  return v.ok() && v.value.isDictionary() ? v.value.dict().get("body").dict() : os::Dictionary();
}

class PrivateChatTest : public ChatTest {};

TEST_F(PrivateChatTest, TextEmojiPictureAndInvitationBetweenTwoUsers) {
  openList();
  auto phone = peer("1002");
  auto chat = openChat("1002", "小明");
  ASSERT_FALSE(chat->topView == nullptr);
  EXPECT_TRUE(chat->topView->superview() != nullptr) << "not followed: the follow bar shows";

  // A text with an emoji token: sending, then sent; the partner's phone gets it as written.
  type(*chat, "你好[酷]");
  EXPECT_TRUE(chat->sendBar->sendButton->isEnabled());
  chat->sendButtonClick(*chat->sendBar->sendButton);
  ASSERT_EQ(chat->messageArray().size(), 1u);
  auto sent = chat->messageArray().back();
  EXPECT_EQ(sent->state, 0);
  EXPECT_TRUE(sent->timeHint);
  EXPECT_EQ(chat->sendBar->textView->text(), "");
  ASSERT_TRUE(loop.runUntil([&] { return sent->state == 1; }, 10)) << broker.log();
  ASSERT_TRUE(phone->waitForMessages(1, 10));
  EXPECT_EQ(bodyOf(phone->received()[0].payload).get("body").str(), "你好[酷]");
  // Each side sees the other's picture as the world shows it (a face of its own when
  // the user set none), never nothing, which the bubbles draw as a placeholder.
  auto accounts = devserver::world::accountsOf(*server);
  ASSERT_TRUE(accounts);
  const std::string head1001 = accounts->headOf(*accounts->user("1001"));
  const std::string head1002 = accounts->headOf(*accounts->user("1002"));
  EXPECT_FALSE(head1001.empty());
  EXPECT_EQ(bodyOf(phone->received()[0].payload).get("head").str(), head1001);
  auto db = DatabaseManager::instance();
  auto stored = db->queryMesssageByUid_Limit_offset("1002", 20, 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->state, 1);
  // The list files the send under "未关注" (the chat's relation said: not followed).
  ASSERT_EQ(messages->noAttentionMessageArray().size(), 1u);
  EXPECT_EQ(messages->noAttentionMessageArray()[0]->body.str(), "你好[酷]");

  // The partner answers: shown at once, read, nothing unread.
  phone->publish(os::im::topics::privateOut("1002", "1001"),
                 privateEnvelope("1002", "1001", 1, "[赞]收到", 0, PXAppUtils::nowDateString()));
  ASSERT_TRUE(loop.runUntil([&] { return chat->messageArray().size() == 2; }, 10));
  EXPECT_EQ(chat->messageArray().back()->body.str(), "[赞]收到");
  EXPECT_EQ(chat->messageArray().back()->head.str(), head1002);
  loop.runUntilIdle();
  EXPECT_EQ(db->queryUnreadMessageCount(), 0);

  // A picture from the album: shown at once sending, uploaded as type "102", delivered
  // by the server to the partner with its address and mobileId.
  auto picture = os::gfx::Image::filled(os::gfx::Color::rgb255(20, 120, 220), {64, 48}, 1);
  chat->pictureButtonClick(*chat->moreView->pictureButton);
  auto picker = std::dynamic_pointer_cast<os::ui::ImagePickerController>(chat->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType(), os::ui::ImagePickerControllerSourceType::PhotoLibrary);
  picker->choosePicture(picture);
  ASSERT_EQ(chat->messageArray().size(), 3u);
  auto pictureMessage = chat->messageArray().back();
  EXPECT_EQ(pictureMessage->type, 2);
  EXPECT_EQ(pictureMessage->state, 0);
  EXPECT_EQ(messages->noAttentionMessageArray()[0]->body.str(), "[图片]");
  ASSERT_TRUE(loop.runUntil([&] { return pictureMessage->state != 0; }, 15));
  ASSERT_EQ(pictureMessage->state, 1);
  ASSERT_TRUE(phone->waitForMessages(2, 10));
  auto delivered = phone->received()[1];
  EXPECT_EQ(delivered.topic, os::im::topics::inboxFromServer("1002"));
  auto deliveredBody = bodyOf(delivered.payload);
  EXPECT_EQ(deliveredBody.get("mobileId").str(), pictureMessage->mobileId.str());
  EXPECT_EQ(deliveredBody.get("uid").str(), "1001");
  auto uploads = server->uploads();
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads.back().xParams["x:type"], "102");
  EXPECT_EQ(uploads.back().xParams["x:toUid"], "1002");
  // The address serves the JPEG that was uploaded.
  auto object = server->storedObject(uploads.back().key);
  ASSERT_TRUE(object);
  EXPECT_EQ(os::gfx::Image::formatOf(os::Bytes(object->begin(), object->end())), os::gfx::ImageFormat::JPEG);
  EXPECT_EQ(deliveredBody.get("body").str(), server->baseURL() + "/" + uploads.back().key);

  // A private-live invitation from the partner, sent by the server: a tap enters the live.
  devserver::world::publishPrivateLiveInvitation(*server, *relay, "1002", "1001", 77, "1234");
  ASSERT_TRUE(loop.runUntil([&] { return chat->messageArray().size() == 4; }, 10));
  auto invitation = chat->messageArray().back();
  ASSERT_EQ(invitation->type, 5);
  // A received invitation is the newest message like any other, and the copy stored
  // for the next opening shows the same time line.
  EXPECT_EQ(chat->lastMessage, invitation);
  loop.runUntilIdle();
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->timeHint, invitation->timeHint);
  ASSERT_TRUE(invitation->PrivateLiveMessage);
  EXPECT_EQ(invitation->PrivateLiveMessage->content.str(), "密码：1234");
  loop.runUntilIdle();
  auto cell = std::dynamic_pointer_cast<PXPrivateLiveMessageReceiveCell>(
      chat->tableView_cellForRowAtIndexPath(*chat->tableView, os::ui::IndexPath::forRow(3, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->privateLiveView->playButton2->titleForState(os::ui::ControlStateNormal).value_or(""), "点击进入");
  chat->messageCellClicked_theCellType(invitation, *cell);
  ASSERT_EQ(routes->enteredLives.size(), 1u);
  EXPECT_EQ(routes->enteredLives[0].liveId, 77);
  EXPECT_EQ(routes->enteredLives[0].type, 1);
}

// Whatever the kind of a message (a text, a picture, a private-live invitation), the
// recipient gets the writer as the world knows them and whether the recipient follows
// the writer now: its conversation row takes both from the last message, so the row's
// person and list must not change with the kind. The picture's face is the writer's,
// also when no text came before it. A follow that comes while the writer's chat is
// open counts from the next message on, whatever the writer's app still believes.
TEST_F(PrivateChatTest, EveryKindOfMessageShowsItsWriterAsTheWorldKnowsThem) {
  auto accounts = devserver::world::accountsOf(*server);
  ASSERT_TRUE(accounts);
  accounts->addUser(accounts->user("1001")->gendered(1).atLevel(12));
  openList();
  auto phone = peer("1002");
  auto chat = openChat("1002", "小明");
  const std::string head = accounts->headOf(*accounts->user("1001"));
  ASSERT_FALSE(head.empty());

  struct Row {
    const char* what;
    bool follows;
  } rows[] = {{"the recipient does not follow the writer", false},
              {"the recipient follows the writer since the chat opened", true}};
  std::size_t received = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.follows) accounts->follow("1002", "1001");
    type(*chat, "你好");
    chat->sendButtonClick(*chat->sendBar->sendButton);
    ASSERT_TRUE(phone->waitForMessages(received + 1, 10)) << broker.log();
    // The last round's picker has gone.
    ASSERT_TRUE(loop.runUntil([&] { return !chat->presentedViewController(); }, 10));
    chat->pictureButtonClick(*chat->moreView->pictureButton);
    auto picker = std::dynamic_pointer_cast<os::ui::ImagePickerController>(chat->presentedViewController());
    ASSERT_TRUE(picker);
    picker->choosePicture(os::gfx::Image::filled(os::gfx::Color::rgb255(20, 120, 220), {64, 48}, 1));
    ASSERT_TRUE(phone->waitForMessages(received + 2, 15));
    devserver::world::publishPrivateLiveInvitation(*server, *relay, "1001", "1002", 78, "");
    ASSERT_TRUE(phone->waitForMessages(received + 3, 10));

    const long long kinds[] = {1, 2, 5};
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("kind " + std::to_string(kinds[i]));
      os::Dictionary body = bodyOf(phone->received()[received + i].payload);
      EXPECT_EQ(body.get("type").toInt(), kinds[i]);
      EXPECT_EQ(body.get("name").plainText(), "用户1001");
      EXPECT_EQ(body.get("level").toInt(), 12);
      EXPECT_EQ(body.get("head").plainText(), head);
      EXPECT_EQ(body.get("gender").toInt(), 1);
      EXPECT_EQ(body.get("relation").toInt(), row.follows ? 1 : 0);
    }
    received += 3;
  }
}

// The partner's blacklist: the relay refuses the text (type 123) and it turns failed;
// the user's own blacklisting stops sending before anything is stored.
TEST_F(PrivateChatTest, BlacklistBothWays) {
  openList();
  auto phone = peer("1002");
  auto chat = openChat("1002", "小明");

  // The partner blacklists the user through the world, as its own app would.
  auto partnerBlacklists = [&](int type) {
    os::Dictionary p{{"uid", "1002"}, {"tid", "1001"}, {"loginKey", "demo-login-key-1002"}, {"type", type}};
    ASSERT_TRUE(px::test::callSignedIn(*server, "1002", "mobile.relationsHandle", p).get("state").toBool());
  };
  partnerBlacklists(3);
  // The server tells the user at once (type 60): the open chat's gate knows.
  EXPECT_TRUE(loop.runUntil([&] { return chat->isBlack == 2; }, 10));
  chat->isBlack = 0;  // as before the message: the send goes out and the relay refuses it
  type(*chat, "在吗");
  chat->sendButtonClick(*chat->sendBar->sendButton);
  auto refused = chat->messageArray().back();
  ASSERT_TRUE(loop.runUntil([&] { return refused->state == -1; }, 10)) << broker.log();
  EXPECT_EQ(DatabaseManager::instance()->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->state, -1);
  loop.runUntilIdle();
  EXPECT_EQ(relay->stats().refused, 1u);

  // Resend from the bubble's dialog: same row, same mobileId, refused again.
  chat->unsentMessage = refused;
  os::ui::AlertView dialog("重新发送", "", {}, "取消", {"重新发送"});
  dialog.setTag(0);
  chat->alertView_clickedButtonAtIndex(dialog, 1);
  EXPECT_EQ(refused->state, 0);
  ASSERT_TRUE(loop.runUntil([&] { return refused->state == -1; }, 10));
  EXPECT_EQ(chat->messageArray().size(), 1u);
  EXPECT_EQ(DatabaseManager::instance()->queryMesssageByUid_Limit_offset("1002", 20, 0).size(), 1u);

  // The next appearance learns isBlack 2 from the server: the gate refuses at once.
  chat->fetchRelation();
  EXPECT_TRUE(loop.runUntil([&] { return chat->isBlack == 2; }, 10));
  type(*chat, "在吗?");
  chat->sendButtonClick(*chat->sendBar->sendButton);
  EXPECT_TRUE(toasted("对方已拉黑您，不能发送私信"));
  EXPECT_EQ(chat->messageArray().size(), 1u);
  EXPECT_EQ(chat->sendBar->textView->text(), "") << "a blacklist refusal still clears the bar";

  // The user blacklists the partner from the follow bar: the server records it (the
  // relay now refuses the other way too) and the gate answers with the user's text.
  partnerBlacklists(4);
  // The server's word (type 60) comes first; then the relation is asked again and
  // its reply waited for, so it cannot land after the tap below and undo its title.
  EXPECT_TRUE(loop.runUntil([&] { return chat->isBlack == 0; }, 10));
  chat->isBlack = -1;
  chat->fetchRelation();
  EXPECT_TRUE(loop.runUntil([&] { return chat->isBlack == 0; }, 10));
  chat->blackListButtonClick();
  ASSERT_TRUE(loop.runUntil([&] { return chat->isBlackFriend; }, 10));
  EXPECT_TRUE(relay->isBlacklisted("1001", "1002"));
  EXPECT_EQ(chat->blackListButton->titleForState(os::ui::ControlStateNormal).value_or(""), " 解除拉黑");
  EXPECT_TRUE(toasted("您已拉黑小明"));
  chat->pictureButtonClick(*chat->moreView->pictureButton);
  EXPECT_TRUE(toasted("您已拉黑对方，若需要发送图片，请解除拉黑"));
  EXPECT_FALSE(chat->presentedViewController());
  chat->blackListButtonClick();
  ASSERT_TRUE(loop.runUntil([&] { return !chat->isBlackFriend; }, 10));
  EXPECT_FALSE(relay->isBlacklisted("1001", "1002"));
}

// The ban check before the chat opens: a banned partner gets the ban's text for every
// send, and the text stays in the bar.
TEST_F(PrivateChatTest, ABannedPartnerRefusesEverySendAndTheTextStays) {
  openList();
  auto chat = openChat("1002", "小明");
  server->queueReply("user.info", devserver::Reply::json(os::Dictionary{
                                      {"state", true}, {"user", os::Dictionary{{"uid", "1002"}, {"valid", 1}}}}));
  chat->isForbidenUser();
  ASSERT_TRUE(loop.runUntil([&] { return chat->isForbiden; }, 10));
  EXPECT_TRUE(toasted("该用户违规操作被封号"));
  EXPECT_FALSE(chat->topView->superview()) << "no follow bar for a banned account";

  type(*chat, "在吗");
  chat->sendButtonClick(*chat->sendBar->sendButton);
  EXPECT_TRUE(chat->messageArray().empty());
  EXPECT_EQ(chat->sendBar->textView->text(), "在吗");
  chat->pictureButtonClick(*chat->moreView->pictureButton);
  EXPECT_FALSE(chat->presentedViewController());
  loop.runUntilIdle();
  EXPECT_TRUE(DatabaseManager::instance()->queryMesssageByUid_Limit_offset("1002", 20, 0).empty());
}

// A private live is not started from a chat while the app shows a broadcasting or a
// watching screen; once that screen has gone, it is.
TEST_F(PrivateChatTest, APrivateLiveWaitsUntilNoLiveScreenIsOpen) {
  struct Broadcasting final : PXBroadcastScreen {
    void stopLiveStream() override {}
    void shareBack() override {}
    void startLiveButtonClick() override {}
    void stopPush() override {}
  };
  struct Watching final : PXWatchScreen {
    void leaveLiveRoom() override {}
  };
  int opened = 0;
  messaging::routes::pushPrivateLiveFromChat.serve(
      [&](const os::ui::ViewControllerRef&, const std::string&, std::function<void(const std::string&, std::int64_t)>) {
        ++opened;
      });
  openList();
  auto chat = openChat("1002", "小明");
  settle();
  auto& state = *routes->appState;
  struct Case {
    const char* open;
    std::shared_ptr<PXBroadcastScreen> live;
    std::shared_ptr<PXWatchScreen> watch;
  } cases[] = {{"broadcasting", std::make_shared<Broadcasting>(), nullptr},
               {"watching", nullptr, std::make_shared<Watching>()},
               {"both", std::make_shared<Broadcasting>(), std::make_shared<Watching>()}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.open);
    state.currentLiveController = c.live;
    state.currentWatchController = c.watch;
    chat->privateLiveButtonClick(*chat->moreView->privateLiveButton);
    EXPECT_TRUE(toasted("直播间无法发起私密播"));
    EXPECT_EQ(opened, 0);
    c.live.reset();
    c.watch.reset();
  }
  // The screens are gone (the state holds them weakly).
  chat->privateLiveButtonClick(*chat->moreView->privateLiveButton);
  EXPECT_EQ(opened, 1);
  messaging::routes::pushPrivateLiveFromChat.serve(nullptr);
}

// A relation change from the server (type 60) sets the blacklist value the send gate
// reads, for the open chat's partner.
TEST_F(PrivateChatTest, ARelationChangeFromTheServerMovesTheSendGate) {
  openList();
  auto chat = openChat("1002", "小明");
  struct Case {
    const char* body;
    std::int64_t isBlack;
    const char* refusal;  // null: the text goes out
  } cases[] = {
      {"2", 2, "对方已拉黑您，不能发送私信"},
      {"3", 3, "您已拉黑对方，若需要发送私信，请解除拉黑"},
      {"1", 1, "您已拉黑对方，若需要发送私信，请解除拉黑"},
      {"0", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    relay->publishToUser("1001", std::string(R"({"type":60,"body":{"uid":"1002","type":60,"body":")") + c.body +
                                     R"("}})");
    ASSERT_TRUE(loop.runUntil([&] { return chat->isBlack == c.isBlack; }, 10));
    std::size_t before = chat->messageArray().size();
    type(*chat, std::string("试试") + c.body);
    chat->sendButtonClick(*chat->sendBar->sendButton);
    if (c.refusal) {
      EXPECT_TRUE(toasted(c.refusal));
      EXPECT_EQ(chat->messageArray().size(), before);
    } else {
      EXPECT_EQ(chat->messageArray().size(), before + 1);
    }
  }
}

// Following from the bar moves the conversation to "好友" in every list and hides the bar.
TEST_F(PrivateChatTest, FollowFromTheBarMovesTheConversation) {
  openList();
  auto phone = peer("1002");
  auto chat = openChat("1002", "小明");
  type(*chat, "hi");
  chat->sendButtonClick(*chat->sendBar->sendButton);
  ASSERT_TRUE(loop.runUntil([&] { return chat->messageArray().back()->state == 1; }, 10));
  ASSERT_EQ(messages->noAttentionMessageArray().size(), 1u);
  NotificationLog log;
  std::vector<std::pair<std::int64_t, std::string>> told;
  chat->active = [&](std::int64_t followed, const std::string& uid) { told.push_back({followed, uid}); };
  chat->setFollowState();
  ASSERT_TRUE(loop.runUntil([&] { return chat->isManualAttention; }, 10));
  EXPECT_TRUE(chat->topView->superview() == nullptr);
  EXPECT_TRUE(chat->isManualAttention);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (std::pair<std::int64_t, std::string>{1, "1002"}));
  EXPECT_EQ(log.objects(PXChatController::kNotificationAttentionCountDidChange).size(), 1u);
  EXPECT_EQ(messages->noAttentionMessageArray().size(), 0u);
  ASSERT_EQ(messages->friendMessageArray().size(), 1u);
  EXPECT_TRUE(messages->isFriend);
  // The server knows: the next fetch says followed.
  chat->fetchRelation();
  EXPECT_TRUE(loop.runUntil([&] { return chat->isFriend; }, 10));
}

}  // namespace private_chat_test
