#pragma once
// The application launched in-process against a devserver on loopback, on the
// manual clock, in a fresh sandbox:
//
//   class LaunchTest : public px::test::ShellTest {};
//   TEST_F(LaunchTest, X) { storeDemoLogin(); auto app = launch(); ... }

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "shell/PXAppDelegate.h"
#include "app/utils/PXConfig.h"
#include "devserver/SampleWorld.h"
#include "os/net/URLSession.h"
#include "os/services/CaptureAuthorization.h"
#include "os/services/CrashReporter.h"
#include "os/services/OtherApp.h"
#include "os/services/PushClient.h"
#include "os/services/PushInstallation.h"
#include "os/services/TelephonyNetworkInfo.h"
#include "os/services/VendorURLHandlers.h"
#include "os/system/Application.h"
#include "os/system/Reachability.h"
#include "os/system/UserDefaults.h"
#include "tests/support/app/AppFixture.h"

namespace px::test {

class ShellTest : public AppTest {
 protected:
  ~ShellTest() override {
    // Replies still on their way find the loop gone; let them land first.
    os::net::Session::shared().cancelAll();
    loop_.drainQueues(5);
    app_.reset();
  }

  // The sample world's demo user, stored as a previous launch would have left it.
  void storeDemoLogin() {
    storeLogin(devserver::world::kDemoUid, devserver::world::kDemoNickName, devserver::world::kDemoLoginKey,
               devserver::world::kDemoPhone);
  }
  // Another user of the sample world, signed in with its key ("demo-login-key-<uid>").
  void storeLogin(const std::string& uid, const std::string& name, const std::string& loginKey,
                  const std::string& phone = "") {
    BaseUserSession::newSession();
    auto user = PXUserInfoManager::instance();
    user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", uid}, {"nickName", name}}, os::Dictionary{{"diamond", 5}},
        os::Dictionary{{"fansNum", 1}}, loginKey, phone, os::Array{});
    user->writeToSandBox();
    user->setUserLogined(true);
    relaunch();
  }

  // What a new process would see: defaults read again, no user in memory.
  void relaunch() {
    sandbox_.relaunch();
    if (auto session = currentUserSession()) session->newUserSession();
  }

  std::shared_ptr<PXAppDelegate> launch(const os::Dictionary& options = {}) {
    app_ = std::make_shared<PXAppDelegate>();
    os::Application::shared().launch(app_, options);
    return app_;
  }

  template <class T>
  std::shared_ptr<T> rootAs() const {
    return app_ ? std::dynamic_pointer_cast<T>(app_->window->rootViewController()) : nullptr;
  }

  std::shared_ptr<PXAppDelegate> app_;
};

// For the holder's life, the vendors' applications run as beside the running
// application: they take the requests, show their pages (the share's, the consent's)
// and bring the person back with the answers of the sign-in service `service`.
struct VendorAppsRunning {
  explicit VendorAppsRunning(const std::string& service) {
    os::services::OtherApp::setHandsBack(true);
    os::services::OtherApp::setShowsPage(true);
    os::services::OtherApp::setLog([](const os::services::OtherApp::Share&) {});
    os::services::OtherApp::setSignInService(service);
  }
  ~VendorAppsRunning() {
    os::services::OtherApp::setSignInService("");
    os::services::OtherApp::setShowsPage(false);
    os::services::OtherApp::setLog(nullptr);
    os::services::OtherApp::setHandsBack(false);
  }
  VendorAppsRunning(const VendorAppsRunning&) = delete;
  VendorAppsRunning& operator=(const VendorAppsRunning&) = delete;
};

}  // namespace px::test
