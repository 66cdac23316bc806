#pragma once
// The accounts screens on a window of the application, against the devserver's
// sample world (its accounts state is `world()`), on the manual clock:
//
//   class X : public px::test::AccountsTest {};
//   TEST_F(X, Y) {
//     signInAs("10001");
//     auto page = show(std::make_shared<PXOtherHomePageController>());
//     waitForCommand("user.info");
//     EXPECT_EQ(toasts(), ...);
//   }
//
// AccountsTest puts the screens on a window of their own with a stand-in for the
// shell's routes (routes()); the roads that need the real shell use the same helpers
// from tests/shell/AccountsShellFixture.h.
//
// What a person does goes through the same entry points a finger and a keyboard use:
// tap() sends a control's touch-up event, type() makes a field first responder and
// inserts the text.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/navigation/PXNavigationController.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/world/accounts.h"
#include "messaging/public/DatabaseManager.h"
#include "os/gfx/Image.h"
#include "os/net/URLSession.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Render.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"
#include "os/ui/Window.h"
#include "room/public/PXLiveManager.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/ReferencePicture.h"
#include "tests/support/app/TestRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"
#include "accounts/public/AccountsRoutes.h"

namespace px::test {

// The helpers on any application fixture (AppTest or the shell's) that answers
// window() with the key window.
template <class Base>
class AccountsTestOn : public Base {
 protected:
  AccountsTestOn() {
    // The managers these screens use (the shell registers them for the application).
    BaseUserSession::provide<PXLiveManager>();
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::newSession();
    if (auto session = currentUserSession()) session->newUserSession();
    os::ui::ImagePickerController::setCameraAvailable(true);
    PXConfig::shared().set("net.uploadURL", this->server().uploadURL());
    // Pictures by address come from the devserver, as the launched application loads them.
    // A fetch still under way when the test ends answers no one: its answer arrives on
    // the network's delivery thread, which may outlive the test's main loop.
    auto gate = fetchGate_;
    os::ui::ImageLoader::shared().setFetcher([gate](const std::string& url, std::function<void(os::Bytes)> done) {
      auto task = os::net::Session::shared().dataTask(
          os::net::URLRequest(url),
          [gate, done](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response, const os::ErrorRef& error) {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->open) done(!error && (!response || response->statusCode == 200) ? data : os::Bytes());
          });
      task->resume();
    });
  }
  ~AccountsTestOn() override {
    {
      std::lock_guard<std::mutex> lock(fetchGate_->mutex);
      fetchGate_->open = false;
    }
    PXConfig::shared().unset("net.uploadURL");
    os::ui::ImageLoader::shared().setFetcher(nullptr);
    os::ui::ImageLoader::shared().clearMemory();
  }

  // The key window the screens are shown on.
  virtual std::shared_ptr<os::ui::Window> window() = 0;

  devserver::world::Accounts& world() { return *devserver::world::accountsOf(this->server()); }

