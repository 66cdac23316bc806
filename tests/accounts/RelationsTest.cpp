// Follows, fans and the blacklist on the devserver's world: a follow from a home page
// shows in both users' lists, a block ends the follows and lists the user on the
// blacklist (which the private-message relay and the rooms read), unblocking takes
// the row away. The notifications the lists and home pages post.

#include <gtest/gtest.h>

#include <mutex>

#include "accounts/profile/PXOtherHomePageController.h"
#include "app/base/PXAttentionCell.h"
#include "accounts/relations/PXAttentionController.h"
#include "accounts/relations/PXBlackListCell.h"
#include "accounts/relations/PXBlackListController.h"
#include "accounts/relations/PXFollowCell.h"
#include "accounts/relations/PXFollowController.h"
#include "accounts/relations/PXRelationCommand.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "tests/accounts/AccountsFixture.h"

using devserver::Reply;

namespace relations_test {

// Fixture for the relation tests. It signs the demo user in and records both relation
// notifications, with payloads, in posted. Tests open a home page or a list through the helpers,
// act on it, and compare the screen, the recorded notifications and the devserver's world.
class RelationsTest : public px::test::AccountsTest {
 protected:
  RelationsTest() {
    signInAs(devserver::world::kDemoUid);
    // A plain object that serves as the key of the registration, so that the destructor can remove
    // both observers with one call.
    observer_ = std::make_shared<os::Object>();
    for (const char* name : {PXRelationCommand::kAttentionCountDidChangeNotification,
                             PXRelationCommand::kRelationChangeNotification})
      os::NotificationCenter::defaultCenter().addObserver(observer_, name, [this](const os::Notification& note) {
        posted.push_back({note.name(), note.object().dict()});
      });
  }
  // The notification center outlives the fixture, and the registered callback holds a pointer to
  // it. Without the removal, a later notification would write into a destroyed posted.
  ~RelationsTest() override { os::NotificationCenter::defaultCenter().removeObserver(observer_); }

  // Shows a new home page and returns once the relation to that user is known. Each call builds a
  // new page, so callbacks set on an earlier page are not carried over.
  std::shared_ptr<PXOtherHomePageController> homePage(const std::string& tid) {
    auto page = std::make_shared<PXOtherHomePageController>();
    page->setTid(tid);
    nav_ = show(page);
    // waitForCommand takes the total number of calls, so infos_ counts the pages opened so far:
    // the first page waits for one "user.info", the second for two.
    waitForCommand("user.info", ++infos_);
    EXPECT_TRUE(eventually([&] { return page->followButton->currentTitle() != PXOtherHomePageController::kFollowTitleWaiting; }));
    return page;
  }
  // Reads the names from the cells and not from the model, so it shows what the person sees. It
  // knows the three row classes of the follows, fans and blacklist screens; a row of another class
  // is left out of the result.
  std::vector<std::string> rowNames(os::ui::TableView& table) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
      auto cell = table.cellForRowAtIndexPath(os::ui::IndexPath::forRow(r, 0));
      if (auto a = std::dynamic_pointer_cast<PXAttentionCell>(cell)) out.push_back(a->nameLabel->text());
      else if (auto f = std::dynamic_pointer_cast<PXFollowCell>(cell)) out.push_back(f->nameLabel->text());
      else if (auto b = std::dynamic_pointer_cast<PXBlackListCell>(cell)) out.push_back(b->nameLabel->text());
    }
    return out;
  }
  // A list screen shown and its first page loaded.
  template <class T>
  std::shared_ptr<T> openList(std::shared_ptr<T> list) {
    // The count is taken before the list is shown, because earlier lists in the same test have
    // already sent this command.
    std::size_t before = callCount("mobile.getRelations");
    show(list);
    waitForCommand("mobile.getRelations", before + 1);
    // The reply has been handled once the pull-down refresh has ended.
    EXPECT_TRUE(eventually([&] { return !list->tableView()->refreshHeader()->isRefreshing(); }));
    loop().advance(0.5);
    return list;
  }

  std::shared_ptr<os::Object> observer_;
  // The notifications posted, with their payloads.
  std::vector<std::pair<std::string, os::Dictionary>> posted;
  // Builds the notification expected when the number of followed users changes, with 1 for a
  // follow and -1 for an unfollow.
  static std::pair<std::string, os::Dictionary> countChange(int delta) {
    return {PXRelationCommand::kAttentionCountDidChangeNotification,
            os::Dictionary{{PXRelationCommand::kAttentionCountDidChangeKey, delta}}};
  }
  // Builds the notification that tells which user's relation changed: 1 when now followed, 0 when
  // not, after an unfollow as well as after a block.
  static std::pair<std::string, os::Dictionary> relationChange(int followed, const std::string& tid) {
    return {PXRelationCommand::kRelationChangeNotification,
            os::Dictionary{{PXRelationCommand::kRelationChangeKey, followed},
                           {PXRelationCommand::kRelationChangeWithUidKey, tid}}};
  }
  // Compares everything recorded, in order, so an additional notification fails as surely as a
  // missing one. Tests clear posted before a step they want to check alone.
  void expectPosted(const std::vector<std::pair<std::string, os::Dictionary>>& expected) {
    // Guards the indexing below. Being fatal inside a helper, it leaves only the helper, and the
    // calling test goes on.
    ASSERT_EQ(posted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(posted[i].first, expected[i].first);
      EXPECT_TRUE(os::Value(posted[i].second).isEqual(os::Value(expected[i].second))) << i;
    }
  }
  std::shared_ptr<os::ui::NavigationController> nav_;
  // Number of home pages opened in the current test, used by homePage as the expected total.
  std::size_t infos_ = 0;
};


