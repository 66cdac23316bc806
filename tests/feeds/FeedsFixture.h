#pragma once
// The home screen against the devserver's sample world, signed in as the demo user:
// the home screen in a navigation controller under a tab bar in a shown window, as
// the shell puts it, with TestRoutes standing in for the shell (a card tap lands in
// its enteredLives); a card enters through the room entry manager. Its three feeds have loaded their first pages.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/navigation/PXNavigationController.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "devserver/SampleWorld.h"
#include "feeds/PXFocusController.h"
#include "feeds/PXHotspotController.h"
#include "feeds/PXIndexController.h"
#include "feeds/PXNewestController.h"
#include "os/net/URLSession.h"
#include "os/services/LocationManager.h"
#include "room/public/PXLiveManager.h"
#include "app/net/PXRGBTool.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"
#include "feeds/public/FeedsRoutes.h"
#include "room/public/RoomRoutes.h"

namespace px::test {

class FeedsTest : public AppTest {
 protected:
  FeedsTest() {
    BaseUserSession::provide<PXLiveManager>();
    BaseUserSession::provide<PXRGBTool>();
    os::services::LocationManager::setConfiguredPlace(std::nullopt);
    // Pictures by address through the URL session, as the shell's launch installs it.
    installedFetcher_ = !os::ui::ImageLoader::shared().hasFetcher();
    if (installedFetcher_)
      os::ui::ImageLoader::shared().setFetcher([](const std::string& url, std::function<void(os::Bytes)> done) {
        os::net::Session::shared()
            .dataTask(os::net::URLRequest(url),
                      [done](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                             const os::ErrorRef& error) {
                        done(!error && (!response || response->statusCode == 200) ? data : os::Bytes());
                      })
            ->resume();
      });
  }
  ~FeedsTest() override {
    // Replies still on their way find the loop gone; let them land first.
    os::net::Session::shared().cancelAll();
    loop_.drainQueues(5);
    window_.reset();
    os::ui::NavigationBar::appearance() = {};
    os::services::LocationManager::reset();
    if (installedFetcher_) os::ui::ImageLoader::shared().setFetcher(nullptr);
  }

  // The sample world's demo user, signed in.
  void signIn() {
    BaseUserSession::newSession();
    auto user = PXUserInfoManager::instance();
    user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", devserver::world::kDemoUid}, {"nickName", devserver::world::kDemoNickName}},
        os::Dictionary{{"diamond", 5}}, os::Dictionary{{"fansNum", 1}}, devserver::world::kDemoLoginKey,
        devserver::world::kDemoPhone, os::Array{});
    user->setUserLogined(true);
  }

  std::shared_ptr<PXIndexController> launchHome() {
    signIn();
    routes_ = TestRoutes::install();
    routes_->recordHomePages(feeds::routes::otherHomePage);
    registerRoomRoutes();
    auto index = std::make_shared<PXIndexController>();
    auto nav = os::ui::NavigationController::make<PXNavigationController>(index);
    tabs_ = std::make_shared<os::ui::TabBarController>();
    tabs_->setViewControllers({nav, std::make_shared<os::ui::ViewController>()});
    window_ = std::make_shared<os::ui::Window>();
    window_->setRootViewController(tabs_);
    window_->makeKeyAndVisible();
    loop().advance(0.5);
    settle();
    window_->layoutIfNeeded();
    return index;
  }
  template <class T>
  static std::shared_ptr<T> list(const std::shared_ptr<PXIndexController>& index, std::size_t section) {
    return std::dynamic_pointer_cast<T>(index->viewControllerArray().at(section));
  }
  // The server has seen `count` calls of the command and their replies have landed.
  void settleCalls(const std::string& command, std::size_t count) {
    EXPECT_TRUE(server().waitForCalls(count, 5, command)) << command;
    settle();
  }
  // Every call of the command whose parameter `key` reads as the number `value`.
  std::size_t callsWith(const std::string& command, const std::string& key, std::int64_t value) {
    std::size_t n = 0;
    for (const auto& c : server().calls(command))
      if (c.params.dict()[key].toInt() == value) ++n;
    return n;
  }

  std::shared_ptr<TestRoutes> routes_;
  std::shared_ptr<os::ui::TabBarController> tabs_;
  os::ui::WindowRef window_;
  bool installedFetcher_ = false;  // put back as the test ends
};

}  // namespace px::test
