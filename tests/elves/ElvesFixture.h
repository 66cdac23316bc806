#pragma once
// The elf screens on the app core against the devserver's elves world: a key window,
// a signed-in sample user, the world's hatching times on the manual clock, and the
// helpers that wait for a request chain and take snapshots of the window.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "os/gfx/Image.h"
#include "os/runloop/Clock.h"
#include "os/ui/Button.h"
#include "os/ui/Render.h"
#include "os/net/URLSession.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/ReferencePicture.h"

namespace px::test {

class ElvesTest : public AppTest {
 protected:
  explicit ElvesTest(const std::string& uid = devserver::world::kDemoUid) {
    devserver::world::setElvesClock([] { return os::Clock::now(); });
    window_ = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window_->makeKeyAndVisible();
    BaseUserSession::newSession();
    auto user = PXUserInfoManager::instance();
    user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", uid}, {"nickName", devserver::world::kDemoNickName}}, os::Dictionary{{"diamond", 5}},
        os::Dictionary{{"fansNum", 1}}, devserver::world::sampleLoginKeyFor(uid), devserver::world::kDemoPhone,
        os::Array{});
    // The elves spend from the world's one wallet: the tests start from 200 diamonds.
    devserver::world::walletOf(server()).setDiamonds(uid, 200);
    user->setUserLogined(true);
    user->result = 0;
  }
  ~ElvesTest() override {
    os::net::Session::shared().cancelAll();
    loop_.drainQueues(5);
    devserver::world::setElvesClock(nullptr);
  }

  template <class T>
  std::shared_ptr<T> show(std::shared_ptr<T> screen) {
    screen->view()->setFrame(window_->bounds());
    window_->addSubview(screen->view());
    settleAll();
    return screen;
  }

  // Every request chain has finished: replies start further requests, so settle
  // until the server sees nothing new.
  void settleAll() {
    std::size_t seen = 0;
    do {
      seen = server().calls().size();
      settle();
      settle();
      waitFor([&] { return server().calls().size() != seen; }, 0.2);
    } while (server().calls().size() != seen);
  }

  // Runs an action that sends a request and waits for the whole chain it starts.
  void sending(const std::function<void()>& act) {
    std::size_t before = server().calls().size();
    act();
    waitFor([&] { return server().calls().size() > before; }, 5);
    settleAll();
  }
  void tapSending(const std::shared_ptr<os::ui::Button>& b) {
    sending([&] { b->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside); });
  }
  // A tap that sends nothing.
  void tap(const std::shared_ptr<os::ui::Button>& b) {
    b->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
    settle();
  }

  // The requests of one command and action the server saw, in order.
  std::vector<os::Dictionary> sent(const std::string& command, const std::string& action) {
    std::vector<os::Dictionary> out;
    for (const auto& call : server().calls())
      if (call.command == command && call.params.dict().get("action").str() == action) out.push_back(call.params.dict());
    return out;
  }

  // A picture of the window: the screen with its open pop-ups.
  void snapshot(const std::string& name) {
    loop().advance(0.5);  // pop-ups in place
    auto img = os::ui::renderView(*window_, 1);
    ASSERT_TRUE(img);
    std::string path = drawnPicturePath("elves/" + name);
    ASSERT_TRUE(img->writePNG(path));
    EXPECT_MATCHES_REFERENCE(path, "elves/" + name);
  }

  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace px::test
