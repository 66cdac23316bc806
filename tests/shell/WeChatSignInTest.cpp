// WeChat sign-in, binding and share answers through the launched application: the
// answer comes back as a return URL, the code is exchanged at the devserver standing
// in for the OAuth service, and the account signs in.

#include <gtest/gtest.h>

#include "accounts/PXLoginRegController.h"
#include "app/net/PXCodec.h"
#include "app/share/PXShareManager.h"
#include "tests/shell/ShellFixture.h"
#include "shell/PXTabBarController.h"
#include "devserver/world/Vendor.h"
#include "os/services/OtherApp.h"
#include "os/services/WeChatClient.h"
#include "os/ui/Control.h"
#include "os/ui/InputScript.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/TextField.h"

using devserver::Reply;
using os::services::WeChatClient;
using os::services::WXSendAuthReq;
using os::services::WXSendMessageToWXReq;

namespace {

// Used both to queue the answers of the exchange and to pick its requests out of the server's
// record, so the two cannot drift apart.
constexpr const char* kOAuthPath = "/sns/oauth2/access_token";

// Each test calls start() first, since that fills manager_, which the sign-in helper uses. A test
// then takes the state from the request that was sent, queues the server's replies, and hands the
// answer back as a URL.
class WeChatSignInTest : public px::test::ShellTest {
 protected:
  WeChatSignInTest() {
    // Points the code exchange at the devserver, so that exchanges() can find it there. The client
    // is reached through static functions and its record of requests would otherwise carry over
    // from one test to the next.
    PXConfig::shared().set("wechat.oauthURL", server().baseURL());
    WeChatClient::resetForTesting();
  }
  ~WeChatSignInTest() override { PXConfig::shared().unset("wechat.oauthURL"); }

  // Launches and sets up the share manager as the login screen's first use would.
  std::shared_ptr<PXAppDelegate> start() {
    auto app = launch();
    settle();
    manager_ = PXShareManager::defaultCloudManger();
    manager_->initShareHandle();
    return app;
  }
  // What the login screen's WeChat button sends; the state WeChat will hand back.
  std::string askWeChatToSignIn() {
    // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
    // returns a value. With no request the result is an empty state, and the caller goes on with
    // that.
    EXPECT_TRUE(manager_->weiXinAuthorizeWithState(PXShareManager::kWeiXinLoginState));
    auto req = WeChatClient::lastSent<WXSendAuthReq>();
    EXPECT_TRUE(req);
    return req ? req->state : std::string();
  }
  // WeChat comes back to the application.
  bool weChatAnswers(const std::string& appId, int errCode, const std::string& code, const std::string& state) {
    // The result tells that the application took the URL, not that a sign-in began: the tests
    // below get true for answers with a wrong or used state as well.
    return os::Application::shared().openURLFromOutside(WeChatClient::authAnswerURL(appId, errCode, code, state));
  }
  // Filters the server's requests by path and keeps their order, so a test can check both how many
  // exchanges were made and what each one carried.
  std::vector<devserver::RawRecord> exchanges() {
    std::vector<devserver::RawRecord> out;
    for (const auto& r : server().requests())
      if (r.path == kOAuthPath) out.push_back(r);
    return out;
  }
  // Only the openid varies. The fixed ACCESS-1 and UNION-1 are what the tests later look for in
  // the calls to the API server.
  static os::Dictionary tokenReply(const std::string& openid) {
    return os::Dictionary{{"access_token", "ACCESS-1"}, {"expires_in", 7200},     {"refresh_token", "R"},
                          {"openid", openid},           {"scope", "snsapi_userinfo"}, {"unionid", "UNION-1"}};
  }
  // Runs the pending work first so that a message just raised is in place. An empty string means
  // the window shows no HUD.
  std::string windowMessage(const std::shared_ptr<PXAppDelegate>& app) {
    loop().runUntilIdle();
    auto hud = os::ui::ProgressHUD::HUDForView(app->window);
    return hud ? hud->detailsLabelText() : std::string();
  }

  // Null until start() has run.
  std::shared_ptr<PXShareManager> manager_;
};

}  // namespace

