// The login screen's vendor entries: each starts its sign-in through the share
// manager, and a QQ or Weibo answer sends the account record as "user.login".

#include <gtest/gtest.h>

#include "accounts/PXLoginRegController.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "tests/app/shell/ShellFixture.h"
#include "app/shell/PXTabBarController.h"
#include "os/services/QQClient.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/WeChatClient.h"
#include "os/services/WeiboClient.h"
#include "os/system/Application.h"
#include "os/ui/Control.h"

using namespace os::services;

namespace {

class LoginScreenVendorTest : public px::test::ShellTest {
 protected:
  LoginScreenVendorTest() {
    TencentOAuth::resetForTesting();
    WeiboSDK::resetForTesting();
    WeChatClient::resetForTesting();
  }
  std::shared_ptr<PXLoginRegController> loginScreen() {
    launch();
    settle();
    // The share manager lives once per process; the clients were reset above, so it
    // registers with them again as it does on first use.
    PXShareManager::defaultCloudManger()->initShareHandle();
    return rootAs<PXLoginRegController>();
  }
  void expectSignedIn(const os::Dictionary& record, int loginType, int registerStep) {
    ASSERT_TRUE(server().waitForCalls(1, 5, "user.login"));
    settle();
    EXPECT_TRUE(server().lastCall("user.login")->params.isEqual(os::Value(record)));
    EXPECT_EQ(server().lastCall("logs.cmdRegisterStep")->params.dict().get("step").toInt(), registerStep);
    EXPECT_EQ(PXUserInfoManager::instance()->loginType, loginType);
    EXPECT_TRUE(waitFor([&] { return rootAs<PXTabBarController>() != nullptr; }, 5));
  }
  void tap(const std::shared_ptr<os::ui::Button>& b) { b->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside); }
};

TEST_F(LoginScreenVendorTest, QQAnswerSendsItsRecordAndReachesTheMainTabBar) {
  auto screen = loginScreen();
  ASSERT_TRUE(screen);
  tap(screen->qqButton());
  ASSERT_EQ(TencentOAuth::authorizations().size(), 1u);
  ASSERT_TRUE(os::Application::shared().openURLFromOutside(
      TencentOAuth::signInAnswerURL(PXShareKeys::tencentAppId(), "open-1", "qq-token", 7776000)));
  expectSignedIn(os::Dictionary{{"number", "open-1"}, {"srcType", 2}, {"numberToken", "qq-token"}}, 1, 9);
}

TEST_F(LoginScreenVendorTest, WeiboAnswerSendsItsRecordAndReachesTheMainTabBar) {
  auto screen = loginScreen();
  ASSERT_TRUE(screen);
  tap(screen->weiboButton());
  auto req = WeiboSDK::lastSent<WBAuthorizeRequest>();
  ASSERT_TRUE(req);
  // Weibo comes back to the application through its return URL.
  ASSERT_TRUE(os::Application::shared().openURLFromOutside(
      WeiboSDK::authorizeAnswerURL(PXShareKeys::sinaAppKey(), req->requestId, 0, "wb-user", "wb-token", 7200)));
  expectSignedIn(os::Dictionary{{"number", "wb-user"}, {"srcType", 3}, {"numberToken", "wb-token"}}, 3, 10);
}

TEST_F(LoginScreenVendorTest, WeChatEntryAsksWithTheSignInState) {
  auto screen = loginScreen();
  ASSERT_TRUE(screen);
  tap(screen->weixinButton());
  auto req = WeChatClient::lastSent<WXSendAuthReq>();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->scope, "snsapi_userinfo");
  EXPECT_EQ(req->state.rfind(std::string(PXShareManager::kWeiXinLoginState) + "_", 0), 0u);
}

}  // namespace
