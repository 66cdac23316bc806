/*
 * Checks the view controller helpers for keyboard notifications, tap-to-dismiss, navigation bars
 * and pushes that drop screens, along with the life-cycle record of KRViewController. The
 * KRUIViewController functions take an ordinary controller and keep their state with it, so
 * repeated calls must not add a second observation or tap view. Notifications and animations are
 * driven by a MainLoop, and a test has to advance it before a delayed effect can be seen. The
 * keyboard and the bar appearance are global, so tests that change them restore them at the end.
 */
#include <gtest/gtest.h>

#include "framework/screen/KRViewController.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Keyboard.h"
#include "os/ui/TextField.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// Counts deliveries by handler. The overrides do not call the base class.
class Counting : public ViewController {
 public:
  std::map<std::string, int> calls;
  void keyboardWillShowNotification(const Notification&) override { ++calls["willShow"]; }
  void keyboardDidShowNotification(const Notification&) override { ++calls["didShow"]; }
  void keyboardWillHideNotification(const Notification&) override { ++calls["willHide"]; }
  void keyboardWillChangeFrame(const Notification&) override { ++calls["change"]; }
};
}  // namespace

TEST(KRUIViewController, ListensOnceToEachChosenNotification) {
  px::test::MainLoop loop;
  Keyboard::shared().resetForTesting();
  auto vc = std::make_shared<Counting>();
  KRUIViewController::listenKeyboardEventWithFlag(*vc, 5);
  // 5 is 4 | 1 and 7 is 4 | 2 | 1. Two of the three bits are already observed, so this call adds
  // one notification and the list has three entries, not five.
  KRUIViewController::listenKeyboardEventWithFlag(*vc, 7);
  EXPECT_EQ(KRUIViewController::listenedKeyboardEvents(*vc),
            (std::vector<std::string>{Keyboard::kWillShowNotification, Keyboard::kWillHideNotification,
                                      Keyboard::kDidShowNotification}));
  auto window = std::make_shared<Window>();
  auto field = std::make_shared<TextField>(makeRect(0, 0, 100, 40));
  window->addSubview(field);
  field->becomeFirstResponder();
  // The did-show notification follows the will-show one after a delay, so time must pass before
  // the field gives up focus.
  loop.advance(1);
  field->resignFirstResponder();
  // Comparing the whole map also proves that no change notification arrived; a doubled observation
  // would show as 2.
  EXPECT_EQ(vc->calls, (std::map<std::string, int>{{"willShow", 1}, {"didShow", 1}, {"willHide", 1}}));
  KRUIViewController::stopListenKeyboardEvent(*vc);
  EXPECT_TRUE(KRUIViewController::listenedKeyboardEvents(*vc).empty());
  field->becomeFirstResponder();
  EXPECT_EQ(vc->calls["willShow"], 1);
  field->resignFirstResponder();
  Keyboard::shared().resetForTesting();
}

TEST(KRUIViewController, FreeingTheControllerEndsItsObservations) {
  px::test::MainLoop loop;
  // Other observers may already exist, so the checks are made relative to this number.
  std::size_t before = NotificationCenter::defaultCenter().observationCount();
  {
    auto vc = std::make_shared<Counting>();
    KRUIViewController::listenKeyboardEventWithFlag(*vc, 0);  // a set and nothing observed
    EXPECT_EQ(NotificationCenter::defaultCenter().observationCount(), before);
    // Two bits, two observations. The controller is freed at the end of this scope without an
    // explicit stop, and the count must return to its starting value.
    KRUIViewController::listenKeyboardEventWithFlag(*vc, 16 | 8);
    EXPECT_EQ(NotificationCenter::defaultCenter().observationCount(), before + 2);
  }
  EXPECT_EQ(NotificationCenter::defaultCenter().observationCount(), before);
}

