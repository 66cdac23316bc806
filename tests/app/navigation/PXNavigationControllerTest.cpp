/*
 * Drives navigation stacks inside a window on a test main loop and checks the screens, bars,
 * stored pictures and presentation state they leave. Each test builds a Stack, puts a root
 * controller on screen with show(), then pushes, pops, presents or drags. Checks before the next
 * loop advance see a transition under way or one that needed no animation; checks after it see
 * what the finished animation leaves.
 */
#include <gtest/gtest.h>

#include "app/navigation/PXNavigationController.h"
#include "app/utils/PXAppUtils.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// The loop is declared before the window, so it is built first and destroyed last, after the
// window. The bar appearance is shared by all navigation bars, so the destructor resets it;
// otherwise colours set in one test would still hold in the next.
struct Stack {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  ~Stack() { NavigationBar::appearance() = {}; }
  ViewControllerRef screen() { return std::make_shared<ViewController>(); }
  // Returns only when the loop is idle, so work queued by putting the root on screen is done
  // before the test touches the stack.
  void show(const ViewControllerRef& root) {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    loop.runUntilIdle();
  }
};
}  // namespace

TEST(PXNavigationController, ColoursTheBarsAndHidesTheTabBarOnPushedScreens) {
  Stack s;
  auto home = s.screen();
  auto nav = NavigationController::make<PXNavigationController>(home);
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({nav, s.screen()});
  s.show(tabs);
  // The test sets no colours itself, so these values show that making the controller is enough to
  // style its bar.
  EXPECT_EQ(nav->navigationBar()->effectiveBarTintColor(), PXAppUtils::colorWithHexString("#22CF70"));
  EXPECT_EQ(nav->navigationBar()->effectiveTintColor(), Color::white());
  EXPECT_EQ(*nav->navigationBar()->effectiveTitleAttributes().foregroundColor, Color::white());
  EXPECT_FALSE(nav->screenshotImgs);  // the screenshot machinery stays idle
  EXPECT_FALSE(tabs->tabBar()->isHidden());
  auto detail = s.screen();
  nav->pushViewController_animated(detail, true);
  // The test never sets this flag: the push sets it on the incoming screen. The root keeps it
  // false, which is why the tab bar can return when the stack goes back to home.
  EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
  EXPECT_FALSE(home->hidesBottomBarWhenPushed());
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  // Lets the animated push end before the pop starts, so the two transitions do not overlap.
  s.loop.advance(1);
  nav->popViewControllerAnimated(true);
  EXPECT_FALSE(tabs->tabBar()->isHidden());
}

