/*
 * Shows alerts, action sheets and alert controllers in a real window and answers them by a tap at
 * a button's position or by its title. Recorder logs delegate calls as texts, so a single
 * comparison checks which calls came, with which index and in what order. The window is made key
 * and visible before anything is shown, and a main loop exists throughout.
 */
#include <gtest/gtest.h>

#include "os/ui/AlertController.h"
#include "os/ui/AlertView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// One delegate for both kinds of view. The did-dismiss entry also notes whether the alert still
// has a superview at that moment, which is how the test can tell that the callback comes after the
// view has left the window.
class Recorder : public AlertViewDelegate, public ActionSheetDelegate {
 public:
  std::vector<std::string> log;
  void alertView_clickedButtonAtIndex(AlertView& a, long i) override { log.push_back("click " + std::to_string(i)); }
  void alertView_willDismissWithButtonIndex(AlertView&, long i) override { log.push_back("will " + std::to_string(i)); }
  void alertView_didDismissWithButtonIndex(AlertView& a, long i) override {
    log.push_back("did " + std::to_string(i) + (a.superview() ? " shown" : " gone"));
  }
  void actionSheet_clickedButtonAtIndex(ActionSheet&, long i) override { log.push_back("sheet " + std::to_string(i)); }
};
}  // namespace

TEST(AlertView, ButtonsByIndexAndTheDelegateOrder) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto rec = std::make_shared<Recorder>();
  // The cancel title takes index 0 and the other titles follow from 1.
  auto alert = std::make_shared<AlertView>("提示", "确定退出吗？", rec, "取消", std::vector<std::string>{"确定"});
  alert->setTag(7);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
  alert->show();
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->superview(), window);
  // A finger on the second button.
  auto b = alert->buttonAtIndex(1);
  // Converting to a null view gives window coordinates, which tap expects; the button's own bounds
  // would point at the wrong place.
  window->tap(gfx::rectCenter(b->convertRect_toView(b->bounds(), nullptr)));
  EXPECT_EQ(rec->log, (std::vector<std::string>{"click 1", "will 1", "did 1 gone"}));
  EXPECT_FALSE(alert->isVisible());
}

TEST(ActionSheet, CancelIsLastAndTitlesFindButtons) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  auto rec = std::make_shared<Recorder>();
  // The destructive title comes first, then the others, then cancel: 举报 0, 拍照 1, 相册 2, 取消 3.
  // Tapping 相册 therefore logs "sheet 2", and the unknown title adds nothing.
  auto sheet = std::make_shared<ActionSheet>("", rec, "取消", "举报", std::vector<std::string>{"拍照", "相册"});
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  sheet->showInView(window);
  EXPECT_TRUE(sheet->tapButtonWithTitle("相册"));
  EXPECT_FALSE(sheet->tapButtonWithTitle("没有"));
  EXPECT_EQ(rec->log, (std::vector<std::string>{"sheet 2"}));
}

TEST(AlertController, AnActionDismissesThenRunsItsHandler) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  loop.runUntilIdle();
  auto alert = AlertController::alertControllerWithTitle_message_preferredStyle("提示", "", AlertControllerStyle::Alert);
  std::vector<std::string> log;
  alert->addAction(AlertAction::actionWithTitle_style_handler("取消", AlertActionStyle::Cancel, [&](AlertAction&) {
    // Looks at the presenter from inside the handler: it must already have let go of the alert, so
    // that a handler can present something else.
    log.push_back(root->presentedViewController() ? "handler while shown" : "handler after dismissal");
  }));
  alert->addTextFieldWithConfigurationHandler([](TextField& f) { f.setPlaceholder("昵称"); });
  root->presentViewController_animated_completion(alert, false);
  EXPECT_EQ(alert->textFields().front()->placeholder(), "昵称");
  // The button is looked up by the action object itself, not by its title.
  auto b = alert->buttonForAction(*alert->actions().front());
  ASSERT_TRUE(b);
  window->tap(gfx::rectCenter(b->convertRect_toView(b->bounds(), nullptr)));
  EXPECT_EQ(log, (std::vector<std::string>{"handler after dismissal"}));
  alert->tapActionWithTitle("取消");  // gone: a second tap does nothing
  EXPECT_EQ(log.size(), 1u);
}
