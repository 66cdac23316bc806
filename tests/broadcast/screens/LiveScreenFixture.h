#pragma once
// The anchor's broadcast screen on the app core and the devserver: a signed-in user,
// a window with a host screen in a navigation controller that presents the broadcast
// screen as the tab bar does (or pushes it as a private chat does). The synthetic
// camera delivers no frames by itself, so nothing is published unless a test says so.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "broadcast/engine/InputSource/PXCameraSource.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "os/services/TelephonyNetworkInfo.h"
#include "os/system/Reachability.h"
#include "app/net/PXRGBTool.h"
#include "os/system/UserDefaults.h"
#include "os/ui/AlertView.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

namespace px::test {

class LiveScreenTest : public AppTest {
 protected:
  static constexpr const char* kOwnUid = "10001";

  void SetUp() override {
    os::ui::Keyboard::shared().resetForTesting();
    PXReachabilityManager::setProbeHost("127.0.0.1");
    PXCameraSource::setCamera("synthetic");
    PXCameraSource::setManualDeliveryForTesting(true);
    PXLiveController::resetFlashForTesting();
    PXConfig::shared().set("net.apiHost", server().hostPort());
    routes = TestRoutes::install();
    // The screens the broadcast screen and its overlay open of other areas.
    registerRoomRoutes();
    registerMessagingRoutes();
    registerGiftsRoutes();
    window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window->makeKeyAndVisible();
    signInAsSampleUser(kOwnUid, "主播", 12);
    host = std::make_shared<os::ui::ViewController>();
    nav = os::ui::NavigationController::make(host);
    window->setRootViewController(nav);
  }

  void TearDown() override {
    live.reset();
    loop().advance(1);
    os::Application::shared().setDelegate(nullptr);
    currentUserSession()->newUserSession();
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset(PXRGBTool::kHTTPDNSURLKey);
    PXCameraSource::setManualDeliveryForTesting(false);
    PXEncoderSetting::shareInstance().setDelegate({});
    loop().drainQueues(10);
    os::ui::Keyboard::shared().resetForTesting();
  }

  // The screen as the tab bar opens it: presented in its own navigation controller.
  std::shared_ptr<PXLiveController> present() {
    routes->appState->isEnterLiveControllerFromChatController = false;
    live = std::make_shared<PXLiveController>();
    host->presentViewController_animated_completion(os::ui::NavigationController::make(live), false);
    loop().advance(0.5);
    return live;
  }
  // The screen as a private chat opens it: pushed onto the chat's stack.
  std::shared_ptr<PXLiveController> pushFromChat(const std::string& tid) {
    routes->appState->isEnterLiveControllerFromChatController = true;
    live = std::make_shared<PXLiveController>();
    live->setTid(tid);
    nav->pushViewController_animated(live, false);
    loop().advance(0.5);
    return live;
  }

  // Runs the start road to publishing with the server's replies as given (the
  // devserver's own anchor world answers otherwise).
  void startLive() {
    live->startLiveButtonClick();
    ASSERT_TRUE(waitFor([&] { return live->isLiving(); })) << toastsText();
  }

  std::vector<devserver::CallRecord> sent(const std::string& command) { return server().calls(command); }

  std::vector<std::string> toasts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v))
        if (h->isShowing()) {
          if (!h->labelText().empty()) out.push_back(h->labelText());
          if (!h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
        }
    return out;
  }
  std::string toastsText() {
    std::string s;
    for (const auto& t : toasts()) s += t + ";";
    return s;
  }

  // The alerts now shown.
  std::vector<std::shared_ptr<os::ui::AlertView>> alerts() {
    loop().runUntilIdle();
    std::vector<std::shared_ptr<os::ui::AlertView>> out;
    std::function<void(const os::ui::ViewRef&)> walk = [&](const os::ui::ViewRef& v) {
      if (auto a = std::dynamic_pointer_cast<os::ui::AlertView>(v); a && a->isVisible()) out.push_back(a);
      for (const auto& s : v->subviews()) walk(s);
    };
    walk(window);
    return out;
  }

  std::shared_ptr<TestRoutes> routes;
  std::shared_ptr<os::ui::Window> window;
  std::shared_ptr<os::ui::ViewController> host;
  std::shared_ptr<os::ui::NavigationController> nav;
  std::shared_ptr<PXLiveController> live;
};

}  // namespace px::test
