// The chat screen's history, time lines, late upload results and layout (full
// screen and the half-screen sheet), with the real store and devserver.
#include "tests/messaging/ChatFixture.h"

#include "os/gfx/Color.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Render.h"
#include "messaging/public/MessagingRoutes.h"

#include <thread>

namespace chat_screen_test {

using namespace px::test;

class ChatScreenTest : public ChatTest {
 protected:
  // `count` stored messages with 1002, one a minute, the oldest first; every one
  // still marked sending.
  void storeHistory(int count) {
    for (int i = 0; i < count; ++i) {
      auto m = std::make_shared<PXMessage>();
      m->uid = i % 2 ? "1002" : "1001";
      m->tid = i % 2 ? "1001" : "1002";
      m->type = 1;
      m->state = 0;
      m->body = "m" + std::to_string(i);
      char t[32];
      std::snprintf(t, sizeof t, "2023-11-14 %02d:%02d:00", 10 + i / 60, i % 60);
      m->time = t;
      m->mobileId = "MID" + std::to_string(i);
      DatabaseManager::instance()->insertMessage(*m);
    }
  }
};

TEST_F(ChatScreenTest, HistoryPagesTimeLinesAndInvitations) {
  storeHistory(25);
  openList();
  auto chat = openChat("1002", "小明");
  auto& rows = chat->messageArray();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front()->body.str(), "m5");
  EXPECT_EQ(rows.back()->body.str(), "m24");
  for (auto& m : rows) EXPECT_EQ(m->state, -1) << "still sending after a restart shows as failed";
  EXPECT_EQ(DatabaseManager::instance()->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->state, 0);
  // Pulling loads the older five as they were stored.
  chat->tableView->setContentOffset({0, -151});
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows.front()->body.str(), "m0");
  EXPECT_EQ(rows.front()->state, 0);
  chat->tableView->setContentOffset({0, -160});
  EXPECT_EQ(rows.size(), 25u) << "an empty page adds nothing";

  // A text a day later gets a time line; an invitation never, and the next text
  // decides against the message before the invitation.
  type(*chat, "later");
  chat->sendButtonClick(*chat->sendBar->sendButton);
  auto text = rows.back();
  EXPECT_TRUE(text->timeHint);
  chat->sendPrivateMessageWithPassword_lid("", 88);
  auto invitation = rows.back();
  EXPECT_EQ(invitation->type, 5);
  EXPECT_FALSE(invitation->timeHint);
  EXPECT_EQ(invitation->PrivateLiveMessage->content.str(), "密码：");
  EXPECT_EQ(chat->lastMessage, text);
  EXPECT_EQ(messages->noAttentionMessageArray()[0]->body.str(), "[私密播]");
  type(*chat, "again");
  chat->sendButtonClick(*chat->sendBar->sendButton);
  EXPECT_FALSE(rows.back()->timeHint);
  EXPECT_EQ(chat->tableView_heightForRowAtIndexPath(*chat->tableView, os::ui::IndexPath::forRow(rows.size() - 2, 0)), 232);
  // The own invitation opens the replay.
  auto cell = chat->tableView_cellForRowAtIndexPath(*chat->tableView, os::ui::IndexPath::forRow(rows.size() - 2, 0));
  chat->messageCellClicked_theCellType(invitation, static_cast<PXBaseMessageCell&>(*cell));
  ASSERT_EQ(routes->enteredLives.size(), 1u);
  EXPECT_EQ(routes->enteredLives[0].type, 2);
  EXPECT_TRUE(routes->appState->isEnterLiveControllerFromChatController);
}

// An upload whose result comes after the chat has gone still stores the final state.
TEST_F(ChatScreenTest, LateUploadResultIsStored) {
  openList();
  auto phone = peer("1002");
  auto chat = openChat("1002", "小明");
  std::weak_ptr<PXChatController> weak = chat;
  server->setPathReply("/upload", devserver::Reply::json(os::Dictionary{{"state", true}}).withDelay(0.5));
  chat->pictureButtonClick(*chat->moreView->pictureButton);
  std::dynamic_pointer_cast<os::ui::ImagePickerController>(chat->presentedViewController())
      ->choosePicture(os::gfx::Image::filled(os::gfx::Color::red(), {8, 8}, 1));
  std::string mid = chat->messageArray().back()->mobileId.str();
  nav->popViewControllerAnimated(false);
  chat.reset();
  loop.runUntilIdle();
  ASSERT_TRUE(weak.expired());
  auto db = DatabaseManager::instance();
  ASSERT_TRUE(loop.runUntil([&] { return db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->state == 1; }, 10));
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("1002", 20, 0).size(), 1u);
  EXPECT_EQ(db->queryMesssageByUid_Limit_offset("1002", 1, 0)[0]->mobileId.str(), mid);
}

