/*
 * Drives a table view through its data source and delegate and checks which cells it builds, where
 * they lie and what it reports back. The fixture puts a 375 x 667 table at the window's origin, so
 * window points equal table points until it scrolls, and rows are 44 points high unless a test
 * changes this. One object serves as data source and delegate; it owns the texts and logs
 * selections and deletions. Tests change those texts first and then tell the table through a
 * reload, an insert or a delete. Gestures enter through the window, and advancing the loop carries
 * animations to their end.
 */
#include <gtest/gtest.h>

#include "os/ui/TableView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace table_view_test {

using namespace os;
using namespace os::ui;

namespace {

// A list of texts in sections, with every delegate answer the tests look at.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  // Starts with one empty section, so the fixture can append to section 0 at once.
  std::vector<std::vector<std::string>> sections{{}};
  std::vector<std::string> log;
  // Counts cells built because none could be reused; the gap between this and `asked` is the
  // number of reused cells.
  int made = 0;
  int asked = 0;  // cells asked for
  bool deletable = false;
  std::optional<std::string> deleteTitle;
  // While unset, each row answers -1, which leaves the height to the table.
  std::function<double(const IndexPath&)> height;

  std::size_t numberOfSectionsInTableView(TableView&) override { return sections.size(); }
  std::size_t tableView_numberOfRowsInSection(TableView&, std::size_t s) override { return sections[s].size(); }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    ++asked;
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    // A null result means no free cell has this identifier, so one is built with the same
    // identifier and can be found again later.
    if (!cell) {
      cell = TableViewCell::make(TableViewCellStyle::Value1, "row");
      ++made;
    }
    // Set on reused cells too, since they still carry the text of the row they showed before.
    cell->textLabel()->setText(sections[ip.section][ip.row]);
    return cell;
  }
  double tableView_heightForRowAtIndexPath(TableView&, const IndexPath& ip) override { return height ? height(ip) : -1; }
  void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("select " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
  void tableView_didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("deselect " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
  bool tableViewSupportsEditing(TableView&) override { return deletable; }
  void tableView_commitEditingStyle_forRowAtIndexPath(TableView& t, TableViewCellEditingStyle, const IndexPath& ip) override {
    auto& rows = sections[ip.section];
    // Logged before the erase, because the text is gone from the list afterwards.
    log.push_back("delete " + rows[ip.row]);
    // The row leaves the data before the table hears of it: the table takes its row counts from
    // this same object, and the two must agree when it updates.
    rows.erase(rows.begin() + static_cast<long>(ip.row));
    t.deleteRowsAtIndexPaths_withRowAnimation({ip}, TableViewRowAnimation::Automatic);
  }
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                         const IndexPath&) override {
    return deleteTitle;
  }
};

struct Fixture {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  TableViewRef table = std::make_shared<TableView>(makeRect(0, 0, 375, 667));
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  // Fills section 0 with "row 0" up to "row n-1" before the reload, so the table's first full load
  // sees all of them; with n = 0 the section stays empty.
  explicit Fixture(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) rows->sections[0].push_back("row " + std::to_string(i));
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->reloadData();
  }
};

}  // namespace

TEST(TableView, PlacesOnlyTheRowsThatShowAndReusesCells) {
  Fixture f(100);
  EXPECT_DOUBLE_EQ(f.table->contentSize().height, 4400);
  auto visible = f.table->indexPathsForVisibleRows();
  ASSERT_EQ(visible.size(), 16u);  // 667 / 44 rounded up
  EXPECT_EQ(visible.front(), IndexPath::forRow(0, 0));
  int madeAtFirst = f.rows->made;
  f.table->setContentOffset({0, 2000});
  // 2000 / 44 is 45.45, so row 45, spanning 1980 to 2024, is the first one partly in view.
  EXPECT_EQ(f.table->indexPathsForVisibleRows().front(), IndexPath::forRow(45, 0));
  EXPECT_EQ(f.rows->made, madeAtFirst);  // rows that scrolled away were reused
  auto cell = f.table->cellForRowAtIndexPath(IndexPath::forRow(50, 0));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text(), "row 50");
  // Row 50 starts at 50 * 44 = 2200 and ends at 2244, which is also why the point at 2210 below
  // falls in it.
  EXPECT_EQ(cell->frame(), makeRect(0, 2200, 375, 44));
  EXPECT_EQ(f.table->indexPathForCell(*cell), IndexPath::forRow(50, 0));
  EXPECT_EQ(f.table->indexPathForRowAtPoint({10, 2210}), IndexPath::forRow(50, 0));
}

