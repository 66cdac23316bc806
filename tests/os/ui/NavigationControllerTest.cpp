/*
 * Puts a navigation controller in a key window on a test main loop and checks its stack, its bar,
 * the insets it gives to lists and the ways a transition starts and ends. Tests build the stack
 * through push calls, then act as a finger on the window or as a delegate, and move time by hand
 * with the loop. Stack changes are read straight after a call, while animations and layout need
 * the loop to run first. The bar's bottom edge is the measure for the inset checks, and the 375
 * point width for the drags.
 */
#include <gtest/gtest.h>

#include "os/ui/Button.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TableViewController.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace navigation_controller_test {

using namespace os;
using namespace os::ui;

namespace {

struct Nav {
  // Declared first, so it is built before the window and the controllers and destroyed after them.
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  ViewControllerRef root = std::make_shared<ViewController>();
  NavigationControllerRef nav = NavigationController::make(root);
  Nav() {
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Lets the first appearance settle, so a test starts with no work left over from it.
    loop.runUntilIdle();
  }
  ViewControllerRef push(bool animated = false) {
    auto vc = std::make_shared<ViewController>();
    nav->pushViewController_animated(vc, animated);
    return vc;
  }
};

// A custom animator that slides nothing: it records what the context gives it and
// finishes after a delay it chooses.
class Recorder : public AnimatedTransitioning, public NavigationControllerDelegate {
 public:
  std::vector<NavigationControllerOperation> ops;
  Rect finalFrame;
  bool toInContainer = false;
  // Keeps the context alive after animateTransition returns; the transition stays open until a
  // test calls completeTransition on it.
  std::shared_ptr<TransitionContext> pending;
  std::vector<std::string> shown;
  double transitionDuration(TransitionContext*) override { return 0.1; }
  void animateTransition(TransitionContext& ctx) override {
    auto to = ctx.viewControllerForKey(TransitionKey::To);
    finalFrame = ctx.finalFrameForViewController(*to);
    // Read before the addSubview below, which would make the answer true whatever the controller
    // had done.
    toInContainer = ctx.viewForKey(TransitionKey::To)->superview() == ctx.containerView();
    ctx.containerView()->addSubview(ctx.viewForKey(TransitionKey::To));
    pending = std::static_pointer_cast<TransitionContext>(ctx.shared_from_this());
  }
  AnimatedTransitioningRef navigationController_animationControllerForOperation_fromViewController_toViewController(
      NavigationController&, NavigationControllerOperation op, ViewController&, ViewController&) override {
    ops.push_back(op);
    // A shared pointer with an empty owner: it points at this object but does not keep it alive.
    // It is not null, so the controller sees an animator, and the test's own reference must
    // outlast the transition.
    return std::shared_ptr<AnimatedTransitioning>(std::shared_ptr<Recorder>(), this);
  }
  void navigationController_didShowViewController_animated(NavigationController&, ViewController&, bool) override {
    shown.push_back("did");
  }
};

}  // namespace

TEST(NavigationController, StackOperations) {
  Nav n;
  auto a = n.push(), b = n.push(), c = n.push();
  EXPECT_EQ(n.nav->viewControllers().size(), 4u);
  EXPECT_EQ(c->navigationController(), n.nav);
  // The popped controllers come back in stack order, lowest first: from root, a, b, c, going to a
  // gives b, c.
  auto popped = n.nav->popToViewController_animated(a, false);
  EXPECT_EQ(popped, (std::vector<ViewControllerRef>{b, c}));
  EXPECT_EQ(b->navigationController(), nullptr);
  // A target that is not in the stack gives an empty list.
  EXPECT_TRUE(n.nav->popToViewController_animated(std::make_shared<ViewController>(), false).empty());
  n.nav->setViewControllers({n.root, c, c, b});  // a repeated controller keeps its first place
  EXPECT_EQ(n.nav->viewControllers(), (std::vector<ViewControllerRef>{n.root, c, b}));
  EXPECT_EQ(n.nav->popToRootViewControllerAnimated(false).size(), 2u);
  // The root cannot be popped: the answer is null and the root stays on top.
  EXPECT_EQ(n.nav->popViewControllerAnimated(false), nullptr);
  EXPECT_EQ(n.nav->topViewController(), n.root);
  // One container view lies between the controller's view and the view of the screen it shows.
  EXPECT_EQ(n.root->view()->superview()->superview(), n.nav->view());
}

