// The WeChat-binding prompt: its button starts the binding, and its completion runs
// as soon as WeChat's answer starts the code exchange; "score.boundWechat" follows.

#include <gtest/gtest.h>

#include "app/share/PXShareManager.h"
#include "tests/shell/ShellFixture.h"
#include "me/PXBindWXController.h"
#include "os/services/WeChatClient.h"
#include "os/system/Application.h"
#include "os/ui/Control.h"

using os::services::WeChatClient;
using os::services::WXSendAuthReq;

namespace {

class PXBindWXControllerTest : public px::test::ShellTest {
 protected:
  PXBindWXControllerTest() {
    // The code exchange goes to the dev server, which is why a reply queued for a WeChat path can
    // answer it. The configuration is process-wide, so the destructor takes the address out again.
    PXConfig::shared().set("wechat.oauthURL", server().baseURL());
    WeChatClient::resetForTesting();
  }
  ~PXBindWXControllerTest() override { PXConfig::shared().unset("wechat.oauthURL"); }
};

TEST_F(PXBindWXControllerTest, BindButtonBindsAndCompletesAsTheExchangeStarts) {
  storeDemoLogin();
  launch();
  settle();
  PXShareManager::defaultCloudManger()->initShareHandle();

  auto prompt = std::make_shared<PXBindWXController>();
  int completed = 0;
  prompt->completion = [&] { ++completed; };
  ASSERT_TRUE(prompt->view());
  prompt->bindButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);

  auto req = WeChatClient::lastSent<WXSendAuthReq>();
  ASSERT_TRUE(req);
  // rfind from position 0 is a starts-with check: the state must begin with the bind prefix and an
  // underscore, and what follows is left open.
  EXPECT_EQ(req->state.rfind(std::string(PXShareManager::kWeiXinBindState) + "_", 0), 0u);

  const std::string bindApp = PXConfig::shared().get("wechat.bindAppId");
  // Both replies are queued before the URL is opened, since opening it starts the exchange and
  // "score.boundWechat" follows without another step from the test.
  server().queuePathReply("/sns/oauth2/access_token",
                          devserver::Reply::json(os::Dictionary{{"access_token", "A"}, {"openid", "BIND-OPENID"},
                                                                {"unionid", "UNION-1"}}));
  server().queueReply("score.boundWechat", devserver::Reply::json(os::Dictionary{{"state", true}, {"result", "绑定成功"}}));
  // The answer carries the state of the request just sent and the bind app id, so it is matched to
  // this binding.
  ASSERT_TRUE(os::Application::shared().openURLFromOutside(WeChatClient::authAnswerURL(bindApp, 0, "CODE", req->state)));
  EXPECT_EQ(completed, 1);  // before the exchange is over
  ASSERT_TRUE(waitFor([&] { return !server().calls("score.boundWechat").empty(); }));
  // This id exists nowhere but in the exchange reply, so finding it here shows that the second
  // request uses the result of the first.
  EXPECT_EQ(server().lastCall("score.boundWechat")->params.dict().get("openId").str(), "BIND-OPENID");
  settle();
}

}  // namespace