// Walks one relation through follow, unfollow, block and unblock. Each step builds on the state
// the last one left in the world, so the steps cannot be reordered.
TEST_F(RelationsTest, FollowUnfollowAndBlockFromAHomePageShowInBothUsersLists) {
  auto page = homePage("10004");
  EXPECT_EQ(page->followButton->currentTitle(), "+ 关注");
  EXPECT_EQ(page->blackListButton->currentTitle(), " 拉黑");
  std::vector<std::pair<bool, std::string>> active;
  // Set on this first page only. The pages opened later have no such callback, which is why just
  // the first follow is found in active at the end.
  page->setActive([&](bool followed, const std::string& tid) { active.push_back({followed, tid}); });

  tap(page->followButton);
  waitForCommand("mobile.relationsHandle");
  ASSERT_TRUE(eventually([&] { return page->followButton->currentTitle() == "已关注"; }));
  EXPECT_TRUE(world().follows(devserver::world::kDemoUid, "10004"));
  // The follow posts the count first and the relation second; other screens can rely on that
  // order.
  expectPosted({countChange(1), relationChange(1, "10004")});
  // The demo user's follows list and 木子's fans list both show it.
  auto follows = std::make_shared<PXAttentionController>();
  follows->setSearchUid(devserver::world::kDemoUid);
  openList(follows);
  EXPECT_EQ(rowNames(*follows->tableView()), std::vector<std::string>{"木子"});
  auto fans = std::make_shared<PXFollowController>();
  fans->setSearchUids("10004");
  openList(fans);
  auto names = rowNames(*fans->tableView());
  // Looks for the name among the fans instead of comparing the whole list, since the world may
  // give this user other fans.
  EXPECT_NE(std::find(names.begin(), names.end(), devserver::world::kDemoNickName), names.end());

  // Unfollow: -1, then the relation change 0.
  page = homePage("10004");
  // Cleared after the page has opened, so that only the unfollow's own notifications are compared.
  posted.clear();
  tap(page->followButton);
  waitForCommand("mobile.relationsHandle", 2);
  ASSERT_TRUE(eventually([&] { return page->followButton->currentTitle() == "+ 关注"; }));
  EXPECT_FALSE(world().follows(devserver::world::kDemoUid, "10004"));
  expectPosted({countChange(-1), relationChange(0, "10004")});

  // Block (after a confirmation): only the relation change 0; 木子's follow of the demo
  // user ends too, and the demo user's blacklist lists her.
  world().follow("10004", devserver::world::kDemoUid);
  posted.clear();
  tap(page->blackListButton);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(),
            "拉黑后你们将解除关注关系，对方不能再关注或私信你，也不能在你直播间发言、分享或送礼，请谨慎使用！");
  // Button 1 confirms. Nothing has been sent up to here, so the third request belongs to the
  // block.
  alert()->tapButtonAtIndex(1);
  waitForCommand("mobile.relationsHandle", 3);
  ASSERT_TRUE(eventually([&] { return page->blackListButton->currentTitle() == " 解除拉黑"; }));
  // Type 3 is the blocking request.
  EXPECT_EQ(lastParams("mobile.relationsHandle").get("type").toInt(), 3);
  EXPECT_TRUE(world().isBlacklisted(devserver::world::kDemoUid, "10004"));
  EXPECT_FALSE(world().follows("10004", devserver::world::kDemoUid));
  expectPosted({relationChange(0, "10004")});
  EXPECT_EQ(active, (std::vector<std::pair<bool, std::string>>{{true, "10004"}}));
  auto blacklist = openList(std::make_shared<PXBlackListController>());
  EXPECT_EQ(rowNames(*blacklist->tableView()), std::vector<std::string>{"木子"});

  // Unblocking from the home page: a toast, no notification.
  page = homePage("10004");
  // The page is a new one, so its title comes from the relation the server reported and not from
  // the earlier tap.
  EXPECT_EQ(page->blackListButton->currentTitle(), " 解除拉黑");
  posted.clear();
  tap(page->blackListButton);
  EXPECT_EQ(alert()->message(), "是否确定解除拉黑");
  alert()->tapButtonAtIndex(1);
  waitForCommand("mobile.relationsHandle", 4);
  // The toast is waited for first, so that the world is read after the server has dealt with the
  // unblock.
  EXPECT_TRUE(toastSoon("解除拉黑成功"));
  EXPECT_FALSE(world().isBlacklisted(devserver::world::kDemoUid, "10004"));
  EXPECT_TRUE(posted.empty());
}