TEST_F(ChatScreenTest, FullScreenLayoutWithFollowBarPanelsAndKeyboard) {
  openList();
  auto chat = openChat("1002", "小明");
  ASSERT_TRUE(chat->topView->superview());
  EXPECT_EQ(chat->tableView->y(), 64 + 44) << "the follow bar pushes the list down";
  EXPECT_EQ(chat->sendBar->bottom(), 667);
  EXPECT_EQ(chat->navigationItem()->rightBarButtonItem() != nullptr, true) << "the person button";

  chat->showMoreViewOrShowEmojiView(false);
  loop.advance(0.3);
  EXPECT_EQ(chat->emojiView->y(), 667 - 216);
  EXPECT_EQ(chat->moreView->y(), 667);
  EXPECT_EQ(chat->sendBar->y(), 667 - 216 - 52);
  EXPECT_EQ(chat->tableView->y(), 44 - 152);
  chat->showMoreViewOrShowEmojiView(true);
  loop.advance(0.3);
  EXPECT_EQ(chat->moreView->y(), 667 - 216) << "the panels swap";
  EXPECT_EQ(chat->emojiView->y(), 667);

  // The keyboard: the bar rides on it; hiding puts everything back.
  os::Notification change(os::ui::Keyboard::kWillChangeFrameNotification, {},
                          os::Dictionary{{os::ui::Keyboard::kFrameEndUserInfoKey,
                                          os::Value(os::Boxed{os::Boxed::Kind::Rect, os::ui::makeRect(0, 409, 375, 258), {}})},
                                         {os::ui::Keyboard::kAnimationDurationUserInfoKey, 0.25}});
  chat->keyboardWillChangeFrameNotification(change);
  loop.advance(0.5);
  EXPECT_EQ(chat->sendBar->y(), 667 - 52 - 258);
  EXPECT_EQ(chat->tableView->y(), 64 - 258 + 44);
  chat->tapC();
  loop.advance(0.5);
  EXPECT_EQ(chat->sendBar->y(), 667 - 52);
  EXPECT_EQ(chat->moreView->y(), 667);
  EXPECT_EQ(chat->tableView->y(), 64 + 44);
  EXPECT_EQ(chat->tableView->contentInset().top, 0);
}

