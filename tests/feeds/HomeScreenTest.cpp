// The home screen: section bar, scroll chrome, city upload, and pictures of the three
// feeds drawn from the sample world.

#include <cstdio>

#include "tests/feeds/FeedsFixture.h"
#include "tests/support/app/ReferencePicture.h"
#include "feeds/PXHomePageCell.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Render.h"
#include "os/ui/TabBar.h"
#include "os/ui/TabBarController.h"

using px::test::FeedsTest;
using os::services::LocationManager;

namespace home_screen_test {
class HomeScreenTest : public FeedsTest {};

TEST_F(HomeScreenTest, SectionBarSwitchesAndMarks) {
  auto index = launchHome();
  auto bar = index->sectionView();
  EXPECT_EQ(bar->selectedSection(), 1u);
  int changes = 0;
  bar->addAction_forControlEvents([&](os::ui::Control&, os::ui::Event*) { ++changes; },
                                  os::ui::ControlEventValueChanged);
  // Tapping the selected title again still sends value-changed.
  bar->buttonClick(bar->buttonArray()[1]);
  EXPECT_EQ(changes, 1);
  // A dot stays until its own section is selected.
  bar->bedge_section(true, 2);
  bar->setSectionSelect(0);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(bar->buttonArray()[2]->bedge()->isHidden());
  EXPECT_TRUE(bar->buttonArray()[0]->bedge()->isHidden());
  EXPECT_TRUE(bar->buttonArray()[0]->isSelected());
  EXPECT_FALSE(bar->buttonArray()[1]->isSelected());
  loop().advance(0.5);
  EXPECT_DOUBLE_EQ(index->scrollView()->contentOffset().x, 0);
  EXPECT_TRUE(index->viewControllerArray()[0]->tableView()->scrollsToTop());
  EXPECT_FALSE(index->viewControllerArray()[1]->tableView()->scrollsToTop());
}

// The mouse wheel turns the pages as a swipe does, and the section bar follows, also
// when the wheel stops right on the last page.
TEST_F(HomeScreenTest, TheWheelTurnsThePagesAndTheBarFollows) {
  auto index = launchHome();
  loop().advance(0.5);
  auto pages = index->scrollView();
  const double w = pages->w();
  ASSERT_DOUBLE_EQ(pages->contentOffset().x, w);
  pages->scrollByWheel({w * 10, 0});
  EXPECT_DOUBLE_EQ(pages->contentOffset().x, 2 * w);
  loop().advance(os::ui::ScrollView::kWheelEndDelay + os::ui::ScrollView::kDecelerationDuration + 0.1);
  EXPECT_DOUBLE_EQ(pages->contentOffset().x, 2 * w);
  EXPECT_EQ(index->sectionView()->selectedSection(), 2u);
  // Notches that come while the page settles cut it short and start a drag of their
  // own, on the page already: the bar still follows where the pages rest.
  index->sectionView()->setSelectedSection(1);
  pages->scrollByWheel({w, 0});
  loop().advance(os::ui::ScrollView::kWheelEndDelay + 0.05);
  pages->scrollByWheel({w, 0});
  loop().advance(os::ui::ScrollView::kWheelEndDelay + os::ui::ScrollView::kDecelerationDuration + 0.1);
  EXPECT_EQ(index->sectionView()->selectedSection(), 2u);
  pages->scrollByWheel({-w * 0.8, 0});
  loop().advance(os::ui::ScrollView::kWheelEndDelay + os::ui::ScrollView::kDecelerationDuration + 0.1);
  EXPECT_DOUBLE_EQ(pages->contentOffset().x, w);
  EXPECT_EQ(index->sectionView()->selectedSection(), 1u);
}

// The home tab tapped again refreshes the feed in view (its first page asked for
// anew), whichever section that is, and no other.
TEST_F(HomeScreenTest, TheHomeTabTappedAgainRefreshesTheVisibleFeed) {
  auto index = launchHome();
  struct Case {
    std::size_t section;
    const char* command;
    std::int64_t type;  // of "live.liveList"; 0 for another command
  } cases[] = {{1, "live.liveList", 1}, {2, "live.newList", 0}, {0, "live.liveList", 3}};
  auto firstPages = [&](const Case& c) {
    std::size_t n = 0;
    for (const auto& call : server().calls(c.command)) {
      const auto& p = call.params.dict();
      n += p.get("pageIndex").toInt() == 1 && (c.type == 0 || p.get("type").toInt() == c.type);
    }
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    index->sectionView()->setSectionSelect(c.section);
    loop().advance(0.5);
    settle();
    std::vector<std::size_t> before;
    for (const Case& each : cases) before.push_back(firstPages(each));
    index->shouldRefresh();  // as the tab bar calls it
    EXPECT_TRUE(index->viewControllerArray()[c.section]->tableView()->refreshHeader()->isRefreshing());
    settle();
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(firstPages(cases[i]), before[i] + (cases[i].section == c.section ? 1 : 0)) << cases[i].command;
  }
}

// The conversations' unread count on the message button: its badge's text and size.
TEST_F(HomeScreenTest, TheUnreadBadgeGrowsWithItsCountUpToNinetyNinePlus) {
  auto index = launchHome();
  struct Case {
    std::int64_t unread;
    bool shown;
    const char* title;
    double width, height;
  } cases[] = {{9, true, "9", 14, 14},    {10, true, "10", 18, 14},  {98, true, "98", 18, 14},
               {99, true, "99+", 20, 16}, {1234, true, "99+", 20, 16}, {0, false, nullptr, 0, 0}};
  auto badge = index->messageCountButton();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unread);
    routes_->unreadCount = c.unread;
    os::NotificationCenter::defaultCenter().postNotificationName("NotificationMessageUnreadCountChange");
    loop().runUntilIdle();
    EXPECT_EQ(!badge->isHidden(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(badge->titleForState(os::ui::ControlStateNormal).value_or(""), c.title);
    EXPECT_DOUBLE_EQ(badge->frame().width(), c.width);
    EXPECT_DOUBLE_EQ(badge->frame().height(), c.height);
  }
  // The green digits stand on the badge's white dot, not on the green bar.
  routes_->unreadCount = 7;
  os::NotificationCenter::defaultCenter().postNotificationName("NotificationMessageUnreadCountChange");
  loop().runUntilIdle();
  auto drawn = os::ui::renderView(*badge, 4);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(px::test::showsGreenDigitsOnAWhiteDot(*drawn));
}

TEST_F(HomeScreenTest, ScrollChromeFollowsAndSnaps) {
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  auto navBar = index->navigationController()->navigationBar();
  auto tabBar = index->tabBarController()->tabBar();
  double H = os::ui::Screen::main().bounds().height();
  auto table = hot->tableView();
  auto scrollTo = [&](double y) {
    table->setContentOffset({0, y});  // the list hears it as its delegate
  };
  struct Case {
    double delta, navY, tabY;
    bool hidden;
  };
  // Up by 30: -10, snaps back; by 32: -12, snaps hidden; by 200: held at the ends.
  for (Case c : {Case{30, -10, H - 19, false}, Case{32, -12, H - 17, true}, Case{200, -44, H + 17, true}}) {
    scrollTo(100);
    navBar->setFrame(os::ui::makeRect(0, 20, navBar->w(), 44));
    tabBar->setFrame(os::ui::makeRect(0, H - 49, tabBar->w(), 49));
    scrollTo(100 + c.delta);
    EXPECT_DOUBLE_EQ(navBar->frame().origin.y, c.navY) << c.delta;
    EXPECT_DOUBLE_EQ(tabBar->frame().origin.y, c.tabY) << c.delta;
    hot->scrollViewDidEndDragging_willDecelerate(*table, false);
    loop().advance(0.4);
    EXPECT_DOUBLE_EQ(navBar->frame().origin.y, c.hidden ? -44 : 20) << c.delta;
    EXPECT_DOUBLE_EQ(tabBar->frame().origin.y, c.hidden ? H + 17 : H - 49) << c.delta;
  }
  // The mouse wheel moves the bars the same way, and its end snaps them as a drag's does.
  for (Case c : {Case{30, -10, H - 19, false}, Case{32, -12, H - 17, true}}) {
    scrollTo(100);
    navBar->setFrame(os::ui::makeRect(0, 20, navBar->w(), 44));
    tabBar->setFrame(os::ui::makeRect(0, H - 49, tabBar->w(), 49));
    ASSERT_GE(table->maximumContentOffset().y, 100 + c.delta);
    table->scrollByWheel({0, c.delta});
    EXPECT_DOUBLE_EQ(navBar->frame().origin.y, c.navY) << c.delta;
    loop().advance(os::ui::ScrollView::kWheelEndDelay + 0.4);
    EXPECT_DOUBLE_EQ(navBar->frame().origin.y, c.hidden ? -44 : 20) << c.delta;
    EXPECT_DOUBLE_EQ(tabBar->frame().origin.y, c.hidden ? H + 17 : H - 49) << c.delta;
  }
  // Pulled into the refresh header: no bar moves, the last offset stays.
  double last = PXBaseDragController::lastOffsetY();
  scrollTo(-80);
  EXPECT_DOUBLE_EQ(navBar->frame().origin.y, -44);
  EXPECT_DOUBLE_EQ(PXBaseDragController::lastOffsetY(), last);
  // Scrolling back down brings the bars in point for point.
  scrollTo(last - 10);
  EXPECT_DOUBLE_EQ(navBar->frame().origin.y, -34);
}

TEST_F(HomeScreenTest, CityUploadAndNoPermission) {
  LocationManager::setConfiguredPlace(os::services::ConfiguredPlace{{120.15, 30.28}, "杭州"});
  auto index = launchHome();
  loop().runUntilIdle();
  settle();
  auto upload = server().lastCall("user.infoFree");
  ASSERT_TRUE(upload);
  auto p = upload->params.dict();
  EXPECT_EQ(p["type"].toInt(), 4);
  EXPECT_EQ(p["uid"].str(), devserver::world::kDemoUid);
  EXPECT_EQ(p["city"].str(), "杭州");
  EXPECT_DOUBLE_EQ(p["longitude"].toDouble(), 120.15);
  EXPECT_DOUBLE_EQ(p["latitude"].toDouble(), 30.28);

  // A place without a locality sends only the type and the uid; without permission
  // nothing is sent.
  server().clearLog();
  LocationManager::setConfiguredPlace(os::services::ConfiguredPlace{{1, 2}, ""});
  index->startLocation();
  loop().runUntilIdle();
  settle();
  ASSERT_TRUE(server().lastCall("user.infoFree"));
  EXPECT_EQ(server().lastCall("user.infoFree")->params.dict().size(), 2u);
  server().clearLog();
  LocationManager::setPermissionGranted(false);
  index->startLocation();
  loop().runUntilIdle();
  settle();
  EXPECT_FALSE(server().lastCall("user.infoFree"));
}

TEST_F(HomeScreenTest, DrawsTheThreeFeedsWithTheirPictures) {
  auto index = launchHome();
  auto hot = list<PXHotspotController>(index, 1);
  ASSERT_FALSE(hot->livingArray().empty());
  auto window = window_;
  auto firstCard = [&]() -> std::shared_ptr<PXHomePageCell> {
    window->layoutIfNeeded();
    for (const auto& v : hot->tableView()->visibleCells())
      if (auto c = std::dynamic_pointer_cast<PXHomePageCell>(v)) return c;
    return nullptr;
  };
  auto placeholder = os::gfx::Image::named("bg_index_pic_normal");
  // The cover arrives from the devserver through the image loader.
  ASSERT_TRUE(waitFor([&] {
    loop().runUntilIdle();
    auto c = firstCard();
    return c && c->bgImageView->image() && c->bgImageView->image() != placeholder;
  }));
  const char* names[] = {"follow", "hot", "newest"};
  for (std::size_t section : {1u, 0u, 2u}) {
    index->sectionView()->setSectionSelect(section);
    loop().advance(0.5);
    settle();
    loop().advance(0.5);
    std::string path = px::test::drawnPicturePath(std::string("feeds/home-") + names[section]);
    ASSERT_TRUE(os::ui::writeViewPNG(*window, path, 1));
    EXPECT_MATCHES_REFERENCE(path, std::string("feeds/home-") + names[section]);
  }
  index->sectionView()->setSectionSelect(1);
  loop().advance(0.5);
  auto card = firstCard();
  ASSERT_TRUE(card);
  auto shot = os::ui::renderView(*window, 1);
  os::Rect r = card->bgImageView->convertRect_toView(card->bgImageView->bounds(), nullptr);
  ASSERT_GT(r.width(), 0);
  // The first hot live is the sample room 1001 of 夜猫主播: its cover is the anchor's
  // night scene, whose sky is deep blue (27, 31, 75) at the top.
  auto px = shot->pixelAt(int(r.minX() + 10), int(std::max(r.minY(), 70.0) + 5));
  EXPECT_NEAR(px.r * 255, 27, 3);
  EXPECT_NEAR(px.g * 255, 31, 3);
  EXPECT_NEAR(px.b * 255, 75, 3);
}

}  // namespace home_screen_test