TEST_F(RelationsTest, BlockedByTheUserTheFollowIsRefusedWithoutARequest) {
  // The first uid is the one who blocks and the second the one who is blocked, so here the other
  // user has blocked the demo user.
  world().block("10002", devserver::world::kDemoUid);
  auto page = homePage("10002");
  // The value 2 marks a block made by the other side. The button still offers "拉黑", because the
  // demo user has blocked nobody himself.
  EXPECT_EQ(page->relationBlack, 2);
  EXPECT_EQ(page->blackListButton->currentTitle(), " 拉黑");
  tap(page->followButton);
  EXPECT_TRUE(toastSoon("您已被对方拉黑，无法关注"));
  // The refusal comes from the relation already loaded with the page, so no request leaves the
  // app.
  EXPECT_EQ(callCount("mobile.relationsHandle"), 0u);
  // The relay and the rooms ask the world the same question.
  EXPECT_TRUE(world().isBlacklisted("10002", devserver::world::kDemoUid));
  // Blocks have a direction: the reverse question is answered with no.
  EXPECT_FALSE(world().isBlacklisted(devserver::world::kDemoUid, "10002"));
}

// With nobody followed, the list shows recommended anchors that can be followed from their rows.
// This differs from a list of real follows in its type, its banner and its buttons.
TEST_F(RelationsTest, FollowListOffersRecommendedAnchorsToSomeoneWhoFollowsNobody) {
  auto list = std::make_shared<PXAttentionController>();
  list->setSearchUid(devserver::world::kDemoUid);
  openList(list);
  EXPECT_EQ(list->title(), "关注");
  ASSERT_TRUE(list->navigationItem()->rightBarButtonItem());
  EXPECT_EQ(list->navigationItem()->rightBarButtonItem()->title(), "添加");
  // Type 2 goes with recommended anchors; a list of users actually followed has type 1, as in the
  // next test.
  EXPECT_EQ(list->type, 2);
  auto banner = list->tableView()->tableHeaderView();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->height(), 100);
  EXPECT_EQ(list->tableView_heightForHeaderInSection(*list->tableView(), 0), 37);
  ASSERT_FALSE(list->modelArray.empty());
  auto cell = std::dynamic_pointer_cast<PXAttentionCell>(
      list->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->followButton->isHidden());
  EXPECT_EQ(cell->followButton->currentTitle(), "+ 关注");
  // A follow from the row: +1 only, the button gives way to the arrow.
  std::string uid = list->modelArray[0]->uidText();
  cell->followButtonClick();
  waitForCommand("mobile.relationsHandle");
  // The row's model is what changes on success: result 2 and value 1 mark it as followed.
  ASSERT_TRUE(eventually([&] { return list->modelArray[0]->result == 2; }));
  EXPECT_EQ(list->modelArray[0]->value, 1);
  EXPECT_TRUE(world().follows(devserver::world::kDemoUid, uid));
  // Unlike the follow on a home page, a follow from this row posts no relation change.
  expectPosted({countChange(1)});
  // The cell is asked for again, since the table may show the row with another cell after the
  // change.
  cell = std::dynamic_pointer_cast<PXAttentionCell>(list->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  EXPECT_TRUE(cell->followButton->isHidden());
  EXPECT_FALSE(cell->nextImageView->isHidden());

  // A load-more page without rows ends paging.
  list->loadMore();
  waitForCommand("mobile.getRelations", 2);
  // The first page was loaded by openList, so loading more asks for page 2.
  EXPECT_EQ(lastParams("mobile.getRelations").get("pageIndex").toInt(), 2);
  EXPECT_TRUE(eventually([&] {
    return list->tableView()->loadMoreFooter()->state() == os::ui::RefreshState::NoMoreData;
  }));
}