// The table header stays above the rows that scroll under it, but a view laid over the
// table (an empty list's placeholder) stays above the header through every layout.
TEST(TableView, APlaceholderOverAnEmptyListStaysAboveATallHeader) {
  Fixture f(0);
  auto header = std::make_shared<View>(makeRect(0, 0, 375, 244));
  f.table->setTableHeaderView(header);
  // Spans 200 to 375 and so overlaps the lowest 44 points of the header, which ends at 244; the
  // hit test at y = 220 lies in both.
  auto placeholder = std::make_shared<View>(makeRect(100, 200, 175, 175));
  f.table->addSubview(placeholder);
  // The rows arrive after the placeholder was added, so their cells are newer subviews and the
  // layout has to keep the stacking right regardless of that.
  f.rows->sections[0] = {"a", "b"};
  f.table->reloadData();
  f.table->setContentOffset({0, 30});
  f.table->layoutIfNeeded();
  EXPECT_EQ(f.table->hitTest({150, 220}, nullptr), placeholder);
  const auto& subs = f.table->subviews();
  auto at = [&](const ViewRef& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
  // Later subviews are drawn on top, so a larger index means the header covers the cell.
  EXPECT_GT(at(header), at(f.table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))));
}

TEST(TableView, HeightsComeFromTheDelegateOrTheTable) {
  Fixture f(0);
  f.rows->sections = {{"a", "b"}, {"c"}};
  // The first row of each section is 60 high, and -1 hands the others to the table's row height of
  // 30. Section 0 therefore covers 0 to 60 and 60 to 90, section 1 covers 90 to 150, and 150 is
  // the content height.
  f.rows->height = [](const IndexPath& ip) { return ip.row == 0 ? 60.0 : -1.0; };
  f.table->setRowHeight(30);
  f.table->reloadData();
  EXPECT_EQ(f.table->rectForRowAtIndexPath(IndexPath::forRow(1, 0)), makeRect(0, 60, 375, 30));
  EXPECT_EQ(f.table->rectForRowAtIndexPath(IndexPath::forRow(0, 1)), makeRect(0, 90, 375, 60));
  EXPECT_DOUBLE_EQ(f.table->contentSize().height, 150);
  EXPECT_EQ(f.table->numberOfSections(), 2u);
  EXPECT_EQ(f.table->totalNumberOfRows(), 3u);
}

TEST(TableView, TapSelectsAndTheNextTapMovesTheSelection) {
  Fixture f(5);
  // y = 98 falls in row 2, which spans 88 to 132.
  f.window->tap({100, 44 * 2 + 10});
  EXPECT_EQ(f.rows->log, (std::vector<std::string>{"select 0.2"}));
  EXPECT_TRUE(f.table->cellForRowAtIndexPath(IndexPath::forRow(2, 0))->isSelected());
  f.window->tap({100, 44 * 4 + 10});
  // The old row is deselected before the new one is selected, and the delegate hears of both.
  EXPECT_EQ(f.rows->log, (std::vector<std::string>{"select 0.2", "deselect 0.2", "select 0.4"}));
  EXPECT_EQ(f.table->indexPathForSelectedRow(), IndexPath::forRow(4, 0));
  f.table->deselectRowAtIndexPath_animated(IndexPath::forRow(4, 0), true);
  EXPECT_FALSE(f.table->indexPathForSelectedRow());
}

