/*
 * Builds small view trees, changes them through the public View and Window calls, and compares the
 * resulting frames, callback order and lookups with values worked out by hand. Frames are in the
 * superview's coordinates, so a position in the window is the sum of the steps up the tree. Where
 * the order or number of callbacks matters, a Probe goes into the tree and its log is compared as
 * a list. The constraint tests install rules in a maker block and then lay out the parent, because
 * the child's frame is only read after that pass.
 */
#include <gtest/gtest.h>

#include "os/ui/Constraints.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace view_tests {

using namespace os;
using namespace os::ui;

namespace {
ViewRef makeView(double x, double y, double w, double h) { return std::make_shared<View>(makeRect(x, y, w, h)); }

// Records the hierarchy callbacks it receives.
class Probe : public View {
 public:
  using View::View;
  // Entries pile up across steps, so a test clears the log before the change whose callbacks it
  // wants to see alone.
  std::vector<std::string> log;
  void willMoveToSuperview(View* s) override { log.push_back(s ? "willSuper" : "willSuper(nil)"); }
  void didMoveToSuperview() override { log.push_back("didSuper"); }
  void willMoveToWindow(Window* w) override { log.push_back(w ? "willWindow" : "willWindow(nil)"); }
  void didMoveToWindow() override { log.push_back("didWindow"); }
  void layoutSubviews() override {
    // The base class still does its own layout work; the entry is logged after it, so one "layout"
    // stands for one finished pass.
    View::layoutSubviews();
    log.push_back("layout");
  }
};
}  // namespace

TEST(View, FrameAccessorsReadAndMove) {
  auto v = makeView(10, 20, 30, 40);
  EXPECT_EQ(v->xx(), 40);
  EXPECT_EQ(v->right(), 40);
  EXPECT_EQ(v->yy(), 60);
  EXPECT_EQ(v->bottom(), 60);
  EXPECT_EQ(v->middlePoint(), (Point{15, 20}));
  EXPECT_EQ(v->center(), (Point{25, 40}));
  EXPECT_EQ(v->topRight(), (Point{40, 20}));
  EXPECT_EQ(v->bottomLeft(), (Point{10, 60}));
  EXPECT_EQ(v->bottomRight(), (Point{40, 60}));
  // The edge setters move the view and keep its size: right 100 minus width 30 puts x at 70.
  v->setRight(100);
  EXPECT_EQ(v->frame(), makeRect(70, 20, 30, 40));
  v->setBottom(100);
  EXPECT_EQ(v->frame(), makeRect(70, 60, 30, 40));
  v->setWidth(50);
  EXPECT_EQ(v->frame(), makeRect(70, 60, 50, 40));  // origin and height kept
  // Moves the centre rather than the edge: 0 minus half of the width 50 gives x = -25.
  v->setCx(0);
  EXPECT_EQ(v->frame(), makeRect(-25, 60, 50, 40));
  v->setSize({10, 10});
  EXPECT_EQ(v->origin(), (Point{-25, 60}));
}

TEST(View, DesignScalingUsesTheMainScreen) {
  auto v = makeView(0, 0, 10, 10);
  // Values are in a 375 by 667 design space stretched to the screen, so these two calls fill the
  // screen whatever its size.
  v->setDw(375);
  v->setDh(667);
  EXPECT_EQ(v->size(), Screen::main().bounds().size);
  v->setDw(187.5);
  EXPECT_DOUBLE_EQ(v->width(), Screen::main().bounds().width() / 2);
  // The getter is not the inverse of the setter: after setDw(187.5) it still gives the design
  // width, not the view's.
  EXPECT_EQ(v->dw(), 375);
  EXPECT_EQ(v->dh(), 667);
}