TEST_F(RelationsTest, OtherUsersListsAndEmptyLists) {
  // 小青's follows: the arrow, no follow buttons, no "添加".
  auto list = std::make_shared<PXAttentionController>();
  // The signed-in user is still the demo user, so this is the list of somebody else, seen by him.
  list->setSearchUid("10002");
  openList(list);
  EXPECT_FALSE(list->navigationItem()->rightBarButtonItem());
  EXPECT_EQ(list->type, 1);
  ASSERT_EQ(rowNames(*list->tableView()), std::vector<std::string>{"木子"});
  auto cell = std::dynamic_pointer_cast<PXAttentionCell>(list->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  EXPECT_TRUE(cell->followButton->isHidden());
  EXPECT_FALSE(cell->nextImageView->isHidden());

  // Nobody followed and nothing recommended: the placeholder, no bouncing.
  server().queueReply("mobile.getRelations", Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{}}}));
  auto empty = std::make_shared<PXAttentionController>();
  empty->setSearchUid("10005");
  openList(empty);
  EXPECT_FALSE(empty->tableView()->bounces());
  EXPECT_EQ(empty->errorView()->promptLabel.lock()->text(), "还没有关注人哦");
  // The placeholder counts as shown when it has a parent view; its text alone would not prove
  // that.
  EXPECT_TRUE(empty->errorView()->superview());

  // Fans: the signed-in user's own empty list and another user's read differently
  // (the world's demo user has fans: his list is emptied here).
  server().queueReply("mobile.getRelations", Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{}}}));
  auto own = std::make_shared<PXFollowController>();
  own->setSearchUids(devserver::world::kDemoUid);
  openList(own);
  EXPECT_EQ(own->title(), "粉丝");
  EXPECT_EQ(own->errorView()->promptLabel.lock()->text(), "送礼或开直播是涨粉利器哦");
  // The user's own empty list can still be pulled, while the empty list of another user, checked
  // below, does not bounce.
  EXPECT_TRUE(own->tableView()->bounces());
  auto other = std::make_shared<PXFollowController>();
  // No answer is scripted this time: user 10005 has no fans in the world itself.
  other->setSearchUids("10005");
  openList(other);
  EXPECT_EQ(other->errorView()->promptLabel.lock()->text(), "还没有粉丝哦");
  EXPECT_FALSE(other->tableView()->bounces());

  // A failed refresh of an empty list: the retry placeholder.
  server().queueReply("mobile.getRelations", Reply::empty(500));
  auto failing = std::make_shared<PXFollowController>();
  failing->setSearchUids("10002");
  // openList still returns after the failure, because it waits for the refresh to end and not for
  // rows to arrive.
  openList(failing);
  EXPECT_TRUE(eventually([&] { return failing->errorView()->promptLabel.lock()->text() == "网络不给力，请点击重试"; }));
}

