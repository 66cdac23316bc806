// The desktop's Escape key as the back of what is in front: alerts cancel, a pop-up
// closes as a tap outside closes it (or stays when a tap would not), a pushed screen
// goes back the way its bar or its edge swipe would, and a stack's first screen stays.

#include <gtest/gtest.h>

#include "os/ui/AlertController.h"
#include "os/ui/AlertView.h"
#include "os/ui/Escape.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/TextField.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace escape_test {

using namespace os;
using namespace os::ui;

namespace {

struct Screens {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  ViewControllerRef root = std::make_shared<ViewController>();
  NavigationControllerRef nav = NavigationController::make(root);
  ViewControllerRef pushed = std::make_shared<ViewController>();
  Screens() {
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController_animated(pushed, false);
    loop.runUntilIdle();
  }
  bool escape() {
    bool took = pressEscape(window);
    loop.advance(1);
    return took;
  }
  std::size_t depth() const { return nav->viewControllers().size(); }
};

struct Clicks : AlertViewDelegate {
  std::vector<long> clicked;
  void alertView_clickedButtonAtIndex(AlertView&, long index) override { clicked.push_back(index); }
};

// A pop-up of the kind the screens show on the window: a cover over the whole window
// (closed by a tap on it when `tapCloses`) and a panel in the middle above it.
struct PopUp {
  ViewRef cover = std::make_shared<View>();
  ViewRef panel = std::make_shared<View>(makeRect(40, 200, 295, 260));
  int taps = 0;
  PopUp(Window& window, bool tapCloses) {
    cover->setFrame(window.bounds());
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction([this](GestureRecognizer&) {
      ++taps;
      cover->removeFromSuperview();
      panel->removeFromSuperview();
    });
    if (tapCloses) cover->addGestureRecognizer(tap);
    window.addSubview(cover);
    window.addSubview(panel);
  }
  bool shown() const { return static_cast<bool>(cover->superview()); }
};

}  // namespace

TEST(Escape, CancelsAlertsAndSheetsWithTheirCancelButton) {
  Screens s;
  auto clicks = std::make_shared<Clicks>();
  auto alert = std::make_shared<AlertView>("警告", "请文明发言", clicks, "确定", std::vector<std::string>{});
  alert->show();
  EXPECT_TRUE(s.escape());
  EXPECT_EQ(clicks->clicked, (std::vector<long>{0}));
  EXPECT_FALSE(alert->superview());
  EXPECT_EQ(s.depth(), 2u) << "the screen under the alert stays";

  // Without a cancel button the alert takes the key and stays.
  auto choice = std::make_shared<AlertView>("提示", "", clicks, "", std::vector<std::string>{"好"});
  choice->show();
  EXPECT_TRUE(s.escape());
  EXPECT_TRUE(choice->isVisible());
  choice->tapButtonAtIndex(0);

  auto sheet = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(), "取消", "举报",
                                             std::vector<std::string>{"拉黑"});
  sheet->show();
  EXPECT_TRUE(s.escape());
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(s.depth(), 2u);

  // An action-style alert presented over the screen runs its cancel action.
  std::vector<std::string> ran;
  auto controller = AlertController::alertControllerWithTitle_message_preferredStyle("", "保存?", AlertControllerStyle::Alert);
  for (const char* title : {"确定", "取消"})
    controller->addAction(AlertAction::actionWithTitle_style_handler(
        title, std::string(title) == "取消" ? AlertActionStyle::Cancel : AlertActionStyle::Default,
        [&](AlertAction& a) { ran.push_back(a.title()); }));
  s.pushed->presentViewController_animated_completion(controller, false);
  s.loop.runUntilIdle();
  EXPECT_TRUE(s.escape());
  EXPECT_EQ(ran, (std::vector<std::string>{"取消"}));
  EXPECT_FALSE(s.pushed->presentedViewController());
  EXPECT_EQ(s.depth(), 2u);
}