  // `uid` is the signed-in user, with a session the world knows.
  void signInAs(const std::string& uid) {
    auto account = world().user(uid);
    ASSERT_TRUE(account) << uid;
    std::string key = account->loginKeys.empty() ? "test-key-" + uid : account->loginKeys.back();
    account->signedIn(key);
    world().addUser(*account);
    auto user = PXUserInfoManager::instance();
    user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", uid}, {"name", account->name}, {"gender", account->gender}}, os::Dictionary{},
        os::Dictionary{}, key, account->phone, os::Array{});
  }

  // The screen as the root of a navigation controller on the window, appeared.
  std::shared_ptr<os::ui::NavigationController> show(const os::ui::ViewControllerRef& screen) {
    auto nav = os::ui::NavigationController::make<PXNavigationController>(screen);
    window()->setRootViewController(nav);
    nav->updateAppearanceAsWindowRoot();
    this->loop().runUntilIdle();
    return nav;
  }
  void push(const std::shared_ptr<os::ui::NavigationController>& nav, const os::ui::ViewControllerRef& screen) {
    nav->pushViewController_animated(screen, false);
    this->loop().advance(1);
  }

  // Waits until the command has been sent `count` times and its replies are handled.
  void waitForCommand(const std::string& command, std::size_t count = 1) {
    // The main loop keeps running meanwhile: a request may follow another's reply.
    ASSERT_TRUE(this->waitFor([&] { return this->server().calls(command).size() >= count; }, 10)) << command;
    this->settle();
    this->loop().advance(0.5);
  }
  std::size_t callCount(const std::string& command) { return this->server().calls(command).size(); }
  os::Dictionary lastParams(const std::string& command) {
    auto call = this->server().lastCall(command);
    return call ? call->params.dict() : os::Dictionary{};
  }

  // The texts of the messages showing on the window (toasts and waiting messages).
  std::vector<std::string> toasts() {
    this->loop().runUntilIdle();
    std::vector<std::string> out;
    for (auto& v : window()->subviews())
      if (auto hud = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v)) {
        if (!hud->detailsLabelText().empty()) out.push_back(hud->detailsLabelText());
        else if (!hud->labelText().empty()) out.push_back(hud->labelText());
      }
    return out;
  }
  bool toastShown(const std::string& text) {
    for (auto& t : toasts())
      if (t == text) return true;
    return false;
  }
  // Replies reach the screens a little after the server has logged the request: what
  // a reply changes is waited for, never slept for.
  bool eventually(const std::function<bool()>& done, double seconds = 5) { return this->waitFor(done, seconds); }
  bool toastSoon(const std::string& text) { return eventually([&] { return toastShown(text); }); }
  // Lets the self-hiding messages go.
  void clearToasts() { this->loop().advance(3); }

  template <class T>
  std::shared_ptr<T> panelOnWindow() {
    this->loop().runUntilIdle();
    for (auto& v : window()->subviews())
      if (auto p = std::dynamic_pointer_cast<T>(v)) return p;
    return nullptr;
  }
  std::shared_ptr<os::ui::AlertView> alert() { return panelOnWindow<os::ui::AlertView>(); }
  std::shared_ptr<os::ui::ActionSheet> sheet() { return panelOnWindow<os::ui::ActionSheet>(); }

  void tap(const std::shared_ptr<os::ui::Control>& control) {
    ASSERT_TRUE(control);
    control->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    this->loop().runUntilIdle();
  }
  void type(const std::shared_ptr<os::ui::TextField>& field, const std::string& text) {
    ASSERT_TRUE(field);
    field->becomeFirstResponder();
    field->insertText(text);
    this->loop().runUntilIdle();
  }
  void clearAndType(const std::shared_ptr<os::ui::TextField>& field, const std::string& text) {
    field->becomeFirstResponder();
    while (field->textLength() > 0) field->deleteBackward();
    if (!text.empty()) field->insertText(text);
    this->loop().runUntilIdle();
  }

  // A picture the person takes or chooses.
  static os::gfx::ImageRef photo(double w = 800, double h = 600) {
    return os::gfx::Image::filled(os::gfx::Color::rgb255(30, 140, 200), {w, h});
  }

  // Draws the window to a PNG (the build's accounts/<name>.png) and returns its path.
  std::string snapshot(const std::string& name) {
    this->loop().advance(1);
    this->settle();  // the pictures arrive over the network: on a busy machine, later
    std::string path = drawnPicturePath("accounts/" + name);
    EXPECT_TRUE(os::ui::writeViewPNG(*window(), path)) << path;
    return path;
  }

 private:
  struct FetchGate {
    std::mutex mutex;
    bool open = true;
  };
  std::shared_ptr<FetchGate> fetchGate_ = std::make_shared<FetchGate>();
};

// The screens on a window of their own, with the stand-in for the shell's routes.
class AccountsTest : public AccountsTestOn<AppTest> {
 protected:
  AccountsTest() {
    routes_ = TestRoutes::install();
    // The screens the accounts' pages open of other areas.
    registerAccountsRoutes();
    registerMessagingRoutes();
    registerGiftsRoutes();
    registerRoomRoutes();
    window_ = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window_->setBackgroundColor(os::ui::Color::white());
    window_->makeKeyAndVisible();
  }
  std::shared_ptr<os::ui::Window> window() override { return window_; }
  TestRoutes& routes() { return *routes_; }
  bool mainModuleShown() { return routes_->mainModules > 0; }

  std::shared_ptr<TestRoutes> routes_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace px::test
