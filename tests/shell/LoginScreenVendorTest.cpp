// The landing page's vendor entries: WeChat and Weibo buttons, and the QQ sign-in
// operation that no button offers, each starting its sign-in through the share
// manager; a Weibo answer sends the account record as "user.login" with the sign-in
// kind 3.

#include <gtest/gtest.h>

#include "accounts/PXLoginRegController.h"
#include "accounts/PXVenderNameSetController.h"
#include "app/share/PXShareManager.h"
#include "devserver/world/Vendor.h"
#include "os/services/OtherApp.h"
#include "os/services/VendorURLHandlers.h"
#include "os/services/WeChatClient.h"
#include "os/services/WeiboClient.h"
#include "os/system/Application.h"
#include "os/ui/Control.h"
#include "os/ui/InputScript.h"
#include "os/ui/TextField.h"
#include "tests/shell/AccountsShellFixture.h"
#include "tests/support/os/DevServerFixture.h"

using namespace os::services;

namespace login_screen_vendor_test {

// As the application runs: the vendors' applications take the requests, show their
// consent pages and bring the person back with the world's answers.
struct Running {
  explicit Running(const std::string& world) : apps(world) { PXConfig::shared().set("wechat.oauthURL", world); }
  ~Running() { PXConfig::shared().unset("wechat.oauthURL"); }
  px::test::VendorAppsRunning apps;
};

class LoginScreenVendorTest : public px::test::AccountsShellTest {
 protected:
  LoginScreenVendorTest() {
    WeiboSDK::resetForTesting();
    WeChatClient::resetForTesting();
  }
  // The landing page as the window's root, as a launch without a stored user leaves it.
  std::shared_ptr<PXLoginRegController> landing() {
    auto screen = std::make_shared<PXLoginRegController>();
    app()->window->setRootViewController(screen);
    // The key window, as after a launch: the vendors' pages show over it.
    app()->window->makeKeyAndVisible();
    screen->updateAppearanceAsWindowRoot();
    settle();
    // The share manager lives once per process; the clients were reset above, so it
    // registers with them again as it does on first use.
    PXShareManager::defaultCloudManger()->initShareHandle();
    return screen;
  }
  // The world's Weibo account: its consent's access token, and the account bound to
  // the user `uid` (none: to nobody).
  std::string weiboToken() { return px::test::weiboToken(server(), PXShareKeys::sinaAppKey()); }
  void bindWeibo(const std::string& uid) {
    auto mu = world().user("10004");
    mu->withVendor(0, "");
    world().addUser(*mu);
    if (auto u = world().user(uid)) world().addUser(u->withVendor(3, devserver::world::kSampleWeiboUid));
  }
  // The vendor's consent page over the window: the holder types the account's password
  // into "<vendor>密码" and taps "确认登录".
  void consentOnThePage(const std::string& vendor, const std::string& password) {
    std::shared_ptr<os::ui::TextField> field;
    ASSERT_TRUE(waitFor([&] {
      field = std::dynamic_pointer_cast<os::ui::TextField>(
          os::ui::InputScript::findFieldWithPlaceholder(window(), vendor + "密码"));
      return field != nullptr;
    }, 5)) << "no consent page";
    type(field, password);
    tap(std::dynamic_pointer_cast<os::ui::Control>(os::ui::InputScript::findControlWithTitle(window(), "确认登录")));
  }
  void answerWeibo(const std::shared_ptr<PXLoginRegController>& screen, const std::string& token) {
    tap(screen->weiboLoginButton);
    auto req = WeiboSDK::lastSent<WBAuthorizeRequest>();
    ASSERT_TRUE(req);
    ASSERT_TRUE(os::Application::shared().openURLFromOutside(WeiboSDK::authorizeAnswerURL(
        PXShareKeys::sinaAppKey(), req->requestId, 0, devserver::world::kSampleWeiboUid, token, 7200)));
  }
};


// As the application runs (the vendors' applications take the requests, the person
// consents on their pages with the account's password and comes back), each entry of the landing page signs the world's sample vendor
// account in: the vendor's consent and the code exchange are the world's, nothing is
// played by the test. QQ has no button on the page and is started by its operation.
TEST_F(LoginScreenVendorTest, EachEntrySignsTheWorldsSampleVendorAccountIn) {
  Running running(server().baseURL());
  world().follow(devserver::world::kDemoUid, "10002");  // follows someone: nobody is recommended
  struct Case {
    const char* name;
    std::shared_ptr<os::ui::Button> PXLoginRegController::*entry;  // none: the operation
    const char* operation;
    const char* uid;
    int srcType;
    int loginType;
    int step;
    const char* consentPath;
    const char* vendor;  // as the consent page names it
    const char* password;
  } cases[] = {
      {"WeChat", &PXLoginRegController::weixinLoginButton, "weixinLogin", devserver::world::kDemoUid, 1, 2, 8,
       "/connect/oauth2/authorize", "微信", devserver::world::kSampleWeChatPassword},
      {"Weibo", &PXLoginRegController::weiboLoginButton, "weiboLogin", "10004", 3, 3, 10, "/oauth2/authorize", "微博",
       devserver::world::kSampleWeiboPassword},
      {"QQ", nullptr, "qqLogin", "10003", 2, 1, 9, "/oauth2.0/authorize", "QQ", devserver::world::kSampleQQPassword},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = landing();
    ASSERT_TRUE(screen);
    if (c.entry)
      tap((*screen).*c.entry);
    else
      screen->performSelector(c.operation);
    consentOnThePage(c.vendor, c.password);
    EXPECT_TRUE(waitFor([&] { return mainModuleShown() && PXUserInfoManager::instance()->uid() == c.uid; }, 10));
    EXPECT_EQ(lastParams("user.login").get("srcType").toInt(), c.srcType);
    EXPECT_EQ(PXUserInfoManager::instance()->loginType, c.loginType);
    EXPECT_TRUE(waitFor([&] {
      auto log = server().lastCall("logs.cmdRegisterStep");
      return log && log->params.dict().get("step").toInt() == c.step;
    }, 5));
    EXPECT_EQ(server().requestCount(c.consentPath), 1u);
    EXPECT_EQ(os::Application::shared().applicationState(), os::ApplicationState::Active) << "the person came back";
  }
}

// A consent page is the holder's: a wrong password, or none, is said on the page, which
// stays as a vendor's page does, and signs nobody in; the holder's own password typed
// on that same page then signs the holder in.
TEST_F(LoginScreenVendorTest, AWrongPasswordIsSaidOnTheConsentPageWhichStaysForTheHoldersOwn) {
  Running running(server().baseURL());
  world().follow(devserver::world::kDemoUid, "10002");  // follows someone: nobody is recommended
  auto screen = landing();
  ASSERT_TRUE(screen);
  tap(screen->weixinLoginButton);
  const std::pair<std::string, std::string> refusals[] = {
      {"", "请输入微信密码"}, {"123456", "密码错误，请重新输入"}, {"wx1000", "密码错误，请重新输入"}};
  for (const auto& [password, says] : refusals) {
    SCOPED_TRACE(password);
    consentOnThePage("微信", password);
    EXPECT_TRUE(waitFor([&] { return os::ui::InputScript::findShownLabel(window(), says) != nullptr; }, 5))
        << "the page says why";
    settle();
    EXPECT_TRUE(os::ui::InputScript::findFieldWithPlaceholder(window(), "微信密码")) << "the page stays";
    EXPECT_EQ(os::Application::shared().applicationState(), os::ApplicationState::Background)
        << "the person is still in WeChat";
    EXPECT_EQ(callCount("user.login"), 0u);
    EXPECT_FALSE(mainModuleShown());
  }
  EXPECT_EQ(server().requestCount("/connect/oauth2/authorize"), 2u) << "an empty field asks nothing";
  EXPECT_EQ(server().requestCount("/sns/oauth2/access_token"), 0u) << "no code to exchange";

  consentOnThePage("微信", devserver::world::kSampleWeChatPassword);
  EXPECT_TRUE(waitFor([&] { return mainModuleShown() && PXUserInfoManager::instance()->uid() == devserver::world::kDemoUid; }, 10));
  EXPECT_FALSE(os::ui::InputScript::findFieldWithPlaceholder(window(), "微信密码")) << "the page is gone";
}

TEST_F(LoginScreenVendorTest, KnownWeiboAccountGoesStraightToTheMainTabBar) {
  world().addUser(devserver::world::SampleAccount("20020").named("微博朋友"));
  bindWeibo("20020");
  world().follow("20020", "10002");  // follows someone: nobody is recommended
  auto screen = landing();
  ASSERT_TRUE(screen);
  const std::string token = weiboToken();
  answerWeibo(screen, token);
  waitForCommand("user.login");
  EXPECT_TRUE(os::Value(lastParams("user.login"))
                  .isEqual(os::Dictionary{
                      {"number", devserver::world::kSampleWeiboUid}, {"srcType", 3}, {"numberToken", token}}));
  EXPECT_EQ(server().lastCall("logs.cmdRegisterStep")->params.dict().get("step").toInt(), 10);
  EXPECT_TRUE(waitFor([&] { return mainModuleShown(); }, 5));
  EXPECT_EQ(PXUserInfoManager::instance()->loginType, 3);
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), "20020");
}

