/*
 * Pins the order of life-cycle calls as screens are loaded, pushed, popped, presented, nested and
 * switched between tabs. Probe controllers append to one shared log, and a test compares what was
 * written since its last look. Unanimated changes finish within the call; animated ones make their
 * first calls at once and the rest when the loop has advanced by the transition's length, which is
 * also when a screen nobody else holds is released. The last tests leave the log aside and look at
 * the responder chain, titles, status bar style and selector names.
 */
#include <gtest/gtest.h>

#include "os/ui/NavigationController.h"
#include "os/ui/TabBarController.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {

using Log = std::vector<std::string>;

// Writes every life-cycle call it gets, "name:call", into a shared log.
class Probe : public ViewController {
 public:
  Probe(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
  // The log is held by shared pointer, so a probe that is released late still has somewhere to
  // write.
  ~Probe() override { log_->push_back(name_ + ":release"); }
  void viewDidLoad() override { log_->push_back(name_ + ":didLoad"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ":willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ":didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ":willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ":didDisappear"); }

 private:
  std::string name_;
  std::shared_ptr<Log> log_;
};

// Holds what a test needs to show screens. All probes made here share one log, so calls to
// different screens can be compared in a single sequence.
struct Screens {
  px::test::MainLoop loop;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<Probe> make(const std::string& name) { return std::make_shared<Probe>(name, log); }
  // Returns the log since the last call.
  Log take() {
    Log out = *log;
    // Cleared in place and not replaced, because the probes point to this same vector.
    log->clear();
    return out;
  }
  void show(const ViewControllerRef& root) {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The appearance calls of a new root are read only after the loop has run dry.
    loop.runUntilIdle();
  }
};

}  // namespace

TEST(ViewController, ViewLoadsOnceOnFirstAccess) {
  Screens s;
  auto a = s.make("A");
  EXPECT_FALSE(a->isViewLoaded());
  ViewRef v = a->view();
  EXPECT_TRUE(a->isViewLoaded());
  // The second access returns the same view, and the log below shows that it did not load again.
  EXPECT_EQ(a->view(), v);
  EXPECT_EQ(s.take(), (Log{"A:didLoad"}));
  EXPECT_EQ(v->viewController(), a);
  EXPECT_EQ(ViewController::forView(v.get()), a);
}

TEST(ViewController, WindowRootAppearsAndLeavesWhenReplaced) {
  Screens s;
  auto a = s.make("A");
  s.show(a);
  EXPECT_EQ(s.take(), (Log{"A:didLoad", "A:willAppear", "A:didAppear"}));
  auto b = s.make("B");
  s.window->setRootViewController(b);
  s.loop.runUntilIdle();
  // A replaced root leaves completely before the new one starts to appear; in a push the calls of
  // the two screens interleave instead.
  EXPECT_EQ(s.take(), (Log{"B:didLoad", "A:willDisappear", "A:didDisappear", "B:willAppear", "B:didAppear"}));
}

TEST(ViewController, PushAndPopOrderTheCallsAndReleaseThePoppedScreen) {
  Screens s;
  auto a = s.make("A");
  auto nav = NavigationController::make(a);
  s.show(nav);
  s.take();

  auto b = s.make("B");
  nav->pushViewController_animated(b, false);
  // The new view loads first, then both screens get their "will" call, then both their "did" call,
  // the leaving screen first each time.
  EXPECT_EQ(s.take(), (Log{"B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
  EXPECT_EQ(b->navigationController(), nav);

  auto c = s.make("C");
  nav->pushViewController_animated(c, true);
  EXPECT_EQ(s.take(), (Log{"C:didLoad", "B:willDisappear", "C:willAppear"}));
  EXPECT_TRUE(nav->isTransitioning());
  // Only after the full duration do the "did" calls arrive and the transition end.
  s.loop.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(s.take(), (Log{"B:didDisappear", "C:didAppear"}));
  EXPECT_EQ(c->view()->frame(), nav->view()->bounds());

  std::weak_ptr<Probe> weakC = c;
  // From here the test watches C through a weak pointer, so it can tell when the navigation
  // controller lets go of it.
  c.reset();
  ViewControllerRef popped = nav->popViewControllerAnimated(true);
  EXPECT_EQ(popped.get(), weakC.lock().get());
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(s.take(), (Log{"C:willDisappear", "B:willAppear"}));
  // The returned pointer was the test's last strong hold. C must still live through the animation
  // to get its "did" call, and is released right after it.
  popped.reset();
  s.loop.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(s.take(), (Log{"C:didDisappear", "B:didAppear", "C:release"}));
  EXPECT_TRUE(weakC.expired());
}

TEST(ViewController, PresentAndDismissOrderTheCalls) {
  Screens s;
  auto a = s.make("A");
  auto nav = NavigationController::make(a);
  s.show(nav);
  s.take();

  auto m = s.make("M");
  bool presented = false;
  // The completion sets a flag that must still wait for the transition, like the "did" calls.
  a->presentViewController_animated_completion(m, true, [&] { presented = true; });
  EXPECT_EQ(m->presentingViewController(), nav);  // the outermost container presents
  EXPECT_EQ(nav->presentedViewController(), m);
  EXPECT_EQ(nav->visibleViewController(), m);
  EXPECT_EQ(s.take(), (Log{"M:didLoad", "A:willDisappear", "M:willAppear"}));
  s.loop.advance(ViewController::kModalTransitionDuration);
  EXPECT_TRUE(presented);
  // Here the arriving screen gets its "did" call before the leaving one, the reverse of a push.
  EXPECT_EQ(s.take(), (Log{"M:didAppear", "A:didDisappear"}));
  EXPECT_EQ(nav->view()->superview(), nullptr);  // covered: out of the window
  EXPECT_EQ(m->view()->window(), s.window);

  // A second presentation over a presenting controller does nothing.
  auto other = s.make("O");
  bool otherShown = false;
  // Not animated, so a presentation that went ahead would have run its completion by now.
  a->presentViewController_animated_completion(other, false, [&] { otherShown = true; });
  EXPECT_FALSE(otherShown);
  EXPECT_EQ(nav->presentedViewController(), m);

  std::weak_ptr<Probe> weakM = m;
  m.reset();
  bool dismissed = false;
  // The locked pointer lasts only for this statement. Afterwards the ongoing dismissal keeps M
  // alive until its last call, and the release comes at the very end.
  weakM.lock()->dismissViewControllerAnimated_completion(true, [&] { dismissed = true; });
  EXPECT_EQ(s.take(), (Log{"M:willDisappear", "A:willAppear"}));
  s.loop.advance(ViewController::kModalTransitionDuration);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(s.take(), (Log{"A:didAppear", "M:didDisappear", "M:release"}));
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(nav->view()->window(), s.window);
}

// A screen that another shows inside its own view, not as a child (its host tells it
// of its appearances by hand), presents over its host: the presented screen gets its
// calls, the host leaves and comes back, and the hosted view stays inside the host's.
TEST(ViewController, AScreenHostedInAnothersViewPresentsOverItsHost) {
  Screens s;
  auto a = s.make("A");
  auto nav = NavigationController::make(a);
  s.show(nav);
  auto hosted = s.make("H");
  // Only the view is added and no child relation is made, so H gets no appearance calls of its
  // own; loading its view is logged and dropped by the take below.
  a->view()->addSubview(hosted->view());
  s.take();

  auto m = s.make("M");
  hosted->presentViewController_animated_completion(m, true);
  EXPECT_EQ(hosted->presentedViewController(), m);
  EXPECT_EQ(s.take(), (Log{"M:didLoad", "A:willDisappear", "M:willAppear"}));
  s.loop.advance(ViewController::kModalTransitionDuration);
  EXPECT_EQ(s.take(), (Log{"M:didAppear", "A:didDisappear"}));
  EXPECT_EQ(nav->view()->superview(), nullptr);  // covered: out of the window
  EXPECT_EQ(hosted->view()->superview(), a->view());

  m->dismissViewControllerAnimated_completion(true);
  EXPECT_EQ(s.take(), (Log{"M:willDisappear", "A:willAppear"}));
  s.loop.advance(ViewController::kModalTransitionDuration);
  // No release follows here, unlike in the test above, because `m` is still held.
  EXPECT_EQ(s.take(), (Log{"A:didAppear", "M:didDisappear"}));
  EXPECT_EQ(hosted->presentedViewController(), nullptr);
  EXPECT_EQ(nav->view()->window(), s.window);
  EXPECT_EQ(hosted->view()->superview(), a->view());
}

TEST(ViewController, DismissingTheLowerOfTwoPresentedScreensRemovesBoth) {
  Screens s;
  auto a = s.make("A");
  s.show(a);
  auto m1 = s.make("M1");
  auto m2 = s.make("M2");
  a->presentViewController_animated_completion(m1, false);
  m1->presentViewController_animated_completion(m2, false);
  s.take();
  a->dismissViewControllerAnimated_completion(false);
  // M1 gets no calls: M2 already covered it, so only the screen on top leaves and only A comes
  // back. Both are nevertheless taken down, as the checks below show.
  EXPECT_EQ(s.take(), (Log{"M2:willDisappear", "A:willAppear", "A:didAppear", "M2:didDisappear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(m1->presentedViewController(), nullptr);
  EXPECT_EQ(m1->view()->superview(), nullptr);
  EXPECT_EQ(m2->view()->superview(), nullptr);
}

TEST(ViewController, TabSwitchesMoveAppearanceBetweenTabs) {
  Screens s;
  auto a = s.make("A");
  auto b = s.make("B");
  auto nav = NavigationController::make(a);
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({nav, b});
  s.show(tabs);
  // B is missing because a tab's view is not loaded until the tab is first selected.
  EXPECT_EQ(s.take(), (Log{"A:didLoad", "A:willAppear", "A:didAppear"}));
  // A sits inside the navigation controller, so the tab controller is found through more than one
  // parent.
  EXPECT_EQ(a->tabBarController(), tabs);

  tabs->setSelectedIndex(1);
  EXPECT_EQ(s.take(), (Log{"B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
  // Selecting the current tab again must cause no calls.
  tabs->setSelectedIndex(1);
  EXPECT_TRUE(s.take().empty());
  tabs->setSelectedIndex(0);
  // B was loaded on the first switch, and A at the start, so no load appears here.
  EXPECT_EQ(s.take(), (Log{"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}));
}

TEST(ViewController, ChildrenFollowTheirParentsAppearance) {
  Screens s;
  auto parent = s.make("P");
  auto child = s.make("C");
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  // Adding goes in this order: child relation, view, then the "did move" notice. Removal below
  // mirrors it, with the "will move" notice to null first and the relation cut last.
  child->didMoveToParentViewController(parent.get());
  // Both views were loaded while being put together; dropping those entries leaves only the
  // appearance calls.
  s.take();
  s.show(parent);
  // For each step the parent is told before its child.
  EXPECT_EQ(s.take(), (Log{"P:willAppear", "C:willAppear", "P:didAppear", "C:didAppear"}));
  EXPECT_EQ(child->parentViewController(), parent);
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_TRUE(parent->childViewControllers().empty());
  EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST(ViewController, ResponderChainRunsFromViewToControllerToSuperview) {
  Screens s;
  auto a = s.make("A");
  s.show(a);
  auto sub = std::make_shared<View>(makeRect(0, 0, 10, 10));
  a->view()->addSubview(sub);
  EXPECT_EQ(sub->nextResponder(), a->view());
  EXPECT_EQ(a->view()->nextResponder(), a);
  // A root controller hands on to the window, where its view sits.
  EXPECT_EQ(a->nextResponder(), s.window);
}

TEST(ViewController, TitleReachesNavigationAndTabItems) {
  Screens s;
  auto a = s.make("A");
  a->setTitle("设置");
  // The title was set before either item was asked for, and both must still carry it.
  EXPECT_EQ(a->navigationItem()->title(), "设置");
  EXPECT_EQ(a->tabBarItem()->title(), "设置");
}

TEST(ViewController, StatusBarStyleIsRecorded) {
  class Light : public ViewController {
   public:
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
  };
  auto c = std::make_shared<Light>();
  c->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::LightContent);
  // The style is shared by the whole process, so a plain controller both shows the default answer
  // and puts the style back.
  std::make_shared<ViewController>()->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::Default);
}

TEST(ViewController, KeyboardHooksAnswerByName) {
  auto c = std::make_shared<ViewController>();
  EXPECT_TRUE(c->respondsToSelector("keyboardWillShowNotification"));
  EXPECT_TRUE(c->respondsToSelector("keyboardWillChangeFrame"));
  // Sharing the "keyboard" prefix is not enough; the name has to be one of the hooks.
  EXPECT_FALSE(c->respondsToSelector("keyboardSomethingElse"));
}
