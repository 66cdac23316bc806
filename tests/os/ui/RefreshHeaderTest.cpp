/*
 * Drives a table's pull-down refresh header and its load-more footer through simulated touches,
 * scroll offsets and direct calls, then checks state, label text, insets and how often the actions
 * ran. Most tests build a Fixture, which puts a table of n rows in a key window with both controls
 * attached and counts their actions. Time moves through the test main loop, so springs and glides
 * are read after loop.advance. A changed row count reaches the table through reloadData.
 */
#include <gtest/gtest.h>

#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/TableView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace refresh_header_test {

using namespace os;
using namespace os::ui;

namespace {

// One count answers for whichever section is asked about. Changing it tells the table nothing, so
// a test that changes it calls reloadData afterwards.
class Rows : public TableViewDataSource {
 public:
  std::size_t count = 0;
  std::size_t tableView_numberOfRowsInSection(TableView&, std::size_t) override { return count; }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView&, const IndexPath&) override {
    return TableViewCell::make(TableViewCellStyle::Default, "");
  }
};

struct Fixture {
  // Declared first, so the loop exists before the window and table are built and is destroyed
  // after they are gone.
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  TableViewRef table = std::make_shared<TableView>(makeRect(0, 0, 375, 667));
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<RefreshStateHeader> header = std::make_shared<RefreshStateHeader>();
  std::shared_ptr<LoadMoreFooter> footer = std::make_shared<LoadMoreFooter>();
  int refreshes = 0, loads = 0;
  // The row count is set before the data source is attached, so the table's first question already
  // gets n. Both actions capture this, so a Fixture has to stay where it was built; the tests keep
  // it as a local variable.
  explicit Fixture(std::size_t n) {
    rows->count = n;
    table->setDataSource(rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    header->setRefreshingAction([this] { ++refreshes; });
    footer->setRefreshingAction([this] { ++loads; });
    table->setRefreshHeader(header);
    table->setLoadMoreFooter(footer);
    table->reloadData();
  }
  // A slow pull (no speed left when the finger lifts).
  void pull(Point from, Point to) {
    // Ten equal moves carry the finger from one point to the other; from y 200 to 260 that is 6
    // points a step. The wait and the repeated move to the end point then leave a last stretch of
    // time with no travel, so the release is not taken for a flick.
    TouchRef t = window->touchDown(from);
    for (int i = 1; i <= 10; ++i)
      window->touchMove(t, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
    loop.advance(0.2);
    window->touchMove(t, to);
    window->touchUp(t, to);
  }
};

}  // namespace

TEST(RefreshHeader, PullPastItsHeightAndLetGoRefreshesUntilEnded) {
  Fixture f(30);
  EXPECT_EQ(f.header->state(), RefreshState::Idle);
  EXPECT_EQ(f.header->stateLabel()->text(), "下拉可以刷新");
  // A short pull (30 / 2 points of content) springs back without refreshing.
  f.pull({100, 200}, {100, 260});
  // Gives the spring back time to finish; read at once, the offset could still be on its way to 0.
  f.loop.advance(1);
  EXPECT_EQ(f.refreshes, 0);
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, 0);

  // The touch is spelled out here instead of using pull, because the Pulling state has to be
  // checked while the finger is still down.
  TouchRef t = f.window->touchDown({100, 200});
  f.window->touchMove(t, {100, 300});
  // At half speed past the top edge, 140 points of finger travel (200 to 340) show 70 points of
  // content above the rows, enough to arm the header.
  f.window->touchMove(t, {100, 340});
  EXPECT_EQ(f.header->state(), RefreshState::Pulling);
  EXPECT_EQ(f.header->stateLabel()->text(), "松开立即刷新");
  f.loop.advance(0.2);
  f.window->touchMove(t, {100, 340});
  f.window->touchUp(t, {100, 340});
  EXPECT_EQ(f.header->state(), RefreshState::Refreshing);
  EXPECT_EQ(f.header->stateLabel()->text(), "正在刷新数据中...");
  // The action has already run when touchUp returns; the loop has not advanced since the release.
  EXPECT_EQ(f.refreshes, 1);
  f.loop.advance(1);
  // The header is held open by a larger top inset, which moves the table's resting offset from 0
  // to minus that height. Ending the refresh has to give the inset back, or the list would keep
  // resting too low.
  EXPECT_DOUBLE_EQ(f.table->contentInset().top, RefreshHeader::kHeight);
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, -RefreshHeader::kHeight);  // the header stays in view

  f.header->endRefreshing();
  f.loop.advance(1);
  EXPECT_EQ(f.header->state(), RefreshState::Idle);
  EXPECT_DOUBLE_EQ(f.table->contentInset().top, 0);
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, 0);
  EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
}