TEST(Escape, APopUpClosesAsATapOutsideClosesIt) {
  struct Case {
    bool tapCloses;
    bool closed;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tapCloses);
    Screens s;
    PopUp popUp(*s.window, c.tapCloses);
    EXPECT_TRUE(s.escape());
    EXPECT_EQ(popUp.shown(), !c.closed);
    EXPECT_EQ(s.depth(), 2u) << "the screen under the pop-up stays";
  }

  // A toast takes no touches: the key passes it to the screen, which goes back.
  Screens s;
  auto toast = std::make_shared<View>(s.window->bounds());
  toast->setUserInteractionEnabled(false);
  s.window->addSubview(toast);
  EXPECT_TRUE(s.escape());
  EXPECT_EQ(s.depth(), 1u);
}

TEST(Escape, APushedScreenGoesBackAsItsBarOrItsSwipeWould) {
  {
    Screens s;  // the bar's back button
    EXPECT_TRUE(s.escape());
    EXPECT_EQ(s.depth(), 1u);
    EXPECT_FALSE(s.escape()) << "the first screen of a stack has no way back";
    EXPECT_EQ(s.depth(), 1u);
  }
  {
    Screens s;  // a left item of the screen's own is its back
    int backs = 0;
    auto item = BarButtonItem::withTitle("返回", BarButtonItemStyle::Plain, [&](BarButtonItem&) { ++backs; });
    s.pushed->navigationItem()->setLeftBarButtonItem(item);
    s.loop.runUntilIdle();
    EXPECT_TRUE(s.escape());
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(s.depth(), 2u);
  }
  for (bool swipe : {true, false}) {
    SCOPED_TRACE(swipe);
    Screens s;  // no bar: the edge swipe's pop, where the screen allows the swipe
    s.nav->setNavigationBarHidden(true);
    s.nav->interactivePopGestureRecognizer()->setEnabled(swipe);
    EXPECT_EQ(s.escape(), swipe);
    EXPECT_EQ(s.depth(), swipe ? 1u : 2u);
  }
}

// Escape takes an alert's cancel button, or a plain button that says cancel; Return
// takes the alert's default button: the only one besides that (a lone one included).
TEST(Escape, AlertsTakeEscapeByTheirCancelAndReturnByTheirDefaultButton) {
  struct Case {
    const char* cancel;
    std::vector<std::string> others;
    long escapeTakes, returnTakes;  // -1: the alert stays
  } cases[] = {
      {"取消", {"确定"}, 0, 1},          {"", {"取消", "确定"}, 0, 1}, {"确定", {}, 0, 0},
      {"", {"好"}, -1, 0},               {"", {"甲", "乙", "丙"}, -1, -1}, {"取消", {"甲", "乙"}, 0, -1},
  };
  for (const Case& c : cases) {
    for (bool byReturn : {false, true}) {
      SCOPED_TRACE(testing::Message() << (byReturn ? "Return " : "Escape ") << c.cancel << "+" << c.others.size());
      Screens s;
      auto clicks = std::make_shared<Clicks>();
      auto alert = std::make_shared<AlertView>("提示", "确定结束直播吗？", clicks, c.cancel, c.others);
      alert->show();
      EXPECT_TRUE(byReturn ? pressReturn(s.window) : pressEscape(s.window));
      s.loop.advance(1);
      long takes = byReturn ? c.returnTakes : c.escapeTakes;
      if (takes < 0) {
        EXPECT_TRUE(clicks->clicked.empty());
        EXPECT_TRUE(alert->isVisible());
      } else {
        EXPECT_EQ(clicks->clicked, (std::vector<long>{takes}));
        EXPECT_FALSE(alert->isVisible());
      }
      EXPECT_EQ(s.depth(), 2u) << "the screen under the alert stays";
    }
  }

  // An action-style alert: Escape its cancel action, Return the other.
  for (bool byReturn : {false, true}) {
    Screens s;
    std::vector<std::string> ran;
    auto controller = AlertController::alertControllerWithTitle_message_preferredStyle("", "保存?", AlertControllerStyle::Alert);
    for (const char* title : {"取消", "保存"})
      controller->addAction(AlertAction::actionWithTitle_style_handler(
          title, AlertActionStyle::Default, [&](AlertAction& a) { ran.push_back(a.title()); }));
    s.pushed->presentViewController_animated_completion(controller, false);
    s.loop.runUntilIdle();
    EXPECT_TRUE(byReturn ? pressReturn(s.window) : pressEscape(s.window));
    s.loop.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{byReturn ? "保存" : "取消"}));
    EXPECT_FALSE(s.pushed->presentedViewController());
  }

  // With no alert in front Return is the focused input's.
  Screens s;
  EXPECT_FALSE(pressReturn(s.window));
}