// The keyboard, then a panel opened by a finger on its button: the messages stay in
// view above the input bar (the list moves up and its inset makes room, the content
// coming back into the range the new inset leaves).
TEST_F(ChatScreenTest, APanelKeepsTheMessagesInView) {
  storeHistory(3);
  openList();
  auto chat = openChat("1002", "小明");
  loop.advance(0.5);
  ASSERT_EQ(chat->messageArray().size(), 3u);
  auto tapOn = [&](const os::ui::ViewRef& v) {
    auto r = v->convertRect_toView(v->bounds(), nullptr);
    window->tap({(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2});
    loop.advance(0.5);
  };
  // Where the last message shows on the screen.
  auto lastRow = [&] {
    auto* table = chat->tableView.get();
    os::Rect r = table->rectForRowAtIndexPath({0, chat->messageArray().size() - 1});
    return table->convertRect_toView(r, nullptr);
  };
  for (const char* panel : {"more", "emoji"}) {
    SCOPED_TRACE(panel);
    ASSERT_TRUE(chat->sendBar->textView->becomeFirstResponder());
    loop.advance(0.5);
    tapOn(std::string(panel) == "more" ? chat->sendBar->moreViewButton : chat->sendBar->emoticonButton);
    ASSERT_EQ(chat->sendBar->y(), 667 - 216 - 52);
    os::Rect row = lastRow();
    EXPECT_GT(row.minY(), 64) << "below the navigation bar";
    EXPECT_LE(row.maxY(), chat->sendBar->y()) << "above the input bar";
    window->tap({187, 200});  // on the list: the panel goes
    loop.advance(0.5);
  }
}

// Avatar taps: the partner's opens the partner's home page with its header filled
// from the partner record; the user's own opens the me screen with a back button.
TEST_F(ChatScreenTest, AvatarsOpenTheHomePageWithItsHeaderOrTheMeScreen) {
  openList();
  auto chat = openChat("1002", "小明");
  chat->toUserInfo()->head = std::string("http://pictures/1002.png");
  chat->toUserInfo()->gender = 1;
  auto homePage = std::make_shared<os::ui::ViewController>();
  routes->homePage = homePage;
  auto partnersMessage = std::make_shared<PXMessage>();
  partnersMessage->uid = "1002";
  chat->messageCellHeadViewClicked(partnersMessage);
  ASSERT_EQ(routes->homePageTids, std::vector<std::string>{"1002"});
  ASSERT_TRUE(routes->homePageHeads[0] && routes->homePageHeads[0]->userInfo);
  const auto& info = *routes->homePageHeads[0]->userInfo;
  EXPECT_EQ(info.uid, 1002);
  EXPECT_EQ(info.name.str(), "小明");
  EXPECT_EQ(info.head.str(), "http://pictures/1002.png");
  EXPECT_EQ(info.headHD.str(), "http://pictures/1002.png");
  EXPECT_EQ(info.level, 20);
  EXPECT_EQ(info.gender, 1);
  EXPECT_EQ(nav->topViewController(), homePage);
  nav->popViewControllerAnimated(false);
  loop.runUntilIdle();

  auto me = std::make_shared<os::ui::ViewController>();
  routes->meScreen = me;
  auto ownMessage = std::make_shared<PXMessage>();
  ownMessage->uid = "1001";
  chat->messageCellHeadViewClicked(ownMessage);
  EXPECT_EQ(routes->meScreens, 1);
  EXPECT_EQ(routes->homePageTids.size(), 1u);
  EXPECT_EQ(nav->topViewController(), me);
}

TEST_F(ChatScreenTest, HalfScreenSheetGrowsWithAPanelAndReturnsToHalf) {
  openList();
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  // The room's message sheet: its own navigation controller over the lower half.
  auto sheetRoot = std::make_shared<os::ui::ViewController>();
  auto sheetNav = os::ui::NavigationController::make<os::ui::NavigationController>(sheetRoot);
  window->setRootViewController(sheetNav);
  loop.runUntilIdle();
  sheetNav->view()->setFrame(os::ui::makeRect(0, 333.5, 375, 333.5));
  auto partner = std::make_shared<SimpleUserInfo>();
  partner->uid = "1002";
  partner->name = "小明";
  auto chat = std::make_shared<PXChatController>();
  chat->setToUserInfo(partner);
  sheetNav->pushViewController_animated(chat, false);
  loop.runUntilIdle();
  EXPECT_EQ(chat->view()->h(), 333.5);
  // Not followed: once the relation reply is in, the bar sits under the 44 pt bar.
  ASSERT_TRUE(loop.runUntil([&] { return chat->topView->superview() != nullptr; }, 10));
  EXPECT_EQ(chat->topView->y(), 44);
  EXPECT_EQ(chat->tableView->y(), 44 + 44);
  EXPECT_TRUE(chat->navigationItem()->rightBarButtonItem()) << "the close button";

  chat->showMoreViewOrShowEmojiView(false);
  loop.advance(0.3);
  EXPECT_EQ(sheetNav->view()->y(), 333.5 - 216);
  EXPECT_EQ(sheetNav->view()->h(), 333.5 + 216);
  EXPECT_EQ(chat->emojiView->y(), 333.5);
  chat->hiddenBottomView();
  loop.advance(0.3);
  EXPECT_EQ(sheetNav->view()->frame(), os::ui::makeRect(0, 333.5, 375, 333.5));
  EXPECT_EQ(chat->emojiView->y(), 667);

  // The keyboard raises the sheet by its height and the input bar lands right on it.
  os::Notification change(os::ui::Keyboard::kWillChangeFrameNotification, {},
                          os::Dictionary{{os::ui::Keyboard::kFrameEndUserInfoKey,
                                          os::Value(os::Boxed{os::Boxed::Kind::Rect, os::ui::makeRect(0, 451, 375, 216), {}})},
                                         {os::ui::Keyboard::kAnimationDurationUserInfoKey, 0.25}});
  chat->keyboardWillChangeFrameNotification(change);
  loop.advance(0.5);
  EXPECT_EQ(sheetNav->view()->frame(), os::ui::makeRect(0, 333.5 - 216, 375, 333.5 + 216));
  EXPECT_EQ(chat->sendBar->convertRect_toView(chat->sendBar->bounds(), nullptr).maxY(), 667 - 216);
  chat->hiddenBottomView();
  loop.advance(0.3);
  EXPECT_EQ(sheetNav->view()->frame(), os::ui::makeRect(0, 333.5, 375, 333.5));
  EXPECT_EQ(chat->sendBar->convertRect_toView(chat->sendBar->bounds(), nullptr).maxY(), 667);

  // Avatar taps do nothing here.
  auto m = std::make_shared<PXMessage>();
  m->uid = "1002";
  chat->messageCellHeadViewClicked(m);
  EXPECT_TRUE(routes->homePageTids.empty());
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
}

// The panels' keys take a finger's taps (the window's own touch delivery, with the
// screen's closing tap around them): an emoji goes into the text and the panel stays,
// "图片" opens the picture picker and sends the picked picture, "私密播" opens the
// broadcasting screen for the partner and its live comes back as the invitation; in
// the half-screen sheet the emoji keys work the same.
TEST_F(ChatScreenTest, PanelKeysTakeAFingersTapsFullAndHalfScreen) {
  auto tapOn = [&](const os::ui::ViewRef& v) {
    auto r = v->convertRect_toView(v->bounds(), nullptr);
    window->tap({(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2});
    loop.advance(0.3);
  };
  auto emojiKey = [](PXChatController& chat, long tag) {
    for (auto& k : chat.emojiView->keys)
      if (k->tag() == tag) return k;
    return std::shared_ptr<os::ui::Button>();
  };
  std::vector<std::string> privateLives;
  messaging::routes::pushPrivateLiveFromChat.serve([&](const os::ui::ViewControllerRef&, const std::string& tid,
                                                        std::function<void(const std::string&, std::int64_t)> started) {
    privateLives.push_back(tid);
    started("1234", 77);
  });
  openList();
  auto chat = openChat("1002", "小明");
  tapOn(chat->sendBar->emoticonButton);
  ASSERT_EQ(chat->emojiView->y(), 667 - 216);
  tapOn(emojiKey(*chat, 13));
  tapOn(emojiKey(*chat, 0));
  EXPECT_EQ(chat->sendBar->textView->text(), "[酷][睁眼笑]");
  EXPECT_EQ(chat->emojiView->y(), 667 - 216) << "the panel stays up";
  tapOn(emojiKey(*chat, -1));
  EXPECT_EQ(chat->sendBar->textView->text(), "[酷]");
  // A tap on the list closes the panel.
  window->tap({187, 300});
  loop.advance(0.3);
  EXPECT_EQ(chat->emojiView->y(), 667);

  tapOn(chat->sendBar->moreViewButton);
  ASSERT_EQ(chat->moreView->y(), 667 - 216);
  tapOn(chat->moreView->pictureButton);
  auto picker = std::dynamic_pointer_cast<os::ui::ImagePickerController>(chat->presentedViewController());
  ASSERT_TRUE(picker);
  picker->choosePicture(os::gfx::Image::filled(os::gfx::Color::red(), {8, 8}, 1));
  loop.advance(0.5);
  ASSERT_EQ(chat->messageArray().size(), 1u);
  EXPECT_EQ(chat->messageArray().back()->type, 2);
  tapOn(chat->sendBar->moreViewButton);
  tapOn(chat->moreView->privateLiveButton);
  EXPECT_EQ(privateLives, std::vector<std::string>{"1002"});
  ASSERT_EQ(chat->messageArray().size(), 2u);
  EXPECT_EQ(chat->messageArray().back()->type, 5);
  EXPECT_EQ(chat->messageArray().back()->PrivateLiveMessage->content.str(), "密码：1234");
  messaging::routes::pushPrivateLiveFromChat.serve(nullptr);

  // The half-screen sheet of a room.
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  auto sheetNav = os::ui::NavigationController::make<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
  window->setRootViewController(sheetNav);
  loop.runUntilIdle();
  sheetNav->view()->setFrame(os::ui::makeRect(0, 333.5, 375, 333.5));
  auto half = std::make_shared<PXChatController>();
  half->setToUserInfo(chat->toUserInfo());
  sheetNav->pushViewController_animated(half, false);
  loop.runUntilIdle();
  tapOn(half->sendBar->emoticonButton);
  ASSERT_EQ(sheetNav->view()->h(), 333.5 + 216);
  tapOn(emojiKey(*half, 1));
  EXPECT_EQ(half->sendBar->textView->text(), "[圆眼笑]");
  EXPECT_EQ(sheetNav->view()->h(), 333.5 + 216) << "the sheet stays grown";
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
}

TEST_F(ChatScreenTest, AFullReloadRunsOnTheMainThreadOnly) {
  openList();
  auto chat = openChat("1002", "小明");
  auto add = [&] {
    auto m = std::make_shared<PXMessage>();
    m->uid = "1002";
    m->type = 1;
    m->body = "你好";
    m->time = "2023-11-14 10:00:00";
    chat->messageArray().push_back(m);
  };
  const std::size_t before = chat->tableView->numberOfRowsInSection(0);
  add();
  // From another thread the reload waits for the main thread.
  std::thread([&] { chat->reload_tableView(); }).join();
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), before);
  loop.runUntilIdle();
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), before + 1);
  // On the main thread it runs at once.
  add();
  chat->reload_tableView();
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), before + 2);
}