TEST(RefreshHeader, BeginRefreshingInCodeRunsTheActionOnceShown) {
  px::test::MainLoop loop;
  auto table = std::make_shared<TableView>(makeRect(0, 0, 375, 667));
  auto header = std::make_shared<RefreshHeader>();
  int n = 0;
  header->setRefreshingAction([&] { ++n; });
  table->setRefreshHeader(header);
  // The table is in no window yet, so the request is only remembered as WillRefresh and the action
  // waits.
  header->beginRefreshing();
  EXPECT_EQ(header->state(), RefreshState::WillRefresh);
  EXPECT_EQ(n, 0);
  auto window = std::make_shared<Window>();
  // Joining a window turns the remembered request into a real refresh within this call, without
  // any loop time passing.
  window->addSubview(table);
  EXPECT_EQ(header->state(), RefreshState::Refreshing);
  EXPECT_EQ(n, 1);
}

// A feed's first load: the refresh begins in code, the header glides into view, and a
// quick server ends the refresh before the glide has moved it. The list comes to rest at
// its top with the header out of sight, not where the glide was going.
TEST(RefreshHeader, ARefreshEndedWhileTheHeaderGlidesInLeavesItOutOfSight) {
  Fixture f(30);
  // The fixture's table is already in a window, so the state goes straight to Refreshing with no
  // WillRefresh stage.
  f.header->beginRefreshing();
  ASSERT_EQ(f.header->state(), RefreshState::Refreshing);
  f.header->endRefreshing();  // before the glide's first step
  f.loop.advance(1);
  EXPECT_DOUBLE_EQ(f.table->contentInset().top, 0);
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, 0);
}

TEST(RefreshGifHeader, IdleFrameFollowsThePullAndStopsAtTheLast) {
  Fixture f(30);
  auto gif = std::make_shared<RefreshGifHeader>();
  std::vector<ImageRef> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Image::filled(Color::white(i / 4.0, 1), {10, 10}));
  gif->setImages_forState(frames, RefreshState::Idle);
  // Takes the place of the header the fixture attached.
  f.table->setRefreshHeader(gif);
  // With four frames, half a pull gives 0.5 * 4 = 2, the third frame.
  gif->setPullingPercent(0.5);
  EXPECT_EQ(gif->gifView()->image(), frames[2]);
  // A pull can go beyond 100 percent. Here 1.7 * 4 = 6.8 lies past the last index, 3, so the last
  // frame has to stay up.
  gif->setPullingPercent(1.7);
  EXPECT_EQ(gif->gifView()->image(), frames[3]);
}

TEST(LoadMoreFooter, LoadsWhenScrolledToTheEndOnlyOnceUntilEnded) {
  Fixture f(30);  // 1320 points of rows
  EXPECT_DOUBLE_EQ(f.table->contentInset().bottom, LoadMoreFooter::kHeight);
  EXPECT_DOUBLE_EQ(f.footer->y(), 1320);
  // The view then ends at 500 + 667 = 1167, short of the rows' end at 1320, so nothing loads.
  f.table->setContentOffset({0, 500});
  EXPECT_EQ(f.loads, 0);
  // 1320 - 667 = 653 brings the last row to the bottom edge, and 44 more uncovers the space below
  // it.
  f.table->setContentOffset({0, 1320 - 667 + 44});
  EXPECT_EQ(f.loads, 1);
  EXPECT_EQ(f.footer->state(), RefreshState::Refreshing);
  // Scrolling on by 6 points during a load must not start a second one.
  f.table->setContentOffset({0, 1320 - 667 + 50});
  EXPECT_EQ(f.loads, 1);
  // More rows arrive; the footer moves down and is ready again.
  f.rows->count = 40;
  // Forty rows at 44 points each put the footer at 1760.
  f.table->reloadData();
  f.footer->endRefreshing();
  EXPECT_DOUBLE_EQ(f.footer->y(), 1760);
  f.table->setContentOffset({0, 1760 - 667 + 44});
  EXPECT_EQ(f.loads, 2);
  f.footer->endRefreshingWithNoMoreData();
  // Leaving the end and coming back makes a fresh arrival there, which would load again if the
  // no-more-data state did not hold it back.
  f.table->setContentOffset({0, 0});
  f.table->setContentOffset({0, 1760 - 667 + 44});
  EXPECT_EQ(f.loads, 2);
  f.footer->resetNoMoreData();
  EXPECT_EQ(f.footer->state(), RefreshState::Idle);
}

TEST(LoadMoreFooter, HidesItselfOnAnEmptyTable) {
  Fixture f(0);
  // With no rows the footer hides and also gives up its bottom inset; rows arriving with the next
  // reload bring both back.
  f.footer->setAutomaticallyHidden(true);
  EXPECT_TRUE(f.footer->isHidden());
  EXPECT_DOUBLE_EQ(f.table->contentInset().bottom, 0);
  f.rows->count = 3;
  f.table->reloadData();
  EXPECT_FALSE(f.footer->isHidden());
  EXPECT_DOUBLE_EQ(f.table->contentInset().bottom, LoadMoreFooter::kHeight);
}

TEST(LoadMoreFooter, AShortListLoadsWhenPulledUp) {
  // Three rows take 132 of the table's 667 points, so there is no end to scroll to. The 100-point
  // upward pull has to trigger the load, and exactly one is expected since the set-up.
  Fixture f(3);
  f.pull({100, 400}, {100, 300});
  EXPECT_EQ(f.loads, 1);
}

}  // namespace refresh_header_test