TEST(TableView, DragScrollsInTrackingModeAndDoesNotSelect) {
  Fixture f(100);
  TouchRef t = f.window->touchDown({100, 400});
  f.window->touchMove(t, {100, 380});
  // The finger has now gone from 400 to 300. The offset must be the full 100, including the first
  // 20 points, during which the table could not yet know that this was a drag.
  f.window->touchMove(t, {100, 300});
  EXPECT_TRUE(f.table->isDragging());
  EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Tracking);
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, 100);
  f.loop.advance(0.1);  // the finger rests: no speed left
  f.window->touchMove(t, {100, 300});
  f.window->touchUp(t, {100, 300});
  // Gives the scroll time to settle; the run loop must then be back in its default mode and the
  // touch must not count as a tap.
  f.loop.advance(1);
  EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
  EXPECT_TRUE(f.rows->log.empty());
}

// The delegate's title, or without one the app's own word.
TEST(TableView, LeftSwipeOffersDeleteWithTheDelegatesTitleOrTheAppsWord) {
  struct Case {
    std::optional<std::string> given;
    std::string shown;
  } cases[] = {{"移出", "移出"}, {std::nullopt, "删除"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Fixture f(3);
    f.rows->deletable = true;
    f.rows->deleteTitle = c.given;
    // Starts at y = 64, inside row 1 (44 to 88), and goes 150 points left but only 2 down, so it
    // reads as a sideways swipe and not as a scroll.
    f.window->drag({300, 44 + 20}, {150, 44 + 22});
    ASSERT_EQ(f.table->indexPathShowingDeleteConfirmation(), IndexPath::forRow(1, 0));
    auto cell = f.table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    auto confirm = cell->deleteConfirmationView();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->actionButton()->currentTitle(), c.shown);
    // Converted to window coordinates, because the tap is sent through the window.
    Rect r = confirm->convertRect_toView(confirm->bounds(), nullptr);
    f.window->tap({r.minX() + r.width() / 2, r.minY() + r.height() / 2});
    EXPECT_EQ(f.rows->log, (std::vector<std::string>{"delete row 1"}));
    EXPECT_EQ(f.table->totalNumberOfRows(), 2u);
    // With "row 1" gone, the old row 2 moves up to index 1.
    EXPECT_EQ(f.table->cellForRowAtIndexPath(IndexPath::forRow(1, 0))->textLabel()->text(), "row 2");
  }
}

// `deletable` stays false here, so the table is told that editing is not supported and the same
// swipe must reveal nothing.
TEST(TableView, SwipeDoesNothingWhenTheDataSourceDeletesNothing) {
  Fixture f(3);
  f.window->drag({300, 44 + 20}, {150, 44 + 22});
  EXPECT_FALSE(f.table->indexPathShowingDeleteConfirmation());
}

TEST(TableView, ScrollToRowPlacesItAtTheAskedPosition) {
  Fixture f(100);
  // Row 50 spans 2200 to 2244. Top gives 2200, Middle puts the row's centre at half the table's
  // height, 2222 - 333.5 = 1888.5, and Bottom aligns the row's end with the table's, 2244 - 667 =
  // 1577.
  struct Case {
    TableViewScrollPosition pos;
    double y;
  } cases[] = {{TableViewScrollPosition::Top, 44 * 50},
               {TableViewScrollPosition::Middle, 44 * 50 + 22 - 333.5},
               {TableViewScrollPosition::Bottom, 44 * 51 - 667}};
  for (auto& c : cases) {
    f.table->scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath::forRow(50, 0), c.pos, false);
    EXPECT_DOUBLE_EQ(f.table->contentOffset().y, c.y);
  }
  // Near the end the offset stops at the last row.
  f.table->scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath::forRow(99, 0), TableViewScrollPosition::Top, true);
  // The animated scroll reaches its target only after its duration. Row 99 starts at 4356, but the
  // offset is held at 3733 so that no empty space shows below the last row.
  f.loop.advance(ScrollView::kScrollAnimationDuration + 0.05);
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, 4400 - 667);
}

