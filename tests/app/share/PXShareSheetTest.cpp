/*
 * Drives the share sheet on a key window with a manually advanced main loop and checks its layout,
 * the targets it reports and the ways it closes. The fixture's shown() builds a sheet, runs its
 * opening animation to the end and forces a layout pass, so the tests read settled frames. Taps
 * arrive through the sheet's callback, which appends to targets_; that list is shared by the
 * sheets a test opens, so it also shows when closing reported nothing.
 */
#include <gtest/gtest.h>

#include "app/share/PXShareSheet.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace {

class PXShareSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_shared<os::ui::Window>();
    window_->makeKeyAndVisible();
  }
  // Returns a sheet that has finished opening. Without advancing the loop by the animation time
  // and laying the window out, the frames could still be those of the start or the middle of the
  // slide.
  std::shared_ptr<PXShareSheet> shown(std::shared_ptr<os::ui::View> accessory = nullptr) {
    auto sheet = std::make_shared<PXShareSheet>();
    sheet->setShareWayNum(6);  // what most callers ask for
    if (accessory) sheet->setAccessoryView(accessory);
    sheet->setCallback([this](std::int32_t target) { targets_.push_back(target); });
    sheet->show();
    loop_.advance(PXShareSheet::kAnimationDuration);
    window_->layoutIfNeeded();
    return sheet;
  }
  bool onWindow(const std::shared_ptr<os::ui::View>& v) { return v && v->superview() == window_; }

  px::test::MainLoop loop_;
  std::shared_ptr<os::ui::Window> window_;
  std::vector<std::int32_t> targets_;
};

}  // namespace

TEST_F(PXShareSheetTest, FourChannelsLaidOutAboveTheCancelButton) {
  auto fresh = std::make_shared<PXShareSheet>();
  EXPECT_EQ(fresh->shareWayNum(), 5u);
  // A request above the maximum is cut to 6; a sheet that was asked for nothing has 5.
  fresh->setShareWayNum(9);
  EXPECT_EQ(fresh->shareWayNum(), 6u);

  auto sheet = shown();
  // The fixture asked for 6, but showing the sheet brings the number down to the four channels it
  // really offers.
  EXPECT_EQ(sheet->shareWayNum(), 4u);
  const double W = window_->bounds().width(), H = window_->bounds().height();
  EXPECT_EQ(sheet->frame(), os::gfx::makeRect(0, H - 242.5, W, 242.5));
  EXPECT_TRUE(onWindow(sheet->backCoverView));
  EXPECT_DOUBLE_EQ(sheet->backCoverView->alpha(), 0.5);

  const auto& buttons = sheet->subViewArray();
  ASSERT_EQ(buttons.size(), 4u);
  const std::int32_t targets[] = {1, 2, 4, 32};
  const char* titles[] = {"微信", "朋友圈", "微博", "复制链接"};
  // Three 54-wide buttons take 162 of a row, and the rest is split into four equal gaps: at a
  // width of 375, 213 * 0.25 = 53.25.
  const double gap = (W - 162) * 0.25;
  const os::Rect frames[] = {
      os::gfx::makeRect(gap, 16, 54, 72),
      os::gfx::makeRect(2 * gap + 54, 16, 54, 72),
      os::gfx::makeRect(3 * gap + 108, 16, 54, 72),
      os::gfx::makeRect(gap, 72 + 16 + 16, 54, 72),  // copy link starts the second row
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(titles[i]);
    EXPECT_EQ(buttons[i]->shareType, targets[i]);
    EXPECT_EQ(buttons[i]->titleForState(os::ui::ControlStateNormal).value_or(""), titles[i]);
    EXPECT_EQ(buttons[i]->frame(), frames[i]);
    buttons[i]->layoutIfNeeded();
    EXPECT_EQ(buttons[i]->imageView()->frame(), os::gfx::makeRect(0, 0, 54, 54));
    EXPECT_EQ(buttons[i]->titleLabel()->frame(), os::gfx::makeRect(0, 60, 54, 12));
  }
  EXPECT_EQ(sheet->cancelButton->frame(), os::gfx::makeRect(0, 242.5 - 44, W, 44));
  EXPECT_EQ(sheet->lineView->frame(), os::gfx::makeRect(0, 242.5 - 44.5, W, 0.5));
  EXPECT_EQ(sheet->cancelButton->titleForState(os::ui::ControlStateNormal).value_or(""), "取消");
}

TEST_F(PXShareSheetTest, AccessoryViewAddsItsHeightAboveTheChannels) {
  auto hint = std::make_shared<os::ui::View>(os::gfx::makeRect(0, 0, 375, 30));
  auto sheet = shown(hint);
  // 242.5 + 30 for the accessory view; the first row moves down by the same 30, from 16 to 46.
  EXPECT_DOUBLE_EQ(sheet->frame().height(), 272.5);
  EXPECT_DOUBLE_EQ(sheet->subViewArray()[0]->frame().minY(), 46);
  auto other = std::make_shared<os::ui::View>(os::gfx::makeRect(0, 0, 375, 10));
  sheet->setAccessoryView(other);
  EXPECT_FALSE(hint->superview());
  EXPECT_EQ(other->superview(), sheet);
}

TEST_F(PXShareSheetTest, ChannelTapReportsItsTargetAndEveryWayOutCloses) {
  auto sheet = shown();
  sheet->subViewArray()[2]->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_EQ(targets_, (std::vector<std::int32_t>{4}));
  EXPECT_FALSE(sheet->backCoverView);  // the cover goes at once
  EXPECT_TRUE(onWindow(sheet));        // the sheet slides away first
  loop_.advance(PXShareSheet::kAnimationDuration);
  EXPECT_FALSE(sheet->superview());

  // The dim cover and the cancel button close without a target.
  auto again = shown();
  // Kept here because the sheet drops its own pointer to the cover when it closes.
  auto cover = again->backCoverView;
  // This point is far above the sheet, which fills the bottom 242.5 points, so the tap lands on
  // the cover.
  window_->tap({10, 10});
  loop_.advance(1);
  EXPECT_FALSE(cover->superview());
  EXPECT_FALSE(again->superview());
  auto third = shown();
  third->cancelButton->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  loop_.advance(1);
  EXPECT_FALSE(third->superview());
  // Still just the 4 from the first sheet, so closing by cover or cancel called back with no
  // target.
  EXPECT_EQ(targets_, (std::vector<std::int32_t>{4}));
}
