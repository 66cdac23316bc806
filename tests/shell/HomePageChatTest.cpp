// "私信" on another user's home page opens the full-screen chat with that user: the
// home page (accounts) makes the chat screen (messaging) by name and hands it its
// partner by name too, so the partner must arrive.

#include <gtest/gtest.h>

#include "accounts/profile/PXOtherHomePageController.h"
#include "app/session/PXUserInfoManager.h"
#include "shell/PXAppDelegate.h"
#include "devserver/world/Messaging.h"
#include "messaging/chat/PXChatController.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Window.h"
#include "tests/shell/ShellWindowFixture.h"

namespace home_page_chat_test {

using HomePageChatTest = px::test::ShellWindowFixture;

TEST_F(HomePageChatTest, MessageButtonOpensTheChatWithThePagesUser) {
  // The demo user, signed in with the world's key for it.
  PXUserInfoManager::instance()->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
      os::Dictionary{{"uid", 10001}, {"name", "演示用户"}}, os::Dictionary{}, os::Dictionary{},
      devserver::world::sampleLoginKeyFor("10001"), "13800000000", os::Array{});
  auto home = std::make_shared<PXOtherHomePageController>();
  home->setTid("10002");
  auto nav = os::ui::NavigationController::make(home);
  window_->setRootViewController(nav);
  // The page's header comes from the world's "user.info".
  ASSERT_TRUE(loop_.runUntil(
      [&] { return home->otherHomePageHeadModel && home->otherHomePageHeadModel->userInfo; }, 10));
  home->messageButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  loop_.advance(1);
  auto chat = std::dynamic_pointer_cast<PXChatController>(nav->topViewController());
  ASSERT_TRUE(chat);
  auto partner = chat->toUserInfo();
  ASSERT_TRUE(partner);
  EXPECT_EQ(partner->uid.str(), "10002");
  EXPECT_EQ(partner->name.str(), "小青");
  EXPECT_EQ(chat->title(), "小青");
}

}  // namespace home_page_chat_test
