#pragma once
// A room overlay on a signed-in user's session, against the devserver, on the manual
// clock: made as the watching screen makes it, its view loaded and (by default)
// appeared.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXLiveMessage.h"
#include "tests/support/app/AppFixture.h"
#include "tests/support/app/TestRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

namespace px::test {

class OverlayTest : public AppTest {
 protected:
  OverlayTest() {
    routes = TestRoutes::install();
    routes->recordHomePages(room::routes::otherHomePage);
    routes->recordHomePages(room::routes::otherHomePageInRoom);
    // The screens the room opens of the messaging and gifts areas.
    registerMessagingRoutes();
    registerGiftsRoutes();
    if (!currentUserSession()) BaseUserSession::newSession();
    currentUserSession()->newUserSession();
    auto user = PXUserInfoManager::instance();
    user->userInfo->uid = 10001;
    user->userInfo->level = 12;
    user->userInfo->name = "演示用户";
    user->loginKey = "demo-login-key-10001";
  }
  ~OverlayTest() override {
    if (overlay) overlay->closeLiveRoomOperation();
  }

  static std::shared_ptr<PXLiveRoomModel> room(long long liveId = 501) {
    auto r = std::make_shared<PXLiveRoomModel>();
    r->liveId = liveId;
    r->anchor = std::make_shared<PXAnchor>();
    r->anchor->uid = "20001";
    r->anchor->name = "夜猫主播";
    r->conversationId = "room-" + std::to_string(liveId);
    return r;
  }

  // The overlay with its view loaded; `appear` forwards the host's appearance.
  std::shared_ptr<PXLiveInteractionController> makeOverlay(bool appear = true,
                                                           std::shared_ptr<PXLiveRoomModel> model = room()) {
    overlay = PXLiveInteractionController::create();
    overlay->setLiveRoomModel(std::move(model));
    overlay->view();
    if (appear) {
      overlay->viewWillAppear(false);
      overlay->viewDidAppear(false);
    }
    settle();
    return overlay;
  }

  static std::shared_ptr<PXLiveMessage> line(const std::string& body, int type = 1, const std::string& uid = "30001") {
    auto m = std::make_shared<PXLiveMessage>();
    m->uid = uid;
    m->name = "观众" + uid;
    m->body = body;
    m->type = type;
    return m;
  }

  // One pump tick.
  void tick(int n = 1) { loop().advance(PXOverlayMessageList::kPumpInterval * n); }

  std::shared_ptr<TestRoutes> routes;
  std::shared_ptr<PXLiveInteractionController> overlay;
};

}  // namespace px::test
