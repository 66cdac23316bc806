/*
 * Checks the page counter behind a list that refreshes from the top and loads more at the bottom.
 * A screen asks first() or next() for the page to fetch, hands the reply's rows to take() with
 * that page number, and closes the load with endFirst() or endNext(), which set the header and
 * footer states. No request is sent: replies are built by hand and the Refreshing states set
 * directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/base/PXPagedList.h"
#include "app/net/Api.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/ScrollView.h"
#include "tests/support/os/MainLoop.h"

using os::ui::RefreshState;

namespace {

// The header and footer are kept as members as well as given to the list, so a test can put them
// in a state and read it back.
struct PagedListTest : ::testing::Test {
  px::test::MainLoop loop;
  std::shared_ptr<os::ui::ScrollView> list =
      std::make_shared<os::ui::ScrollView>(os::ui::makeRect(0, 0, 320, 480));
  std::shared_ptr<os::ui::RefreshHeader> header = std::make_shared<os::ui::RefreshHeader>();
  std::shared_ptr<os::ui::LoadMoreFooter> footer = std::make_shared<os::ui::LoadMoreFooter>();
  PagedListTest() {
    list->setRefreshHeader(header);
    list->setLoadMoreFooter(footer);
  }
};

TEST_F(PagedListTest, CountsPagesFromWhereTheScreenStarts) {
  PXPagedList fromZero;  // a load-more before any refresh asks for page 1
  EXPECT_EQ(fromZero.next(), 1);
  EXPECT_TRUE(fromZero.loading());
  PXPagedList fromFirst{1};  // … or for page 2
  EXPECT_EQ(fromFirst.next(), 2);
  EXPECT_EQ(fromFirst.next(), 3);
  fromFirst.back();  // a page that did not come is asked for again
  EXPECT_EQ(fromFirst.next(), 3);
  // Going back to the first page drops the count reached so far, here 3, and returns the start
  // page.
  EXPECT_EQ(fromFirst.first(), 1);
  EXPECT_TRUE(fromFirst.onFirst());
}

TEST_F(PagedListTest, FirstPageReplacesTheRowsAndLaterPagesAddToThem) {
  PXPagedList pages;
  std::vector<int> rows{7, 8};
  auto decode = [](const os::Value& v) { return static_cast<int>(v.toInt()); };
  pages.take(rows, pages.first(), os::Array{os::Value(1), os::Value(2)}, decode);
  EXPECT_EQ(rows, (std::vector<int>{1, 2}));
  // next() gives 2 here, and a page after the first is added behind the rows already held.
  pages.take(rows, pages.next(), os::Array{os::Value(3)}, decode);
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3}));
  // A late reply of the first page still replaces, whatever was asked since.
  pages.take(rows, 1, os::Array{os::Value(9)}, decode);
  EXPECT_EQ(rows, (std::vector<int>{9}));
}

TEST_F(PagedListTest, EndsSetTheHeaderAndFooterStates) {
  PXPagedList pages;
  pages.next();
  footer->setState(RefreshState::Refreshing);
  pages.endNext(*list, /*rows=*/false);  // an empty page ends the list
  EXPECT_EQ(footer->state(), RefreshState::NoMoreData);
  EXPECT_FALSE(pages.loading());

  pages.first();
  header->setState(RefreshState::Refreshing);
  pages.endFirst(*list);  // a refresh lets the footer load again
  EXPECT_NE(header->state(), RefreshState::Refreshing);
  EXPECT_EQ(footer->state(), RefreshState::Idle);

  pages.next();
  footer->setState(RefreshState::Refreshing);
  pages.endNext(*list, /*rows=*/true);
  EXPECT_EQ(footer->state(), RefreshState::Idle);

  // A list without a header or footer is passed over.
  auto bare = std::make_shared<os::ui::ScrollView>();
  pages.endFirst(*bare);
  pages.endNext(*bare, false);
}

TEST_F(PagedListTest, NextRowsGivesAPagesRowsOrEndsTheList) {
  PXPagedList pages{1};
  struct Case {
    const char* name;
    bool arrived;
    os::Array rows;
    bool gives;
    RefreshState footerAfter;
  };
  const Case cases[] = {
      {"failed", false, {}, false, RefreshState::Idle},
      {"empty page", true, {}, false, RefreshState::NoMoreData},
      {"rows", true, os::Array{os::Value(1), os::Value(2)}, true, RefreshState::Idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The footer is shared by all the cases, so the NoMoreData left by the empty page must be
    // cleared before the next one.
    footer->resetNoMoreData();
    footer->setState(RefreshState::Refreshing);
    api::Reply reply;
    reply.arrived = c.arrived;
    if (c.arrived) reply.dict = os::Dictionary{{"list", os::Value(c.rows)}};
    // A failed reply and an empty page both give no rows, but only the empty page ends the list;
    // after a failure the footer is Idle, so the page can be asked for again.
    auto rows = pages.nextRows(*list, reply, "list");
    EXPECT_EQ(rows.has_value(), c.gives);
    if (rows) {
      EXPECT_EQ(rows->size(), c.rows.size());
    }
    EXPECT_EQ(footer->state(), c.footerAfter);
  }
}

}  // namespace
