// The me area on its own floor, with a stand-in for the shell: the WeChat-binding
// prompt hands the binding to the routes, and a logout the server agrees to ends
// in the login screen. The same roads through the real shell are in tests/shell.

#include <gtest/gtest.h>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "me/PXBindWXController.h"
#include "me/PXSettingController.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/ui/Control.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"

namespace me_routes_test {

class MeRoutesTest : public px::test::AppTest {
 protected:
  MeRoutesTest() {
    BaseUserSession::provide<PXXMPPManager>();
    BaseUserSession::newSession();
    routes = px::test::TestRoutes::install();
  }
  std::shared_ptr<px::test::TestRoutes> routes;
};

TEST_F(MeRoutesTest, BindButtonHandsTheBindingToTheShellAndCompletesAfterIt) {
  auto prompt = std::make_shared<PXBindWXController>();
  int completed = 0;
  prompt->completion = [&] { ++completed; };
  ASSERT_TRUE(prompt->view());
  prompt->bindButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  ASSERT_EQ(routes->bindings.size(), 1u);
  EXPECT_EQ(completed, 0);
  routes->bindings[0]();
  EXPECT_EQ(completed, 1);
  // A prompt gone before the binding ends is not called.
  prompt.reset();
  EXPECT_NO_FATAL_FAILURE(routes->bindings[0]());
  EXPECT_EQ(completed, 1);
}

TEST_F(MeRoutesTest, LogoutShowsTheLoginScreenOnlyWhenTheServerAgrees) {
  auto user = PXUserInfoManager::instance();
  user->userInfo->uid = 1001;
  user->loginKey = "key-1001";
  user->setUserLogined(true);
  auto settings = std::make_shared<PXSettingController>();

  server().queueReply("user.loginOut", devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "稍后再试"}}));
  settings->LoginOut();
  ASSERT_TRUE(server().waitForCalls(1, 30, "user.loginOut"));
  settle();
  EXPECT_EQ(routes->loginModules, 0);
  EXPECT_TRUE(user->userLogined());

  server().queueReply("user.loginOut", devserver::Reply::json(os::Dictionary{{"state", true}}));
  settings->LoginOut();
  ASSERT_TRUE(waitFor([&] { return routes->loginModules == 1; }));
  EXPECT_FALSE(user->userLogined());
  EXPECT_EQ(server().lastCall("user.loginOut")->params.dict().get("uid").str(), "1001");
  settle();
}

}  // namespace me_routes_test