TEST(TableView, InsertKeepsTheSelectionOnItsRow) {
  Fixture f(3);
  f.table->selectRowAtIndexPath_animated_scrollPosition(IndexPath::forRow(1, 0), false, TableViewScrollPosition::None);
  f.rows->sections[0].insert(f.rows->sections[0].begin(), "new");
  // The insert at 0 pushes the selected row from 1 to 2, and the selection must follow the row and
  // not stay at the index.
  f.table->insertRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(0, 0)}, TableViewRowAnimation::Fade);
  EXPECT_EQ(f.table->indexPathForSelectedRow(), IndexPath::forRow(2, 0));
  EXPECT_EQ(f.table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(), "new");
  EXPECT_TRUE(f.table->cellForRowAtIndexPath(IndexPath::forRow(2, 0))->isSelected());
}

TEST(TableView, InsertedRowsAloneAreAskedForAndTheOthersMoveWithTheirCells) {
  Fixture f(5);
  // Kept to compare by identity later: after an insert at 1 this very cell must be found at row 3,
  // not a rebuilt one with the same text.
  auto third = f.table->cellForRowAtIndexPath(IndexPath::forRow(2, 0));
  // The count so far is the baseline, as the first load has already asked for the visible rows.
  int asked = f.rows->asked;
  auto& rows = f.rows->sections[0];
  rows.insert(rows.begin() + 1, "new");
  f.table->beginUpdates();
  f.table->insertRowsAtIndexPaths_withRowAnimation({IndexPath::forRow(1, 0)}, TableViewRowAnimation::None);
  f.table->endUpdates();
  EXPECT_EQ(f.rows->asked, asked + 1);
  EXPECT_EQ(f.table->cellForRowAtIndexPath(IndexPath::forRow(3, 0)), third);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(f.table->cellForRowAtIndexPath(IndexPath::forRow(i, 0))->textLabel()->text(), rows[i]);
  // A batch without an insert shows the data anew.
  rows[0] = "changed";
  f.table->beginUpdates();
  f.table->endUpdates();
  EXPECT_EQ(f.table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(), "changed");
}

TEST(TableView, RegisteredClassesAreMadeOnDequeue) {
  class MyCell : public TableViewCell {};
  auto t = std::make_shared<TableView>(makeRect(0, 0, 320, 480));
  // Nothing is registered under this identifier yet, so there is no class to build a cell from and
  // the result is null.
  EXPECT_FALSE(t->dequeueReusableCellWithIdentifier("x"));
  t->registerClass_forCellReuseIdentifier<MyCell>("x");
  auto c = t->dequeueReusableCellWithIdentifier("x");
  ASSERT_TRUE(std::dynamic_pointer_cast<MyCell>(c));
  EXPECT_EQ(c->reuseIdentifier(), "x");
  EXPECT_TRUE(c->contentView());
  // An unknown class name is reported by a false return.
  EXPECT_FALSE(t->registerClassNamed_forCellReuseIdentifier("NoSuchClass", "y"));
}

TEST(TableViewCell, ValueOneLaysTitleLeftAndDetailRight) {
  auto cell = TableViewCell::make(TableViewCellStyle::Value1, "c");
  cell->setFrame(makeRect(0, 0, 375, 44));
  cell->textLabel()->setText("昵称");
  cell->detailTextLabel()->setText("小明");
  cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  cell->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(cell->textLabel()->frame().minX(), 15);
  // The disclosure arrow takes 33 points from the content view, leaving 342; the detail text then
  // ends 15 points before that edge, at 327.
  EXPECT_DOUBLE_EQ(cell->contentView()->frame().width(), 375 - 33);
  EXPECT_DOUBLE_EQ(cell->detailTextLabel()->frame().maxX(), 375 - 33 - 15);
  EXPECT_LT(cell->textLabel()->frame().maxX(), cell->detailTextLabel()->frame().minX());
}

}  // namespace table_view_test
