// The Kernix contribution ranking against the sample world: the totals line and the
// own-ranking prompt, pages of a real ranking (places 1-3 and later rows, the last
// row's hairline, load-more to the end), the section bar and this live's list, and
// a row opening the giver's home page.

#include <gtest/gtest.h>

#include "gifts/PXKernixListCells.h"
#include "gifts/PXKernixListController.h"
#include "os/gfx/Image.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/Render.h"
#include "tests/gifts/GiftsFixture.h"

namespace kernix_list_test {

using os::ui::IndexPath;

class KernixListTest : public px::test::GiftsTest {
 protected:
  std::shared_ptr<PXKernixListController> open(const std::string& uid, std::int64_t lid, bool sections) {
    auto list = std::make_shared<PXKernixListController>();
    list->setUid(uid);
    list->setLid(lid);
    list->setHasSection(sections);
    std::size_t before = callCount(PXKernixListController::kCommand);
    nav_ = show(list);
    waitForCommand(PXKernixListController::kCommand, before + 1);
    return list;
  }
  void next(const std::shared_ptr<PXKernixListController>& list) {
    std::size_t before = callCount(PXKernixListController::kCommand);
    list->loadMore();
    waitForCommand(PXKernixListController::kCommand, before + 1);
  }
  os::Dictionary lastParams() {
    return params(PXKernixListController::kCommand, callCount(PXKernixListController::kCommand) - 1);
  }
  // The prompt label showing on the table, if any.
  std::string prompt(const std::shared_ptr<PXKernixListController>& list) {
    for (auto& v : list->tableView()->subviews())
      if (v == list->meNoKernixListPromotView() || v == list->otherNoKernixListPromotView())
        return std::dynamic_pointer_cast<os::ui::Label>(v->subviews().front())->text();
    return "";
  }
  void seedGivers(const std::string& anchor, std::int64_t lid, int n) {
    for (int i = 0; i < n; ++i) gifts().addContribution(anchor, lid, std::to_string(30000 + i), 1000 - i);
  }
  std::shared_ptr<os::ui::NavigationController> nav_;
};

TEST_F(KernixListTest, OwnRankingWithoutGiftsShowsTheTotalLineAndThePrompt) {
  // Made by name, as the me tab and the home pages make it.
  auto info = os::ClassInfo::named("PXKernixListController");
  ASSERT_TRUE(info);
  auto list = std::dynamic_pointer_cast<PXKernixListController>(info->create());
  ASSERT_TRUE(list);
  list->setValue_forKey(os::Value(devserver::world::kDemoUid), "uid");
  nav_ = show(list);
  waitForCommand(PXKernixListController::kCommand);
  EXPECT_EQ(lastParams().get("uid").str(), devserver::world::kDemoUid);
  auto p = lastParams();
  EXPECT_EQ(p.get("type").toInt(), 1);
  EXPECT_EQ(p.get("pageIndex").toInt(), 1);
  EXPECT_TRUE(p.get("id").isNil());  // no sections: no live id
  EXPECT_EQ(list->title(), "Kernix贡献榜");
  ASSERT_TRUE(list->totoalKernixLabel);
  EXPECT_EQ(list->totoalKernixLabel->effectiveText().string(), "累积收到0Kernix");
  // The line is drawn centred in its white bar: nothing in its first and last 60 points.
  auto bar = os::ui::renderView(*list->totalKernixView, 1);
  ASSERT_TRUE(bar);
  auto inked = [&](int from, int to) {
    for (int x = from; x < to; ++x)
      for (int y = 0; y < bar->pixelHeight(); ++y)
        if (bar->pixelAt(x, y).r < 0.9) return true;
    return false;
  };
  EXPECT_FALSE(inked(0, 60));
  EXPECT_FALSE(inked(bar->pixelWidth() - 60, bar->pixelWidth()));
  EXPECT_TRUE(inked(60, bar->pixelWidth() - 60));
  EXPECT_EQ(prompt(list), PXKernixListController::kOwnEmptyText);
  EXPECT_EQ(list->tableView()->loadMoreFooter()->state(), os::ui::RefreshState::NoMoreData);
}

TEST_F(KernixListTest, PagesOfARankingFromTheRoomAndThisLivesSection) {
  seedGivers("20001", 1001, 25);
  gifts().addContribution("20001", 900, "39999", 5);  // an earlier live counts in the total only
  auto list = open("20001", 1001, true);
  EXPECT_EQ(lastParams().get("id").toInt(), 1001);
  ASSERT_EQ(list->totalArray->size(), 20u);
  auto& table = *list->tableView();
  EXPECT_EQ(list->sectionView->buttonArray[0]->currentTitle(), "累计 " + std::to_string(list->incomeAll));
  EXPECT_EQ(list->incomeAll, 25 * 1000 - 300 + 5);
  EXPECT_EQ(list->income, 25 * 1000 - 300);
  EXPECT_EQ(list->sectionView->buttonArray[1]->currentTitle(), "本次 " + std::to_string(list->income));

  struct Row {
    std::size_t row;
    double height;
  } rows[] = {{0, 142}, {2, 142}, {3, 60}, {19, 60}};
  for (const auto& r : rows)
    EXPECT_DOUBLE_EQ(list->tableView_heightForRowAtIndexPath(table, IndexPath::forRow(r.row, 0)), r.height) << r.row;
  auto first = std::dynamic_pointer_cast<PXTop3ListCell>(list->tableView_cellForRowAtIndexPath(table, IndexPath::forRow(0, 0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kernixCountLabel->text(), "1000");
  EXPECT_FALSE(first->splitLine->isHidden());
  auto fourth = std::dynamic_pointer_cast<PXOtherListCell>(list->tableView_cellForRowAtIndexPath(table, IndexPath::forRow(3, 0)));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->rankLabel->text(), "NO.4");
  auto last = std::dynamic_pointer_cast<PXOtherListCell>(list->tableView_cellForRowAtIndexPath(table, IndexPath::forRow(19, 0)));
  EXPECT_TRUE(last->splitLine->isHidden());
  EXPECT_MATCHES_REFERENCE(snapshot("kernix-ranking"), "gifts/kernix-ranking");

  next(list);
  EXPECT_EQ(lastParams().get("pageIndex").toInt(), 2);
  ASSERT_EQ(list->totalArray->size(), 26u);  // 25 of this live and one of the earlier one
  next(list);  // an empty page: the end, the rows stay
  EXPECT_EQ(list->totalArray->size(), 26u);
  EXPECT_EQ(table.loadMoreFooter()->state(), os::ui::RefreshState::NoMoreData);
  EXPECT_EQ(prompt(list), "");

  // "本次": this live's list, asked with its id.
  std::size_t before = callCount(PXKernixListController::kCommand);
  tap(list->sectionView->buttonArray[1]);
  waitForCommand(PXKernixListController::kCommand, before + 1);
  EXPECT_EQ(list->listType, 2);
  EXPECT_EQ(lastParams().get("type").toInt(), 2);
  EXPECT_EQ(lastParams().get("id").toInt(), 1001);
  EXPECT_EQ(list->nowArray->size(), 20u);
  EXPECT_EQ(list->tableView_numberOfRowsInSection(table, 0), 20u);

  // A row opens the giver's home page, its header filled from the row.
  list->tableView_didSelectRowAtIndexPath(table, IndexPath::forRow(1, 0));
  EXPECT_EQ(routes_->homePageTids, std::vector<std::string>{"30001"});
  const auto& giver = *list->nowArray->at(1);
  ASSERT_TRUE(routes_->homePageHeads.back() && routes_->homePageHeads.back()->userInfo);
  const auto& info = *routes_->homePageHeads.back()->userInfo;
  EXPECT_EQ(info.uid, 30001);
  EXPECT_EQ(info.name, giver.name);
  EXPECT_EQ(info.head, giver.head);
  EXPECT_EQ(info.headHD, giver.head);
  EXPECT_EQ(info.level, giver.level);
  EXPECT_EQ(info.gender, giver.gender);
}

TEST_F(KernixListTest, AnEmptyLiveAsksTheViewerToGiveFirst) {
  auto list = open("20002", 1002, true);
  std::size_t before = callCount(PXKernixListController::kCommand);
  tap(list->sectionView->buttonArray[1]);
  waitForCommand(PXKernixListController::kCommand, before + 1);
  EXPECT_EQ(lastParams().get("type").toInt(), 2);
  EXPECT_EQ(lastParams().get("id").toInt(), 1002);
  EXPECT_EQ(prompt(list), PXKernixListController::kOtherEmptyText);
  // 44 higher than on a screen without sections.
  auto label = list->otherNoKernixListPromotView()->subviews().front();
  double screenH = os::ui::Screen::main().bounds().size.height;
  EXPECT_DOUBLE_EQ(label->centerY(), (screenH - 64) / 2 - 44);
}

}  // namespace kernix_list_test

namespace kernix_list_test {

TEST_F(KernixListTest, AFailureWithNothingLoadedShowsThePlaceholderOtherwiseAToast) {
  seedGivers("20003", 1003, 3);
  server().queueReply(PXKernixListController::kCommand, devserver::Reply::dropped());
  auto list = open("20003", 1003, true);
  auto error = list->errorView();
  EXPECT_EQ(error->superview(), list->view());
  EXPECT_EQ(list->sectionView->superview(), nullptr);
  EXPECT_TRUE(list->totalArray->empty());

  // Its reload asks again; the rows come and the placeholder goes.
  std::size_t before = callCount(PXKernixListController::kCommand);
  error->reload();
  waitForCommand(PXKernixListController::kCommand, before + 1);
  EXPECT_EQ(list->totalArray->size(), 3u);
  EXPECT_EQ(error->superview(), nullptr);

  // With rows shown a failure is only a message; the rows stay.
  // Dropped for every kept-alive connection the transport may retry on (the pictures
  // loaded so far may have left several open).
  for (int i = 0; i < 6; ++i) server().queueReply(PXKernixListController::kCommand, devserver::Reply::dropped());
  list->loadMore();
  EXPECT_TRUE(waitFor([&] { return !toasts().empty(); }));
  EXPECT_EQ(list->totalArray->size(), 3u);
}

}  // namespace kernix_list_test