TEST(KRUIViewController, TapOnTheBackgroundClosesTheKeyboard) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto vc = std::make_shared<ViewController>();
  window->setRootViewController(vc);
  window->makeKeyAndVisible();
  auto field = std::make_shared<TextField>(makeRect(0, 100, 200, 40));
  vc->view()->addSubview(field);
  KRUIViewController::endEditingWhenTapView(*vc);
  KRUIViewController::endEditingWhenTapView(*vc);  // once only
  auto tap = KRUIViewController::tapView(*vc);
  ASSERT_TRUE(tap);
  // The first subview lies at the bottom, so the text field above it still receives its own
  // touches.
  EXPECT_EQ(vc->view()->subviews().front(), tap);
  window->layoutIfNeeded();
  EXPECT_EQ(tap->frame(), vc->view()->bounds());
  field->becomeFirstResponder();
  // The field covers x 0 to 200 and y 100 to 140, so this point misses it and reaches the tap
  // view.
  window->tap({300, 500});
  EXPECT_FALSE(field->isFirstResponder());
  Keyboard::shared().resetForTesting();
}

TEST(KRUIViewController, HidesTheBarAfterItsSlideWhenAnimated) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto vc = std::make_shared<ViewController>();
  auto nav = NavigationController::make(vc);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  loop.runUntilIdle();
  KRUIViewController::sysnvc_setNavigationBarHidden_animated(*vc, true, true);
  // With animation the bar is moved up by 44 at once, but it is marked hidden only when the slide
  // is over, here after 0.3 seconds.
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_DOUBLE_EQ(nav->navigationBar()->y(), -44);
  loop.advance(0.3);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  KRUIViewController::sysnvc_setNavigationBarHidden(*vc, false);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  KRUIViewController::sysnvc_setBackgroudImageWithColor(*vc, Color::red());
  ASSERT_TRUE(NavigationBar::appearance().backgroundImage);
  EXPECT_EQ(NavigationBar::appearance().backgroundImage->size(), nav->navigationBar()->frame().size);
  EXPECT_FALSE(nav->navigationBar()->isTranslucent());
  // The background image was set on the shared appearance; clearing it keeps it out of later
  // tests.
  NavigationBar::appearance() = {};
}

TEST(KRViewController, RecordsItsStepsAndAppliesItsBarChoice) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto first = std::make_shared<ViewController>();
  auto nav = NavigationController::make(first);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  // Lets the initial display settle, so that the states below come from the push alone.
  loop.runUntilIdle();
  auto kr = std::make_shared<KRViewController>();
  // Value 2 asks for a hidden bar; it takes effect as the controller is pushed, not when it is
  // assigned.
  kr->navigationBarState = 2;
  EXPECT_EQ(kr->viewState, 0u);
  nav->pushViewController_animated(kr, true);
  // The animated push has begun but not ended, hence 2. It becomes 3 once the loop has run the
  // transition, and 5 after the pop.
  EXPECT_EQ(kr->viewState, 2u);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  loop.advance(1);
  EXPECT_EQ(kr->viewState, 3u);
  kr->setNavigationBarHidden(false);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(kr->viewState, 5u);
  EXPECT_NE(kr->description().find("<KRViewController: 0x"), std::string::npos);
}

TEST(KRUINavigationController, PushDroppingTheLastScreens) {
  px::test::MainLoop loop;
  auto make = [] { return std::make_shared<ViewController>(); };
  struct Case {
    std::size_t stack, n, left;
  } cases[] = {{3, 2, 2}, {2, 3, 3}, {2, 2, 1}, {1, 1, 1}};
  for (auto& c : cases) {
    auto nav = std::make_shared<NavigationController>();
    std::vector<ViewControllerRef> s;
    for (std::size_t i = 0; i < c.stack; ++i) s.push_back(make());
    nav->setViewControllers(s);
    auto top = make();
    // Drops the last n screens and adds the new one: with 3 screens and n = 2, one stays and the
    // result is 2. When n equals the stack size, only the new screen is left. When n exceeds it,
    // nothing is dropped, so 2 screens and n = 3 give 3.
    KRUINavigationController::pushViewController_popLastViewControllers_animated(*nav, top, c.n, false);
    EXPECT_EQ(nav->viewControllers().size(), c.left) << c.stack << "/" << c.n;
    EXPECT_EQ(nav->topViewController(), top);
    if (c.stack == 3 && c.n == 2) {
      // The screen that stays is the oldest one, since dropping starts from the top.
      EXPECT_EQ(nav->viewControllers().front(), s.front());
    }
  }
}