TEST_F(WeChatSignInTest, AnsweredSignInExchangesTheCodeAndSignsInToTheMainTabBar) {
  auto app = start();
  ASSERT_TRUE(rootAs<PXLoginRegController>());
  std::string state = askWeChatToSignIn();
  auto req = WeChatClient::lastSent<WXSendAuthReq>();
  EXPECT_EQ(req->scope, "snsapi_userinfo");
  // rfind with position 0 can match only at the start, so this checks the prefix alone; the rest
  // of the state is left open.
  EXPECT_EQ(state.rfind("ylwlqyinzlm_", 0), 0u);
  EXPECT_EQ(WeChatClient::sentRequests().back().appId, PXConfig::shared().get("wechat.loginAppId"));

  // Both replies are queued before the answer is handed in, because that answer sets off the
  // exchange and the exchange leads on to user.login.
  server().queuePathReply(kOAuthPath, Reply::json(tokenReply("OPENID-1")));
  server().queueReply("user.login", Reply::json(os::Dictionary{{"state", true},
                                                               {"user", os::Dictionary{{"uid", "30003"}}},
                                                               {"account", os::Dictionary{}},
                                                               {"userValue", os::Dictionary{}},
                                                               {"loginKey", "key-30003"}}));
  // The code holds a space and an ampersand on purpose: sent unencoded, the ampersand would cut
  // the query short at "CODE 1". The target is compared below with the encoded form.
  ASSERT_TRUE(weChatAnswers(PXConfig::shared().get("wechat.loginAppId"), 0, "CODE 1&x", state));
  ASSERT_TRUE(waitFor([&] { return rootAs<PXTabBarController>() != nullptr; }));

  // The exchange: a GET with the sign-in application's id and secret and the code.
  auto ex = exchanges();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].method, "GET");
  // The whole target is compared as text, so the order of the parameters counts too.
  EXPECT_EQ(ex[0].target, std::string(kOAuthPath) + "?appid=" + PXConfig::shared().get("wechat.loginAppId") +
                              "&secret=" + PXConfig::shared().get("wechat.loginAppSecret") +
                              "&code=" + PXStringCode::urlEncode("CODE 1&x") + "&grant_type=authorization_code");

  // "user.login" carries the record in its order, with login type 2.
  auto call = server().lastCall("user.login");
  ASSERT_TRUE(call);
  os::Dictionary sent = call->params.dict();
  std::vector<std::string> keys;
  for (const auto& k : sent.keys()) keys.push_back(k.str());
  // Comparing vectors checks the order of the keys as well as their presence; a changed order in
  // the record fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"number", "numberToken", "srcType", "unionId"}));
  EXPECT_EQ(sent.get("number").str(), "OPENID-1");
  EXPECT_EQ(sent.get("numberToken").str(), "ACCESS-1");
  // The srcType sent is 1 while the manager's loginType is 2. They are separate values, so one
  // cannot stand in for the other.
  EXPECT_EQ(sent.get("srcType").toInt(), 1);
  EXPECT_EQ(sent.get("unionId").str(), "UNION-1");
  EXPECT_EQ(PXUserInfoManager::instance()->loginType, 2);
  EXPECT_EQ(PXUserInfoManager::instance()->uid(), "30003");
  settle();
}

// Only an answer to a request the application sent starts an exchange, and only
// once; an error answer or a failed exchange signs nobody in.
TEST_F(WeChatSignInTest, AnswersNotAskedForOrFailedSignNobodyIn) {
  auto app = start();
  const std::string loginApp = PXConfig::shared().get("wechat.loginAppId");
  std::string state = askWeChatToSignIn();

  EXPECT_TRUE(weChatAnswers(loginApp, 0, "FORGED", "ylwlqyinzlm"));  // the fixed text alone
  // The right state with one character added. It must be refused too, so a match on the beginning
  // is not enough.
  EXPECT_TRUE(weChatAnswers(loginApp, 0, "FORGED", state + "0"));
  // Lets any work that was started run before checking that no exchange was made; without it the
  // check could pass too early.
  settle();
  EXPECT_TRUE(exchanges().empty());

  // An error answer uses up the state.
  EXPECT_TRUE(weChatAnswers(loginApp, -2, "", state));
  // The state is the right one and the answer reports success, but the error answer before it has
  // used the state up, so still nothing is exchanged.
  EXPECT_TRUE(weChatAnswers(loginApp, 0, "LATE", state));
  settle();
  EXPECT_TRUE(exchanges().empty());

  // The service refuses the code: the empty record goes to the API server, whose
  // answer is what the user sees.
  state = askWeChatToSignIn();
  // A new request was sent just above because the first state is spent. No reply is queued for
  // user.login, so the message checked below comes from the devserver's own handling.
  server().queuePathReply(kOAuthPath, Reply::json(os::Dictionary{{"errcode", 40029}, {"errmsg", "invalid code"}}));
  EXPECT_TRUE(weChatAnswers(loginApp, 0, "BAD", state));
  ASSERT_TRUE(waitFor([&] { return !server().calls("user.login").empty(); }));
  settle();
  os::Dictionary sent = server().lastCall("user.login")->params.dict();
  // The fields are left out of the record altogether, not sent as empty strings.
  EXPECT_FALSE(sent.contains("number"));
  EXPECT_FALSE(sent.contains("srcType"));
  EXPECT_EQ(windowMessage(app), "账号不存在");
  EXPECT_TRUE(rootAs<PXLoginRegController>());
}