// The first screen of this stack is only a placeholder below the browser. A pop that would uncover
// it takes the whole presented stack away instead.
TEST(BaseNavigationController, GoingBackToThePlaceholderDismissesTheStack) {
  Stack s;
  auto root = s.screen();
  s.show(root);
  auto browser = s.screen();
  auto nav = NavigationController::make<BaseNavigationController>(s.screen());
  nav->pushViewController_animated(browser, false);
  root->presentViewController_animated_completion(nav, false);
  // Null tells the caller that no screen was popped. Without animation the presentation is gone at
  // once, so the next check needs no loop advance.
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The edge swipe goes back as the back control does: over the placeholder the whole
// stack slides away (animated), and the screen that presented it is back.
TEST(BaseNavigationController, TheEdgeSwipeBackToThePlaceholderDismissesTheStack) {
  Stack s;
  auto root = s.screen();
  s.show(root);
  // Three screens are needed: the first swipe goes from page to browser as a plain pop, and the
  // second meets the placeholder.
  auto placeholder = s.screen(), browser = s.screen(), page = s.screen();
  auto nav = NavigationController::make<BaseNavigationController>(placeholder);
  nav->pushViewController_animated(browser, false);
  nav->pushViewController_animated(page, false);
  root->presentViewController_animated_completion(nav, false);
  s.loop.advance(1);
  // Above the browser the swipe pops as usual.
  s.window->drag({2, 300}, {300, 300});
  s.loop.advance(1);
  EXPECT_EQ(nav->topViewController(), browser);
  ASSERT_EQ(root->presentedViewController(), nav);
  // The same drag as before, but now only the placeholder lies below the browser, so it starts a
  // dismissal.
  s.window->drag({2, 300}, {300, 300});
  EXPECT_TRUE(nav->isBeingDismissed());
  EXPECT_EQ(root->presentedViewController(), nav) << "the dismissal is animated";
  s.loop.advance(1);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(root->appearanceState(), ViewController::AppearanceState::Appeared);
  // The last subview is the frontmost one, so nothing of the dismissed stack is left over the
  // root's view.
  EXPECT_EQ(s.window->subviews().back(), root->view());
}

// Two picture stacks are compared: the navigation controller's own and its animator's. With
// animated pushes both hold one picture fewer than there are screens.
TEST(VNTNavigationController, KeepsOnePicturePerScreenBelowTheTop) {
  Stack s;
  auto nav = NavigationController::make<VNTNavigationController>(s.screen());
  s.show(nav);
  ASSERT_TRUE(nav->screenshotImgs);
  auto a = s.screen(), b = s.screen(), c = s.screen();
  for (auto& vc : {a, b, c}) {
    nav->pushViewController_animated(vc, true);
    s.loop.advance(1);
  }
  // The root, a and b lie below c, so four screens give three pictures.
  EXPECT_EQ(nav->screenshotImgs->size(), 3u);
  EXPECT_EQ(nav->animationController()->screenShotArray().size(), 3u);
  // Popping three screens at once: both stacks keep one picture per screen below.
  nav->popToViewController_animated(a, true);
  s.loop.advance(1);
  // The stack is now the root and a, so the root's picture alone remains in both.
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_EQ(nav->screenshotImgs->size(), 1u);
  EXPECT_EQ(nav->animationController()->screenShotArray().size(), 1u);
  // Without animation only the navigation controller's own stack changes.
  nav->pushViewController_animated(b, false);
  // The root and a now lie below b, so the controller holds 2 pictures while the animator still
  // has the 1 from before.
  EXPECT_EQ(nav->screenshotImgs->size(), 2u);
  EXPECT_EQ(nav->animationController()->screenShotArray().size(), 1u);
  nav->popToRootViewControllerAnimated(false);
  // Both must end empty although they held different numbers, 2 and 1, before this pop.
  EXPECT_TRUE(nav->screenshotImgs->empty());
  EXPECT_TRUE(nav->animationController()->screenShotArray().empty());
}

TEST(VNTNavigationController, EdgeDragPopsBeyondFortyPointsAndReturnsBelow) {
  Stack s;
  auto nav = NavigationController::make<VNTNavigationController>(s.screen());
  s.show(nav);
  // At the root a drag does nothing.
  s.window->drag({5, 300}, {200, 300});
  s.loop.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  auto top = s.screen();
  nav->pushViewController_animated(top, false);
  s.window->drag({5, 300}, {40, 300});  // 35 points: back it goes
  s.loop.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  // A drag that falls short must leave no trace: the view is back in place and the cover is off
  // the screen.
  EXPECT_TRUE(nav->view()->transform().isIdentity());
  EXPECT_FALSE(nav->coverView->superview());
  // 145 points, past the limit, so the top screen is popped.
  s.window->drag({5, 300}, {150, 300});
  s.loop.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(nav->view()->transform().isIdentity());
  EXPECT_FALSE(nav->screenshotImgView->superview());
}

TEST(AnimationContoller, ClassOperationsMakeAnAnimatorForTheOperationAndItsStack) {
  Stack s;
  auto nav = NavigationController::make<VNTNavigationController>(s.screen());
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({nav});
  s.show(tabs);
  // The stack is already on screen here, since isTabbarExist depends on what the window's root is.
  auto push = AnimationContoller::AnimationControllerWithOperation_NavigationController(NavigationControllerOperation::Push, nav);
  EXPECT_EQ(push->navigationOperation, NavigationControllerOperation::Push);
  EXPECT_EQ(push->navigationController(), nav);
  EXPECT_TRUE(push->isTabbarExist);  // the stack is a tab of the window's root
  // The class operation makes a new animator and does not hand out the one the stack keeps for
  // itself.
  EXPECT_NE(push, nav->animationController());
  auto pop = AnimationContoller::AnimationControllerWithOperation(NavigationControllerOperation::Pop);
  EXPECT_EQ(pop->navigationOperation, NavigationControllerOperation::Pop);
  // Made without a stack, the animator has none to ask about a tab bar, so the flag stays false.
  EXPECT_EQ(pop->navigationController(), nullptr);
  EXPECT_FALSE(pop->isTabbarExist);
}