// A chat with each kind of bubble, drawn and kept as a test artifact.
TEST_F(ChatScreenTest, DrawsEachBubbleKind) {
  openList();
  auto chat = openChat("1002", "小明");
  auto add = [&](const std::string& uid, int type, const std::string& body, int state) {
    auto m = std::make_shared<PXMessage>();
    m->uid = uid;
    m->type = type;
    m->body = body;
    m->state = state;
    m->time = "2023-11-14 10:00:00";
    m->mobileId = PXAppUtils::getUUIDString();
    if (type == 5) {
      m->PrivateLiveMessage = std::make_shared<PXPrivateLiveMessageModel>();
      m->PrivateLiveMessage->title = "我发起了私密播";
      m->PrivateLiveMessage->content = "密码：1234";
    }
    chat->messageArray().push_back(m);
  };
  auto picture = os::gfx::Image::filled(os::gfx::Color::rgb255(0, 0, 255), {120, 160}, 1);
  os::ui::ImageLoader::shared().storeImage(picture, picture->pngData(), "PICKEY");
  add("1002", 1, "你好[酷]", 1);
  add("1001", 1, "收到[赞]", -1);
  add("1001", 2, "PICKEY", 1);
  add("1002", 5, "", 0);
  chat->messageArray().front()->timeHint = true;
  chat->tableView->reloadData();
  chat->tableView->setContentOffset({0, 0});
  window->layoutIfNeeded();
  loop.advance(1);
  ASSERT_TRUE(os::ui::writeViewPNG(*window, ::testing::TempDir() + "px_chat_bubbles.png", 1));
  auto shot = os::ui::renderView(*window, 1);
  ASSERT_TRUE(shot);
  // The list's grey background, the follow bar's green, the sent picture's blue.
  EXPECT_EQ(shot->pixelAt(2, 600), os::gfx::Color::rgb255(230, 230, 230));
  EXPECT_EQ(shot->pixelAt(187, 70), os::gfx::Color::rgb255(196, 237, 209));
  auto cell = std::dynamic_pointer_cast<PXImageMessageSendCell>(
      chat->tableView_cellForRowAtIndexPath(*chat->tableView, os::ui::IndexPath::forRow(2, 0)));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->sendImageView()->image());
}

}  // namespace chat_screen_test
