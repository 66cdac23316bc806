/*
 * Checks how a scroll view moves and what it tells its delegate, for touches, the wheel and
 * scrolling from code. Each test drives the view, advances the test main loop by the view's own
 * duration constants and compares the offset with the expected one. A recording delegate writes
 * down its calls in order, so the tests catch a missing, repeated or misplaced call as well as a
 * wrong position.
 */
#include <gtest/gtest.h>

#include "os/ui/ScrollView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// Keeps the calls in the order they arrive. The proposed stopping point is copied out during the
// call, so tests can compare it later with where the content really came to rest.
class Calls : public ScrollViewDelegate {
 public:
  std::vector<std::string> log;
  Point target;
  void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging_withVelocity_targetContentOffset(ScrollView&, Point, Point* t) override {
    log.push_back("willEndDragging");
    target = *t;
  }
  void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool d) override {
    log.push_back(d ? "didEndDragging decelerate" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { log.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("didEndScrollingAnimation"); }
};
}  // namespace

TEST(ScrollView, PagingSwipeGoesToTheNextPageWithTheDelegateCalls) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto sv = std::make_shared<ScrollView>(makeRect(0, 0, 375, 667));
  sv->setContentSize({375 * 3, 667});
  sv->setPagingEnabled(true);
  auto calls = std::make_shared<Calls>();
  sv->setDelegate(calls);
  window->addSubview(sv);
  // The finger covers 100 points, well under half of the 375-point page, so distance alone would
  // fall back to page 0. It is the speed at release that turns the page.
  window->drag({300, 300}, {200, 300});  // a quick swipe left
  // The target is settled at release, before the loop has advanced and the content has glided
  // there.
  EXPECT_EQ(calls->target, (Point{375, 0}));
  EXPECT_TRUE(sv->isDecelerating());
  loop.advance(ScrollView::kDecelerationDuration);
  EXPECT_EQ(sv->contentOffset(), (Point{375, 0}));
  EXPECT_EQ(calls->log, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging decelerate",
                                                  "willBeginDecelerating", "didEndDecelerating"}));
}

TEST(ScrollView, BouncesPastTheEdgeAtHalfSpeedOrNotAtAll) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto sv = std::make_shared<ScrollView>(makeRect(0, 0, 375, 667));
  sv->setContentSize({375, 2000});
  window->addSubview(sv);
  TouchRef t = window->touchDown({100, 100});
  window->touchMove(t, {100, 300});
  // The finger moves 200 points down with the content already at its top, and past the edge only
  // half of that counts: -100.
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, -100);
  // A cancelled touch must let go of the content just as a lifted finger does, so it springs back
  // to 0.
  window->touchCancel(t);
  loop.advance(1);
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, 0);
  sv->setBounces(false);
  t = window->touchDown({100, 100});
  window->touchMove(t, {100, 300});
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, 0);
  window->touchCancel(t);
  // Attached only now, so the log holds nothing from the drags above. A scroll animated from code
  // reports its own ending and makes no drag or deceleration calls.
  auto calls = std::make_shared<Calls>();
  sv->setDelegate(calls);
  sv->setContentOffset_animated({0, 500}, true);
  loop.advance(ScrollView::kScrollAnimationDuration);
  EXPECT_DOUBLE_EQ(sv->contentOffset().y, 500);
  EXPECT_EQ(calls->log, (std::vector<std::string>{"didEndScrollingAnimation"}));
}

// The wheel moves the content at once and is one drag for as long as its notches keep
// coming: a screen that acts at a drag's end (bars that snap, pages that settle) acts
// when the wheel stops too.
TEST(ScrollView, TheWheelIsADragThatEndsWhenItsNotchesStop) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto calls = std::make_shared<Calls>();
  auto list = std::make_shared<ScrollView>(makeRect(0, 0, 375, 667));
  list->setContentSize({375, 2000});
  list->setDelegate(calls);
  window->addSubview(list);
  list->scrollByWheel({0, 40});
  EXPECT_TRUE(list->isDragging());
  // Two half delays add up to a full one since the first notch, but the second notch starts the
  // wait afresh, so the drag must still be open.
  loop.advance(ScrollView::kWheelEndDelay / 2);
  list->scrollByWheel({0, 40});
  loop.advance(ScrollView::kWheelEndDelay / 2);
  // The offset would be 40 + 40 + 5000 = 5080, but it is held at 2000 - 667 = 1333; the wheel does
  // not bounce as a finger's drag does.
  list->scrollByWheel({0, 5000});  // never past the end
  EXPECT_EQ(list->contentOffset(), (Point{0, 2000 - 667}));
  EXPECT_EQ(calls->log, (std::vector<std::string>{"willBeginDragging"}));
  loop.advance(ScrollView::kWheelEndDelay);
  EXPECT_FALSE(list->isDragging());
  // Without paging there is nowhere left to settle, so the drag ends with no deceleration calls.
  EXPECT_EQ(calls->log, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging"}));
  EXPECT_EQ(list->contentOffset(), (Point{0, 2000 - 667}));

  // Pages: the wheel's end settles on the nearest page, as a slow drag's does.
  auto pages = std::make_shared<ScrollView>(makeRect(0, 0, 375, 667));
  pages->setContentSize({375 * 3, 667});
  pages->setPagingEnabled(true);
  auto pageCalls = std::make_shared<Calls>();
  pages->setDelegate(pageCalls);
  // This view covers the list in the same window, but the wheel calls go to it directly, so no hit
  // testing decides which one scrolls.
  window->addSubview(pages);
  pages->scrollByWheel({120, 0});
  // Two notches reach 240, past the half-page mark of 187.5, so the nearest page starts at 375.
  pages->scrollByWheel({120, 0});
  loop.advance(ScrollView::kWheelEndDelay);
  EXPECT_EQ(pageCalls->target, (Point{375, 0}));
  loop.advance(ScrollView::kDecelerationDuration);
  EXPECT_EQ(pages->contentOffset(), (Point{375, 0}));
  EXPECT_EQ(pageCalls->log, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging decelerate",
                                                      "willBeginDecelerating", "didEndDecelerating"}));

  // Turned to the last page, the wheel stops right on it: the page is still told it
  // settled, as a screen that follows its pages by the deceleration's end needs.
  pageCalls->log.clear();
  // From 375 this would go far past the end, so it is held at the last page's offset, 1125 - 375 =
  // 750.
  pages->scrollByWheel({5000, 0});
  EXPECT_EQ(pages->contentOffset(), (Point{750, 0}));
  loop.advance(ScrollView::kWheelEndDelay);
  // The first wait ends the drag and this one covers the deceleration, which is reported in full
  // although there is no distance left to travel.
  loop.advance(ScrollView::kDecelerationDuration);
  EXPECT_EQ(pages->contentOffset(), (Point{750, 0}));
  EXPECT_EQ(pageCalls->log, (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging decelerate",
                                                      "willBeginDecelerating", "didEndDecelerating"}));
}
