/*
 * Checks how a tab bar controller keeps its bar, its selected index and its screens in step. The
 * first test goes through a window: a tap lands on a bar button, the delegate is asked, and the
 * selection moves if the answer is yes. The others work on the controller without a window,
 * swapping the bar by key and pushing a screen that hides it. Each test creates the main loop
 * before any UI object.
 */
#include <gtest/gtest.h>

#include "os/ui/NavigationController.h"
#include "os/ui/TabBarController.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// Gives the same answer to each request and logs both callbacks with the screen's title, so one
// log shows their order as well as their number.
class Gate : public TabBarControllerDelegate {
 public:
  bool allow = true;
  std::vector<std::string> log;
  bool tabBarController_shouldSelectViewController(TabBarController&, ViewController& vc) override {
    log.push_back("should " + vc.title());
    return allow;
  }
  void tabBarController_didSelectViewController(TabBarController&, ViewController& vc) override {
    log.push_back("did " + vc.title());
  }
};
// The application's own bar (with extra room in the middle).
class WideBar : public TabBar {};
}  // namespace

TEST(TabBarController, TapsAskTheDelegateAndSelect) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto a = std::make_shared<ViewController>(), b = std::make_shared<ViewController>();
  a->setTitle("首页");
  b->setTitle("我的");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({a, b});
  auto gate = std::make_shared<Gate>();
  tabs->setDelegate(gate);
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  loop.runUntilIdle();
  window->layoutIfNeeded();
  // The bar fills the bottom edge of a 375 x 667 screen: 667 - 49 = 618.
  EXPECT_EQ(tabs->tabBar()->frame(), makeRect(0, 618, 375, 49));
  ASSERT_EQ(tabs->tabBar()->itemButtons().size(), 2u);
  auto second = tabs->tabBar()->itemButtons()[1];
  // The null target view asks for window coordinates, which is what the window's tap takes.
  Point p = gfx::rectCenter(second->convertRect_toView(second->bounds(), nullptr));
  gate->allow = false;
  window->tap(p);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(tabs->tabBar()->selectedItem(), a->tabBarItem());
  gate->allow = true;
  window->tap(p);
  EXPECT_EQ(tabs->selectedViewController(), b);
  // The refused tap leaves a lone "should"; the allowed one adds "should" and then "did".
  EXPECT_EQ(gate->log, (std::vector<std::string>{"should 我的", "should 我的", "did 我的"}));
  EXPECT_TRUE(second->selected);
}

TEST(TabBarController, TheBarIsReplacedByKeyAndKeepsTheItems) {
  px::test::MainLoop loop;
  auto tabs = std::make_shared<TabBarController>();
  auto a = std::make_shared<ViewController>();
  auto item = std::make_shared<TabBarItem>("首页", Image::filled(Color::gray(), {20, 20}), Image::filled(Color::green(), {20, 20}));
  item->setTitleTextAttributes_forState(TextAttributes::withColor(Color::red()), ControlStateSelectedBits);
  a->setTabBarItem(item);
  tabs->setViewControllers({a, std::make_shared<ViewController>()});
  auto bar = std::make_shared<WideBar>();
  // The swap happens before the controller's view is loaded, so the new bar has to take over the
  // items and the selection first and enter the view tree later.
  tabs->setValue_forKey(Value(bar), "tabBar");
  EXPECT_EQ(tabs->tabBar(), bar);
  EXPECT_EQ(tabs->valueForKey("tabBar").as<TabBar>(), bar);
  EXPECT_EQ(bar->items().size(), 2u);
  EXPECT_EQ(bar->selectedItem(), item);
  EXPECT_EQ(item->titleTextAttributesForState(ControlStateSelectedBits)->foregroundColor, Color::red());
  // Attributes set for the selected state must not leak into the normal one.
  EXPECT_FALSE(item->titleTextAttributesForState(ControlStateNormalBits));
  tabs->view();
  EXPECT_EQ(bar->superview(), tabs->view());
}

TEST(TabBarController, ABarHidingScreenInTheSelectedStackHidesTheBar) {
  px::test::MainLoop loop;
  auto nav = NavigationController::make(std::make_shared<ViewController>());
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({nav});
  auto detail = std::make_shared<ViewController>();
  detail->setHidesBottomBarWhenPushed(true);
  // Without animation the bar's state can be read right after the push and the pop.
  nav->pushViewController_animated(detail, false);
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(tabs->tabBar()->isHidden());
}
