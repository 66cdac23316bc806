// The me tab against the devserver's sample world: the rows and what they read from
// the stored user, the counters and the unread badge, the reload guard, the screens
// the rows open, and pictures of the tab and of the recharge screen.

#include <gtest/gtest.h>

#include "tests/support/app/ReferencePicture.h"

#include "accounts/profile/PXEditPersonalInfoController.h"
#include "accounts/relations/PXAttentionController.h"
#include "accounts/relations/PXFollowController.h"
#include "app/session/PXUserInfoManager.h"
#include "elves/PXMyElfController.h"
#include "feeds/PXSearchController.h"
#include "gifts/PXKernixListController.h"
#include "me/PXMeController.h"
#include "me/PXMyJewelController.h"
#include "me/PXSettingController.h"
#include "me/wallet/PXMyCashController.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Render.h"
#include "tests/me/MeFixture.h"

namespace me_tab_test {

using devserver::world::kDemoUid;

// Signs the demo user in before any screen is made, since the tab reads the stored user and its
// first request needs the session. The helpers read the rows from the controller's operationArray
// and select them through the table delegate method, so the tests follow the same data and the
// same path as a tap without depending on layout.
class MeTabTest : public px::test::MeTest {
 protected:
  MeTabTest() { signInAs(kDemoUid); }

