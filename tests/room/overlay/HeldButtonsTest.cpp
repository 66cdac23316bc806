// The room's buttons under a finger that stays down, through the window's touch entry
// points: each shows its pressed picture for as long as it is held (the page's long
// press for an @-mention does not take it), and a finger dragged off and lifted
// elsewhere leaves the next plain tap working.

#include <algorithm>
#include <cmath>

#include "os/gfx/Image.h"
#include "os/system/UserDefaults.h"
#include "os/ui/Window.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayRoom.h"
#include "tests/room/overlay/OverlayFixture.h"

namespace held_buttons_test {

namespace {

using namespace os::ui;
using os::Point;

class HeldButtonsTest : public px::test::OverlayTest {
 protected:
  HeldButtonsTest() {
    // The first-visit hints were seen: nothing lies over the room.
    os::UserDefaults::standard().setBool_forKey(true, "SandBox_ClearTip");
    os::UserDefaults::standard().setBool_forKey(true, "SandBox_ShareTip");
  }

  // The viewer's room on a window, its stream up, the anchor not yet followed.
  void openRoom() {
    makeOverlay();
    window = std::make_shared<Window>();
    window->addSubview(overlay->view());
    overlay->userInteractionPrepared();
    overlay->cards().anchorInfoView()->setAnchorInfo(overlay->room().model->anchor);
    overlay->setCloseBlock([this] { ++closes; });
    loop().advance(1);  // the pages and the anchor bar have settled
    window->layoutIfNeeded();
  }

  Point centreOf(const Button& b) const { return b.convertPoint_toView({b.width() / 2, b.height() / 2}, nullptr); }

  // How many pixels differ between two pictures of the same size.
  static int differing(const os::gfx::Image& a, const os::gfx::Image& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.pixelHeight(), b.pixelHeight()); ++y)
      for (int x = 0; x < std::min(a.pixelWidth(), b.pixelWidth()); ++x) {
        auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
        if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a) > 0.05) ++n;
      }
    return n;
  }

  WindowRef window;
  int closes = 0;
};

TEST_F(HeldButtonsTest, EveryRoomButtonShowsItsPressedPictureForAsLongAsItIsHeld) {
  openRoom();
  auto& room = overlay->room();
  struct Case {
    const char* name;
    std::shared_ptr<Button> button;
  } cases[] = {
      {"关注", overlay->cards().anchorInfoView()->focusButton},
      {"✕", room.closeButton},
      {"chat", room.messageButton},
      {"private messages", room.privateMessageButton},
      {"gift", room.giftButton},
      {"share", room.shareButton},
      {"Kernix", overlay->gifts().accountView()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = c.button;
    ASSERT_TRUE(b && b->window() == window && !b->isHidden() && b->isEnabled());
    bool image = b->imageForState(ControlStateHighlighted) != b->imageForState(ControlStateNormal);
    bool background =
        b->backgroundImageForState(ControlStateHighlighted) != b->backgroundImageForState(ControlStateNormal);
    ASSERT_TRUE(image || background) << "the button has no pressed picture";
    auto idle = b->snapshotImage(2);
    Point at = centreOf(*b);
    ASSERT_EQ(window->hitTest(at, nullptr), b) << "something lies over the button";

    TouchRef finger = window->touchDown(at);
    // Held for two seconds, well past a long press's half second.
    loop().advance(2);
    EXPECT_TRUE(b->isHighlighted()) << "the held button is not pressed";
    if (image) EXPECT_TRUE(b->currentImage() == b->imageForState(ControlStateHighlighted)) << "not the pressed picture";
    if (background)
      EXPECT_TRUE(b->currentBackgroundImage() == b->backgroundImageForState(ControlStateHighlighted))
          << "not the pressed picture";
    auto held = b->snapshotImage(2);
    ASSERT_TRUE(idle && held);
    EXPECT_GT(differing(*idle, *held), 20) << "held and not held look the same";

    // Dragged off and lifted far away: nothing happens, and the button is as before.
    window->touchMove(finger, {at.x, at.y - 300});
    EXPECT_FALSE(b->isHighlighted());
    window->touchUp(finger, {at.x, at.y - 300});
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(differing(*idle, *b->snapshotImage(2)), 0);
  }
  EXPECT_EQ(closes, 0);
  // The plain tap after the drag-off closes the room.
  window->tap(centreOf(*room.closeButton));
  EXPECT_EQ(closes, 1);
}

}  // namespace

}  // namespace held_buttons_test
