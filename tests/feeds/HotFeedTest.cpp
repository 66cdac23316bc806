// The hot feed against the sample world: first page, banners, paging, the 10.1 s
// refresh on the manual clock and its run-loop mode, and a card tap.

#include "room/public/PXLiveManager.h"
#include "app/net/PXRGBTool.h"
#include "tests/feeds/FeedsFixture.h"
#include "feeds/PXHomePageCell.h"
#include "app/share/PXWebViewController.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/core/Text.h"
#include "os/ui/Render.h"

using px::test::FeedsTest;

namespace hot_feed_test {
class HotFeedTest : public FeedsTest {};

std::size_t total(const std::shared_ptr<PXHotspotController>& hot) {
  return hot->livingArray().size() + hot->replayArray().size();
}

TEST_F(HotFeedTest, LoadsBannersAndPagesAndRefreshesPageOne) {
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  ASSERT_TRUE(hot);
  // The first page: lives and replays split by status, banners in the carousel, the
  // follow title marked because the server reports new lives of followed anchors.
  EXPECT_EQ(total(hot), 6u);
  EXPECT_EQ(hot->livingArray().size(), 4u);
  EXPECT_EQ(hot->replayArray().size(), 2u);
  for (const auto& m : hot->livingArray()) EXPECT_NE(m->status, 0);
  EXPECT_EQ(hot->bannerModelArray().size(), 3u);
  EXPECT_EQ(hot->adScrollView()->imageInfoArray().size(), 3u);
  EXPECT_FALSE(hot->isFirstRequest());
  EXPECT_FALSE(index->sectionView()->buttonArray()[0]->bedge()->isHidden());
  EXPECT_EQ(callsWith("live.liveList", "type", 1), 1u);

  // Load-more twice brings the rest; a third brings nothing: no more data, and the
  // page number stays advanced.
  server().clearLog();
  hot->loadMore();
  EXPECT_TRUE(waitFor([&] { return total(hot) == 12u; }));
  hot->loadMore();
  EXPECT_TRUE(waitFor([&] { return total(hot) == 14u; }));
  hot->loadMore();
  EXPECT_TRUE(waitFor([&] {
    return hot->tableView()->loadMoreFooter()->state() == os::ui::RefreshState::NoMoreData;
  }));
  EXPECT_EQ(total(hot), 14u);
  EXPECT_EQ(hot->pageIndex(), 4);
  EXPECT_EQ(hot->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::NoMoreData);
  EXPECT_EQ(callsWith("live.liveList", "pageIndex", 4), 1u);

  // The periodic refresh asks for page 1 (not the last page loaded), replaces the
  // lists with it, leaves the page number alone and asks for no banners.
  server().clearLog();
  loop().advance(PXHotspotController::kRefreshInterval);
  EXPECT_TRUE(waitFor([&] { return total(hot) == 6u; }));
  settle();
  ASSERT_EQ(server().calls("live.liveList").size(), 1u);
  EXPECT_EQ(server().calls("live.liveList")[0].params.dict()["pageIndex"].toInt(), 1);
  EXPECT_EQ(server().calls("mobile.getBanner").size(), 0u);
  EXPECT_EQ(total(hot), 6u);
  EXPECT_EQ(hot->pageIndex(), 4);
  EXPECT_EQ(hot->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::Idle);
}

TEST_F(HotFeedTest, DragHoldsBackTheHotRefreshButNotTheNewestOne) {
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  auto newest = list<PXNewestController>(index, 2);
  ASSERT_TRUE(hot && newest);
  // Shown again from now on: both timers start afresh.
  hot->viewWillDisappear(false);
  newest->viewWillDisappear(false);
  hot->viewWillAppear(false);
  newest->viewWillAppear(false);
  server().clearLog();

  // Nothing of the newest feed before 9 + 10.2 s; the hot one ticks at 10.1 s.
  loop().advance(10.2);
  settleCalls("live.liveList", 1);
  EXPECT_EQ(server().calls("live.liveList").size(), 1u);
  EXPECT_EQ(server().calls("live.refresh").size(), 0u);
  ASSERT_TRUE(newest->liveRefreshTimer());

  // A finger drags a list: the run loop tracks. The newest refresh (common modes)
  // still comes at 19.2 s; the hot refresh (default mode) due at 20.2 s waits.
  server().clearLog();
  std::int64_t before = newest->modelArray().at(0)->watchCount;
  // Seven more people have come into the first row's live by then.
  server().queueReply("live.refresh",
                      devserver::Reply::json(os::Dictionary{
                          {"state", true},
                          {"list", os::Array{os::Dictionary{{"lid", newest->modelArray().at(0)->liveId}, {"watchCount", before + 7}}}}}));
  os::RunLoop::main().setMode(os::RunLoopMode::Tracking);
  loop().advance(10.8);  // to 21.0 s
  settleCalls("live.refresh", 1);
  EXPECT_EQ(server().calls("live.refresh").size(), 1u);
  EXPECT_EQ(server().calls("live.liveList").size(), 0u);
  // Every loaded row's id travels in one request, and the counts come back into them.
  std::string lids;
  for (const auto& m : newest->modelArray()) lids += (lids.empty() ? "" : ",") + std::to_string(m->liveId);
  EXPECT_EQ(server().calls("live.refresh")[0].params.dict()["lids"].str(), lids);
  EXPECT_TRUE(waitFor([&] { return newest->modelArray().at(0)->watchCount == before + 7; }))
      << newest->modelArray().at(0)->watchCount << " against " << before;

  // The finger lifts: the held-back tick fires once.
  os::RunLoop::main().setMode(os::RunLoopMode::Default);
  loop().advance(0.01);
  settleCalls("live.liveList", 1);
  EXPECT_EQ(server().calls("live.liveList").size(), 1u);

  // Leaving stops both.
  hot->viewWillDisappear(false);
  newest->viewWillDisappear(false);
  server().clearLog();
  loop().advance(30);
  settle();
  EXPECT_EQ(server().calls("live.liveList").size(), 0u);
  EXPECT_EQ(server().calls("live.refresh").size(), 0u);
}

TEST_F(HotFeedTest, CardTapEntersTheLiveOrTheReplay) {
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  ASSERT_FALSE(hot->livingArray().empty());
  ASSERT_FALSE(hot->replayArray().empty());
  // The first live's CDN address was looked up ahead.
  EXPECT_EQ(PXRGBTool::instance()->mUrl, std::optional<std::string>(hot->livingArray()[0]->httpUrl.str()));
  auto table = hot->tableView();
  auto live = PXLiveManager::instance();
  // A free live enters at once at its play address; a private or paid one is secret.
  struct Case {
    std::size_t section, row;
    std::int32_t type;
    bool secret;
  };
  for (Case c : {Case{0, 0, 1, false}, Case{0, 1, 1, true}, Case{0, 2, 1, true}, Case{1, 0, 2, false}}) {
    const auto& m = (c.section == 0 ? hot->livingArray() : hot->replayArray()).at(c.row);
    hot->tableView_didSelectRowAtIndexPath(*table, os::ui::IndexPath::forRow(c.row, c.section));
    EXPECT_EQ(live->liveId(), m->liveId);
    EXPECT_EQ(live->type(), c.type);
    EXPECT_EQ(live->secret, c.secret) << m->liveId;
    EXPECT_EQ(live->currentController(), hot);
  }
}

TEST(PXHomePageCell, WatchCountText) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {99999, "99999"}, {100000, "10.0万"}, {123456, "12.3万"}, {150000, "15.0万"}, {1234567, "123.5万"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(PXHomePageCell::watchCountText(n), text) << n;
}

}  // namespace hot_feed_test