TEST(View, BoundsCenterAndTransformMakeTheFrame) {
  auto v = makeView(0, 0, 100, 50);
  v->setCenter({100, 100});
  EXPECT_EQ(v->frame(), makeRect(50, 75, 100, 50));
  // The scale works about the centre (100, 100): 100x50 becomes 200x100, so the origin moves to
  // (100 - 100, 100 - 50) = (0, 50).
  v->setTransform(AffineTransform::makeScale(2, 2));
  EXPECT_EQ(v->frame(), makeRect(0, 50, 200, 100));
  EXPECT_EQ(v->bounds(), makeRect(0, 0, 100, 50));  // bounds unchanged by the transform
  // The transform is reset first; with the scale still on, 20x20 bounds would give a 40x40 frame.
  v->setTransform(AffineTransform{});
  v->setBounds(makeRect(0, 0, 20, 20));
  EXPECT_EQ(v->frame(), makeRect(90, 90, 20, 20));  // keeps its centre
}

TEST(View, SubviewOrderAndHierarchyCallbacks) {
  auto window = std::make_shared<Window>();
  auto a = makeView(0, 0, 10, 10), b = makeView(0, 0, 10, 10), c = makeView(0, 0, 10, 10);
  auto probe = std::make_shared<Probe>(makeRect(0, 0, 10, 10));
  a->addSubview(b);
  a->addSubview(c);
  a->insertSubview_atIndex(probe, 1);
  EXPECT_EQ(a->subviews(), (std::vector<ViewRef>{b, probe, c}));
  a->bringSubviewToFront(b);
  EXPECT_EQ(a->subviews().back(), b);
  a->sendSubviewToBack(c);
  EXPECT_EQ(a->subviews().front(), c);
  // Only the superview pair is logged, because a is not in a window yet; reordering the siblings
  // adds nothing to the probe's log.
  EXPECT_EQ(probe->log, (std::vector<std::string>{"willSuper", "didSuper"}));
  probe->log.clear();
  // Only a is added, yet the probe inside it is told: a window change travels down the subtree,
  // while the probe's own superview stays the same.
  window->addSubview(a);
  EXPECT_EQ(probe->log, (std::vector<std::string>{"willWindow", "didWindow"}));
  EXPECT_EQ(probe->window(), window);
  probe->log.clear();
  // Moving to another superview in the same window: no window callbacks.
  b->addSubview(probe);
  EXPECT_EQ(probe->log, (std::vector<std::string>{"willSuper", "didSuper"}));
  EXPECT_EQ(probe->superview(), b);
  EXPECT_EQ(a->subviews().size(), 2u);
  probe->log.clear();
  probe->removeFromSuperview();
  // The will calls come before the did calls, and the window pair is nested inside the superview
  // pair. Code that depends on this order would break if they were swapped.
  EXPECT_EQ(probe->log, (std::vector<std::string>{"willSuper(nil)", "willWindow(nil)", "didWindow", "didSuper"}));
  EXPECT_FALSE(probe->superview());
  EXPECT_FALSE(probe->window());
  // A view cannot become its own ancestor.
  b->addSubview(a);
  // b is inside a, so adding a to b would close a loop; the call leaves a where it was.
  EXPECT_EQ(a->superview(), window);
}

TEST(View, SuperviewIsWeakSubviewsAreStrong) {
  std::weak_ptr<View> child;
  {
    auto parent = makeView(0, 0, 10, 10);
    auto c = makeView(0, 0, 1, 1);
    parent->addSubview(c);
    // Once the block ends, nothing outside the pair holds either view. If the child held its
    // parent strongly, the two would keep each other alive and this pointer would not expire.
    child = c;
  }
  EXPECT_TRUE(child.expired());
  auto c = makeView(0, 0, 1, 1);
  {
    auto parent = makeView(0, 0, 10, 10);
    parent->addSubview(c);
  }
  // The child outlives its parent here, so the back reference has to read as null instead of
  // dangling.
  EXPECT_FALSE(c->superview());
}

