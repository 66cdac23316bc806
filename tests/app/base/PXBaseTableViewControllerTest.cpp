/*
 * Drives a paging list inside a real window and navigation controller, using touches and a test
 * main loop instead of calling the refresh code directly. The list subclass only counts the
 * refreshes and loads asked of it; the tests then play the server by calling its first-page
 * handlers, which fill the table or put up the placeholder and end the header's refresh. Pull,
 * retry tap and load-more therefore run through the table's own header and footer. One test also
 * renders the window and samples its pixels.
 */
#include <gtest/gtest.h>

#include "app/base/PXAutoNormalRefreshFooter.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXRefreshGifHeader.h"
#include "app/navigation/PXNavigationController.h"
#include "app/utils/PXAppUtils.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {

// A list screen that pages like the feature screens: the first page on refresh, the
// next on load-more, the placeholder when a refresh fails with no rows.
class FeedList : public PXBaseTableViewController {
 public:
  int refreshes = 0, loads = 0;
  // The data source's single source of truth: the table is told this count, and firstPageFailed()
  // uses it to decide whether there is anything worth keeping on screen.
  std::size_t rows = 0;
  void setUI() override {
    PXBaseTableViewController::setUI();
    setTitle("列表");
  }
  // Only counts. The header stays in its refreshing state until one of the first-page handlers
  // below ends it.
  void refresh() override { ++refreshes; }
  void loadMore() override { ++loads; }
  std::size_t tableView_numberOfRowsInSection(TableView&, std::size_t) override { return rows; }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    // The reuse queue has nothing to offer at first, so a cell is made under the same identifier
    // and can be reused later. The text is set on both paths because a reused cell still shows its
    // old row.
    auto c = t.dequeueReusableCellWithIdentifier("row");
    if (!c) c = TableViewCell::make(TableViewCellStyle::Default, "row");
    c->textLabel()->setText("第" + std::to_string(ip.row) + "行");
    return c;
  }
  // The reply handler of a first page.
  void firstPageArrived(std::size_t n) {
    // The placeholder goes first, as a retry that succeeds would otherwise leave it covering the
    // rows. The count must change before reloadData(), which asks for it again.
    errorView()->removeFromSuperview();
    rows = n;
    tableView()->reloadData();
    tableView()->refreshHeader()->endRefreshing();
  }
  void firstPageFailed() {
    // Ended before the early return, so a failed refresh stops the header even when old rows stay
    // and no placeholder is shown.
    tableView()->refreshHeader()->endRefreshing();
    if (rows > 0) return;
    auto e = errorView();
    e->promptLabel.lock()->setText("网络不给力，请点击重试");
    e->promptImageView.lock()->setImage(gfx::Image::named("pic_pexora_network"));
    tableView()->addSubview(e);
  }
};

// The loop is declared first, so it is built before the views and destroyed after them.
struct ListScreen {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<FeedList> list = std::make_shared<FeedList>();
  std::shared_ptr<PXNavigationController> nav = NavigationController::make<PXNavigationController>(list);
  ListScreen() {
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    loop.runUntilIdle();
    window->layoutIfNeeded();
  }
  // The bar appearance is shared by the whole process; clearing it keeps one test's look from
  // reaching the next.
  ~ListScreen() { NavigationBar::appearance() = {}; }
  // Moves the finger down in ten equal steps, for example 15 points at a time from y 200 to 350
  // for a distance of 150. It then rests for 0.2 s and repeats the last position, so the release
  // comes from a finger at rest and not from a flick.
  void pullDown(double distance) {
    TouchRef t = window->touchDown({180, 200});
    for (int i = 1; i <= 10; ++i) window->touchMove(t, {180, 200 + distance * i / 10});
    loop.advance(0.2);
    window->touchMove(t, {180, 200 + distance});
    window->touchUp(t, {180, 200 + distance});
  }
};

}  // namespace

TEST(PXBaseTableViewController, SetsUpHeaderFooterAndNoSeparators) {
  ListScreen s;
  auto table = s.list->tableView();
  EXPECT_TRUE(std::dynamic_pointer_cast<PXRefreshGifHeader>(table->refreshHeader()));
  auto footer = std::dynamic_pointer_cast<PXAutoNormalRefreshFooter>(table->loadMoreFooter());
  ASSERT_TRUE(footer);
  EXPECT_TRUE(footer->isRefreshingTitleHidden());
  EXPECT_TRUE(footer->isHidden());  // the table is empty
  EXPECT_EQ(table->separatorStyle(), TableViewCellSeparatorStyle::None);
  EXPECT_EQ(table->backgroundColor(), PXAppUtils::colorWithHexString("#f0f0f0"));
  EXPECT_TRUE(s.list->navigationItem()->leftBarButtonItem()->customView());
}

