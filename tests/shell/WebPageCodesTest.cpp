// The web page's "@#" deep links open screens of other areas through the shell's
// routes (a live room, another user's home page) or by class name (the me tab's
// screens).

#include <gtest/gtest.h>

#include "accounts/profile/PXOtherHomePageController.h"
#include "app/share/PXWebViewController.h"
#include "shell/PXAppDelegate.h"
#include "me/PXMyJewelController.h"
#include "me/wallet/PXMyCashController.h"
#include "os/gfx/HtmlDocument.h"
#include "os/services/WebView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"
#include "room/public/PXLiveManager.h"
#include "tests/shell/ShellWindowFixture.h"
#include "tests/support/app/ReferencePicture.h"

using os::services::WebView;

namespace {

class WebPageCodesTest : public px::test::ShellWindowFixture {
 protected:
  // A page inside a navigation controller on the key window.
  std::shared_ptr<PXMyWebViewController> show() {
    auto page = std::make_shared<PXMyWebViewController>();
    page->url = "http://" + server_->hostPort() + "/pages/banner.html";
    nav_ = os::ui::NavigationController::make(page);
    window_->setRootViewController(nav_);
    loop_.runUntilIdle();
    return page;
  }
  WebView& web(const std::shared_ptr<PXMyWebViewController>& page) { return *page->webView; }

  std::shared_ptr<os::ui::NavigationController> nav_;
};

}  // namespace

TEST_F(WebPageCodesTest, PageCodesOpenTheirScreensAndAreNotLoaded) {
  auto page = show();
  const std::size_t loads = web(page).loadedRequests().size();

  // 7: another user's home page with the number as its user id.
  EXPECT_FALSE(web(page).clickLink("http://h/app/7@#25"));
  auto home = std::dynamic_pointer_cast<PXOtherHomePageController>(nav_->topViewController());
  ASSERT_TRUE(home);
  EXPECT_EQ(home->tid, "25");
  nav_->popViewControllerAnimated(false);
  loop_.advance(1);

  // 1: the live room, from this page, as a live.
  EXPECT_FALSE(web(page).clickLink("http://h/app/1@#123"));
  auto live = PXLiveManager::instance();
  EXPECT_EQ(live->liveId(), 123);
  EXPECT_EQ(live->type(), 1);
  EXPECT_EQ(live->currentController(), page);

  // 2 without a number: the diamond purchase screen.
  EXPECT_FALSE(web(page).clickLink("http://h/app/2@#"));
  EXPECT_TRUE(std::dynamic_pointer_cast<PXMyJewelController>(nav_->topViewController()));
  nav_->popViewControllerAnimated(false);
  loop_.advance(1);

  // 3: the income screen.
  EXPECT_FALSE(web(page).clickLink("http://h/app/3@#"));
  EXPECT_TRUE(std::dynamic_pointer_cast<PXMyCashController>(nav_->topViewController()));
  nav_->popViewControllerAnimated(false);
  loop_.advance(1);

  // A code that is not a number, or not 1 to 7: nothing, and nothing loads.
  EXPECT_FALSE(web(page).clickLink("http://h/app/abc@#5"));
  EXPECT_FALSE(web(page).clickLink("http://h/app/9@#5"));
  EXPECT_EQ(nav_->topViewController(), page);
  EXPECT_EQ(web(page).loadedRequests().size(), loads);
}

// The sample world's banner page is drawn, and a tap on its "看看她的主页" button (a
// bridge link) opens that user's home page instead of loading the link.
TEST_F(WebPageCodesTest, ATapOnADrawnBridgeLinkOpensItsScreen) {
  auto page = std::make_shared<PXMyWebViewController>();
  page->url = "http://" + server_->hostPort() + "/feeds/page0";
  nav_ = os::ui::NavigationController::make(page);
  window_->setRootViewController(nav_);
  ASSERT_TRUE(loop_.runUntil([&] { return web(page).document() != nullptr && !web(page).isLoading(); }));
  EXPECT_EQ(web(page).document()->title(), "新人主播");
  os::ui::writeViewPNG(*window_, px::test::drawnPicturePath("shell/web-page-banner"));  // to look at

  const std::string home = "http://" + server_->hostPort() + "/app/7@#10002";
  std::optional<os::Point> at;
  for (double y = 0; y < web(page).bounds().size.height && !at; y += 4)
    if (web(page).linkAtPoint({187, y}) == home) at = os::Point{187, y};
  ASSERT_TRUE(at) << "the page shows no link to the home page";
  const std::size_t loads = web(page).loadedRequests().size();
  window_->tap(web(page).convertPoint_toView(*at, window_.get()));
  loop_.runUntilIdle();
  auto shown = std::dynamic_pointer_cast<PXOtherHomePageController>(nav_->topViewController());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->tid, "10002");
  EXPECT_EQ(web(page).loadedRequests().size(), loads);
}
