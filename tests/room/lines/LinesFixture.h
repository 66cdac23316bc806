#pragma once
// A viewer in a live room on real peers: mosquitto with the auth plugin, the devserver
// (signatures, danmaku, the wallet) and its relay, and the room overlay hosted by a
// screen in a navigation controller, joined to the room's conversation.
//
//   publish({{"type", 2}, {"uid", "10002"}, {"body", "hi"}});  // from the server topic
//   settle();                     // every message published so far has been handled

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/ImRelay.h"
#include "devserver/world/RoomChat.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/DatabaseManager.h"
#include "os/ui/AlertView.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXLiveMessage.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"
#include "tests/support/os/BrokerFixture.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

namespace px::test {

class LinesTest : public AppTest {
 protected:
  static constexpr const char* kOwnUid = "10001";
  static constexpr const char* kAnchorUid = "10002";
  static constexpr const char* kRoom = "room-1001";
  static constexpr std::int64_t kLiveId = 1001;

  void SetUp() override {
    os::ui::Keyboard::shared().resetForTesting();
    PXConfig::shared().set("net.apiHost", server().hostPort());
    PXConfig::shared().set("im.brokerPort", std::to_string(broker.port()));
    BaseUserSession::provide<DatabaseManager>();
    BaseUserSession::provide<PXXMPPManager>();
    routes = TestRoutes::install();
    routes->recordHomePages(room::routes::otherHomePage);
    routes->recordHomePages(room::routes::otherHomePageInRoom);
    // The screens the room opens of the messaging and gifts areas.
    registerMessagingRoutes();
    registerGiftsRoutes();
    window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window->makeKeyAndVisible();
    signInAsSampleUser(kOwnUid, "看客", 20);

    devserver::ImRelayOptions o;
    o.port = broker.port();
    relay = std::make_unique<devserver::ImRelay>(o);
    ASSERT_TRUE(relay->start()) << broker.log();
    devserver::world::linkRoomChatRelay(server(), *relay);

    xmpp = PXXMPPManager::instance();
    xmpp->connectServer();
    ASSERT_TRUE(waitFor([&] { return xmpp->imClient()->status() == os::im::Status::Opened; })) << broker.log();

    room = std::make_shared<PXLiveRoomModel>();
    room->liveId = kLiveId;
    room->conversationId = std::string(kRoom);
    room->anchor = std::make_shared<PXAnchor>();
    room->anchor->uid = std::string(kAnchorUid);
    host = std::make_shared<os::ui::ViewController>();
    nav = os::ui::NavigationController::make(host);
    window->setRootViewController(nav);
    overlay = PXLiveInteractionController::create();
    overlay->setLiveRoomModel(room);
    overlay->setCurrentController(host);
    host->view()->addSubview(overlay->view());
    overlay->viewWillAppear(false);
    overlay->viewDidAppear(false);
    overlay->liveInfoPrepare();
    ASSERT_TRUE(waitFor([&] { return overlay->room().imConversation != nullptr; })) << broker.log();
  }

  void TearDown() override {
    if (overlay && !overlay->isClosed()) overlay->closeLiveRoomOperation();
    os::Application::shared().setDelegate(nullptr);
    currentUserSession()->newUserSession();
    PXConfig::shared().unset("net.apiHost");
    PXConfig::shared().unset("im.brokerPort");
    os::ui::Keyboard::shared().resetForTesting();
  }

  // A room message from the server.
  void publish(const os::Dictionary& body) { devserver::world::publishRoomMessage(*relay, kRoom, body); }

  // Waits until everything published so far has reached the overlay's lists: a
  // marker line goes last and is waited for (up to a minute: a flood of long lines
  // takes seconds through the broker on a busy machine).
  void settle() {
    std::string marker = "marker-" + std::to_string(++markers_);
    publish({{"type", 2}, {"uid", "10003"}, {"body", marker}});
    ASSERT_TRUE(waitFor([&] { return !buffered(marker).empty(); }, 60)) << broker.log();
    auto& b = overlay->messages().bufferMessageArray;
    b.erase(std::remove_if(b.begin(), b.end(), [&](const auto& m) { return m->bodyText() == marker; }), b.end());
  }

  // Buffered lines with this body.
  std::vector<std::shared_ptr<PXLiveMessage>> buffered(const std::string& body) {
    std::vector<std::shared_ptr<PXLiveMessage>> out;
    for (const auto& m : overlay->messages().bufferMessageArray)
      if (m->bodyText() == body) out.push_back(m);
    return out;
  }

  // The texts of the toasts now shown over the key window.
  std::vector<std::string> toasts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v))
        if (h->isShowing() && !h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
    return out;
  }

  // The alerts now shown (title and text).
  std::vector<std::pair<std::string, std::string>> alerts() {
    loop().runUntilIdle();
    std::vector<std::pair<std::string, std::string>> out;
    std::function<void(const os::ui::ViewRef&)> walk = [&](const os::ui::ViewRef& v) {
      if (auto a = std::dynamic_pointer_cast<os::ui::AlertView>(v); a && a->isVisible())
        out.push_back({a->title(), a->message()});
      for (const auto& s : v->subviews()) walk(s);
    };
    walk(window);
    return out;
  }

  LiveBroker broker;
  std::unique_ptr<devserver::ImRelay> relay;
  std::shared_ptr<TestRoutes> routes;
  std::shared_ptr<os::ui::Window> window;
  std::shared_ptr<PXXMPPManager> xmpp;
  std::shared_ptr<PXLiveRoomModel> room;
  std::shared_ptr<os::ui::ViewController> host;
  std::shared_ptr<os::ui::NavigationController> nav;
  std::shared_ptr<PXLiveInteractionController> overlay;

 private:
  int markers_ = 0;
};

}  // namespace px::test
