// The other applications' stand-in pages as a person sees them: drawn, and looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "os/gfx/Image.h"
#include "os/services/OtherApp.h"
#include "os/ui/Button.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace other_app_test {

using os::services::OtherApp;

bool isWhite(const os::gfx::Color& c) { return c.r > 0.99 && c.g > 0.99 && c.b > 0.99; }
bool isInk(const os::gfx::Color& c) { return c.r < 0.7 && c.g < 0.7 && c.b < 0.7; }

// A share sent to WeChat shows its title, text and link on a white card, the words
// kept off the card's edges by the margin the card keeps on the page.
TEST(OtherAppPages, TheSharePagesWordsKeepTheCardsMargin) {
  px::test::MainLoop loop;
  auto window = std::make_shared<os::ui::Window>(os::gfx::makeRect(0, 0, 375, 667));
  window->makeKeyAndVisible();
  OtherApp::setHandsBack(true);
  OtherApp::setShowsPage(true);
  OtherApp::setLog([](const OtherApp::Share&) {});
  OtherApp::take({"WeChat", "小青正在直播",
                  "快来看小青的直播吧，她正在唱歌，好听极了，一起来给她点个赞，再送她一朵小花，陪她聊聊天吧！",
                  "http://127.0.0.1:8080/share/live?id=1001&uid=10002&from=wechat"});
  ASSERT_FALSE(window->subviews().empty());
  auto page = window->subviews().back();
  auto picture = os::ui::renderView(*window, 1);
  ASSERT_TRUE(picture);

  // The card: the white run across a row just inside its top.
  const int cardTop = 84, cardBottom = 284, row = cardTop + 8;
  int cardLeft = -1, cardRight = -1;
  for (int x = 0; x < picture->pixelWidth(); ++x)
    if (isWhite(picture->pixelAt(x, row))) {
      if (cardLeft < 0) cardLeft = x;
      cardRight = x;
    }
  ASSERT_GT(cardLeft, 0) << "no white card";
  // The words: every dark pixel on the card.
  int inkLeft = picture->pixelWidth(), inkRight = -1, inkTop = cardBottom, inkBottom = -1;
  for (int y = cardTop; y < cardBottom; ++y)
    for (int x = cardLeft; x <= cardRight; ++x)
      if (isInk(picture->pixelAt(x, y))) {
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
      }
  ASSERT_GE(inkRight, 0) << "no words on the card";
  const int margin = cardLeft;  // the card's own margin on the page
  EXPECT_GE(inkLeft - cardLeft, margin - 1);
  EXPECT_GE(cardRight - inkRight, margin - 1);
  EXPECT_GE(inkTop - cardTop, margin - 1);
  EXPECT_GE(cardBottom - 1 - inkBottom, margin - 1);

  // "取消" takes the person back.
  for (const auto& v : page->subviews())
    if (auto b = std::dynamic_pointer_cast<os::ui::Button>(v); b && b->titleForState(os::ui::ControlStateNormal) == "取消")
      b->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_FALSE(page->superview());
  OtherApp::setLog(nullptr);
  OtherApp::setShowsPage(false);
  OtherApp::setHandsBack(false);
}

}  // namespace other_app_test