TEST_F(LoginScreenVendorTest, NewWeiboAccountIsAskedForANickname) {
  bindWeibo("");  // the world's Weibo account belongs to nobody
  auto screen = landing();
  answerWeibo(screen, weiboToken());
  waitForCommand("user.login");
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<PXVenderNameSetController>(presentedTop()) != nullptr; }, 5));
  // Closing the nickname page sends nothing and leaves the landing page.
  auto nameSet = std::dynamic_pointer_cast<PXVenderNameSetController>(presentedTop());
  nameSet->close();
  loop().advance(1);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(callCount("user.login"), 1u);
}

TEST_F(LoginScreenVendorTest, WeChatEntryAsksWithTheSignInStateAndThereIsNoQQ) {
  auto screen = landing();
  ASSERT_TRUE(screen);
  tap(screen->weixinLoginButton);
  auto req = WeChatClient::lastSent<WXSendAuthReq>();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->scope, "snsapi_userinfo");
  EXPECT_EQ(req->state.rfind(std::string(PXShareManager::kWeiXinLoginState) + "_", 0), 0u);
  // The page offers no QQ button: its buttons are the phone, WeChat and Weibo entries.
  for (const auto& v : screen->view()->subviews()) {
    if (auto b = std::dynamic_pointer_cast<os::ui::Button>(v)) {
      EXPECT_TRUE(b == screen->phoneLogin || b == screen->weixinLoginButton || b == screen->weiboLoginButton);
    }
  }
}

}  // namespace login_screen_vendor_test