TEST_F(RelationsTest, FanRowsCutLongNamesAndOpenTheFansHomePage) {
  EXPECT_EQ(PXFollowCell::shownName("一二三四五六"), "一二三四五六");
  // Six characters fit. The seventh makes the name be cut to its first six, followed by dots.
  EXPECT_EQ(PXFollowCell::shownName("一二三四五六七"), "一二三四五六...");
  world().addUser(devserver::world::SampleAccount("20030").named("七个字的名字啊").gendered(1));
  world().follow("20030", "10002");
  auto fans = std::make_shared<PXFollowController>();
  fans->setSearchUids("10002");
  // Shown directly and not through openList, because the navigation controller is needed to find
  // the page pushed later.
  auto nav = show(fans);
  waitForCommand("mobile.getRelations");
  ASSERT_TRUE(eventually([&] { return !fans->modelArrays.empty(); }));
  auto names = rowNames(*fans->tableView());
  EXPECT_NE(std::find(names.begin(), names.end(), "七个字的名字..."), names.end());
  // Searches for the fan's row by uid, so the test does not depend on the order in which the
  // server lists fans.
  std::size_t row = 0;
  for (; row < fans->modelArrays.size(); ++row)
    if (fans->modelArrays[row]->uidText() == "20030") break;
  fans->tableView_didSelectRowAtIndexPath(*fans->tableView(), os::ui::IndexPath::forRow(row, 0));
  loop().advance(1);
  auto page = std::dynamic_pointer_cast<PXOtherHomePageController>(nav->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->tid, "20030");
  // The list hands its name over uncut, so the shortening applies to the row alone.
  EXPECT_EQ(page->headerView->nickNameLabel->text(), "七个字的名字啊");  // filled before the reply
}