TEST_F(WeChatSignInTest, BindingCallsBackAtOnceAndLeavesSignInOnItsOwnApplication) {
  storeDemoLogin();
  auto app = start();
  const std::string loginApp = PXConfig::shared().get("wechat.loginAppId");
  const std::string bindApp = PXConfig::shared().get("wechat.bindAppId");

  int called = 0;
  app->bindingWeixin([&] { ++called; });
  // Asking for a binding switches the registered application to the binding one; the answer
  // switches it back, as checked further down.
  EXPECT_EQ(WeChatClient::registeredAppId(), bindApp);
  auto req = WeChatClient::lastSent<WXSendAuthReq>();
  ASSERT_TRUE(req);
  // The binding state has its prefix in capitals, unlike the lower-case one of a sign-in, which
  // keeps the two kinds of request apart.
  EXPECT_EQ(req->state.rfind("YLWLQYINZLM_", 0), 0u);
  EXPECT_EQ(WeChatClient::sentRequests().back().appId, bindApp);

  server().queuePathReply(kOAuthPath, Reply::json(tokenReply("BIND-OPENID")));
  server().queueReply("score.boundWechat", Reply::json(os::Dictionary{{"state", true}, {"result", "绑定成功"}}));
  ASSERT_TRUE(weChatAnswers(bindApp, 0, "BINDCODE", req->state));
  EXPECT_EQ(called, 1);  // at once, before the exchange is over
  // Shows that the callback does not wait for the server: it has run while the binding call has
  // not yet been made.
  EXPECT_TRUE(server().calls("score.boundWechat").empty());
  EXPECT_EQ(WeChatClient::registeredAppId(), loginApp);

  ASSERT_TRUE(waitFor([&] { return !server().calls("score.boundWechat").empty(); }));
  settle();
  // Still one: the end of the exchange and the server's reply do not call back a second time.
  EXPECT_EQ(called, 1);
  auto ex = exchanges();
  ASSERT_EQ(ex.size(), 1u);
  // The exchange uses the binding application's id and secret even though the registered
  // application is already the sign-in one again, so the exchange must not take them from the
  // current registration.
  EXPECT_NE(ex[0].target.find("appid=" + bindApp + "&secret=" + PXConfig::shared().get("wechat.bindAppSecret")),
            std::string::npos);
  auto bound = server().lastCall("score.boundWechat");
  ASSERT_TRUE(bound);
  os::Dictionary p = bound->params.dict();
  // The uid and login key are those of the stored demo login, so the binding goes to the signed-in
  // account.
  EXPECT_EQ(p.get("uid").str(), devserver::world::kDemoUid);
  EXPECT_EQ(p.get("loginKey").str(), devserver::world::kDemoLoginKey);
  EXPECT_EQ(p.get("openId").str(), "BIND-OPENID");
  EXPECT_EQ(p.get("unionId").str(), "UNION-1");
  EXPECT_EQ(windowMessage(app), "绑定成功");

  // Shares and sign-ins later in the run go out under the sign-in application.
  manager_->weiXinShareToPeopleText_WebImgUrl_ForLinkStr("t", "", "http://l");
  EXPECT_EQ(WeChatClient::sentRequests().back().appId, loginApp);
  settle();
}

