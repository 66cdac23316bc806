// Logout from the settings screen against real peers: the devserver ends the
// session, the message database lets go of its file, the messaging client leaves the
// real broker, and the login screen is asked for; a refusal changes nothing.

#include <gtest/gtest.h>
#include "devserver/world/accounts.h"

#include "app/navigation/PXNavigationController.h"
#include "me/PXSettingController.h"
#include "messaging/public/PXXMPPManager.h"
#include "tests/support/os/RawMqtt.h"
#include "tests/support/os/WaitUntil.h"
#include "os/system/UserDefaults.h"
#include "os/ui/ProgressHUD.h"
#include "tests/messaging/MessagingFixture.h"

namespace logout_test {

class LogoutTest : public px::test::MessagingTest {
 protected:
  void SetUp() override {
    MessagingTest::SetUp();
    // The world's session of the signed-in user.
    auto accounts = devserver::world::accountsOf(*server);
    auto account = accounts->user("10001");
    account->signedIn("demo-login-key-10001");
    accounts->addUser(*account);
    signIn("10001");
    settings = std::make_shared<PXSettingController>();
    nav = os::ui::NavigationController::make<PXNavigationController>(settings);
    window->setRootViewController(nav);
    loop.runUntilIdle();
  }

  // The message HUDs now on the window.
  std::vector<std::string> toasts(bool runLoop = true) {
    if (runLoop) loop.runUntilIdle();
    std::vector<std::string> out;
    for (auto& v : window->subviews())
      if (auto hud = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v)) {
        if (!hud->detailsLabelText().empty()) out.push_back(hud->detailsLabelText());
        else if (!hud->labelText().empty()) out.push_back(hud->labelText());
      }
    return out;
  }
  // Confirms the logout in its alert.
  void confirmLogout(const std::string& button) {
    settings->loginOutButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    loop.runUntilIdle();
    auto alert = settings->loginOutAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_EQ(alert->message(), "确定退出当前账号？");
    ASSERT_TRUE(alert->tapButtonWithTitle(button));
  }
  std::size_t brokerDisconnects() {
    std::string log = broker.log();
    std::size_t n = 0;
    for (std::size_t at = log.find("disconnected"); at != std::string::npos; at = log.find("disconnected", at + 1)) ++n;
    return n;
  }

  std::shared_ptr<PXSettingController> settings;
  std::shared_ptr<os::ui::NavigationController> nav;
};

TEST_F(LogoutTest, LogoutLeavesNoSessionDatabaseOrBrokerConnectionOpen) {
  auto xmpp = connect();
  std::weak_ptr<BaseStorage> database = DatabaseManager::instance()->database();
  ASSERT_FALSE(database.expired());
  auto accounts = devserver::world::accountsOf(*server);
  ASSERT_TRUE(accounts->isSignedIn("10001", "demo-login-key-10001"));

  // "取消" sends nothing.
  confirmLogout("取消");
  loop.advance(1);
  EXPECT_TRUE(server->calls("user.loginOut").empty());

  std::size_t disconnectsBefore = brokerDisconnects();
  confirmLogout("确定");
  EXPECT_EQ(toasts(false), std::vector<std::string>{"正在退出"});  // before the reply is handled
  ASSERT_TRUE(loop.runUntil([&] { return routes->loginModules == 1; }, 10));
  EXPECT_EQ(server->lastCall("user.loginOut")->params.dict().get("uid").str(), "10001");
  EXPECT_TRUE(toasts().empty());

  // The server's session is over; the flag is cleared and stored, the uid and the
  // login key stay.
  EXPECT_FALSE(accounts->isSignedIn("10001", "demo-login-key-10001"));
  auto user = PXUserInfoManager::instance();
  EXPECT_FALSE(user->userLogined());
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey));
  EXPECT_EQ(user->uid(), "10001");
  EXPECT_EQ(user->loginKey, "demo-login-key-10001");
  // The database file is let go; the client leaves the broker, which sees it go.
  EXPECT_TRUE(database.expired());
  ASSERT_TRUE(loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 10));
  EXPECT_TRUE(loop.runUntil([&] { return brokerDisconnects() > disconnectsBefore; }, 10)) << broker.log();
}

// Her sign-out ends her sign-in on the broker too, which may drop her connection before
// the sign-out's answer is handled: that drop is her own doing, and the login screen
// comes with no "signed in elsewhere" alert over it.
TEST_F(LogoutTest, TheBrokersEndOfHerOwnSignOutShowsNoSignInElsewhere) {
  auto xmpp = connect();
  // The sign-out's answer waits until the broker has dropped her connection (0x98), as
  // it does at the end of her sign-in: here a connection of the same account and tag
  // takes its place.
  std::unique_ptr<px::test::RawConnection> other;
  const std::size_t disconnectsBefore = brokerDisconnects();
  server->wrapHandler("user.loginOut", [&](devserver::CommandHandler previous) -> devserver::CommandHandler {
    return [&, previous](const devserver::CallRecord& call) {
      other = std::make_unique<px::test::RawConnection>(broker.port(), "10001",
                                                        std::string("10001:") + PXXMPPManager::kClientTag + ":kick");
      px::test::waitUntil([&] { return brokerDisconnects() > disconnectsBefore; }, 20);
      return previous(call);
    };
  });
  confirmLogout("确定");
  ASSERT_TRUE(loop.runUntil([&] { return routes->loginModules >= 1; }, 20));
  ASSERT_TRUE(other && other->connected());
  ASSERT_TRUE(loop.runUntil([&] { return xmpp->imClient()->status() == os::im::Status::Closed; }, 20));
  loop.runUntilIdle();
  EXPECT_EQ(routes->loginModules, 1);
  EXPECT_EQ(alertTexts(), std::vector<std::string>{});
}

TEST_F(LogoutTest, ARefusedLogoutKeepsTheUserSignedInAndConnected) {
  auto xmpp = connect();
  std::weak_ptr<BaseStorage> database = DatabaseManager::instance()->database();
  server->queueReply("user.loginOut", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "稍后再试"}}));
  confirmLogout("确定");
  ASSERT_TRUE(loop.runUntil([&] {
    auto t = toasts();
    return std::find(t.begin(), t.end(), "稍后再试") != t.end();
  }, 10));
  EXPECT_EQ(routes->loginModules, 0);
  EXPECT_TRUE(PXUserInfoManager::instance()->userLogined());
  EXPECT_FALSE(database.expired());
  EXPECT_EQ(xmpp->imClient()->status(), os::im::Status::Opened);
  EXPECT_TRUE(devserver::world::accountsOf(*server)->isSignedIn("10001", "demo-login-key-10001"));
}

}  // namespace logout_test
