/*
 * Checks what the base screen gives a subclass: set-up order, navigation bar items, keyboard
 * dismissal, the swipe back and the removal of observers. A small form screen records its hooks as
 * they run and can create its right bar item before or after calling the base set-up, which
 * decides whether that item is restyled. Most tests push it onto a navigation controller in a
 * visible window; the last one loads it alone so that it can be freed.
 */
#include <gtest/gtest.h>

#include "app/base/PXBaseViewController.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TextField.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {

class FormScreen : public PXBaseViewController {
 public:
  std::shared_ptr<TextField> field;
  std::shared_ptr<Button> button;
  int taps = 0;
  // Read inside setUI(), so it has to be chosen before the view loads; Form sets it ahead of the
  // push.
  bool rightBeforeBase = true;
  std::vector<std::string> order;
  void setUI() override {
    order.push_back("setUI");
    if (rightBeforeBase) navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle("保存"));
    PXBaseViewController::setUI();
    if (!rightBeforeBase) navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle("保存"));
    field = std::make_shared<TextField>(makeRect(20, 100, 300, 40));
    button = std::make_shared<Button>(makeRect(20, 300, 100, 44));
    // Captures a plain this: the screen owns the button, so a shared pointer held in the action
    // would keep the screen alive for ever.
    button->addAction_forControlEvents([this](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
    view()->addSubview(field);
    view()->addSubview(button);
  }
  void addNotificationObserver() override {
    order.push_back("addNotificationObserver");
    // shared_from_this() needs the screen to be owned by a shared_ptr already. The handler is
    // empty because only the number of observations matters.
    NotificationCenter::defaultCenter().addObserver(shared_from_this(), "SomethingHappened", [](const Notification&) {});
  }
};

struct Form {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<FormScreen> screen = std::make_shared<FormScreen>();
  std::shared_ptr<NavigationController> nav;
  explicit Form(bool rightBeforeBase = true) {
    // The keyboard is shared by the process, so it is reset both here and in the destructor.
    Keyboard::shared().resetForTesting();
    screen->rightBeforeBase = rightBeforeBase;
    // A plain screen sits at the root, giving the form something to go back to: the stack holds
    // two, and popping leaves one.
    nav = NavigationController::make(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    loop.runUntilIdle();
    nav->pushViewController_animated(screen, false);
  }
  ~Form() {
    window->endEditing(true);
    Keyboard::shared().resetForTesting();
  }
};

}  // namespace

TEST(PXBaseViewController, SetsUpInOrderWithTheScreensLook) {
  Form f;
  EXPECT_EQ(f.screen->order, (std::vector<std::string>{"setUI", "addNotificationObserver"}));
  EXPECT_EQ(f.screen->view()->backgroundColor(), Color::rgb255(0xf0, 0xf0, 0xf0));
  auto back = std::dynamic_pointer_cast<Button>(f.screen->navigationItem()->leftBarButtonItem()->customView());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame().size, (Size{10, 18}));
  EXPECT_TRUE(back->imageForState(ControlStateNormal));
  // The right item made before the base setUI gets the screens' title look.
  auto a = f.screen->navigationItem()->rightBarButtonItem()->titleTextAttributesForState(ControlStateNormal);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->font->pointSize(), 16);
  EXPECT_EQ(*a->foregroundColor, Color::white());
  // The back arrow pops.
  back->sendActionsForControlEvents(ControlEventTouchUpInside);
  f.loop.advance(1);
  EXPECT_EQ(f.nav->viewControllers().size(), 1u);
}

TEST(PXBaseViewController, ARightItemMadeAfterTheBaseKeepsItsOwnLook) {
  Form f(false);
  // The base styles the right item it finds while its own setUI() runs, so one added afterwards
  // has no title attributes at all.
  EXPECT_FALSE(f.screen->navigationItem()->rightBarButtonItem()->titleTextAttributesForState(ControlStateNormal));
}

TEST(PXBaseViewController, BackgroundTapHidesTheKeyboardButButtonsKeepIt) {
  Form f;
  f.screen->field->becomeFirstResponder();
  // The button's frame is relative to the screen's view, while the tap is given in window
  // coordinates.
  Rect b = f.screen->button->convertRect_toView(f.screen->button->bounds(), nullptr);
  f.window->tap(gfx::rectCenter(b));
  EXPECT_EQ(f.screen->taps, 1);
  EXPECT_TRUE(f.screen->field->isFirstResponder());
  // Below both controls: the field ends at y 140 and the button at y 344 in the screen's view, so
  // this lands on bare background.
  f.window->tap({300, 500});
  EXPECT_FALSE(f.screen->field->isFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST(PXBaseViewController, TakesTheSwipeBackOnAppearing) {
  Form f;
  auto d = f.nav->interactivePopGestureRecognizer()->delegate();
  // The cast yields null for a delegate of another type, which cannot equal the live screen.
  EXPECT_EQ(dynamic_cast<PXBaseViewController*>(d.get()), f.screen.get());
}

TEST(PXBaseViewController, FreeingTheScreenRemovesItsObservations) {
  px::test::MainLoop loop;
  // Compared with a starting count instead of zero, as other observers may already be registered.
  std::size_t before = NotificationCenter::defaultCenter().observationCount();
  {
    auto s = std::make_shared<FormScreen>();
    // Loading the view runs addNotificationObserver(), which adds the one observation expected
    // next.
    s->view();
    EXPECT_EQ(NotificationCenter::defaultCenter().observationCount(), before + 1);
  }
  // Checked straight after the scope ends without running the loop, so the observation has to go
  // as the screen is destroyed.
  EXPECT_EQ(NotificationCenter::defaultCenter().observationCount(), before);
}