// Two unblocks are under way at once and answered in reverse order. What counts is that each reply
// removes the user it was sent for.
TEST_F(RelationsTest, UnblocksRemoveTheirOwnRowsWhateverOrderTheRepliesCome) {
  for (const char* uid : {"10002", "10003", "10004"}) world().block(devserver::world::kDemoUid, uid);
  auto list = openList(std::make_shared<PXBlackListController>());
  EXPECT_EQ(list->title(), "黑名单");
  ASSERT_EQ(rowNames(*list->tableView()), (std::vector<std::string>{"小青", "阿杰", "木子"}));
  EXPECT_EQ(list->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*list->tableView(),
                                                                              os::ui::IndexPath::forRow(0, 0)),
            "解除拉黑");
  // Row 0's reply comes late; row 2's first. Each removes its own user.
  server().queueReply("mobile.relationsHandle", Reply::json(os::Dictionary{{"state", true}}).withDelay(0.4));
  list->tableView_commitEditingStyle_forRowAtIndexPath(*list->tableView(), os::ui::TableViewCellEditingStyle::Delete,
                                                       os::ui::IndexPath::forRow(0, 0));
  // Waits for the request to arrive, so that the delayed answer is certain to go to row 0's
  // unblock and not to the next one.
  ASSERT_TRUE(server().waitForCalls(1, 30, "mobile.relationsHandle"));
  // Row 0 is still in the table while its reply is outstanding, so index 2 still means "木子".
  list->tableView_commitEditingStyle_forRowAtIndexPath(*list->tableView(), os::ui::TableViewCellEditingStyle::Delete,
                                                       os::ui::IndexPath::forRow(2, 0));
  waitForCommand("mobile.relationsHandle", 2);
  // The quick reply takes "木子" away and the late one "小青", which leaves "阿杰" alone.
  ASSERT_TRUE(eventually([&] { return list->modelArray.size() == 1; }, 5));
  EXPECT_EQ(list->modelArray[0]->name.str(), "阿杰");
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1u);
  EXPECT_TRUE(posted.empty());

  // The last row goes without the notice; the next refresh shows it.
  list->tableView_commitEditingStyle_forRowAtIndexPath(*list->tableView(), os::ui::TableViewCellEditingStyle::Delete,
                                                       os::ui::IndexPath::forRow(0, 0));
  waitForCommand("mobile.relationsHandle", 3);
  ASSERT_TRUE(eventually([&] { return list->modelArray.empty(); }));
  // Emptying the list by unblocking does not bring up the notice; it takes a refresh that returns
  // no rows.
  EXPECT_FALSE(list->promptView()->superview());
  // The late reply above was scripted: the world has not heard of that unblock yet.
  server().queueReply("mobile.getRelations", Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{}}}));
  list->refresh();
  waitForCommand("mobile.getRelations", 2);
  EXPECT_TRUE(eventually([&] { return list->promptView()->superview() != nullptr; }));
  // It always asks for the signed-in user's own list.
  auto p = lastParams("mobile.getRelations");
  // No uid was given to this screen in the test, so it takes the signed-in user's by itself.
  EXPECT_EQ(p.get("searchUid").str(), devserver::world::kDemoUid);
  EXPECT_EQ(p.get("type").toInt(), 3);
}

// The whole egg gift runs in tests/shell/EggGiftRoadTest.cpp; here the name the
// question shows.
TEST(EggGiftQuestion, NamesOfFourOrMoreCharactersAreCut) {
  // Three characters are shown whole. From four on, the first three are kept and dots follow.
  EXPECT_EQ(PXAttentionController::giftName("小青青"), "小青青");
  EXPECT_EQ(PXAttentionController::giftName("四个字名"), "四个字...");
  // The emoji counts as one character and is not split: "a", "😀" and "b" are the three that stay.
  EXPECT_EQ(PXAttentionController::giftName("a😀bc"), "a😀b...");
}

TEST_F(RelationsTest, BlacklistChangesReachTheRelaysObserver) {
  // Done before the observer is set, yet it is expected first in seen: setting an observer reports
  // the blocks that already exist.
  world().block("10003", "10004");
  std::mutex mutex;
  std::vector<std::string> seen;
  world().setBlacklistObserver([&](const std::string& owner, const std::string& other, bool blacklisted) {
    // The observer can be called from another thread than the test's, so the list is written and
    // read under one mutex.
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(owner + (blacklisted ? " blocks " : " unblocks ") + other);
  });
  auto page = homePage("10002");
  tap(page->blackListButton);
  alert()->tapButtonAtIndex(1);
  waitForCommand("mobile.relationsHandle");
  ASSERT_TRUE(eventually([&] { return page->blackListButton->currentTitle() == " 解除拉黑"; }));
  // The same page is used again: its button has turned to unblocking once the first request
  // succeeded.
  tap(page->blackListButton);
  alert()->tapButtonAtIndex(1);
  waitForCommand("mobile.relationsHandle", 2);
  ASSERT_TRUE(eventually([&] { return page->blackListButton->currentTitle() == " 拉黑"; }));
  {
    // Let go before the observer is: the accounts call it under their own lock.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"10003 blocks 10004", "10001 blocks 10002", "10001 unblocks 10002"}));
  }
  // The observer holds references to the local mutex and list, so it must be taken off before they
  // go out of scope.
  world().setBlacklistObserver(nullptr);
}

}  // namespace relations_test
