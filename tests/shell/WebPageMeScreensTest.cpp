// The web page's "@#" codes 4, 5 and 6 open the level page, the invitation rewards
// and feedback through the real shell.

#include <gtest/gtest.h>

#include "app/share/PXWebViewController.h"
#include "shell/PXAppDelegate.h"
#include "me/invite/PXMyRewardController.h"
#include "me/level/PXMyLevelController.h"
#include "me/settings/PXFeedbackController.h"
#include "os/services/WebView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Window.h"
#include "tests/shell/ShellWindowFixture.h"

namespace web_page_me_screens_test {

using WebPageMeScreensTest = px::test::ShellWindowFixture;

// One page serves all three cases, so each round has to bring it back to the top of the navigation
// controller before the next link is clicked.
TEST_F(WebPageMeScreensTest, CodesFourToSixOpenTheLevelRewardAndFeedbackScreens) {
  auto page = std::make_shared<PXMyWebViewController>();
  page->url = "http://" + server_->hostPort() + "/pages/banner.html";
  auto nav = os::ui::NavigationController::make(page);
  window_->setRootViewController(nav);
  // The cases use page->webView directly, so the work queued by showing the page runs out first.
  loop_.runUntilIdle();
  struct Case {
    const char* link;
    std::function<bool(const os::ui::ViewControllerRef&)> is;
  } cases[] = {
      {"http://h/app/4@#", [](auto& v) { return std::dynamic_pointer_cast<PXMyLevelController>(v) != nullptr; }},
      {"http://h/app/5@#", [](auto& v) { return std::dynamic_pointer_cast<PXMyRewardController>(v) != nullptr; }},
      {"http://h/app/6@#", [](auto& v) { return std::dynamic_pointer_cast<PXFeedbackController>(v) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_FALSE(page->webView->clickLink(c.link));
    // The cast gives null for a controller of another class, so a click that leaves the page
    // itself on top fails here too.
    EXPECT_TRUE(c.is(nav->topViewController()));
    nav->popViewControllerAnimated(false);
    // Lets work left over from the pop run before the next click.
    loop_.advance(1);
  }
}

}  // namespace web_page_me_screens_test
