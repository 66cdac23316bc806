/*
 * Checks that the guide lays out one 375 point wide page for each image name, puts the entry
 * button on the last page only, and runs the callback when that button is tapped.
 */
#include <gtest/gtest.h>

#include "app/boot/PXGuideController.h"
#include "os/ui/Control.h"
#include "tests/support/os/MainLoop.h"

namespace {

// The callback keeps the raw calls pointer, so the counter must outlive the guide. Names go in
// before the view is first asked for.
std::shared_ptr<PXGuideController> guide(os::Array names, int* calls) {
  auto g = std::make_shared<PXGuideController>();
  g->guideImageNameArray = std::move(names);
  g->callback = [calls] { ++*calls; };
  g->view()->setFrame({{0, 0}, {375, 667}});
  return g;
}

}  // namespace

TEST(PXGuideController, PagesSideBySideWithTheEntryButtonOnTheLast) {
  px::test::MainLoop loop;
  int calls = 0;
  auto g = guide(os::Array{"logo_default_1", "logo_default_1", "logo_default_1"}, &calls);
  const auto& scroll = g->scrollView();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->contentSize(), (os::Size{3 * 375.0, 667}));
  EXPECT_TRUE(scroll->isPagingEnabled());
  ASSERT_EQ(scroll->subviews().size(), 3u);
  auto last = scroll->subviews()[2];
  EXPECT_EQ(last->frame().origin.x, 750);
  ASSERT_TRUE(g->entryButton());
  EXPECT_EQ(g->entryButton()->superview(), last);
  // Centred across the page, (375 - 190) / 2 = 92.5, with its top three quarters down, at 500.25.
  EXPECT_EQ(g->entryButton()->frame(), (os::Rect{{92.5, 0.75 * 667}, {190, 50}}));
  // A page that took no touches would keep them from the button inside it.
  EXPECT_TRUE(last->isUserInteractionEnabled());

  g->entryButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_EQ(calls, 1);
}

TEST(PXGuideController, OneNameIsOnePageWithTheButtonAndNoNamesAnEmptyRow) {
  px::test::MainLoop loop;
  int calls = 0;
  auto one = guide(os::Array{"logo_default_1"}, &calls);
  EXPECT_EQ(one->scrollView()->subviews().size(), 1u);
  EXPECT_TRUE(one->entryButton());
  auto none = guide(os::Array{}, &calls);
  EXPECT_TRUE(none->scrollView()->subviews().empty());
  EXPECT_EQ(none->scrollView()->contentSize().width, 0);
  EXPECT_FALSE(none->entryButton());
}
