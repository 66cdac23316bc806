// The newest feed: its rows as the entries fill them, the periodic refresh that brings
// a changed cover at the same address, and the notices over an empty or failed list.

#include "app/base/PXNetworkErrorPromptView.h"
#include "feeds/PXNewestTabViewCell.h"
#include "os/gfx/Image.h"
#include "tests/feeds/FeedsFixture.h"

namespace newest_feed_test {

using px::test::FeedsTest;
using os::ui::IndexPath;

// Feeds the newest list scripted server replies, then reads back the models, cells and notice it
// makes of them. refreshWith() queues a reply, starts a refresh and waits for its request, so a
// test can check modelArray() straight after. row() asks the list's data source for a cell instead
// of searching the screen. Covers are one-colour PNGs from the same server, told apart by a single
// pixel.
class NewestFeedTest : public FeedsTest {
 protected:
  std::shared_ptr<PXNewestTabViewCell> row(PXNewestController& list, std::size_t i) {
    return std::dynamic_pointer_cast<PXNewestTabViewCell>(
        list.tableView_cellForRowAtIndexPath(*list.tableView(), IndexPath::forRow(i, 0)));
  }
  static devserver::Reply picture(os::gfx::Color c) {
    auto bytes = os::gfx::Image::filled(c, {16, 16}, 1)->pngData();
    return devserver::Reply::text(std::string(bytes.begin(), bytes.end()), 200, "image/png");
  }
  std::string address(const std::string& path) { return server().baseURL() + path; }
  // The list's first page again, answered with `reply`.
  void refreshWith(PXNewestController& list, devserver::Reply reply) {
    // Counted before refresh(), because the log already holds earlier requests such as those from
    // launching; only one more than this shows that the new request went out.
    std::size_t calls = server().calls("live.newList").size();
    server().queueReply("live.newList", std::move(reply));
    list.refresh();
    settleCalls("live.newList", calls + 1);
    loop().drainQueues(5);
    settle();
  }
};

TEST_F(NewestFeedTest, RowsFillFromTheirEntriesAndACoverChangedInPlaceShowsAfterARefresh) {
  auto index = launchHome();
  auto newest = list<PXNewestController>(index, 2);
  server().setPathReply("/covers/501.png", picture(os::gfx::Color::red()));
  os::Array entries{
      os::Dictionary{{"id", 501}, {"name", "晚风"}, {"city", ""}, {"title", ""}, {"watchCount", 123456},
                     {"cover", address("/covers/501.png")}},
      os::Dictionary{{"id", 502}, {"name", "小鹿"}, {"city", "杭州"}, {"title", "今晚"}, {"watchCount", 3}}};
  refreshWith(*newest, devserver::Reply::json(os::Dictionary{{"state", true}, {"list", entries}}));
  ASSERT_EQ(newest->modelArray().size(), 2u);

  struct Case {
    std::size_t row;
    // Row 0 has an empty city and title, so fixed texts take their place. Its count keeps all its
    // digits, where PXHomePageCell::watchCountText turns 123456 into 12.3万.
    const char *name, *city, *title, *count;
    bool lastLine;
  } cases[] = {{0, "晚风", "难道在火星？", "无标题", "123456", false}, {1, "小鹿", "杭州", "今晚", "3", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    auto cell = row(*newest, c.row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel->text(), c.name);
    EXPECT_EQ(cell->adressLabel->text(), c.city);
    EXPECT_EQ(cell->describeLabe->text(), c.title);
    EXPECT_EQ(cell->watchNum->text(), c.count);
    EXPECT_EQ(cell->bottomline->isHidden(), c.lastLine);
  }
  auto first = row(*newest, 0);
  // The cover loads asynchronously, so each poll drains the queues first, and image() is tested
  // before a pixel is read from it.
  ASSERT_TRUE(waitFor([&] {
    loop().drainQueues(1);
    return first->coverImg->image() && first->coverImg->image()->pixelAt(8, 8) == os::gfx::Color::red();
  }));

  // The cover changes at its address; the periodic refresh names the same address
  // (one tick, run here: the list's own timer is stopped).
  newest->viewWillDisappear(false);
  // Swapped before the refresh is run, so a fetch it causes gets blue. A picture reused by address
  // alone would stay red and fail the last wait.
  server().setPathReply("/covers/501.png", picture(os::gfx::Color::blue()));
  server().queueReply("live.refresh",
                      devserver::Reply::json(os::Dictionary{
                          {"list", os::Array{os::Dictionary{{"lid", 501}, {"watchCount", 7}, {"cover", address("/covers/501.png")}}}}}));
  std::size_t refreshes = server().calls("live.refresh").size();
  newest->liveRefreshWith();
  settleCalls("live.refresh", refreshes + 1);
  EXPECT_EQ(newest->modelArray()[0]->watchCount, 7);
  // Asked for again after the reply, so its text comes from the updated model: 7 instead of
  // 123456.
  auto again = row(*newest, 0);
  EXPECT_EQ(again->watchNum->text(), "7");
  ASSERT_TRUE(waitFor([&] {
    loop().drainQueues(1);
    return again->coverImg->image() && again->coverImg->image()->pixelAt(8, 8) == os::gfx::Color::blue();
  }));
}

TEST_F(NewestFeedTest, AnEmptyListAndAFailureWithNoRowsShowTheirNotices) {
  auto index = launchHome();
  auto newest = list<PXNewestController>(index, 2);
  struct Case {
    const char* what;
    devserver::Reply reply;
    const char* notice;
  } cases[] = {
      {"empty", devserver::Reply::json(os::Dictionary{{"state", true}, {"list", os::Array{}}}), "主播正在准备中，先看看热门吧"},
      {"failed", devserver::Reply::truncated(R"({"state":true,"list":[]})", 5), "网络不给力，请点击重试"},
  };
  // Both cases share one list, so the order counts: the empty reply clears the rows from
  // launching, and the failure then meets a list without rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refreshWith(*newest, c.reply);
    EXPECT_TRUE(newest->modelArray().empty());
    auto notice = newest->errorView();
    ASSERT_TRUE(notice->superview());
    auto label = notice->promptLabel.lock();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.notice);
  }
}

}  // namespace newest_feed_test