TEST(View, CoordinateConversion) {
  auto window = std::make_shared<Window>();
  auto a = makeView(10, 20, 200, 200);
  auto b = makeView(5, 5, 50, 50);
  window->addSubview(a);
  a->addSubview(b);
  // A null view means window coordinates: x is 1 + 5 + 10 = 16 and y is 1 + 5 + 20 = 26.
  EXPECT_EQ(b->convertPoint_toView({1, 1}, nullptr), (Point{16, 26}));
  EXPECT_EQ(b->convertPoint_toView({1, 1}, a.get()), (Point{6, 6}));
  EXPECT_EQ(a->convertPoint_fromView({1, 1}, b.get()), (Point{6, 6}));
  EXPECT_EQ(b->convertRect_toView(b->bounds(), window.get()), makeRect(15, 25, 50, 50));
  // A bounds origin shifts what is inside the view, not the view itself: b's corner is now at x =
  // 0 + 5 - 100 + 10 = -85 in the window, with y still 25.
  a->setBounds(makeRect(100, 0, 200, 200));  // scrolled by 100
  EXPECT_EQ(b->convertPoint_toView({0, 0}, nullptr), (Point{-85, 25}));
  b->setTransform(AffineTransform::makeScale(2, 2));
  EXPECT_EQ(b->convertPoint_toView({25, 25}, a.get()), (Point{30, 30}));  // the centre stays
  // The corner lies 25 from the centre at (30, 30); doubled, that is 50, so it lands at 30 - 50 =
  // -20 on both axes.
  EXPECT_EQ(b->convertPoint_toView({0, 0}, a.get()), (Point{-20, -20}));
}

TEST(View, HitTestingPicksTheFrontmostInteractiveView) {
  auto window = std::make_shared<Window>();
  auto back = makeView(0, 0, 100, 100);
  auto front = makeView(50, 50, 100, 100);
  auto inner = makeView(10, 10, 20, 20);
  window->addSubview(back);
  window->addSubview(front);
  front->addSubview(inner);
  // (55, 55) lies in both back and front, and the later sibling wins. (65, 65) is also in inner,
  // which spans 60 to 80 in the window. (300, 300) misses the subviews, so the window itself is
  // the answer.
  struct Case { Point p; ViewRef expect; } cases[] = {
      {{10, 10}, back}, {{55, 55}, front}, {{65, 65}, inner}, {{300, 300}, window}};
  for (auto& c : cases) EXPECT_EQ(window->hitTest(c.p, nullptr), c.expect) << c.p.x << "," << c.p.y;
  // A view that takes no interaction is skipped, and the search settles on the superview that
  // contains the point.
  inner->setUserInteractionEnabled(false);
  EXPECT_EQ(window->hitTest({65, 65}, nullptr), front);
  // Hiding front takes its whole subtree out of the search, so the sibling behind it is found.
  front->setHidden(true);
  EXPECT_EQ(window->hitTest({65, 65}, nullptr), back);
  front->setHidden(false);
  // Nearly transparent counts as hidden for touches, though the hidden flag is false.
  front->setAlpha(0.005);
  EXPECT_EQ(window->hitTest({65, 65}, nullptr), back);
  front->setAlpha(1);
  // Outside the superview's bounds a subview is not hit, even when drawn there.
  auto outside = makeView(90, -40, 50, 50);
  back->addSubview(outside);
  // In the window, outside spans x 90 to 140 and y -40 to 10, so it contains (120, 5), but back
  // ends at x = 100 and is rejected before its subviews are asked.
  auto hit = window->hitTest({120, 5}, nullptr);
  EXPECT_EQ(hit, window) << hit->frame().origin.x << "," << hit->frame().origin.y;
}

TEST(View, ResponderChainGoesThroughControllerThenSuperview) {
  auto window = std::make_shared<Window>();
  auto a = makeView(0, 0, 10, 10), b = makeView(0, 0, 10, 10);
  window->addSubview(a);
  a->addSubview(b);
  EXPECT_EQ(b->nextResponder(), a);
  auto controller = std::make_shared<Responder>();
  a->setViewController(controller);
  // The controller slips in between a view and its superview; a's subview still goes to a first,
  // not straight to the controller.
  EXPECT_EQ(a->nextResponder(), controller);
  EXPECT_EQ(b->nextResponder(), a);
}