TEST(NavigationController, BarsAddTheirInsetsToAListsOwn) {
  Nav n;
  // A list that adds 16 points above its first row before it is shown.
  auto list = std::make_shared<TableViewController>();
  auto table = list->tableView();
  auto inset = table->contentInset();
  inset.top += 16;
  // Set before the push, so the 16 points count as the list's own and the bar's share is added to
  // them.
  table->setContentInset(inset);
  n.nav->pushViewController_animated(list, false);
  n.loop.runUntilIdle();
  double bar = n.nav->navigationBar()->frame().maxY();
  EXPECT_EQ(table->contentInset().top, bar + 16);
  // Its top shows under the bar, not behind it.
  EXPECT_EQ(table->contentOffset().y, -(bar + 16));
  // A second adjustment replaces the first, keeping the list's own 16.
  n.nav->setNavigationBarHidden_animated(true, false);
  // With the bar hidden the inset reaches only to the bar's top edge, plus the 16.
  EXPECT_EQ(table->contentInset().top, n.nav->navigationBar()->frame().origin.y + 16);
  n.nav->setNavigationBarHidden_animated(false, false);
  // Would come out larger than at first if each adjustment were added to the last.
  EXPECT_EQ(table->contentInset().top, bar + 16);
}

TEST(NavigationController, AListLaidOverAPlainScreenStartsUnderTheBar) {
  Nav n;
  // A plain screen whose first subview is a list as large as its view.
  auto screen = std::make_shared<ViewController>();
  auto table = std::make_shared<TableView>(screen->view()->bounds());
  screen->view()->addSubview(table);
  n.nav->pushViewController_animated(screen, false);
  n.loop.runUntilIdle();
  double bar = n.nav->navigationBar()->frame().maxY();
  // The list has no inset of its own here, so the bar's bottom edge is the whole of it.
  EXPECT_EQ(table->contentInset().top, bar);
  EXPECT_EQ(table->contentOffset().y, -bar);
}

TEST(NavigationController, BarShowsTheTopItemAndABackButtonThatPops) {
  Nav n;
  n.root->setTitle("首页");
  auto d = n.push();
  d->setTitle("详情");
  auto bar = n.nav->navigationBar();
  EXPECT_EQ(bar->frame(), makeRect(0, 20, 375, 44));
  EXPECT_EQ(bar->topItem(), d->navigationItem());
  ASSERT_TRUE(bar->backButton());
  EXPECT_EQ(bar->backButton()->title, "首页");
  // The button needs its place in the bar before its centre can be worked out for the tap.
  bar->layoutIfNeeded();
  // A null view converts to window coordinates, which tap takes.
  Rect r = bar->backButton()->convertRect_toView(bar->backButton()->bounds(), nullptr);
  n.window->tap(gfx::rectCenter(r));
  n.loop.advance(1);
  EXPECT_EQ(n.nav->topViewController(), n.root);
  EXPECT_FALSE(bar->backButton());
  n.nav->setNavigationBarHidden(true);
  EXPECT_TRUE(bar->isHidden());
}

TEST(NavigationController, ACustomAnimatorGetsTheContextAndEndsTheTransition) {
  Nav n;
  auto rec = std::make_shared<Recorder>();
  // Set after the root is on screen, so the recorder hears only of the push that follows.
  n.nav->setDelegate(rec);
  auto a = n.push(true);
  ASSERT_TRUE(rec->pending);
  EXPECT_FALSE(rec->toInContainer);  // the animator puts the view in place
  EXPECT_EQ(rec->finalFrame, n.nav->view()->bounds());
  EXPECT_EQ(rec->ops, (std::vector<NavigationControllerOperation>{NavigationControllerOperation::Push}));
  EXPECT_TRUE(n.nav->isTransitioning());
  // Ten times the duration the animator gave, so time alone does not end the transition.
  n.loop.advance(1);
  EXPECT_TRUE(n.nav->isTransitioning());  // until the animator says so
  rec->pending->completeTransition(true);
  EXPECT_FALSE(n.nav->isTransitioning());
  EXPECT_EQ(rec->shown, (std::vector<std::string>{"did"}));
  EXPECT_EQ(a->appearanceState(), ViewController::AppearanceState::Appeared);
  // Non-animated changes never reach the animator.
  n.push(false);
  EXPECT_EQ(rec->ops.size(), 1u);
}