// With the keyboard up Escape first puts it away, as a tap beside the field does: the
// typed text stays and so does the screen; the next Escape goes back.
TEST(Escape, TheKeyboardGoesDownFirst) {
  Screens s;
  Keyboard::shared().resetForTesting();
  auto field = std::make_shared<TextField>(makeRect(20, 300, 300, 30));
  s.pushed->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  field->insertText("说点什么");
  s.loop.advance(1);
  ASSERT_TRUE(Keyboard::shared().isVisible());
  EXPECT_TRUE(s.escape());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_EQ(field->text(), "说点什么");
  EXPECT_EQ(s.depth(), 2u);
  EXPECT_TRUE(s.escape());
  EXPECT_EQ(s.depth(), 1u);
}

// A pop-up a screen lays over its whole stack (in the navigation controller's view,
// above the bar) closes first, as a tap outside closes it; the screen stays.
TEST(Escape, APopUpOverTheStackClosesBeforeTheScreenGoesBack) {
  Screens s;
  auto cover = std::make_shared<View>(s.window->bounds());
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction([&cover](GestureRecognizer&) { cover->removeFromSuperview(); });
  cover->addGestureRecognizer(tap);
  cover->addSubview(std::make_shared<View>(makeRect(30, 200, 315, 260)));
  s.nav->view()->addSubview(cover);
  EXPECT_TRUE(s.escape());
  EXPECT_FALSE(cover->superview());
  EXPECT_EQ(s.depth(), 2u);
  EXPECT_TRUE(s.escape());
  EXPECT_EQ(s.depth(), 1u);
}

// A screen shown inside another's view (not a child of it) presents a stack of its
// own: that stack is the front, whoever presented it. Escape goes back in it, one
// screen at a time, and only then reaches the screen that holds the presenter.
TEST(Escape, AStackPresentedFromInsideAScreensViewIsTheFront) {
  struct Room : ViewController {
    int escapes = 0;
    bool handleEscape() override { return ++escapes, true; }
  };
  Screens s;
  auto room = std::make_shared<Room>();
  s.nav->pushViewController_animated(room, false);
  auto overlay = std::make_shared<ViewController>();
  room->view()->addSubview(overlay->view());
  auto picture = std::make_shared<ViewController>();
  auto stack = NavigationController::make(std::make_shared<ViewController>());
  stack->pushViewController_animated(picture, false);
  overlay->presentViewController_animated_completion(stack, false);
  s.loop.runUntilIdle();
  EXPECT_EQ(frontScreen(s.window), picture);

  EXPECT_TRUE(s.escape());
  EXPECT_EQ(room->escapes, 0) << "the room under the presented stack heard the key";
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_EQ(s.depth(), 3u);

  overlay->dismissViewControllerAnimated_completion(false);
  EXPECT_EQ(frontScreen(s.window), room);
  EXPECT_TRUE(s.escape());
  EXPECT_EQ(room->escapes, 1);
}

}  // namespace escape_test