  // Keeps the sections apart, and gives a row without a title an empty string so that the
  // positions still match.
  std::vector<std::vector<std::string>> rowTitles(const std::shared_ptr<PXMeController>& me) {
    std::vector<std::vector<std::string>> out;
    for (auto& section : me->operationArray()) {
      out.emplace_back();
      for (auto& row : section) out.back().push_back(row->title ? row->title->string() : std::string());
    }
    return out;
  }
  // A row that exists without detail text gives an empty string, while a title that is not there
  // gives "(none)", so a missing row cannot pass for an empty one.
  std::string detailOf(const std::shared_ptr<PXMeController>& me, const std::string& title) {
    for (auto& section : me->operationArray())
      for (auto& row : section)
        if (row->title && row->title->string() == title) return row->detailText ? row->detailText->string() : "";
    return "(none)";
  }
  // The loop is moved on after the selection so that the push has ended when a test looks at the
  // top controller.
  void selectRow(const std::shared_ptr<PXMeController>& me, std::size_t section, std::size_t row) {
    me->tableView_didSelectRowAtIndexPath(*me->tableView(), os::ui::IndexPath::forRow(row, section));
    loop().advance(1);
  }
  // Returns after the tab's first "user.info" request, so later waits in a test have to count that
  // one. The navigation controller is handed out just to callers that go on to open screens.
  std::shared_ptr<PXMeController> openMe(std::shared_ptr<os::ui::NavigationController>* navOut = nullptr) {
    auto me = std::make_shared<PXMeController>();
    auto nav = show(me);
    waitForCommand("user.info");
    if (navOut) *navOut = nav;
    return me;
  }
};

TEST_F(MeTabTest, RowsFollowTheAuditSwitchAndTheStoredUser) {
  // Set before the tab is made, so that its first rows are already the short list.
  routes().appState->isiOSHide = true;
  auto me = openMe();
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(rowTitles(me), (Rows{{"我的钻石(充值)", "我的等级", "我的精灵"}, {"设置"}}));
  routes().appState->isiOSHide = false;
  // The rows are a stored array, so after the switch changes they have to be rebuilt. The earnings
  // row then comes in at the top and the reward row at the end of the first section, which moves
  // the recharge row from position 0 to 1.
  me->updateOperationArray();
  EXPECT_EQ(rowTitles(me), (Rows{{"我的收益", "我的钻石(充值)", "我的等级", "我的精灵", "钻石奖励"}, {"设置"}}));
  // The reload stored the wallet's balances and the elf state.
  auto user = PXUserInfoManager::instance();
  EXPECT_EQ(user->userAccount->jewel, 1000);
  EXPECT_EQ(user->userAccount->score, 8800);
  EXPECT_EQ(detailOf(me, "我的收益"), "8800Kernix");
  EXPECT_NE(detailOf(me, "我的钻石(充值)").find(" 1000"), std::string::npos);
  EXPECT_EQ(detailOf(me, "我的精灵"), "未获得");

  // Result 0 shows the elf's nickname, or a single space if it has none. 11 and 12 have fixed
  // texts, 11 even when a nickname is given, and a code without a text, such as 5, gives a single
  // space.
  struct Elf {
    std::int64_t result;
    const char* nick;
    const char* shown;
  } elves[] = {{0, "小火", "小火"}, {0, "", " "}, {11, "小火", "未携带"}, {12, "", "未获得"}, {5, "小火", " "}};
  for (auto& e : elves) {
    SCOPED_TRACE(e.result);
    EXPECT_EQ(PXMeController::elfDetailText(e.result, e.nick), e.shown);
  }
}

TEST_F(MeTabTest, CountersBadgeAndReloadGuard) {
  auto me = openMe();
  // A follow change: counted, never below 0, above 9999 in 万.
  auto& center = os::NotificationCenter::defaultCenter();
  // The title is read straight after the post, without running the loop, so the counter has to be
  // updated within the notification itself.
  auto change = [&](std::int64_t n) {
    center.postNotificationName("attentionCountDidChangeNotification",
                                       os::Dictionary{{"attentionCountDidChangeKey", n}});
    return me->headerView->attentionCountButton->titleForState(os::ui::ControlStateNormal).value_or("");
  };
  // 9998 + 1 is still written out as 9999; one more makes 10000, shown as 1.0万; 2345 more make
  // 12345, shown as 1.2万. Taking away 20000 would leave -7655, which is held at 0.
  me->attentionCount = 9998;
  EXPECT_EQ(change(1), "9999");
  EXPECT_EQ(change(1), "1.0万");
  EXPECT_EQ(change(2345), "1.2万");
  EXPECT_EQ(change(-20000), "0");

  // The badge grows with its text: 14 by 14 for one digit, 18 by 14 for two, 20 by 16 for "99+".
  // The cap starts at 99 itself, so 98 is the last number written out.
  struct Badge {
    std::int64_t count;
    bool hidden;
    const char* title;
    double w, h;
  } badges[] = {{0, true, "", 0, 0},       {1, false, "1", 14, 14},   {9, false, "9", 14, 14},
                {10, false, "10", 18, 14}, {98, false, "98", 18, 14}, {99, false, "99+", 20, 16}};
  for (auto& b : badges) {
    SCOPED_TRACE(b.count);
    me->unreadCount = b.count;
    me->updateMessageUnreadCount();
    EXPECT_EQ(me->headerView->messageCountButton->isHidden(), b.hidden);
    // Title and size of a hidden badge do not matter, so the zeros in the first row are not
    // compared.
    if (b.hidden) continue;
    EXPECT_EQ(me->headerView->messageCountButton->titleForState(os::ui::ControlStateNormal).value_or(""), b.title);
    EXPECT_EQ(me->headerView->messageCountButtonWidthConstraint, b.w);
    EXPECT_EQ(me->headerView->messageCountButtonHeightConstraint, b.h);
  }
  // The badge reads: green digits on its white dot.
  me->unreadCount = 5;
  me->updateMessageUnreadCount();
  // The new size is held in constraints, so the button has to be laid out before it is drawn
  // outside the window's own pass.
  me->headerView->messageCountButton->layoutIfNeeded();
  auto drawn = os::ui::renderView(*me->headerView->messageCountButton, 4);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(px::test::showsGreenDigitsOnAWhiteDot(*drawn));

  // A second reload while one is under way sends nothing.
  std::size_t before = callCount("user.info");
  me->getPersonalInfo();
  me->getPersonalInfo();
  center.postNotificationName(PXMyElfController::kAdoptedNotification, os::Value());
  waitForCommand("user.info", before + 1);
  // Gives a surplus request time to arrive; without this the count could be checked before it did.
  settle();
  EXPECT_EQ(callCount("user.info"), before + 1);

  // Deleted lives lower the live counter, never below 0.
  PXUserInfoManager::instance()->userValue->liveNum = 3;
  // 3 lives less 5 would be -2, and the button shows 0.
  me->updateMyLiveCount(5);
  EXPECT_EQ(me->headerView->liveCountButton->titleForState(os::ui::ControlStateNormal).value_or(""), "0");
}

TEST_F(MeTabTest, OpenedFromAChatShowsTheBackButtonAndNoBadge) {
  auto me = std::make_shared<PXMeController>();
  // The flag turns the header from a tab's into a pushed screen's: the back button comes in, and
  // the message and search buttons go.
  me->setIsShowBackButton(true);
  show(me);
  waitForCommand("user.info");
  EXPECT_FALSE(me->headerView->backButton->isHidden());
  EXPECT_TRUE(me->headerView->messageButton->isHidden());
  EXPECT_TRUE(me->headerView->searchBtn->isHidden());
  // 5 unread messages would show a badge in the tab; here it has to stay hidden, because the
  // message button it belongs to is hidden too.
  me->unreadCount = 5;
  me->updateMessageUnreadCount();
  EXPECT_TRUE(me->headerView->messageCountButton->isHidden());
}

TEST_F(MeTabTest, RowsOpenTheirScreensAndTheWalletHandsBalancesBack) {
  std::shared_ptr<os::ui::NavigationController> nav;
  auto me = openMe(&nav);
  // Row numbers follow the full list: 0 earnings, 1 recharge, 3 elves, and settings alone in the
  // second section. With the short list the same numbers would open other screens.
  selectRow(me, 0, 1);
  auto jewel = std::dynamic_pointer_cast<PXMyJewelController>(nav->topViewController());
  ASSERT_TRUE(jewel);
  waitForCommand("charge.getCatalog");
  // The first balance has to be in before the wallet is changed, so that 1234 can have come from
  // the refresh alone.
  ASSERT_TRUE(eventually([&] { return jewel->totalJewel == 1000; }));
  devserver::world::walletOf(server()).setDiamonds(kDemoUid, 1234);
  jewel->refresh();
  waitForCommand("charge.getCatalog", 2);
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  // Leaving the recharge screen is what carries the balance over, both to the stored user and to
  // the text of the tab's row.
  EXPECT_EQ(PXUserInfoManager::instance()->userAccount->jewel, 1234);
  EXPECT_NE(detailOf(me, "我的钻石(充值)").find(" 1234"), std::string::npos);

  selectRow(me, 0, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<PXMyCashController>(nav->topViewController()));
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  selectRow(me, 0, 3);
  EXPECT_TRUE(std::dynamic_pointer_cast<PXMyElfController>(nav->topViewController()));
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  selectRow(me, 1, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<PXSettingController>(nav->topViewController()));
  settle();
}

// The header's buttons open the screens of the accounts, feeds and gifts areas
// through the routes those areas registered; a route whose area is not part of the
// program (the broadcast area's lives here) opens nothing.
TEST_F(MeTabTest, HeaderOpensOtherAreasScreensThroughTheirRoutes) {
  std::shared_ptr<os::ui::NavigationController> nav;
  auto me = openMe(&nav);
  const std::string uid = kDemoUid;
  struct Case {
    // The header's actions are called through member pointers, so one loop can run them all;
    // opened then judges the controller on top. For the live count that is the tab itself, as
    // nothing was pushed.
    void (PXMeController::*action)();
    std::function<bool(const os::ui::ViewControllerRef&)> opened;
  } cases[] = {
      {&PXMeController::getAttentionList,
       [&](auto& v) {
         auto list = std::dynamic_pointer_cast<PXAttentionController>(v);
         return list && list->searchUid == uid;
       }},
      {&PXMeController::getFollowList,
       [&](auto& v) {
         auto list = std::dynamic_pointer_cast<PXFollowController>(v);
         return list && list->searchUids == uid;
       }},
      {&PXMeController::getKernixList,
       [&](auto& v) {
         auto ranking = std::dynamic_pointer_cast<PXKernixListController>(v);
         return ranking && ranking->uid.str() == uid && ranking->lid == 0 && !ranking->hasSection;
       }},
      {&PXMeController::searchClick, [](auto& v) { return std::dynamic_pointer_cast<PXSearchController>(v) != nullptr; }},
      {&PXMeController::liveCountButtonClick, [&](auto& v) { return v == me; }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ((*me).*cases[i].action)();
    loop().advance(1);
    EXPECT_TRUE(cases[i].opened(nav->topViewController())) << "case " << i;
    // Back to the tab before the next case, so each action starts from the same stack. This also
    // holds when the action opened nothing.
    nav->popToRootViewControllerAnimated(false);
    loop().advance(1);
  }

  // The profile editor starts from what the header shows and hands its changes back.
  me->headerView->nickNameLabel->setText("旧名字");
  me->editPersonalInfo();
  loop().advance(1);
  auto editor = std::dynamic_pointer_cast<PXEditPersonalInfoController>(nav->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->userName, "旧名字");
  ASSERT_TRUE(editor->updateUserInfoBlock);
  // The editor's callback is run directly, as if changes had been saved. The empty signature has
  // to turn into the placeholder text and not leave the label blank.
  editor->updateUserInfoBlock("新名字", "女", "", nullptr);
  EXPECT_EQ(me->headerView->nickNameLabel->text(), "新名字");
  EXPECT_EQ(me->headerView->signLabel->text(), "暂无签名");
  settle();
}

TEST_F(MeTabTest, Snapshots) {
  auto me = openMe();
  expectSnapshot("me-tab");
  auto jewel = std::make_shared<PXMyJewelController>();
  show(jewel);
  waitForCommand("charge.getCatalog");
  waitForCommand("mobile.getBanner");
  // The requests having been sent does not mean the packages are in the list. The picture waits
  // for all 6, as many as the fixture puts on sale, or it could be drawn with rows missing.
  ASSERT_TRUE(eventually([&] { return jewel->modelArray.size() == 6; }));
  expectSnapshot("purchase");
}

}  // namespace me_tab_test