namespace hot_feed_test {

// A banner tap opens what its type says: a web page (shared with its code when it has
// one), a user's home page, or nothing.
TEST_F(HotFeedTest, ABannerTapOpensItsWebPageOrHomePage) {
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  auto nav = hot->navigationController();
  ASSERT_TRUE(nav);
  auto homePage = std::make_shared<os::ui::ViewController>();
  routes_->homePage = homePage;
  struct Case {
    std::int64_t type;
    const char* link;
    const char* shareCode;
    const char* opens;  // "web", "home" or "" (nothing)
  } cases[] = {{1, "http://pages/a", "INV1", "web"}, {1, "http://pages/b", "", "web"},
               {2, "10003", "", "home"},             {3, "http://pages/c", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    nav->popToRootViewControllerAnimated(false);
    loop().runUntilIdle();
    auto banner = std::make_shared<PXAdScrollModel>();
    banner->bannerType = c.type;
    banner->linkUrl = std::string(c.link);
    banner->name = std::string("活动");
    banner->shareCode = std::string(c.shareCode);
    std::size_t homes = routes_->homePageTids.size();
    hot->adScrollView_imageInfoObject(*hot->adScrollView(), os::Value(std::static_pointer_cast<os::Object>(banner)));
    loop().runUntilIdle();
    auto web = std::dynamic_pointer_cast<PXMyWebViewController>(nav->topViewController());
    EXPECT_EQ(web != nullptr, std::string(c.opens) == "web");
    if (web) {
      EXPECT_EQ(web->url, c.link);
      EXPECT_EQ(web->navTitle.value_or(""), "活动");
      EXPECT_EQ(web->canShare, *c.shareCode != 0);
      EXPECT_EQ(web->InviteShareCode, std::string(c.shareCode));
    }
    EXPECT_EQ(nav->topViewController() == homePage, std::string(c.opens) == "home");
    if (std::string(c.opens) == "home") {
      EXPECT_EQ(routes_->homePageTids.back(), "10003");
    }
    if (std::string(c.opens).empty()) {
      EXPECT_EQ(nav->viewControllers().size(), 1u);
      EXPECT_EQ(routes_->homePageTids.size(), homes);
    }
  }
}

// A reply may carry texts of any length: 2 MB names, titles and cities on the cards
// and a 2 MB banner title are cut as the reply is read (each still a text), so the
// screen lays out and draws at once.
TEST_F(HotFeedTest, TwoMegabyteTextsOnCardsAndBannersAreCutAsTheyArrive) {
  std::string huge;  // 2 MB of three-byte characters: no cut at 16 KB falls between them
  while (huge.size() < 2 * 1024 * 1024) huge += "名";
  os::Dictionary live{{"id", 1001}, {"uid", "10001"}, {"status", 1}, {"type", 1}, {"num", "1"},
                      {"name", huge},  {"title", huge}, {"city", huge}};
  server().setReply("live.liveList", devserver::Reply::json(os::Dictionary{{"state", true}, {"list", os::Array{live}}}));
  os::Dictionary banner{{"name", huge}, {"photoUrl", ""}, {"bannerType", 1}, {"linkUrl", "http://pages/a"}};
  server().setReply("mobile.getBanner",
                    devserver::Reply::json(os::Dictionary{{"state", true}, {"result", os::Array{banner}}}));
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  ASSERT_TRUE(hot);
  ASSERT_EQ(hot->livingArray().size(), 1u);
  ASSERT_EQ(hot->bannerModelArray().size(), 1u);
  for (const os::Value& text : {hot->livingArray()[0]->name, hot->livingArray()[0]->title, hot->livingArray()[0]->city,
                                hot->bannerModelArray()[0]->name}) {
    ASSERT_TRUE(text.isString());
    EXPECT_GT(text.str().size(), 1000u);
    EXPECT_LE(text.str().size(), 16u * 1024u);
    EXPECT_TRUE(os::text::isValidUtf8(text.str()));
  }
  window_->layoutIfNeeded();
  EXPECT_TRUE(os::ui::renderView(*window_, 1));
}

}  // namespace hot_feed_test
