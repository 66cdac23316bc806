// Push settings: the master switch and one switch per followed anchor, against the
// sample world (which keeps both), with refusals and paging scripted.

#include <gtest/gtest.h>

#include "me/settings/PXPushManagerController.h"
#include "os/system/UserDefaults.h"
#include "os/ui/LoadMoreFooter.h"
#include "tests/me/SettingsFixture.h"

namespace push_settings_test {

using devserver::Reply;

class PushSettingsTest : public px::test::MeScreensTest {
 protected:
  PushSettingsTest() {
    os::UserDefaults::standard().removeObjectForKey(PXPushManagerController::kAllSwitchOffKey);
    // 10004 follows 10002; it follows 10003 too here.
    world().follow("10004", "10003");
    signInAs("10004");
  }
  std::shared_ptr<PXPushManagerController> open() {
    auto screen = std::make_shared<PXPushManagerController>();
    show(screen);
    waitForCommand("mobile.publishNotice", ++listCalls_);
    return screen;
  }
  static std::shared_ptr<PXPushManagerCell> row(const std::shared_ptr<PXPushManagerController>& s, std::size_t r) {
    auto table = s->tableView();
    return std::dynamic_pointer_cast<PXPushManagerCell>(
        table->dataSource()->tableView_cellForRowAtIndexPath(*table, os::ui::IndexPath::forRow(r, 0)));
  }
  // A person flips the switch.
  void flip(const std::shared_ptr<os::ui::Switch>& sw) {
    sw->setOn(!sw->isOn());
    sw->sendActionsForControlEvents(os::ui::ControlEventValueChanged);
  }
  std::size_t listCalls_ = 0;
};

TEST_F(PushSettingsTest, AnAnchorsNoticeIsKeptByTheServerAndARefusalPutsTheSwitchBack) {
  auto screen = open();
  // A device where the key was never written: everything on and enabled.
  EXPECT_TRUE(screen->allSwitch()->isOn());
  ASSERT_EQ(screen->modelArray.size(), 2u);
  auto cell = row(screen, 0);
  EXPECT_TRUE(cell->stateSwitch->isOn());
  EXPECT_TRUE(cell->stateSwitch->isEnabled());
  std::string anchor = cell->attentionModel->uidText();

  flip(cell->stateSwitch);
  waitForCommand("mobile.publishNotice", ++listCalls_);
  auto p = lastParams("mobile.publishNotice");
  EXPECT_EQ(p.get("type").toInt(), 2);
  EXPECT_EQ(p.get("tid").str(), anchor);
  EXPECT_EQ(p.get("status").toInt(), 1);
  EXPECT_EQ(p.get("loginKey").str(), PXUserInfoManager::instance()->loginKey);
  EXPECT_EQ(screen->modelArray[0]->notice, 1);

  // Refused: the switch goes back, the model stays, the reason shows.
  server().queueReply("mobile.publishNotice", Reply::json(os::Dictionary{{"state", false}, {"msg", "操作太频繁"}}));
  flip(cell->stateSwitch);
  waitForCommand("mobile.publishNotice", ++listCalls_);
  EXPECT_FALSE(cell->stateSwitch->isOn());
  EXPECT_EQ(screen->modelArray[0]->notice, 1);
  EXPECT_TRUE(toastSoon("操作太频繁"));

  // The server kept the choice: a new visit shows it.
  auto again = open();
  ASSERT_EQ(again->modelArray.size(), 2u);
  for (auto& m : again->modelArray) EXPECT_EQ(m->notice, m->uidText() == anchor ? 1 : 0) << m->uidText();
}

TEST_F(PushSettingsTest, TheMasterSwitchIsStoredOnlyWhenTheServerAgrees) {
  auto screen = open();
  row(screen, 1)->attentionModel->notice = 1;  // one anchor already off
  server().queueReply("user.update", Reply::json(os::Dictionary{{"state", false}, {"msg", "稍后再试"}}));
  flip(screen->allSwitch());
  waitForCommand("user.update");
  EXPECT_TRUE(screen->allSwitch()->isOn());
  EXPECT_FALSE(os::UserDefaults::standard().objectForKey(PXPushManagerController::kAllSwitchOffKey).isNumber());
  EXPECT_TRUE(toastSoon("稍后再试"));

  flip(screen->allSwitch());
  waitForCommand("user.update", 2);
  EXPECT_EQ(lastParams("user.update").get("type").toInt(), 4);
  EXPECT_EQ(lastParams("user.update").get("notice").toInt(), 1);
  EXPECT_FALSE(screen->allSwitch()->isOn());
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey(PXPushManagerController::kAllSwitchOffKey));
  // Every anchor's switch is disabled and keeps its own position.
  EXPECT_FALSE(row(screen, 0)->stateSwitch->isEnabled());
  EXPECT_TRUE(row(screen, 0)->stateSwitch->isOn());
  EXPECT_FALSE(row(screen, 1)->stateSwitch->isEnabled());
  EXPECT_FALSE(row(screen, 1)->stateSwitch->isOn());
  EXPECT_TRUE(world().user("10004")->notice);  // the account keeps the flag as sent (1: all off)

  // The next visit starts from the stored state.
  auto again = open();
  EXPECT_FALSE(again->allSwitch()->isOn());
  EXPECT_FALSE(row(again, 0)->stateSwitch->isEnabled());
}

TEST_F(PushSettingsTest, PagesEndOnAnEmptyPageAndAFailedPageIsNotAskedAgain) {
  auto anchor = [](const char* uid) { return os::Dictionary{{"uid", uid}, {"name", uid}, {"notice", 0}}; };
  server().queueReply("mobile.publishNotice", Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{}}}));
  auto screen = open();
  EXPECT_TRUE(screen->modelArray.empty());
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0u);

  server().queueReply("mobile.publishNotice",
                      Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{anchor("1"), anchor("2")}}}));
  screen->refresh();
  waitForCommand("mobile.publishNotice", ++listCalls_);
  server().queueReply("mobile.publishNotice", Reply::dropped());
  screen->loadMore();
  waitForCommand("mobile.publishNotice", ++listCalls_);
  EXPECT_EQ(lastParams("mobile.publishNotice").get("pageIndex").toInt(), 2);
  EXPECT_EQ(screen->modelArray.size(), 2u);  // a failed page leaves the rows

  server().queueReply("mobile.publishNotice", Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{}}}));
  screen->loadMore();
  waitForCommand("mobile.publishNotice", ++listCalls_);
  EXPECT_EQ(lastParams("mobile.publishNotice").get("pageIndex").toInt(), 3);
  EXPECT_EQ(screen->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::NoMoreData);
  EXPECT_EQ(screen->modelArray.size(), 2u);
}

}  // namespace push_settings_test