TEST(View, AutoresizingSharesTheChange) {
  auto parent = makeView(0, 0, 100, 100);
  auto flexW = makeView(10, 10, 80, 20);
  flexW->setAutoresizingMask(AutoresizingFlexibleWidth);
  auto pinRight = makeView(70, 40, 20, 20);
  pinRight->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
  auto both = makeView(0, 70, 50, 30);
  // Horizontally, the width and the right margin both start at 50, so the extra 100 is split 50
  // and 50 and the width becomes 100. Vertically, only the top margin gives: 70 + 50 = 120.
  both->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin | AutoresizingFlexibleTopMargin);
  parent->addSubview(flexW);
  parent->addSubview(pinRight);
  parent->addSubview(both);
  // Grows the parent by 100 across and 50 down. flexW and pinRight have no vertical flag, so their
  // y and height stay.
  parent->setFrame(makeRect(0, 0, 200, 150));
  EXPECT_EQ(flexW->frame(), makeRect(10, 10, 180, 20));
  EXPECT_EQ(pinRight->frame(), makeRect(170, 40, 20, 20));
  EXPECT_EQ(both->frame(), makeRect(0, 120, 100, 30));
}

TEST(View, LayoutRunsOnTheLoopOnceForManyChanges) {
  // Declared before the views so that it is destroyed after them.
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto p = std::make_shared<Probe>(makeRect(0, 0, 10, 10));
  window->addSubview(p);
  // Adding the probe may already have asked for layout; that is run and cleared away, so the later
  // count covers only the three changes below.
  loop.runUntilIdle();
  p->log.clear();
  p->setNeedsLayout();
  p->setFrame(makeRect(0, 0, 20, 20));
  p->setNeedsLayout();
  // Changes only mark the view; no layout runs inside the setters.
  EXPECT_TRUE(p->log.empty());
  loop.runUntilIdle();
  EXPECT_EQ(p->log, (std::vector<std::string>{"layout"}));
  p->setNeedsLayout();
  // Lays out at once without the loop, which makes the second entry after the one from the loop.
  p->layoutIfNeeded();
  EXPECT_EQ(p->log.size(), 2u);
}

TEST(View, ViewWithTagAndDescendants) {
  auto a = makeView(0, 0, 1, 1), b = makeView(0, 0, 1, 1), c = makeView(0, 0, 1, 1);
  a->addSubview(b);
  b->addSubview(c);
  // The tag sits two levels down, so the lookup has to search past the direct subviews.
  c->setTag(7);
  EXPECT_EQ(a->viewWithTag(7), c);
  EXPECT_EQ(a->viewWithTag(8), nullptr);
  EXPECT_TRUE(c->isDescendantOfView(a.get()));
  EXPECT_FALSE(a->isDescendantOfView(c.get()));
}

TEST(View, ShowingOnKeyWindow) {
  auto window = std::make_shared<Window>();
  // The check is against the key window, so this has to come before any case can be true.
  window->makeKeyAndVisible();
  auto v = makeView(10, 10, 50, 50);
  window->addSubview(v);
  // An alpha of exactly 0.01 already counts as invisible while 0.02 does not. The last frame spans
  // x -100 to -50 and so misses the window.
  struct Case { double alpha; bool hidden; Rect frame; bool showing; } cases[] = {
      {1, false, makeRect(10, 10, 50, 50), true},
      {0.02, false, makeRect(10, 10, 50, 50), true},
      {0.01, false, makeRect(10, 10, 50, 50), false},
      {1, true, makeRect(10, 10, 50, 50), false},
      {1, false, makeRect(-100, 10, 50, 50), false},
  };
  for (auto& c : cases) {
    v->setAlpha(c.alpha);
    v->setHidden(c.hidden);
    v->setFrame(c.frame);
    EXPECT_EQ(v->isShowingOnKeyWindow(), c.showing) << c.alpha;
  }
  // This window is not made key, so a view inside it does not count, however visible its own
  // settings make it.
  auto other = std::make_shared<Window>();
  auto w = makeView(0, 0, 10, 10);
  other->addSubview(w);
  EXPECT_FALSE(w->isShowingOnKeyWindow());
}

// ---------------------------------------------------------------- constraints

