#include <gtest/gtest.h>

#include <thread>

#include "accounts/PXLoginRegController.h"
#include "shell/PXAppDelegate.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/system/Application.h"
#include "os/system/UserDefaults.h"
#include "os/ui/ViewController.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace {

class ForcedLogoutTest : public px::test::DevServerTest {
 protected:
  void SetUp() override {
    // The login screen asks the server when it loads.
    PXConfig::shared().set("net.apiHost", server().hostPort());
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    app = std::make_shared<PXAppDelegate>();
    os::Application::shared().setDelegate(app);
  }
  void TearDown() override {
    os::Application::shared().setDelegate(nullptr);
    currentUserSession()->newUserSession();
    PXConfig::shared().unset("net.apiHost");
  }

  px::test::ScopedSandbox sandbox;
  px::test::MainLoop loop;
  std::shared_ptr<PXAppDelegate> app;
};

// The client reports the logout from its own thread: the login screen still comes
// up, on the main thread. Both names of the forced logout do it.
TEST_F(ForcedLogoutTest, ShowsTheLoginScreenAndClearsTheFlag) {
  for (auto logout : {&PXXMPPManager::logoutIMWithAPP, &PXXMPPManager::logoutLCWithAPP}) {
    SCOPED_TRACE(logout == &PXXMPPManager::logoutIMWithAPP ? "logoutIMWithAPP" : "logoutLCWithAPP");
    // The login screen of the previous round started a fresh session.
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = 1001;
    user->setUserLogined(true);
    auto xmpp = PXXMPPManager::instance();
    if (app->window) app->window->setRootViewController(std::make_shared<os::ui::ViewController>());
    std::thread client([xmpp, logout] { ((*xmpp).*logout)(); });
    client.join();
    EXPECT_FALSE(user->userLogined());
    EXPECT_FALSE(app->window && std::dynamic_pointer_cast<PXLoginRegController>(app->window->rootViewController()));

    loop.runUntilIdle();
    ASSERT_TRUE(app->window);
    EXPECT_TRUE(std::dynamic_pointer_cast<PXLoginRegController>(app->window->rootViewController()));
  }
  sandbox.relaunch();
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey(PXUserInfoManager::kUserLoginedKey));
}

}  // namespace
