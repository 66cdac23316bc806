// The desktop's Escape key as the back of what is in front: alerts cancel, a pop-up
// closes as a tap outside closes it (or stays when a tap would not), a pushed screen
// goes back the way its bar or its edge swipe would, and a stack's first screen stays.

#include <gtest/gtest.h>

#include "os/ui/AlertController.h"
#include "os/ui/AlertView.h"
#include "os/ui/Escape.h"
#include "os/ui/NavigationController.h"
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

}  // namespace escape_test