TEST(Constraints, PinEdgesWithInsetsAndRemake) {
  auto parent = makeView(0, 0, 300, 200);
  auto child = makeView(0, 0, 0, 0);
  parent->addSubview(child);
  // Insets run top, left, bottom, right: x = 20, y = 10, width 300 - 20 - 40 = 240, height 200 -
  // 10 - 30 = 160.
  child->mas_makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(parent).insets({10, 20, 30, 40}); });
  parent->layoutIfNeeded();
  EXPECT_EQ(child->frame(), makeRect(20, 10, 240, 160));
  // Remaking drops the earlier rules; the old edges would contradict the new size. Centring gives
  // (300 - 50) / 2 = 125 and (200 - 40) / 2 = 80.
  child->mas_remakeConstraints([&](ConstraintMaker& make) {
    make.center().equalTo(parent);
    make.size().equalTo(Size{50, 40});
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(child->frame(), makeRect(125, 80, 50, 40));
  // Numbers on edges are relative to the superview; equalToZero chains.
  child->mas_remakeConstraints([&](ConstraintMaker& make) {
    make.left().equalToZero();
    // Measured from the superview's right edge: 300 - 10 = 290. No width is given, so it follows
    // from the two edges.
    make.right().equalTo(-10.0);
    make.top().equalTo(5.0);
    make.height().equalTo(20.0);
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(child->frame(), makeRect(0, 5, 290, 20));
}

TEST(Constraints, SiblingsAndUpdate) {
  auto parent = makeView(0, 0, 300, 200);
  auto a = makeView(0, 0, 0, 0), b = makeView(0, 0, 0, 0);
  parent->addSubview(a);
  parent->addSubview(b);
  a->mas_makeConstraints([&](ConstraintMaker& make) {
    // A chain applies to each attribute named in it, so the offset of 10 moves both left and top.
    make.left().top().equalTo(parent).offset(10);
    make.width().equalTo(parent).multipliedBy(0.5);
    make.height().equalTo(30.0);
  });
  b->mas_makeConstraints([&](ConstraintMaker& make) {
    // A bare view is matched on the same attribute; mas_attr picks another one. a's bottom is 10 +
    // 30 = 40, so b starts at 45.
    make.top().equalTo(mas_attr(a, LayoutAttribute::Bottom)).offset(5);
    make.left().equalTo(a);
    make.width().height().equalTo(a);
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(a->frame(), makeRect(10, 10, 150, 30));
  EXPECT_EQ(b->frame(), makeRect(10, 45, 150, 30));
  // Changes the height rule in place: the count stays at left, top, width and height. b follows,
  // as its top becomes 60 + 5 and its height 50.
  a->mas_updateConstraints([&](ConstraintMaker& make) { make.height().equalTo(50.0); });
  EXPECT_EQ(a->installedConstraints().size(), 4u);
  parent->layoutIfNeeded();
  EXPECT_EQ(b->frame(), makeRect(10, 65, 150, 50));
  // The parent grows: the layout follows.
  parent->setFrame(makeRect(0, 0, 100, 200));
  parent->layoutIfNeeded();
  EXPECT_EQ(a->width(), 50);
}

TEST(Constraints, ContradictionsAreLeftOutAndOpenValuesStay) {
  auto parent = makeView(0, 0, 300, 200);
  // Four different starting values show which parts the solver touched: only the width changes,
  // and the rest is kept from this frame.
  auto v = makeView(7, 9, 11, 13);
  parent->addSubview(v);
  v->mas_makeConstraints([&](ConstraintMaker& make) {
    make.width().equalTo(40.0);
    make.width().equalTo(60.0);  // contradicts the first: left out
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(v->frame(), makeRect(7, 9, 40, 13));
}

TEST(Constraints, InequalitiesHold) {
  auto parent = makeView(0, 0, 300, 200);
  auto v = makeView(0, 0, 500, 20);
  parent->addSubview(v);
  v->mas_makeConstraints([&](ConstraintMaker& make) {
    make.left().equalTo(parent);
    // With left fixed at 0, a right edge of at most 300 forces the width of 500 down to 300.
    make.right().lessThanOrEqualTo(parent);
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(v->frame(), makeRect(0, 0, 300, 20));
  auto small = makeView(0, 0, 50, 20);
  parent->addSubview(small);
  // The right edge is at 50, already under the limit of 300, so a rule that holds moves nothing.
  small->mas_makeConstraints([&](ConstraintMaker& make) { make.right().lessThanOrEqualTo(parent); });
  parent->layoutIfNeeded();
  EXPECT_EQ(small->frame(), makeRect(0, 0, 50, 20));
}

}  // namespace view_tests