TEST(NavigationController, EdgeDragPopsPastHalfwayAndGivesUpShortOfIt) {
  Nav n;
  auto top = n.push();
  // A short slow drag: the screen stays.
  TouchRef t = n.window->touchDown({5, 300});
  // Ten moves of 10 points, from x 5 to 105: 100 of 375 points, well short of half.
  for (int i = 1; i <= 10; ++i) n.window->touchMove(t, {5 + 10.0 * i, 300});
  EXPECT_TRUE(n.nav->isTransitioning());
  EXPECT_EQ(n.root->appearanceState(), ViewController::AppearanceState::Appearing);
  // A rest and then a move to the same point, so the finger has no speed left when it lifts.
  n.loop.advance(0.5);
  n.window->touchMove(t, {105, 300});
  n.window->touchUp(t, {105, 300});
  n.loop.advance(1);
  EXPECT_EQ(n.nav->topViewController(), top);
  EXPECT_EQ(top->appearanceState(), ViewController::AppearanceState::Appeared);
  // The drag had set the root appearing; giving up must take that back as well as the top view's
  // offset.
  EXPECT_EQ(n.root->appearanceState(), ViewController::AppearanceState::Disappeared);
  EXPECT_DOUBLE_EQ(top->view()->x(), 0);
  // Past halfway: popped.
  n.window->drag({5, 300}, {300, 300});
  n.loop.advance(1);
  EXPECT_EQ(n.nav->topViewController(), n.root);
  EXPECT_EQ(n.root->appearanceState(), ViewController::AppearanceState::Appeared);
  // At the root nothing starts.
  n.window->drag({5, 300}, {300, 300});
  EXPECT_FALSE(n.nav->isTransitioning());
}

// A back button drawn 10x18 (a picture as a custom view) answers a finger over 44x44
// points around it; beyond that the bar does not send the tap to it.
TEST(NavigationController, ABarItemAnswersTapsAroundItsPicture) {
  Nav n;
  auto d = n.push();
  int taps = 0;
  auto back = std::make_shared<Button>(makeRect(0, 0, 10, 18));
  back->addAction_forControlEvents([&taps](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
  d->navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(back));
  auto bar = n.nav->navigationBar();
  bar->layoutIfNeeded();
  Rect drawn = back->convertRect_toView(back->bounds(), nullptr);
  ASSERT_EQ(drawn, makeRect(16, 33, 10, 18));
  // The button is drawn at x 16 to 26 and y 33 to 51, centre (21, 42). An area 44 wide and high
  // around that centre runs from x -1 to 43 and y 20 to 64, so x 42 answers and x 44 does not.
  struct Case {
    Point at;
    bool answers;
  } cases[] = {
      {{21, 42}, true},  {{24, 42}, true},  {{28, 42}, true}, {{42, 42}, true},  {{2, 42}, true},
      {{21, 22}, true},  {{21, 63}, true},  {{44, 42}, false}, {{120, 42}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    // Taps add up over the cases, so each one compares with the count before it: one tap must act
    // once, not twice.
    int before = taps;
    n.window->tap(c.at);
    EXPECT_EQ(taps - before, c.answers ? 1 : 0);
  }
  EXPECT_EQ(back->frame().size, (Size{10, 18}));  // the picture stays as drawn
}

// A stack that goes back its own way: its pop is what the edge drag asks for too.
class OwnWayBack : public NavigationController {
 public:
  int pops = 0;
  // When false, the override counts the call but leaves the stack alone and returns null.
  bool popsAsUsual = true;
  ViewControllerRef popViewControllerAnimated(bool animated) override {
    ++pops;
    if (popsAsUsual) return NavigationController::popViewControllerAnimated(animated);
    return nullptr;
  }
};

TEST(NavigationController, EdgeDragPopsThroughTheSameOperationAsTheBackButton) {
  for (bool asUsual : {true, false}) {
    SCOPED_TRACE(asUsual ? "pops as usual" : "goes back its own way");
    px::test::MainLoop loop;
    WindowRef window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    auto nav = NavigationController::make<OwnWayBack>(root);
    nav->popsAsUsual = asUsual;
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    loop.runUntilIdle();
    auto top = std::make_shared<ViewController>();
    nav->pushViewController_animated(top, false);
    window->drag({5, 300}, {300, 300});
    loop.advance(1);
    // One call in both rounds: the drag asks the override once and does not change the stack
    // behind its back.
    EXPECT_EQ(nav->pops, 1);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(nav->topViewController(), asUsual ? root : top);
    // Whichever screen is on top must rest at the left edge; when the pop is refused, that is the
    // dragged screen put back.
    EXPECT_DOUBLE_EQ(nav->topViewController()->view()->x(), 0);
  }
}

}  // namespace navigation_controller_test
