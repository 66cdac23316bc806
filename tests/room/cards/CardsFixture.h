#pragma once
// The room's cards, menus and sheets against the devserver: a signed-in user, a key
// window with a navigation stack, and helpers that read what the window shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "devserver/world/Messaging.h"
#include "os/system/Pasteboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "tests/support/app/AppFixture.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "tests/support/app/TestRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

namespace px::test {

class CardsTest : public AppTest {
 protected:
  CardsTest() {
    BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    routes = TestRoutes::install();
    routes->recordHomePages(room::routes::otherHomePage);
    routes->recordHomePages(room::routes::otherHomePageInRoom);
    // The screens the room opens of the messaging and gifts areas.
    registerMessagingRoutes();
    registerGiftsRoutes();
    window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window->makeKeyAndVisible();
    os::Pasteboard::generalPasteboard().clear();
  }
  ~CardsTest() override {
    host.reset();
    if (nav) nav->setViewControllers_animated({}, false);
    window.reset();
  }

  // Signs `uid` in with the sample world's key, so the devserver takes its commands.
  void signIn(const std::string& uid, const std::string& name = "看客") {
    auto u = PXUserInfoManager::instance();
    ASSERT_TRUE(u);
    u->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
        os::Dictionary{{"uid", std::stoll(uid)}, {"name", name}, {"level", 12}}, os::Dictionary{}, os::Dictionary{},
        devserver::world::sampleLoginKeyFor(uid), "13800000000", os::Array{});
  }

  // A navigation stack on the window with `root` at its bottom.
  void showRoot(const os::ui::ViewControllerRef& root) {
    nav = os::ui::NavigationController::make<os::ui::NavigationController>(root);
    window->setRootViewController(nav);
    loop().runUntilIdle();
  }

  template <class T>
  std::shared_ptr<T> shown() const {
    for (const auto& v : window->subviews())
      if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
    return nullptr;
  }
  std::vector<std::string> toasts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v)) {
        if (!h->isShowing()) continue;
        if (!h->labelText().empty()) out.push_back(h->labelText());
        if (!h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
      }
    return out;
  }
  bool toasted(const std::string& text) {
    auto t = toasts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  bool waitForToast(const std::string& text) { return waitFor([&] { return toasted(text); }); }
  bool waitForCalls(const std::string& command, std::size_t count) {
    return waitFor([&] { return server().calls(command).size() >= count; });
  }

  // Room 1001 of the sample world (anchor 20001), as the entry reply completes it.
  static std::shared_ptr<PXLiveRoomModel> room(const std::string& anchorUid = "20001") {
    auto r = std::make_shared<PXLiveRoomModel>();
    r->liveId = 1001;
    r->num = 12;
    r->conversationId = "room-1001";
    r->anchor = std::make_shared<PXAnchor>();
    r->anchor->uid = anchorUid;
    r->anchor->name = "夜猫主播";
    r->anchor->city = "杭州";
    r->anchor->level = 33;
    return r;
  }

  // An overlay on a host screen at the bottom of the window's stack, driven as the
  // watching screen (or, with `anchor`, the anchor's screen) drives it.
  std::shared_ptr<PXLiveInteractionController> openOverlay(std::shared_ptr<PXLiveRoomModel> model,
                                                          bool anchor = false) {
    host = std::make_shared<os::ui::ViewController>();
    showRoot(host);
    auto overlay = PXLiveInteractionController::create();
    overlay->setLiveRoomModel(std::move(model));
    overlay->setCurrentController(host);
    overlay->setAnchor(anchor);
    host->view()->addSubview(overlay->view());
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    overlay->liveInfoPrepare();
    overlay->userInteractionPrepared();
    loop().advance(0.5);
    settle();
    return overlay;
  }

  std::shared_ptr<os::ui::ViewController> host;
  std::shared_ptr<TestRoutes> routes;
  std::shared_ptr<os::ui::Window> window;
  std::shared_ptr<os::ui::NavigationController> nav;
};

}  // namespace px::test
