#pragma once
// The gift screens on a window of their own, with the sample world's demo user
// signed in against the devserver, on the manual clock:
//
//   class X : public px::test::GiftsTest {};
//   TEST_F(X, Y) { auto nav = show(screen); waitForCommand("gift.giftTop"); ... }

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/navigation/PXNavigationController.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/SampleWorld.h"
#include "os/net/URLSession.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Render.h"
#include "tests/support/app/ReferencePicture.h"
#include "os/ui/Window.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"
#include "gifts/public/GiftsRoutes.h"

namespace px::test {

class GiftsTest : public AppTest {
 protected:
  GiftsTest() {
    routes_ = TestRoutes::install();
    routes_->recordHomePages(gifts::routes::otherHomePage);
    registerGiftsRoutes();
    BaseUserSession::newSession();
    if (auto session = currentUserSession()) session->newUserSession();
    window_ = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window_->setBackgroundColor(os::ui::Color::white());
    window_->makeKeyAndVisible();
    signInAs(devserver::world::kDemoUid);
    // Pictures by address come from the devserver. A fetch still under way when the
    // test ends answers no one.
    auto gate = fetchGate_;
    os::ui::ImageLoader::shared().setFetcher([gate](const std::string& url, std::function<void(os::Bytes)> done) {
      auto task = os::net::Session::shared().dataTask(
          os::net::URLRequest(url), [gate, done](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                                                 const os::ErrorRef& error) {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->open) done(!error && (!response || response->statusCode == 200) ? data : os::Bytes());
          });
      task->resume();
    });
  }
  ~GiftsTest() override {
    {
      std::lock_guard<std::mutex> lock(fetchGate_->mutex);
      fetchGate_->open = false;
    }
    os::ui::ImageLoader::shared().setFetcher(nullptr);
    os::ui::ImageLoader::shared().clearMemory();
  }

  // `uid` is the signed-in user, with the sample world's key for it.
  void signInAs(const std::string& uid) {
    PXUserInfoManager::instance()->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", uid}, {"name", "用户" + uid}}, os::Dictionary{}, os::Dictionary{},
        "demo-login-key-" + uid, "", os::Array{});
  }

  devserver::world::GiftsWorld& gifts() { return *devserver::world::giftsOf(server()); }

  std::shared_ptr<os::ui::NavigationController> show(const os::ui::ViewControllerRef& screen) {
    auto nav = os::ui::NavigationController::make<PXNavigationController>(screen);
    window_->setRootViewController(nav);
    nav->updateAppearanceAsWindowRoot();
    loop().runUntilIdle();
    return nav;
  }

  // Waits until the command has been sent `count` times and its replies are handled.
  void waitForCommand(const std::string& command, std::size_t count = 1) {
    ASSERT_TRUE(waitFor([&] { return server().calls(command).size() >= count; })) << command;
    settle();
    loop().advance(0.5);
  }
  std::size_t callCount(const std::string& command) { return server().calls(command).size(); }
  os::Dictionary params(const std::string& command, std::size_t index) {
    auto calls = server().calls(command);
    return index < calls.size() ? calls[index].params.dict() : os::Dictionary{};
  }

  std::vector<std::string> toasts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    for (auto& v : window_->subviews())
      if (auto hud = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v))
        out.push_back(!hud->detailsLabelText().empty() ? hud->detailsLabelText() : hud->labelText());
    return out;
  }
  std::shared_ptr<os::ui::AlertView> alert() {
    loop().runUntilIdle();
    for (auto& v : window_->subviews())
      if (auto a = std::dynamic_pointer_cast<os::ui::AlertView>(v)) return a;
    return nullptr;
  }
  void tap(const std::shared_ptr<os::ui::Control>& control) {
    ASSERT_TRUE(control);
    control->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    loop().runUntilIdle();
  }

  // Draws the window to a PNG (the build's gifts/<name>.png) and returns its path.
  std::string snapshot(const std::string& name) {
    loop().advance(1);
    settle();  // the rows' pictures arrive over the network: on a busy machine, later
    std::string path = drawnPicturePath("gifts/" + name);
    EXPECT_TRUE(os::ui::writeViewPNG(*window_, path)) << path;
    return path;
  }

  struct FetchGate {
    std::mutex mutex;
    bool open = true;
  };
  std::shared_ptr<FetchGate> fetchGate_ = std::make_shared<FetchGate>();
  std::shared_ptr<TestRoutes> routes_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace px::test
