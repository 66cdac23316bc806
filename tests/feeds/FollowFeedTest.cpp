// The follow feed against the sample world: followed lives and replays, the notice
// rows, the recommended anchors of a user who follows nobody and following one, and
// the new-live mark on the section bar.

#include <thread>

#include "os/system/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/LoadMoreFooter.h"
#include "app/base/PXAttentionCell.h"
#include "devserver/world/accounts.h"
#include "tests/feeds/FeedsFixture.h"

namespace follow_feed_test {

using px::test::FeedsTest;

class FollowFeedTest : public FeedsTest {};

TEST_F(FollowFeedTest, ListsFollowedLivesAndReplaysWithNoticeRows) {
  // The demo user follows two feed anchors: their lives and replays are listed.
  auto accounts = devserver::world::accountsOf(server());
  accounts->follow(devserver::world::kDemoUid, "20005");
  accounts->follow(devserver::world::kDemoUid, "20008");
  auto index = launchHome();
  auto focus = list<PXFocusController>(index, 0);
  ASSERT_TRUE(focus);
  EXPECT_TRUE(focus->hasFocus());
  EXPECT_EQ(callsWith("live.liveList", "type", 3), 1u);
  auto table = focus->tableView();
  EXPECT_EQ(focus->tableView_numberOfRowsInSection(*table, 0), focus->livingArray().size());
  EXPECT_EQ(focus->livingArray().size() + focus->replayArray().size(), 4u);
  for (const auto& m : focus->livingArray()) EXPECT_NE(m->status, 0);

  // A followed anchor list with nothing in it shows the two notice rows; the live
  // notice's button shows the hot section.
  server().wrapHandler("live.liveList", [](devserver::CommandHandler) -> devserver::CommandHandler {
    return [](const devserver::CallRecord&) {
      return devserver::Reply::json(devserver::world::ok({{"hasFocus", true}, {"list", os::Array{}}}));
    };
  });
  index->sectionView()->setSectionSelect(0);
  focus->refresh();
  ASSERT_TRUE(waitFor([&] { return focus->livingArray().empty(); }));
  EXPECT_EQ(focus->tableView_cellForRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 0)),
            focus->attenttionNoLiveView());
  EXPECT_EQ(focus->tableView_cellForRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 1)),
            focus->attenttionNoReplayView());
  EXPECT_DOUBLE_EQ(focus->tableView_heightForRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 0)), 100);
  focus->tableView_didSelectRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 0));
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 0);  // a notice row opens nothing
  focus->goToHotButton()->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  EXPECT_EQ(index->sectionView()->selectedSection(), 1u);
}

TEST_F(FollowFeedTest, FollowingNobodyListsRecommendedAnchorsToFollow) {
  // The demo user of the sample world follows nobody.
  auto index = launchHome();
  auto focus = list<PXFocusController>(index, 0);
  ASSERT_TRUE(waitFor([&] { return !focus->recommandArray().empty(); }));
  EXPECT_FALSE(focus->hasFocus());
  EXPECT_TRUE(focus->livingArray().empty() && focus->replayArray().empty());
  auto request = server().lastCall("mobile.getRelations");
  ASSERT_TRUE(request);
  auto p = request->params.dict();
  EXPECT_EQ(p["type"].toInt(), 1);
  EXPECT_EQ(p["searchUid"].str(), devserver::world::kDemoUid);
  EXPECT_EQ(p["loginKey"].str(), devserver::world::kDemoLoginKey);
  // Recommended rows always offer the follow button.
  auto row = focus->recommandArray()[0];
  EXPECT_EQ(row->result, 1);
  EXPECT_EQ(row->value, 10);
  auto table = focus->tableView();
  EXPECT_EQ(focus->tableView_cellForRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 0)),
            focus->noAttenttionView());
  EXPECT_TRUE(focus->tableView_viewForHeaderInSection(*table, 1));

  auto cell = std::dynamic_pointer_cast<PXAttentionCell>(
      focus->tableView_cellForRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->followButton->isHidden());

  // A tap on the row opens the user's home page with its header filled from the row.
  focus->tableView_didSelectRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 1));
  ASSERT_EQ(routes_->homePageTids, std::vector<std::string>{row->uidText()});
  ASSERT_TRUE(routes_->homePageHeads[0] && routes_->homePageHeads[0]->userInfo);
  const auto& info = *routes_->homePageHeads[0]->userInfo;
  EXPECT_EQ(std::to_string(info.uid), row->uidText());
  EXPECT_EQ(info.name, row->name);
  EXPECT_EQ(info.head, row->head);
  EXPECT_EQ(info.headHD, row->head);
  EXPECT_EQ(info.level, row->level);
  EXPECT_EQ(info.gender, row->gender);

  // Following from the row: the server hears it, the row turns into a followed one
  // and both notifications carry the user's id.
  std::string relationUid;
  int counts = 0;
  auto& center = os::NotificationCenter::defaultCenter();
  auto t1 = center.addObserverForName("NotificationRelationChange", os::Value(), nullptr, [&](const os::Notification& n) {
    relationUid = n.object().dict()["NotificationRelationChangeWithUidKey"].str();
  });
  auto t2 = center.addObserverForName("attentionCountDidChangeNotification", os::Value(), nullptr,
                                      [&](const os::Notification&) { ++counts; });
  cell->followButtonClick();
  ASSERT_TRUE(waitFor([&] { return row->result == 2; }));
  EXPECT_EQ(row->value, 1);
  EXPECT_EQ(relationUid, row->uidText());
  EXPECT_EQ(counts, 1);
  auto follow = server().lastCall("mobile.relationsHandle");
  ASSERT_TRUE(follow);
  EXPECT_EQ(follow->params.dict()["tid"].str(), row->uidText());
  EXPECT_EQ(follow->params.dict()["type"].toInt(), 1);
  EXPECT_TRUE(devserver::world::accountsOf(server())->follows(devserver::world::kDemoUid, row->uidText()));
  center.removeObserver(t1.get());
  center.removeObserver(t2.get());

  // Load-more pages the recommendations; an empty page ends the footer.
  server().clearLog();
  focus->loadMore();
  ASSERT_TRUE(server().waitForCalls(1, 30, "mobile.getRelations"));
  EXPECT_EQ(server().lastCall("mobile.getRelations")->params.dict()["pageIndex"].toInt(), 2);
  EXPECT_TRUE(waitFor([&] { return focus->tableView()->loadMoreFooter()->state() == os::ui::RefreshState::NoMoreData; }));
}

TEST_F(FollowFeedTest, NewLiveMarksTheSectionAndRefreshesWhenShown) {
  auto index = launchHome();
  auto focus = list<PXFocusController>(index, 0);
  auto dot = index->sectionView()->buttonArray()[0]->bedge();
  // The hot feed's first reply marked it; the follow feed, never shown, leaves it.
  EXPECT_FALSE(dot->isHidden());
  server().clearLog();
  // Posted from another thread, handled on the main queue.
  std::thread([] { os::NotificationCenter::defaultCenter().postNotificationName("NotificationFocusLive"); }).join();
  loop().runUntilIdle();
  EXPECT_TRUE(focus->needRefresh());
  index->sectionView()->setSectionSelect(0);
  EXPECT_FALSE(focus->needRefresh());
  settleCalls("live.liveList", 1);
  EXPECT_EQ(callsWith("live.liveList", "type", 3), 1u);
  EXPECT_TRUE(dot->isHidden());
}

}  // namespace follow_feed_test
