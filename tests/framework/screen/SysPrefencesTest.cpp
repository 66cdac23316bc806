/*
 * Checks the screen helpers, the system font sizes and the keyboard manager against a simulated
 * window, main loop and keyboard. The screen tests install a window provider, show a controller
 * tree and then read the current controller and the bar heights back through static calls. The
 * keyboard tests give a text field focus and take it away, then look at what reached the manager's
 * current delegate. The window provider, cached system version, shared keyboard and shared manager
 * outlive a single test, so the tests reset or replace what they touched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/screen/KRKeyboardManager.h"
#include "framework/screen/SysPrefences.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TabBarController.h"
#include "os/ui/TextField.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// Installs its window as the one the static helpers see and clears the provider on destruction, so
// a later test does not inherit it.
struct Shown {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  // The lambda holds its own shared reference, so the window lives as long as the provider does.
  Shown() { SysPrefences::setWindowProvider([w = window] { return w; }); }
  ~Shown() { SysPrefences::setWindowProvider(nullptr); }
  void show(const ViewControllerRef& root) {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    loop.runUntilIdle();
  }
};
}  // namespace

TEST(SysPrefences, CurrentControllerWalksTabsStacksAndPresentations) {
  Shown s;
  auto home = std::make_shared<ViewController>();
  auto nav = NavigationController::make(home);
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({nav, std::make_shared<ViewController>()});
  s.show(tabs);
  EXPECT_EQ(SysPrefences::currentViewController(), home);
  EXPECT_DOUBLE_EQ(SysPrefences::navigationBarHeight(), 44);
  EXPECT_DOUBLE_EQ(SysPrefences::tabBarHeight(), 49);
  // 554: the 667-point screen less 20 at the top, the navigation bar and the tab bar.
  EXPECT_DOUBLE_EQ(SysPrefences::validViewHeight(), 667 - 20 - 44 - 49);
  auto pushed = std::make_shared<ViewController>();
  nav->pushViewController_animated(pushed, false);
  auto modal = std::make_shared<ViewController>();
  // The walk now goes from the tabs to the selected stack, to its pushed top, and on to what that
  // presents.
  pushed->presentViewController_animated_completion(modal, false);
  EXPECT_EQ(SysPrefences::currentViewController(), modal);
  EXPECT_DOUBLE_EQ(SysPrefences::navigationBarHeight(), 0);  // nothing above the modal screen
  EXPECT_DOUBLE_EQ(SysPrefences::validViewHeight(), 667 - 20);
}

TEST(SysPrefences, ARootThatPresentsNothingIsCurrentAndNoWindowIsNothing) {
  Shown s;
  auto root = std::make_shared<ViewController>();
  s.show(root);
  EXPECT_EQ(SysPrefences::currentViewController(), root);
  EXPECT_EQ(SysPrefences::screenFrame(), makeRect(0, 0, 375, 667));
  // Replaces the provider set by the fixture; the fixture's destructor still clears it afterwards.
  SysPrefences::setWindowProvider([] { return WindowRef(); });
  EXPECT_EQ(SysPrefences::currentViewController(), nullptr);
}

TEST(KRUIFont, ScalesBySystemVersion) {
  struct Case {
    const char* version;
    // Point size expected when 17 is asked for. As text "10.0" sorts before "9.3", so that case
    // also catches versions compared as strings.
    double size;
  } cases[] = {{"9.3", 17}, {"10.0", 14}, {"11.2.5", 14}};
  for (auto& c : cases) {
    KRUIFont::resetVersionCacheForTesting();
    Application::shared().setPlatformVersion(c.version);
    EXPECT_DOUBLE_EQ(KRUIFont::kr_systemFontOfSize(17).pointSize(), c.size) << c.version;
    EXPECT_TRUE(KRUIFont::kr_boldSystemFontOfSize(17).isBold());
  }
  // Read once: a later version change is not seen until the cache is reset.
  Application::shared().setPlatformVersion("9.0");
  // Still 14, from the 11.2.5 of the last case; reading 9.0 afresh would give 17.
  EXPECT_DOUBLE_EQ(KRUIFont::kr_systemFontOfSize(17).pointSize(), 14);
  // Drops the cached version so that the next font call reads the 10.0 set below.
  KRUIFont::resetVersionCacheForTesting();
  Application::shared().setPlatformVersion("10.0");
}

TEST(SysPrefences, CloseKeyboardResignsTheFirstResponder) {
  Shown s;
  s.show(std::make_shared<ViewController>());
  auto f = std::make_shared<TextField>(makeRect(0, 100, 200, 40));
  s.window->addSubview(f);
  f->becomeFirstResponder();
  SysPrefences::closeKeyboard();
  EXPECT_FALSE(f->isFirstResponder());
  // Takes focus again, so the second way of closing has something to resign.
  f->becomeFirstResponder();
  KREndKeyWindowEditing();
  EXPECT_FALSE(f->isFirstResponder());
  Keyboard::shared().resetForTesting();
}

namespace {
// A delegate that is not a controller and answers only the hide operation.
class HideOnly : public Object {
  OS_CLASS(HideOnly, Object)
 public:
  int hides = 0;
};
// Makes the hide operation callable by name with one argument, which the handler ignores.
OS_REGISTER(HideOnly) {
  c.method("keyboardWillHideNotification", 1, [](HideOnly& h, const Args&) {
    ++h.hides;
    return Value();
  });
}
class Watching : public ViewController {
 public:
  int shows = 0;
  Rect end;
  void keyboardWillShowNotification(const Notification& n) override {
    ++shows;
    end = n.userInfo().get(Keyboard::kFrameEndUserInfoKey).boxed().rect;
  }
};
}  // namespace

TEST(KRKeyboardManager, ForwardsToTheOneDelegateWhatItAnswers) {
  px::test::MainLoop loop;
  Keyboard::shared().resetForTesting();
  auto m = KRKeyboardManager::shared();
  auto hide = std::make_shared<HideOnly>();
  m->setDelegate(hide);
  auto window = std::make_shared<Window>();
  auto field = std::make_shared<TextField>(makeRect(0, 0, 100, 40));
  window->addSubview(field);
  field->becomeFirstResponder();
  field->resignFirstResponder();
  // Focusing also announced a show, which this delegate does not answer and which must pass
  // without harm.
  EXPECT_EQ(hide->hides, 1);

  auto vc = std::make_shared<Watching>();
  m->setKeyboardDelegate(vc);
  m->removeKeyboardDelegate(hide.get());  // not the delegate: nothing changes
  EXPECT_EQ(m->delegate(), vc);
  field->becomeFirstResponder();
  EXPECT_EQ(vc->shows, 1);
  // The keyboard sits at the bottom edge: its top is at 667 - 216 = 451.
  EXPECT_EQ(vc->end, makeRect(0, 667 - 216, 375, 216));
  field->resignFirstResponder();
  m->removeKeyboardDelegate(vc.get());
  EXPECT_FALSE(m->delegate());
  // A delegate that goes away is simply not called.
  auto gone = std::make_shared<Watching>();
  m->setDelegate(gone);
  // Drops the last strong reference; the manager must not keep its delegate alive.
  gone.reset();
  field->becomeFirstResponder();
  field->resignFirstResponder();
  EXPECT_FALSE(m->delegate());
  Keyboard::shared().resetForTesting();
}

namespace {
// A delegate adopting the protocol: it wants the change of frame and the hide, and
// leaves the show to the empty default.
class Adopting : public Object, public KRKeyboardManagerDelegate {
 public:
  std::vector<std::string> calls;
  Rect end;
  void keyboardWillChangeFrameNotification(const Notification& n) override {
    calls.push_back(n.name());
    end = n.userInfo().get(Keyboard::kFrameEndUserInfoKey).boxed().rect;
  }
  void keyboardWillHideNotification(const Notification& n) override { calls.push_back(n.name()); }
};
// A controller adopting it too: its one override answers both ways, once.
class AdoptingController : public ViewController, public KRKeyboardManagerDelegate {
 public:
  int shows = 0;
  void keyboardWillShowNotification(const Notification&) override { ++shows; }
};
}  // namespace

TEST(KRKeyboardManager, ForwardsToADelegateAdoptingTheProtocol) {
  px::test::MainLoop loop;
  Keyboard::shared().resetForTesting();
  auto m = KRKeyboardManager::shared();
  auto window = std::make_shared<Window>();
  auto field = std::make_shared<TextField>(makeRect(0, 0, 100, 40));
  window->addSubview(field);

  auto d = std::make_shared<Adopting>();
  m->setDelegate(d);
  field->becomeFirstResponder();
  field->resignFirstResponder();
  // Focusing gives the first change of frame, resigning the second and then the hide.
  EXPECT_EQ(d->calls, (std::vector<std::string>{Keyboard::kWillChangeFrameNotification, Keyboard::kWillChangeFrameNotification,
                                                Keyboard::kWillHideNotification}));
  // The later change overwrote the earlier one: a top of 667 puts the keyboard just below the
  // screen.
  EXPECT_EQ(d->end, makeRect(0, 667, 375, 216)) << "the notification as posted, user info included";

  auto vc = std::make_shared<AdoptingController>();
  m->setDelegate(vc);
  field->becomeFirstResponder();
  field->resignFirstResponder();
  // A count of 2 would mean the show was delivered through both base classes.
  EXPECT_EQ(vc->shows, 1);
  m->removeKeyboardDelegate(vc.get());
  Keyboard::shared().resetForTesting();
}
