/*
 * Puts a collection view with a flow layout in a window and checks where items land, how a tap
 * selects a cell, what a deletion leaves behind and where a drag comes to rest. One object is both
 * data source and delegate: its count decides how many items exist and its log records selections.
 * Each test registers the cell class under "cell" before loading, because the data source dequeues
 * by that identifier.
 */
#include <gtest/gtest.h>

#include "os/ui/CollectionView.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  // Asked for through the data source, so a test sets it before the call that makes the view look
  // again.
  std::size_t count = 10;
  std::vector<std::string> log;
  std::size_t collectionView_numberOfItemsInSection(CollectionView&, std::size_t) override { return count; }
  CollectionViewCellRef collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("cell", ip);
  }
  std::optional<Size> collectionView_layout_sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                                   const IndexPath& ip) override {
    // An empty answer leaves the item at the layout's itemSize, so only item 0 differs.
    return ip.item() == 0 ? std::optional<Size>(Size{100, 100}) : std::nullopt;
  }
  void collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
    log.push_back("select " + std::to_string(ip.item()));
  }
};
// Rests on multiples of 100.
class Snapping : public CollectionViewFlowLayout {
 public:
  Point targetContentOffsetForProposedContentOffset_withScrollingVelocity(Point p, Point) override {
    // A proposed y of 130 is 1.3 steps, rounds to 1 and rests at 100.
    return {p.x, std::round(p.y / 100) * 100};
  }
};
}  // namespace

TEST(CollectionView, FlowLayoutLinesReuseAndSelection) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->itemSize = {80, 80};
  layout->sectionInset = {10, 10, 10, 10};
  auto cv = std::make_shared<CollectionView>(makeRect(0, 0, 300, 400), layout);
  cv->registerClass_forCellWithReuseIdentifier<CollectionViewCell>("cell");
  auto grid = std::make_shared<Grid>();
  cv->setDataSource(grid);
  cv->setDelegate(grid);
  window->addSubview(cv);
  window->makeKeyAndVisible();
  cv->reloadData();
  // Line 1: the 100-point item and two of 80 (10 + 100 + 10 + 80 + 10 + 80 = 290).
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath(IndexPath::forItem(2, 0))->frame, makeRect(210, 10, 80, 80));
  // The second line starts below the tallest item of the first: 10 + 100 + 10 = 120.
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath(IndexPath::forItem(3, 0))->frame, makeRect(10, 120, 80, 80));
  // 3 lines of 3 after the first: items 3-5, 6-8, 9.
  EXPECT_DOUBLE_EQ(cv->contentSize().height, 10 + 100 + 10 + 80 + 10 + 80 + 10 + 80 + 10);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 10u);
  auto cell = cv->cellForItemAtIndexPath(IndexPath::forItem(4, 0));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->frame().size, (Size{80, 80}));
  // The cell's frame serves as a window point because the view sits at the window's origin and has
  // not scrolled.
  window->tap(gfx::rectCenter(cell->frame()));
  EXPECT_EQ(grid->log, (std::vector<std::string>{"select 4"}));
  EXPECT_TRUE(cell->isSelected());
  // One path is deleted but the source now reports two items: the source's count wins, and the
  // selection of item 4 goes with its item.
  grid->count = 2;
  cv->deleteItemsAtIndexPaths({IndexPath::forItem(4, 0)});
  EXPECT_EQ(cv->visibleCells().size(), 2u);
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
}

TEST(CollectionView, ADragRestsWhereTheLayoutSays) {
  px::test::MainLoop loop;
  auto window = std::make_shared<Window>();
  auto layout = std::make_shared<Snapping>();
  layout->itemSize = {300, 100};
  layout->minimumLineSpacing = 0;
  auto cv = std::make_shared<CollectionView>(makeRect(0, 0, 300, 400), layout);
  cv->registerClass_forCellWithReuseIdentifier<CollectionViewCell>("cell");
  auto grid = std::make_shared<Grid>();
  grid->count = 30;
  // No delegate is set, so item 0 keeps the layout's size and the rows are 100 points apart.
  cv->setDataSource(grid);
  window->addSubview(cv);
  cv->reloadData();
  window->drag({150, 300}, {150, 170});
  loop.advance(1);
  EXPECT_DOUBLE_EQ(std::fmod(cv->contentOffset().y, 100), 0);
  // An offset of 0 is a multiple of 100 too, so this rules out a drag that never scrolled.
  EXPECT_GT(cv->contentOffset().y, 0);
}
