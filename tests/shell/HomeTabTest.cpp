// The home tab through the real shell against the sample world: the hot feed fills
// with cards, and a tap on a free live's card opens the watching screen.

#include "shell/PXTabBarController.h"
#include "feeds/PXHotspotController.h"
#include "feeds/PXIndexController.h"
#include "os/ui/NavigationController.h"
#include "room/public/PXLiveManager.h"
#include "room/PXWatchController.h"
#include "tests/shell/ShellFixture.h"

namespace home_tab_test {

class HomeTabTest : public px::test::ShellTest {};

TEST_F(HomeTabTest, HotFeedFillsAndACardEntersTheLive) {
  storeDemoLogin();
  launch();
  loop().advance(0.5);
  settle();
  auto tabs = rootAs<PXTabBarController>();
  ASSERT_TRUE(tabs);
  auto index = std::dynamic_pointer_cast<PXIndexController>(tabs->indexController.lock());
  ASSERT_TRUE(index);
  auto hot = std::dynamic_pointer_cast<PXHotspotController>(index->viewControllerArray().at(1));
  ASSERT_TRUE(hot);
  ASSERT_TRUE(waitFor([&] { return !hot->livingArray().empty(); }));
  EXPECT_EQ(index->sectionView()->selectedSection(), 1u);

  auto table = hot->tableView();
  hot->tableView_didSelectRowAtIndexPath(*table, os::ui::IndexPath::forRow(0, 0));
  auto live = PXLiveManager::instance();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->liveId(), hot->livingArray()[0]->liveId);
  EXPECT_EQ(live->type(), 1);
  // A free live: the watching screen comes to the front of the home tab at once.
  loop().advance(0.5);
  auto nav = index->navigationController();
  ASSERT_TRUE(nav);
  EXPECT_TRUE(std::dynamic_pointer_cast<PXWatchController>(nav->topViewController()));
}

}  // namespace home_tab_test
