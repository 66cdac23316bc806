// The overlay's screen and frame: the two pages (only a viewer clears the screen),
// the anchor's camera panel (above the chat), the private-message sheet, the banner's
// tap, the clear-screen tip once per installation, the viewer's own entry line, and
// the anchor's blacklist change.

#include <algorithm>
#include <cmath>

#include "app/share/PXWebViewController.h"
#include "messaging/public/PXMessage.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/system/NotificationCenter.h"
#include "os/system/UserDefaults.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Render.h"
#include "models/PXAdScrollModel.h"
#include "tests/room/overlay/OverlayFixture.h"
#include "room/overlay/PXOverlayEntries.h"
#include "room/overlay/PXOverlayRoom.h"
#include "room/overlay/PXOverlayScreen.h"

namespace overlay_screen_test {

namespace {

class OverlayScreenTest : public px::test::OverlayTest {
 protected:
  OverlayScreenTest() { os::UserDefaults::standard().setBool_forKey(false, "SandBox_ClearTip"); }
};

TEST_F(OverlayScreenTest, AViewerCanSwipeToTheEmptyPageTheAnchorCannot) {
  makeOverlay();
  EXPECT_TRUE(overlay->room().transfromView->isScrollEnabled());
  EXPECT_FALSE(overlay->room().transfromView->isUserInteractionEnabled()) << "nothing takes input before the stream";
  EXPECT_FALSE(overlay->room().messageButton->isEnabled());
  overlay->userInteractionPrepared();
  EXPECT_TRUE(overlay->room().transfromView->isUserInteractionEnabled());
  EXPECT_TRUE(overlay->room().giftButton->isEnabled());
  // The overlay's page shows at start; on the empty page it fades, while the close
  // button and the room id stay on the view.
  loop().advance(0.5);
  EXPECT_EQ(overlay->room().transfromView->contentOffset().x, overlay->view()->width());
  overlay->room().transfromView->setContentOffset({0, 0});
  EXPECT_NEAR(overlay->room().transfromView->alpha(), 0.1, 1e-9);
  EXPECT_EQ(overlay->closeButton()->superview(), overlay->view());
  EXPECT_EQ(overlay->screen().roomIdLabel->superview(), overlay->view());
  EXPECT_EQ(overlay->screen().roomIdLabel->text(), "Kelva直播ID: 20001");

  auto anchor = PXLiveInteractionController::create();
  anchor->setAnchor(true);
  anchor->setLiveRoomModel(room());
  anchor->view();
  EXPECT_FALSE(anchor->room().transfromView->isScrollEnabled());
  EXPECT_FALSE(anchor->room().giftButton);
  // The camera panel: the first tap after the live started opens it, the second closes it.
  anchor->userInteractionPrepared();
  anchor->screen().moreButtonClick();
  EXPECT_EQ(anchor->screen().moreBGImg->superview(), anchor->room().richView);
  anchor->screen().moreButtonClick();
  EXPECT_FALSE(anchor->screen().moreBGImg->superview());
  anchor->closeLiveRoomOperation();
}

// The anchor's camera panel, open, stands above the chat: a tap on its icons reaches
// them, and the chat lines running under it do not show through its icons (over a
// video, lines showing through its discs read as lines drawn over them).
TEST_F(OverlayScreenTest, TheOpenCameraPanelStandsAboveTheChat) {
  auto anchor = PXLiveInteractionController::create();
  overlay = anchor;
  anchor->setAnchor(true);
  anchor->setLiveRoomModel(room());
  anchor->view();
  anchor->viewWillAppear(false);
  anchor->viewDidAppear(false);
  anchor->userInteractionPrepared();
  for (int i = 0; i < 8; ++i)
    anchor->messages().bufferMessageArray.push_back(line("一条长长的聊天消息，从左边一直写到屏幕的右边 " + std::to_string(i)));
  tick(12);
  loop().advance(1);
  auto& screen = anchor->screen();
  auto root = anchor->view();
  auto chat = anchor->messages().messageView;

  // Pixels of the icons' discs (radius 16 about each icon's centre) that the chat
  // lines under them change.
  auto changedByTheChat = [&] {
    chat->setHidden(false);
    auto with = os::ui::renderView(*root, 2);
    chat->setHidden(true);
    auto without = os::ui::renderView(*root, 2);
    chat->setHidden(false);
    std::size_t n = 0;
    for (const auto& icon : {screen.flashButton, screen.cameraButton}) {
      os::Point c = icon->convertPoint_toView({22, 22}, root.get());
      for (int y = static_cast<int>((c.y - 16) * 2); y < (c.y + 16) * 2; ++y)
        for (int x = static_cast<int>((c.x - 16) * 2); x < (c.x + 16) * 2; ++x) {
          if (std::hypot(x / 2.0 - c.x, y / 2.0 - c.y) > 16) continue;
          os::gfx::Color a = with->pixelAt(x, y), b = without->pixelAt(x, y);
          double most = std::max({std::abs(a.r * a.a - b.r * b.a), std::abs(a.g * a.a - b.g * b.a),
                                  std::abs(a.b * a.a - b.b * b.a), std::abs(a.a - b.a)});
          n += most > 24 / 255.0;
        }
    }
    return n;
  };
  screen.moreButtonClick();
  ASSERT_TRUE(screen.moreBGImg->superview());
  screen.moreButtonClick();
  ASSERT_FALSE(screen.moreBGImg->superview());
  ASSERT_GT(changedByTheChat(), 200u) << "the chat runs where the panel's icons open";

  screen.moreButtonClick();
  ASSERT_EQ(screen.moreBGImg->superview(), anchor->room().richView);
  for (const auto& icon : {screen.flashButton, screen.cameraButton, screen.moreButton})
    EXPECT_EQ(root->hitTest(icon->convertPoint_toView({22, 22}, root.get()), nullptr), icon);
  EXPECT_EQ(changedByTheChat(), 0u) << "the chat shows through the panel's icons";
  // The … button that closes it shows on its lower end, where a tap reaches it.
  auto shown = os::ui::renderView(*root, 2);
  screen.moreButton->setHidden(true);
  auto hidden = os::ui::renderView(*root, 2);
  screen.moreButton->setHidden(false);
  os::Point c = screen.moreButton->convertPoint_toView({22, 22}, root.get());
  std::size_t glyph = 0;
  for (int y = static_cast<int>((c.y - 10) * 2); y < (c.y + 10) * 2; ++y)
    for (int x = static_cast<int>((c.x - 10) * 2); x < (c.x + 10) * 2; ++x) {
      os::gfx::Color a = shown->pixelAt(x, y), b = hidden->pixelAt(x, y);
      glyph += std::abs(a.r * a.a - b.r * b.a) > 0.3;
    }
  EXPECT_GT(glyph, 20u) << "the … button is hidden under the panel";
}

TEST_F(OverlayScreenTest, ThePrivateMessageSheetOpensAndClosesBackToTheList) {
  makeOverlay();
  overlay->screen().privateMessageButtonClick();
  auto nav = overlay->screen().messageNavController();
  EXPECT_FALSE(nav->view()->isHidden());
  EXPECT_EQ(nav->view()->y(), os::ui::Screen::main().bounds().size.height / 2);
  nav->pushViewController_animated(std::make_shared<os::ui::ViewController>(), false);
  overlay->screen().converViewClick();
  loop().advance(0.3);
  EXPECT_TRUE(nav->view()->isHidden());
  EXPECT_TRUE(overlay->screen().converView->isHidden());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The anchor's screen hands the overlay only its appearance: the sheet's chats still
// know they run inside the room (the half-screen form).
TEST_F(OverlayScreenTest, OnTheAnchorsScreenTheSheetsChatsRunInsideTheRoom) {
  makeOverlay(false);
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
  overlay->viewDidAppear(false);
  EXPECT_TRUE(routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController);
  overlay->viewWillDisappear(false);
  EXPECT_FALSE(routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController);
}

TEST_F(OverlayScreenTest, TheBannerOpensWhatItsTypeNames) {
  auto host = std::make_shared<os::ui::ViewController>();
  auto nav = os::ui::NavigationController::make(host);
  routes->homePage = std::make_shared<os::ui::ViewController>();
  struct Row {
    std::int64_t type;
    const char* shareCode;
    const char* opens;  // "web", "home" or nullptr
  };
  for (Row r : {Row{1, "", "web"}, Row{1, "INV7", "web"}, Row{2, "", "home"}, Row{3, "", nullptr}}) {
    auto model = room();
    model->liveBanner = std::make_shared<PXAdScrollModel>();
    model->liveBanner->bannerType = r.type;
    model->liveBanner->linkUrl = r.type == 2 ? "10002" : "http://example.invalid/page";
    model->liveBanner->name = "活动";
    model->liveBanner->shareCode = r.shareCode;
    makeOverlay(true, model);
    overlay->setCurrentController(host);
    EXPECT_FALSE(overlay->screen().bannerView()->isHidden());
    overlay->screen().jumpH5();
    loop().advance(0.5);
    auto top = nav->topViewController();
    if (!r.opens) {
      EXPECT_EQ(top, host) << r.type;
    } else if (std::string(r.opens) == "web") {
      auto web = std::dynamic_pointer_cast<PXMyWebViewController>(top);
      ASSERT_TRUE(web) << r.type;
      EXPECT_EQ(web->url, "http://example.invalid/page");
      EXPECT_EQ(web->navTitle.value_or(""), "活动");
      EXPECT_EQ(web->canShare, std::string(r.shareCode) != "");
      EXPECT_EQ(web->InviteShareCode, r.shareCode);
    } else {
      EXPECT_EQ(top, routes->homePage);
      EXPECT_EQ(routes->homePageTids.back(), "10002");
    }
    nav->popToRootViewControllerAnimated(false);
    overlay->closeLiveRoomOperation();
  }
}

TEST_F(OverlayScreenTest, TheClearTipShowsOnceAndTheViewersOwnEntryLineWaits) {
  makeOverlay();
  overlay->userInteractionPrepared();
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey("SandBox_ClearTip"));
  std::size_t covering = 0;
  for (const auto& v : overlay->view()->subviews())
    if (v->frame() == overlay->view()->bounds() && v != overlay->room().transfromView) ++covering;
  EXPECT_EQ(covering, 1u) << "the tip covers the view";
  ASSERT_EQ(overlay->entries().enterMessageArray.size(), 1u);
  auto own = overlay->entries().enterMessageArray[0];
  EXPECT_EQ(own->uidText(), "10001");
  EXPECT_EQ(own->bodyText(), "来了");
  EXPECT_EQ(own->type, 6) << "no entry echo for this room yet";
  EXPECT_EQ(own->level, 12);
  overlay->closeLiveRoomOperation();

  // A second room: no tip.
  makeOverlay();
  std::size_t before = overlay->view()->subviews().size();
  overlay->userInteractionPrepared();
  EXPECT_EQ(overlay->view()->subviews().size(), before);
}

TEST_F(OverlayScreenTest, OnlyTheAnchorsBlacklistChangeReachesTheRoom) {
  makeOverlay();
  auto post = [](const std::string& uid, const std::string& body) {
    auto m = std::make_shared<PXMessage>();
    m->uid = uid;
    m->body = body;
    os::NotificationCenter::defaultCenter().postNotificationName(
        PXXMPPManager::kNotificationRelationChange60, os::Dictionary{{"PXMessage", os::Value(m)}});
  };
  post("30001", "2");
  loop().runUntilIdle();
  EXPECT_EQ(overlay->liveRoomModel()->black, 0);
  post("20001", "2");
  loop().runUntilIdle();
  EXPECT_EQ(overlay->liveRoomModel()->black, 2);
  EXPECT_TRUE(overlay->liveRoomModel()->isBlockedByAnchor());
}

}  // namespace

}  // namespace overlay_screen_test