// As the application runs, the WeChat application asks the person's consent on its
// page (the account's password) under the binding application, the world's WeChat
// exchanges the code for the binding application's secret, and the world binds (here:
// finds bound) the person's own account.
TEST_F(WeChatSignInTest, ABindingRunsAgainstTheWorldAsTheApplicationRuns) {
  storeDemoLogin();
  auto app = start();
  // Has to exist before the binding is asked for, as the consent page comes from it, and stays in
  // scope until the test ends. No replies are queued here: the devserver's world answers both
  // calls itself.
  px::test::VendorAppsRunning apps(server().baseURL());
  int called = 0;
  app->bindingWeixin([&] { ++called; });
  // The cast gives null both when no field has this placeholder and when the match is not a text
  // field, so the one ASSERT covers both.
  auto field = std::dynamic_pointer_cast<os::ui::TextField>(
      os::ui::InputScript::findFieldWithPlaceholder(app->window, "微信密码"));
  ASSERT_TRUE(field) << "the consent page";
  field->becomeFirstResponder();
  field->insertText(devserver::world::kSampleWeChatPassword);
  auto consent = std::dynamic_pointer_cast<os::ui::Control>(os::ui::InputScript::findControlWithTitle(app->window, "确认登录"));
  ASSERT_TRUE(consent);
  consent->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  ASSERT_TRUE(waitFor([&] { return !server().calls("score.boundWechat").empty(); }));
  settle();
  EXPECT_EQ(called, 1);
  auto bound = server().lastCall("score.boundWechat");
  ASSERT_TRUE(bound);
  // The openId comes from the world's sample account, which shows that the code from the consent
  // page went through a real exchange.
  EXPECT_EQ(bound->params.dict().get("openId").str(), devserver::world::kSampleWeChatOpenId);
  EXPECT_EQ(windowMessage(app), "已绑定该微信");
}

TEST_F(WeChatSignInTest, ABindingTheServiceRefusesStillAsksTheServerWhichSaysWhy) {
  storeDemoLogin();
  auto app = start();
  int called = 0;
  app->bindingWeixin([&] { ++called; });
  auto req = WeChatClient::lastSent<WXSendAuthReq>();
  ASSERT_TRUE(req);
  // A refusal carries errcode and no openid or token, so the application has nothing to bind with
  // but still goes on to the API server.
  server().queuePathReply(kOAuthPath, Reply::json(os::Dictionary{{"errcode", 40029}, {"errmsg", "invalid code"}}));
  server().queueReply("score.boundWechat", Reply::json(os::Dictionary{{"state", false}, {"msg", "绑定失败"}}));
  ASSERT_TRUE(weChatAnswers(PXConfig::shared().get("wechat.bindAppId"), 0, "BAD", req->state));
  EXPECT_EQ(called, 1);
  ASSERT_TRUE(waitFor([&] { return !server().calls("score.boundWechat").empty(); }));
  settle();
  os::Dictionary p = server().lastCall("score.boundWechat")->params.dict();
  EXPECT_EQ(p.get("uid").str(), devserver::world::kDemoUid);
  // Only the ids from the failed exchange are missing; the account's uid is still sent, so the
  // server knows whose binding failed.
  EXPECT_FALSE(p.contains("openId"));
  EXPECT_FALSE(p.contains("unionId"));
  EXPECT_EQ(windowMessage(app), "绑定失败");
}

TEST_F(WeChatSignInTest, BindingWithoutWeChatSaysSoAndSendsNothing) {
  storeDemoLogin();
  auto app = start();
  // Set after start(), so the launch and the share setup run as usual and only the binding meets
  // the missing application.
  WeChatClient::setWXAppInstalled(false);
  bool called = false;
  app->bindingWeixin([&] { called = true; });
  EXPECT_EQ(windowMessage(app), "请先安装微信");
  EXPECT_TRUE(WeChatClient::sentRequests().empty());
  // The refusal leaves the sign-in application registered, so a failed attempt does not disturb
  // later sign-ins.
  EXPECT_EQ(WeChatClient::registeredAppId(), PXConfig::shared().get("wechat.loginAppId"));
  EXPECT_FALSE(called);
}

TEST_F(WeChatSignInTest, ConfirmedWeChatShareIsLogged) {
  storeDemoLogin();
  auto app = start();
  const std::string loginApp = PXConfig::shared().get("wechat.loginAppId");
  auto content = std::make_shared<ShareContent>();
  content->code = "pexora_invite";
  content->url = "http://x/";
  content->shareTo = 2;
  manager_->setCurrentShareContent(content);
  // An answer with an error code is taken but keeps the pending content, so the later success
  // still has something to log. Only the answer with code 0 clears it.
  EXPECT_TRUE(os::Application::shared().openURLFromOutside(WeChatClient::shareAnswerURL(loginApp, -2)));
  EXPECT_TRUE(manager_->currentShareContent);
  EXPECT_TRUE(os::Application::shared().openURLFromOutside(WeChatClient::shareAnswerURL(loginApp, 0)));
  EXPECT_FALSE(manager_->currentShareContent);
  ASSERT_TRUE(waitFor([&] { return !server().calls("logs.shareInfo").empty(); }));
  // The log names the target in words: the shareTo of 2 set above goes out as "pengyouquan".
  EXPECT_EQ(server().lastCall("logs.shareInfo")->params.dict().get("shareTo").str(), "pengyouquan");
  settle();
}