TEST(PXBaseTableViewController, RefreshesOnPullAndLoadsMoreNearTheEnd) {
  ListScreen s;
  auto table = s.list->tableView();
  s.pullDown(150);
  EXPECT_EQ(s.list->refreshes, 1);
  // The refresh is left running for a second before the reply, as with a real request; the second
  // advance lets the header close and return to Idle.
  s.loop.advance(1);
  s.list->firstPageArrived(20);
  s.loop.advance(1);
  EXPECT_EQ(table->refreshHeader()->state(), RefreshState::Idle);
  auto footer = std::static_pointer_cast<PXAutoNormalRefreshFooter>(table->loadMoreFooter());
  EXPECT_FALSE(footer->isHidden());
  // Filling the table must not itself ask for the next page; that takes the drag below.
  EXPECT_EQ(s.list->loads, 0);

  // A finger drags the list up to its end.
  TouchRef t = s.window->touchDown({180, 600});
  for (int i = 1; i <= 20; ++i) s.window->touchMove(t, {180, 600 - 20.0 * i});
  // A round drags 400 points, from y 600 to 200, lifts, and gives the list a second to settle. The
  // loop stops as soon as a load is counted and gives up after three rounds, so a footer that
  // never fires fails the test instead of hanging it.
  for (int round = 0; round < 3 && s.list->loads == 0; ++round) {
    for (int i = 1; i <= 20; ++i) s.window->touchMove(t, {180, 600 - 20.0 * i});
    s.window->touchUp(t, {180, 200});
    s.loop.advance(1);
    t = s.window->touchDown({180, 600});
  }
  // The loop always leaves a fresh touch down at its end, which has to be lifted here.
  s.window->touchUp(t, {180, 600});
  // Exactly one: the scrolling that goes on after the footer has fired must not ask for the same
  // page twice.
  EXPECT_EQ(s.list->loads, 1);
  EXPECT_EQ(footer->state(), RefreshState::Refreshing);
  EXPECT_EQ(footer->stateLabel()->text(), "");  // only the spinner while loading
  EXPECT_TRUE(footer->loadingView()->isAnimating());
  footer->endRefreshingWithNoMoreData();
  EXPECT_FALSE(footer->loadingView()->isAnimating());
}

TEST(PXBaseTableViewController, TheErrorPlaceholderRetriesThroughTheHeader) {
  ListScreen s;
  // Cleared so that the count of 1 below can only come from the tap on the placeholder.
  s.list->refreshes = 0;
  s.list->firstPageFailed();
  auto e = s.list->errorView();
  EXPECT_EQ(e->superview(), s.list->tableView());
  EXPECT_EQ(e->frame(), makeRect(0, 0, 375, 667));
  // A tap on the placeholder starts a refresh through the header.
  s.window->tap({187, 400});
  EXPECT_EQ(s.list->refreshes, 1);
  EXPECT_EQ(s.list->tableView()->refreshHeader()->state(), RefreshState::Refreshing);
  // Made once: later size changes of the table leave it alone.
  s.list->tableView()->setFrame(makeRect(0, 0, 320, 500));
  // The table is now 320 wide, yet the placeholder keeps the 375 it was created with.
  EXPECT_EQ(s.list->errorView()->frame().width(), 375);
}

TEST(PXBaseTableViewController, DrawsTheListScreenWithItsPlaceholder) {
  ListScreen s;
  s.list->firstPageFailed();
  s.window->layoutIfNeeded();
  s.loop.advance(1);
  std::string path = ::testing::TempDir() + "px_base_list_screen.png";
  ASSERT_TRUE(writeViewPNG(*s.window, path, 1));
  // At scale 1 a pixel index equals a point in the window, so the coordinates below can be read as
  // layout positions.
  ImageRef shot = renderView(*s.window, 1);
  ASSERT_TRUE(shot);
  // The page background, the green bar (up under the status bar) and the picture.
  EXPECT_EQ(shot->pixelAt(10, 640), PXAppUtils::colorWithHexString("#f0f0f0"));
  EXPECT_EQ(shot->pixelAt(10, 30), PXAppUtils::colorWithHexString("#22CF70"));
  EXPECT_EQ(shot->pixelAt(10, 5), PXAppUtils::colorWithHexString("#22CF70"));
  auto img = s.list->errorView()->promptImageView.lock();
  // A null target view converts to window coordinates, the space the rendered picture uses.
  Rect r = img->convertRect_toView(img->bounds(), nullptr);
  EXPECT_GT(r.width(), 0);
  // The middle of the picture must differ from the page background, which shows that something was
  // really drawn there.
  EXPECT_NE(shot->pixelAt(int(r.minX() + r.width() / 2), int(r.minY() + r.height() / 2)),
            PXAppUtils::colorWithHexString("#f0f0f0"));
  std::printf("list screen drawn to %s\n", path.c_str());
}

TEST(PXSubTableViewController, HasNoHeaderButLoadsMore) {
  px::test::MainLoop loop;
  auto sub = std::make_shared<PXSubTableViewController>();
  // Asking for the view loads it, and the table and its footer are set up along the way.
  sub->view();
  EXPECT_FALSE(sub->tableView()->refreshHeader());
  EXPECT_TRUE(sub->tableView()->loadMoreFooter());
}
